// Records to correct, the criminal case behind an operational list, desk-menu storage ids,
// the date-and-time conditions and the digit tests.
#include <gtest/gtest.h>

#include <set>

#include "cards/correctrecords.h"
#include "core/exceptions.h"
#include "lookups/qelrequtils.h"
#include "qel/core/crimoperbrowser.h"
#include "qel/core/datasetrequests.h"
#include "qel/core/deskmenustorageid.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/card.h"
#include "ui/dbobject.h"
#include "ui/requeststring.h"
#include "ui/storedrequests.h"
#include "ui/table.h"
#include "ui/tablebrowser.h"
#include "validators/commonstrutils.h"

namespace {

using namespace stmtree;
using qel_test::InsertSql;
using qel_test::SqlCode;
using qel_test::SqlInt;
using qel_test::SqlText;

constexpr const char* kOperations = "TST_CROPER";
// The name in the JSON has to equal kOperations, which the seeding and the browser use to reach
// the table. КодУгДела ties an operation to its row in SU_CRIME, and КодШаблона tells the opening
// operation, 0301, from the others.
const char* const kOperationsTable = R"json({"name": "TST_CROPER", "caption": "Операции по делам",
  "record_id": ["КодОперации"], "fields": [
  {"name": "КодОперации", "type": "INTEGER", "caption": "Код операции"},
  {"name": "КодУгДела", "type": "LARGEINT", "caption": "Код уголовного дела"},
  {"name": "КодШаблона", "type": "CODE", "size": 4, "caption": "Шаблон операции"}]})json";

// Walks the dataset from its first row and leaves it at the end, so a caller that needs a current
// row has to position it again. The set drops order and duplicates; an empty dataset gives an
// empty set.
std::set<std::string> Codes(ui::TDataSet& data, const char* field) {
  std::set<std::string> codes;
  for (data.First(); !data.Eof(); data.Next()) codes.insert(data.FieldByName(field).AsString());
  return codes;
}

class SmallServices : public qel_test::QelSession {
 protected:
  std::vector<std::string> ExtraTables() const override { return {kOperationsTable}; }
  // The names are chosen for the queries below: 02 and 03 share "Судим" and 01 stands apart.
  // Operations 1 and 2 point to case 7, which exists, and operation 3 to case 99, which is not
  // inserted.
  void SeedDatabase() override {
    Exec(InsertSql("S_KT_OKR", {{"КодОкраски", SqlCode("01")}, {"Название", SqlText("Изъято")}}));
    Exec(InsertSql("S_KT_OKR", {{"КодОкраски", SqlCode("02")}, {"Название", SqlText("Судим")}}));
    Exec(InsertSql("S_KT_OKR", {{"КодОкраски", SqlCode("03")}, {"Название", SqlText("Судим")}}));
    Exec(InsertSql("SU_CRIME", {{"КодУгДела", SqlInt(7)}, {"N дела", SqlText("12/345")}}));
    auto operation = [](int id, int crimeCase, const char* templateCode) {
      return InsertSql(
          kOperations,
          {{"КодОперации", SqlInt(id)}, {"КодУгДела", SqlInt(crimeCase)}, {"КодШаблона", SqlCode(templateCode)}});
    };
    Exec(operation(1, 7, "0301"));  // the case-opening operation
    Exec(operation(2, 7, "0302"));
    Exec(operation(3, 99, "0302"));  // its case is missing
  }
  // Selects by name, not by code, so renaming a row is what takes it off the list. The tests
  // correct records in just that way.
  ISelectPtr Convicted() {
    return QuerySelect()
        ->Column(SAsterisk("k"))
        ->From("S_KT_OKR", "k")
        ->Where(Compare(QRName("k", "Название"), coEqual, Value(core::Variant("Судим"))));
  }
  // Changes the row through a dataset of its own, not through the one the form shows, so the
  // form's next list has to come from a fresh read. An unknown code fails the test and returns
  // before Edit.
  void Rename(const char* code, const char* name) {
    std::unique_ptr<ui::TDataSet> rows =
        ui::SelectByReqStr(Connection(), "S_KT_OKR", ui::GetSelectStr("КодОкраски", ui::rqtEqual, core::Variant(code)));
    ASSERT_FALSE(rows->IsEmpty());
    rows->Edit();
    rows->FieldByName("Название").set_Value(core::Variant(name));
    rows->Post();
  }
};

// ---- records to correct

TEST_F(SmallServices, NoRowsToCorrectAnswersTrueWithoutAForm) {
  ISelectPtr none = QuerySelect()
                        ->Column(SAsterisk("k"))
                        ->From("S_KT_OKR", "k")
                        ->Where(Compare(QRName("k", "Название"), coEqual, Value(core::Variant("нет такой"))));
  EXPECT_TRUE(qel::AskForCorrectRecords(Connection(), none, "Исправьте", nullptr));
  // Nothing was scripted for the port, and its empty journal shows that the answer came without
  // any prompt.
  EXPECT_TRUE(port_->Journal().empty());
}

TEST_F(SmallServices, TheFormComesBackWithoutTheQuickFilterWhileRowsAreLeft) {
  // Three forms are scripted, each closed with OK. The first corrects nothing, the second renames
  // 02 and the third renames 03. After that the query finds no row, and the call returns true.
  port_->Expect(ui::TPromptKind::ModalForm, qel::kCorrectRecordsCaption,
                ui::TScriptedAnswer::Form(ui::mrOk, [](ui::TForm& form) {
                  auto& correct = dynamic_cast<qel::TCorrectRecordsForm&>(form);
                  EXPECT_EQ(correct.Message().Caption, "Исправьте записи");
                  ui::TDataSet& shown = *correct.Browser().DataSet();
                  EXPECT_EQ(Codes(shown, "КодОкраски"), (std::set<std::string>{"02", "03"}));
                  // The user narrows the list and goes on without correcting anything.
                  qel::AddDataSetCondition(shown, qel::kQuickFilterRequest,
                                           Compare(QRName("t", "КодОкраски"), coEqual, ValueCode("02")));
                  shown.Requery();
                }));
  port_->Expect(ui::TPromptKind::ModalForm, qel::kCorrectRecordsCaption,
                ui::TScriptedAnswer::Form(ui::mrOk, [this](ui::TForm& form) {
                  ui::TDataSet& shown = *dynamic_cast<qel::TCorrectRecordsForm&>(form).Browser().DataSet();
                  EXPECT_EQ(Codes(shown, "КодОкраски"), (std::set<std::string>{"02", "03"}));
                  Rename("02", "Исправлено");
                }));
  port_->Expect(ui::TPromptKind::ModalForm, qel::kCorrectRecordsCaption,
                ui::TScriptedAnswer::Form(ui::mrOk, [this](ui::TForm& form) {
                  ui::TDataSet& shown = *dynamic_cast<qel::TCorrectRecordsForm&>(form).Browser().DataSet();
                  EXPECT_EQ(Codes(shown, "КодОкраски"), (std::set<std::string>{"03"}));
                  Rename("03", "Исправлено");
                }));
  EXPECT_TRUE(qel::AskForCorrectRecords(Connection(), Convicted(), "Исправьте записи", nullptr));
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(SmallServices, RefusingToCorrectAStoredRequestsRowsAnswersFalse) {
  const std::string guid = "{3C9A7F21-6B1E-4E55-9D02-7A4F1E2B6C10}";
  // The request takes its name to search for as the parameter NAME. The call below fills it from
  // the current row of source: row 01 is called "Изъято", so the form lists 01 and neither of the
  // "Судим" rows.
  ui::RegisterStoredRequest(guid, "S_KT_OKR", {{"Название", "STRING", "NAME"}}, [] {
    return Cursor()->SetSelect(QuerySelect()
                                   ->Column(SAsterisk("k"))
                                   ->From("S_KT_OKR", "k")
                                   ->Where(Compare(QRName("k", "Название"), coEqual, Parameter("NAME"))));
  });
  std::unique_ptr<ui::TDataSet> source =
      ui::SelectByReqStr(Connection(), "S_KT_OKR", ui::GetSelectStr("КодОкраски", ui::rqtEqual, core::Variant("01")));
  // Cancel ends the questioning at once, with the row still uncorrected, and that is what makes
  // the answer false.
  port_->Expect(ui::TPromptKind::ModalForm, qel::kCorrectRecordsCaption,
                ui::TScriptedAnswer::Form(ui::mrCancel, [](ui::TForm& form) {
                  ui::TDataSet& shown = *dynamic_cast<qel::TCorrectRecordsForm&>(form).Browser().DataSet();
                  EXPECT_EQ(Codes(shown, "КодОкраски"), (std::set<std::string>{"01"}));
                }));
  EXPECT_FALSE(qel::AskForCorrectRecords(guid, *source, {"Название"}, {"Название"}, "Исправьте", nullptr));
  // The two name lists are matched item by item, so their lengths have to agree. One name against
  // an empty list breaks the contract and throws before any form is asked for.
  EXPECT_THROW(qel::AskForCorrectRecords(guid, *source, {"Название"}, {}, "Исправьте", nullptr), core::EContractFailed);
  // Registration takes neither the connection nor the fixture, so the request is removed by hand
  // to keep it from reaching later tests.
  ui::UnregisterStoredRequest(guid);
  EXPECT_EQ(port_->Problems(), "");
}

// ---- the criminal case behind an operation

class CrimeOperations : public SmallServices {
 protected:
  // The base set-up has to come first, since it prepares the session and the rows this browser
  // opens. The browser takes over both the dataset and the grid.
  void SetUp() override {
    SmallServices::SetUp();
    std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSet(Connection(), kOperations);
    rows->Open();
    browser_ = std::make_unique<ui::TTableBrowser>(std::move(rows), std::make_unique<ui::TBrowserGrid>("Grid"));
    // Constructing the handler on the browser is the whole hook-up. From here on the tests reach
    // it through PerformRowCommand.
    new qel::TTBHCrimOper_EditCrimCase(*browser_);
  }
  void TearDown() override {
    // The browser's dataset works on the session's connection, so the browser goes before the base
    // takes the session down.
    browser_.reset();
    SmallServices::TearDown();
  }
  // Leaves the browser's dataset on the wanted row, which the next row command then works on. If
  // there is no such operation, the failure is recorded and the dataset stays at its end.
  void StandOn(int operation) {
    ui::TDataSet& rows = *browser_->DataSet();
    for (rows.First(); !rows.Eof(); rows.Next())
      if (rows.FieldByName("КодОперации").AsInteger() == operation) return;
    ADD_FAILURE() << "no operation " << operation;
  }
  std::unique_ptr<ui::TTableBrowser> browser_;
};

TEST_F(CrimeOperations, CopyOpensANewCaseAndViewTheRowsCase) {
  std::vector<std::string> seen;
  // Sums up a card in one string: the table, then "new" for a record being inserted or else its
  // case number, then "marked" if the dataset carries the attribute. The case number is not read
  // from a new record, which has none yet.
  auto note = [&seen](ui::TForm& form) {
    auto& card = dynamic_cast<ui::tCommonViewEditForm&>(form);
    ui::TDataSet& data = *card.DataSet();
    seen.push_back(data.GetTableName() +
                   (data.State() == ui::dsInsert ? " new" : " " + data.FieldByName("N дела").AsString()) +
                   (data.get_Attr("VERDYQFY").IsNull() ? "" : " marked"));
  };
  port_->Expect(ui::TPromptKind::ModalForm, "Уголовные дела", ui::TScriptedAnswer::Form(ui::mrCancel, note));
  port_->Expect(ui::TPromptKind::ModalForm, "Уголовные дела", ui::TScriptedAnswer::Form(ui::mrCancel, note));
  // Operation 2 belongs to case 7, numbered 12/345. Copy still has to open an empty new case, not
  // a copy of this one, while view shows the existing case.
  StandOn(2);
  browser_->PerformRowCommand(ui::rcCopy);
  browser_->PerformRowCommand(ui::rcView);
  EXPECT_EQ(seen, (std::vector<std::string>{"SU_CRIME new marked", "SU_CRIME 12/345 marked"}));
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(CrimeOperations, AMissingCaseIsNamedByItsCode) {
  StandOn(3);
  try {
    // Operation 3 holds the code 99 without a matching case. The code in the message comes from
    // the operation's row, as there is no case to take it from.
    browser_->PerformRowCommand(ui::rcModify);
    FAIL() << "no error";
  } catch (const core::EError& e) {
    EXPECT_STREQ(e.what(), "Не удалось найти уголовное дело. Код дела: 99.");
  }
}

TEST_F(CrimeOperations, DeletingTheOpeningOperationDeletesTheCaseOthersTheirRow) {
  // The answers are used in this order: No and Yes for the case behind operation 1, then Yes for
  // the row of operation 2. The differing question texts show which of the two deletions was
  // chosen.
  port_->Expect(ui::TPromptKind::MessageBox, qel::kDeleteCaseQuestion, ui::TScriptedAnswer::Button(ui::mrNo));
  port_->Expect(ui::TPromptKind::MessageBox, qel::kDeleteCaseQuestion, ui::TScriptedAnswer::Button(ui::mrYes));
  port_->Expect(ui::TPromptKind::MessageBox, qel::kDeleteOperationQuestion, ui::TScriptedAnswer::Button(ui::mrYes));
  StandOn(1);
  browser_->PerformRowCommand(ui::rcDelete);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM \"" + qel_test::NativeTable("SU_CRIME") + "\""), "1");
  // No repositioning is needed: the refused deletion left the dataset on operation 1.
  browser_->PerformRowCommand(ui::rcDelete);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM \"" + qel_test::NativeTable("SU_CRIME") + "\""), "0");
  StandOn(2);
  browser_->PerformRowCommand(ui::rcDelete);
  // Three operations were seeded and one deletion of a row was confirmed, hence 2. Deleting the
  // case has not taken the row of operation 1 with it.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM \"" + qel_test::NativeTable(kOperations) + "\""), "2");
  // The operation's question went with the deletion: the framework's own is back.
  ui::TDeletionQuestionEvent question{"своя"};
  // An untouched text comes back as it was sent. A handler still listening on the dataset would
  // have replaced it.
  core::SendEvent(browser_->DataSet(), ui::evDeletionQuestionText, &question);
  EXPECT_EQ(question.Text, "своя");
  EXPECT_EQ(port_->Problems(), "");
}

// ---- desk-menu storage ids

class ReceiptHolder : public qel::TAbstractDeskMenuStorageIdHolder {
 public:
  static constexpr const char* kClassName = "ReceiptHolder";
  using TAbstractDeskMenuStorageIdHolder::TAbstractDeskMenuStorageIdHolder;
  const char* ClassName() const override { return kClassName; }
  // The key looked up in DM_ALIAS. It has to match the ИмяЭлемент value the test below inserts,
  // character for character.
  std::string GetElementName() const override { return "27E59096-2DEF-40A1-845F-6ABDA6C41D3B"; }
};

// The first request finds no row, and that empty answer is remembered as well: the row inserted
// afterwards stays unseen until a new login. Only then does 42 come back.
TEST_F(SmallServices, AStorageIdIsReadOncePerSession) {
  EXPECT_TRUE(qel::TAbstractDeskMenuStorageIdHolder::GetStorageId<ReceiptHolder>(Connection()).IsNull());
  Exec(InsertSql("DM_ALIAS",
                 {{"ИмяЭлемент", SqlText("27E59096-2DEF-40A1-845F-6ABDA6C41D3B")}, {"КодХран", SqlInt(42)}}));
  EXPECT_TRUE(qel::TAbstractDeskMenuStorageIdHolder::GetStorageId<ReceiptHolder>(Connection()).IsNull());
  Login();
  EXPECT_EQ(qel::TAbstractDeskMenuStorageIdHolder::GetStorageId<ReceiptHolder>(Connection()).AsInt64(), 42);
}

// ---- date-and-time conditions

TEST_F(SmallServices, DateAndTimeConditionsCompareTheMoment) {
  std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSet(Connection(), "OB_D_DOP");
  rows->Open();
  struct Row {
    int id;
    core::TDateTime date;
    int hour;  // -1: no time
  };
  // The rows lie around 10:00 on this day. Row 1 is the day before at 12:00 and row 5 the day
  // after at 8:00, so comparing the hour without regard to the date would put both on the wrong
  // side.
  const core::TDateTime day = core::EncodeDate(2026, 3, 10);
  for (const Row& r :
       std::vector<Row>{{1, day - 1, 12}, {2, day, 9}, {3, day, 10}, {4, day, 11}, {5, day + 1, 8}, {6, day, -1}}) {
    rows->Append();
    rows->FieldByName("КодОбъекта").set_Value(core::Variant(r.id));
    rows->FieldByName("ДатаПост.").set_Value(core::Variant::FromDateTime(r.date));
    // Row 6 has the hour -1, and its time field is left empty.
    if (r.hour >= 0)
      rows->FieldByName("ВремяПост.").set_Value(core::Variant::FromDateTime(core::EncodeTime(r.hour, 0, 0)));
    rows->Post();
  }
  // A date and a time of day add up to one moment, the time being a fraction of a day.
  const core::TDateTime moment = day + core::EncodeTime(10, 0, 0);
  struct Case {
    int type;
    std::set<std::string> ids;
  };
  // Row 6 has the right date but no time, so it is neither equal, less nor greater. It turns up
  // under "less or empty" and under "not equal", and nowhere else.
  for (const Case& c : std::vector<Case>{{ui::rqtEqual, {"3"}},
                                         {ui::rqtLess, {"1", "2"}},
                                         {ui::rqtLessOrEmpty, {"1", "2", "6"}},
                                         {ui::rqtGreaterOrEqual, {"3", "4", "5"}},
                                         {ui::rqtNotEqual, {"1", "2", "4", "5", "6"}}}) {
    SCOPED_TRACE(c.type);
    const std::string condition = qel::GetSelectStrByDateTime("ДатаПост.", "ВремяПост.", c.type, moment);
    std::unique_ptr<ui::TDataSet> found = ui::SelectByReqStr(Connection(), "OB_D_DOP", condition, {"КодОбъекта"});
    EXPECT_EQ(Codes(*found, "КодОбъекта"), c.ids);
  }
  // The moment read from a record, combined with a prior condition.
  for (rows->First(); !rows->Eof() && rows->FieldByName("КодОбъекта").AsInteger() != 1; rows->Next()) {
  }
  const std::string prior = ui::GetSelectStr("КодОбъекта", ui::rqtNotEqual, core::Variant(1));
  std::unique_ptr<ui::TDataSet> found = ui::SelectByReqStr(
      Connection(), "OB_D_DOP",
      qel::GetSelectStrByDateTime("ДатаПост.", "ВремяПост.", ui::rqtGreater, *rows, "ДатаПост.", "ВремяПост.", prior),
      {"КодОбъекта"});
  // Record 1 stands for 12:00 on the day before. Row 6 is found this time although it has no time,
  // because its date alone is already later.
  EXPECT_EQ(Codes(*found, "КодОбъекта"), (std::set<std::string>{"2", "3", "4", "5", "6"}));
  // The comparison type is checked too: 5 is not among those accepted and breaks the contract.
  EXPECT_THROW(qel::GetSelectStrByDateTime("ДатаПост.", "ВремяПост.", 5, moment), core::EContractFailed);
}

// ---- digits

TEST(CommonStrUtils, DigitsOnly) {
  struct Case {
    const char* text;
    bool only;
    const char* digits;
  };
  // An empty text counts as digits only, having no other character in it. For mixed texts the
  // digits are gathered in order across the gaps, so "12 3" answers false and still gives "123".
  for (const Case& c : std::vector<Case>{{"", true, ""},
                                         {"0123456789", true, "0123456789"},
                                         {"12 3", false, "123"},
                                         {"№5", false, "5"},
                                         {"abc", false, ""}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(qel::StringContainsOnlyDigits(c.text), c.only);
    // The old content shows that the result replaces the string instead of being added to it; for
    // "abc" it has to end up empty.
    std::string digits = "old";
    EXPECT_EQ(qel::StringContainsOnlyDigits(c.text, digits), c.only);
    EXPECT_EQ(digits, c.digits);
  }
}

}  // namespace
