// The operative-information card over a real database with its frame: the control-date
// and plot details it edits, the subdivision that follows the receiver, the control dates
// against the receipt date (from the open card or from the stored information), the joint
// check of the control record, and the card's own date rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/datetime.h"
#include "qel/incidents/operinfocards.h"
#include "choice_offers.h"
#include "crimepolice_session.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldvalidator.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"
#include "ui/tablebrowser.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlDate;
using qel_test::SqlInt;
using qel_test::SqlText;

// Deliberately not the object's code: a detail joined by the wrong one of the two keys finds
// another row, so the tests can tell the keys apart.
constexpr std::int64_t kOicInfo = 7500;    // stored information, received 2026-02-10
constexpr std::int64_t kOicObject = 7501;  // its accounting object
// SeedDatabase numbers the three object tables from kOicCategory - 1, so this value has to agree
// with the place of O_INFO in that list.
constexpr int kOicCategory = 18;

// A day of 2026, the year of the session's fixed today, 2026-03-10; the cases give just month and
// day.
core::Variant OicDay(int m, int d) { return core::Variant::FromDateTime(core::EncodeDate(2026, m, d)); }

// The base session supplies the connection, Exec and Card; this class adds the stored information
// with its details, and helpers that reach a detail dataset or read a refusal as text.
class OperInfoCards : public qel_test::CrimePoliceSession {
 protected:
  // Parents go in before the rows that name them: the object, its additional row, the information,
  // then the details kept under the information's code.
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    // The edition's link sections of every card name all three crime-police objects.
    int category = kOicCategory - 1;
    // The order of the tables matters: category starts at 17, so O_OPF gets 17, O_INFO gets 18
    // (kOicCategory) and O_DELO gets 19.
    for (const char* table : {"O_OPF", "O_INFO", "O_DELO"})
      Exec(InsertSql("S_KT_OBJ", {{"КатгОбъект", SqlInt(category++)}, {"Таблица", SqlText(table)},
                                  {"НазвОбъект", SqlText(table)}, {"Твор.Падеж", SqlText(table)}}));
    Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(kOicObject)}, {"КатгОбъект", SqlInt(kOicCategory)}}));
    Exec(InsertSql("OB_D_DOP", {{"КодОбъекта", SqlInt(kOicObject)}}));
    Exec(InsertSql("O_INFO", {{"КодОпИнф", SqlInt(kOicInfo)}, {"КодОбъекта", SqlInt(kOicObject)},
                              {"Исход. N", SqlText("15")}, {"ДатаПолуч.", SqlDate("2026-02-10")}}));
    // Ten days after the receipt, so the stored pair is valid until a test moves the receipt past
    // 2026-02-20.
    Exec(InsertSql("OI_D_KNT", {{"КодОпИнф", SqlInt(kOicInfo)}, {"ДатаКонтр", SqlDate("2026-02-20")}}));
    // The plot is kept under the information's code.
    Exec(InsertSql("OB_D_FAB", {{"КодОбъекта", SqlInt(kOicInfo)}, {"Фабула", SqlText("Сведения")}}));
    // A decoy under the object's code 7501: a plot detail joined by the object instead of the
    // information would show this text.
    Exec(InsertSql("OB_D_FAB", {{"КодОбъекта", SqlInt(kOicObject)}, {"Фабула", SqlText("Чужая")}}));
    // Two journal types are stored so that the journal choice has one to leave out; it is expected
    // to offer type 1.
    for (int journal : {1, 2}) Exec(InsertSql("SPR046", {{"ТипЖурнала", SqlInt(journal)}}));
    // Pseudonyms (today is 2026-03-10): 1 never dismissed, 2 dismissed today, 3 tomorrow,
    // 4 earlier, 5 never dismissed and of source 4.
    struct {
      // A null Dismissed means the date is left out of the insert; Source separates the pseudonyms
      // the "through" choice offers from the others.
      int Code;
      const char* Dismissed;
      int Source;
    } const pseudonyms[] = {{1, nullptr, 1}, {2, "2026-03-10", 1}, {3, "2026-03-11", 1}, {4, "2026-01-01", 4}, {5, nullptr, 4}};
    for (const auto& p : pseudonyms) {
      // Kept by the user's department: a choice offers the pseudonyms of the user's own organ.
      qel_test::TFixtureValues values{{"КодПсевд", SqlInt(p.Code)}, {"КодИсточн.", SqlInt(p.Source)},
                                      {"КодОМ", qel_test::SqlCode(qel_test::TRegionFixture{}.Department)}};
      // Added as one more column, so a pseudonym that was never dismissed is inserted without
      // naming the date.
      if (p.Dismissed) values.push_back({"ДатаУвольн", SqlDate(p.Dismissed)});
      Exec(InsertSql("SO_PSEVD", values));
    }
  }
  // The form is owned by the session's cards_, not by the caller; the reference holds just as long
  // as the form stays there.
  ui::tCommonViewEditForm& InfoCard(ui::TRowCommand command) { return Card("OBJECT_OPERINFO", command); }
  // Finds the dataset behind a data source of the card. The expectation is not fatal and null
  // comes back when the source is absent, so callers assert the result before using it.
  static ui::TDataSet* Detail(ui::tCommonViewEditForm& card, const char* source) {
    auto* component = card.FindComponentAs<ui::TDataSourceComponent>(source);
    EXPECT_NE(component, nullptr) << source;
    return component ? component->DataSet() : nullptr;
  }
  static ui::TDataSet* Control(ui::tCommonViewEditForm& card) { return Detail(card, "DataSource_OI_D_KNT"); }
  // Runs the record's validation without posting and returns the refusal's text, empty when the
  // record passes. The dataset must already have a record controller. Another kind of exception is
  // not caught and fails the test.
  static std::string OicRefusal(ui::TDataSet& data) {
    try {
      ui::GetRecordController(&data)->ValidateRecord();
    } catch (const ui::EAbortValidation& error) {
      return error.what();
    }
    return {};
  }
};

// The joined words follow the list rule of the refusal texts: one word stands alone, the last two
// are joined by "и" with no comma before it, and earlier ones are separated by commas.
TEST(OperInfoWords, TheLastMissingWordJoinsWithAnd) {
  EXPECT_EQ(qel::JoinWithAnd({"псевдонима"}), "псевдонима");
  EXPECT_EQ(qel::JoinWithAnd({"псевдонима", "источника"}), "псевдонима и источника");
  EXPECT_EQ(qel::JoinWithAnd({"псевдонима", "источника", "поля \"Принял\""}),
            "псевдонима, источника и поля \"Принял\"");
}

TEST_F(OperInfoCards, TheControlFieldsAndThePlotEditTheRowsOfTheInformationsCode) {
  ui::tCommonViewEditForm& card = InfoCard(ui::rcModify);
  // Asserted first because the details follow the card's current record; on another record the
  // checks below would prove nothing.
  ASSERT_EQ(card.DataSet()->FieldByName("КодОпИнф").AsInteger(), kOicInfo);
  ui::TDataSet* control = Control(card);
  ASSERT_NE(control, nullptr);
  ASSERT_FALSE(control->IsEmpty());
  // The date seeded in OI_D_KNT under code 7500, which shows that the detail is joined by the
  // information's code.
  EXPECT_EQ(control->FieldByName("ДатаКонтр").get_Value(), OicDay(2, 20));
  ui::TDataSet* plot = Detail(card, "DataSource_OB_D_FAB");
  ASSERT_NE(plot, nullptr);
  ASSERT_FALSE(plot->IsEmpty());
  // The decoy plot of object 7501 would read "Чужая" here.
  EXPECT_EQ(plot->FieldByName("Фабула").AsString(), "Сведения");
  ASSERT_NE(card.FindEditFrame("ДатаПолуч."), nullptr);
  EXPECT_EQ(qel_test::OfferedKeys(Connection(), card, "DBEditFrame_Journal"), (std::set<std::int64_t>{1}));
  // With today at 2026-03-10, pseudonym 2 (dismissed today) and 4 (dismissed in January) drop out,
  // while 3 stays because its dismissal is tomorrow. Source does not matter here: 5 is offered as
  // well.
  EXPECT_EQ(qel_test::OfferedKeys(Connection(), card, "DBEditFrame_Pseudonym"), (std::set<std::int64_t>{1, 3, 5}));
  // This choice goes by source 4 and not by dismissal: 4 is offered although it was dismissed in
  // January, and 1 and 3 are absent although they still serve.
  EXPECT_EQ(qel_test::OfferedKeys(Connection(), card, "DBEditFrame_Through"), (std::set<std::int64_t>{4, 5}));
  EXPECT_NE(card.FindComponentAs<ui::TCaptionedPanel>("SectionListProperties"), nullptr);
}

// The current department's note and the activities list the card's information only.
TEST_F(OperInfoCards, TheNoteAndActivitySectionsListTheInformationsOwnRows) {
  // The second code, 7501, is also the code of the information's object, so a section filtered by
  // the object would list the wrong row.
  for (std::int64_t info : {kOicInfo, kOicInfo + 1}) {
    Exec(InsertSql("INFO_DOP", {{"КодОпИнф", SqlInt(info)}, {"Примечание", SqlText("Прим")}}));
    Exec(InsertSql("OI_ACTIV", {{"КодОпИнф", SqlInt(info)}, {"КодОКВЭД", SqlText("01.1")}}));
  }
  ui::tCommonViewEditForm& card = InfoCard(ui::rcView);
  ASSERT_EQ(card.DataSet()->FieldByName("КодОпИнф").AsInteger(), kOicInfo);
  // The whole list is compared, so an extra row of 7501 fails the test just as an absent row of
  // 7500 does.
  for (const char* name : {"OVDPrim", "OKVED"})
    EXPECT_EQ(SectionKeys(card, name, "КодОпИнф"), std::vector<std::int64_t>{kOicInfo}) << name;
}

// The results browser lists the card's own results by their names: another information's
// result is not there, a result the directory lacks shows with no name, a new record of the
// card lists nothing.
TEST_F(OperInfoCards, TheResultsBrowserListsTheInformationsOwnResultsByName) {
  Exec(InsertSql("S_REZ_OP", {{"РезлтРеал.", "1"}, {"НазвРеализ", SqlText("Задержание")}}));
  Exec(InsertSql("S_REZ_OP", {{"РезлтРеал.", "2"}, {"НазвРеализ", SqlText("Изъятие")}}));
  // The pairs are (7500, 1), (7500, 9) and (7501, 2). Result 9 has no name in the directory;
  // result 2 has one but belongs to the other information.
  for (auto [info, result] : {std::pair{kOicInfo, 1}, {kOicInfo, 9}, {kOicInfo + 1, 2}})
    Exec(InsertSql("OI_P_REA", {{"КодОпИнф", SqlInt(info)}, {"РезлтРеал.", SqlInt(result)}}));
  ui::tCommonViewEditForm& card = InfoCard(ui::rcView);
  ASSERT_EQ(card.DataSet()->FieldByName("КодОпИнф").AsInteger(), kOicInfo);
  auto* results = card.FindComponentAs<ui::TTableBrowser>("TableBrowser_OI_P_REA");
  ASSERT_NE(results, nullptr);
  EXPECT_EQ(results->Parent(), card.FindComponent("ResultsGroupBox"));
  // The column is taken from the directory table and not from OI_P_REA; the caption list below
  // pairs the same column name with its heading.
  EXPECT_EQ(results->Columns, std::vector<std::string>{"S_REZ_OP.НазвРеализ"});
  EXPECT_EQ(results->ColumnCaptions, std::vector<std::string>{"S_REZ_OP.НазвРеализ=Результат"});
  ASSERT_NE(results->DataSet(), nullptr);
  // Keyed by the result's code, so the comparison does not depend on the order in which the rows
  // are read.
  std::map<std::int64_t, std::string> shown;
  ui::TDataSet& rows = *results->DataSet();
  for (rows.First(); !rows.Eof(); rows.Next()) {
    EXPECT_EQ(rows.FieldByName("КодОпИнф").AsInteger(), kOicInfo);
    // A directory name that is not found comes as null; "(нет)" keeps it distinct from a name that
    // is merely blank.
    const core::Variant name = results->ColumnValue("S_REZ_OP.НазвРеализ");
    shown[rows.FieldByName("РезлтРеал.").AsInteger()] = name.IsNull() ? "(нет)" : name.AsString();
  }
  EXPECT_EQ(shown, (std::map<std::int64_t, std::string>{{1, "Задержание"}, {9, "(нет)"}}));
  // Appending moves the master to a record without stored results, and the same rows reference
  // must empty; after the cancel it must show the two rows of 7500 again.
  card.DataSet()->Append();
  EXPECT_TRUE(rows.IsEmpty()) << "a new information has no results yet";
  card.DataSet()->Cancel();
  EXPECT_EQ(rows.RecordCount(), 2);
}

TEST_F(OperInfoCards, TheSubdivisionFollowsTheReceiver) {
  ui::tCommonViewEditForm& card = InfoCard(ui::rcInsert);
  // Assigning the receiver is the whole trigger: the subdivision is read straight afterwards, with
  // no validation or post in between.
  card.DataSet()->FieldByName("КодСотрудн").set_Value(core::Variant(qel_test::TRegionFixture{}.EmployeeCode));
  EXPECT_EQ(card.DataSet()->FieldByName("КодПодразд").AsInteger(), qel_test::TRegionFixture{}.ActivityLine);
}

// The control rows are opened without a card here, so the receipt date can come just from the
// stored O_INFO row that the record's КодОпИнф names.
TEST_F(OperInfoCards, ControlDatesAreNotBeforeTheStoredReceiptDate) {
  std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSet(Connection(), "OI_D_KNT");
  rows->Open();
  // The result is not kept: OicRefusal finds the controller again through the dataset, so it has
  // to be created before the first check.
  ui::CreateRecordController(*rows);
  // Refusal is the beginning of the expected message, empty when the date is allowed. Against the
  // receipt of 2026-02-10, the 10th passes and the 9th is refused; without a stored receipt even
  // January 1 passes.
  struct {
    const char* Name;
    std::int64_t Info;  // 0: none
    const char* Field;
    core::Variant Date;
    const char* Refusal;
  } const cases[] = {
      {"control on the receipt day", kOicInfo, "ДатаКонтр", OicDay(2, 10), ""},
      {"control a day earlier", kOicInfo, "ДатаКонтр", OicDay(2, 9), "Дата \"Контролировать до\" не должна"},
      {"decision a day earlier", kOicInfo, "ДатаРешен", OicDay(2, 9), "Дата решения не должна"},
      {"no information", 0, "ДатаКонтр", OicDay(1, 1), ""},
      {"information not stored", kOicInfo + 9, "ДатаКонтр", OicDay(1, 1), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    rows->Append();
    // Zero leaves the code unset, which is a different case from 7509, a code that is set but
    // names no stored information.
    if (c.Info) rows->FieldByName("КодОпИнф").set_Value(core::Variant(c.Info));
    rows->FieldByName(c.Field).set_Value(c.Date);
    const std::string refusal = OicRefusal(*rows);
    if (*c.Refusal == 0)
      EXPECT_EQ(refusal, "");
    else
      EXPECT_EQ(refusal.rfind(c.Refusal, 0), 0u) << refusal;
    // Each case's appended record is dropped, so nothing is stored and the next case starts from a
    // fresh one.
    rows->Cancel();
  }
}

TEST_F(OperInfoCards, TheOpenCardsReceiptDateRulesItsControlRecordAndTheCardChecksItToo) {
  ui::tCommonViewEditForm& card = InfoCard(ui::rcModify);
  ui::TDataSet& info = *card.DataSet();
  ui::TDataSet* control = Control(card);
  ASSERT_NE(control, nullptr);
  // The control dataset leads back to the dataset of the open card; through this link the unsaved
  // receipt date can be used in place of the stored one.
  EXPECT_EQ(qel::QueryLeadingRecord(*control), &info);
  EXPECT_EQ(OicRefusal(info), "");
  // The card's unsaved receipt date, not the stored one, is the reference; the control
  // record (not being edited) is checked with the card's record.
  info.FieldByName("ДатаПолуч.").set_Value(OicDay(2, 21));
  // The control date 2026-02-20 is before the edited receipt of the 21st; measured against the
  // stored 10th it would pass.
  EXPECT_EQ(OicRefusal(*control).rfind("Дата \"Контролировать до\" не должна", 0), 0u);
  EXPECT_EQ(OicRefusal(info).rfind("Дата \"Контролировать до\" не должна", 0), 0u);
  // While the control record is being edited its own post checks it.
  control->Edit();
  // The two dates still conflict, yet the card's record passes, because its joint check leaves out
  // a control record that is in edit.
  EXPECT_EQ(OicRefusal(info), "");
  control->Cancel();
  info.Cancel();
}

// The limits are inclusive: a receipt on today's date, 2026-03-10, passes and one on the 11th is
// refused. A period from March 2 to March 1 is refused for its order, its receipt date being
// already past.
TEST_F(OperInfoCards, TheCardsDatesKeepTheirOrderAndTheReceiptIsNotAfterToday) {
  struct {
    const char* Name;
    core::Variant Received, From, To;
    // Here the text may stand anywhere in the message, unlike the table of control dates, where it
    // must begin it.
    const char* Refusal;
  } const cases[] = {
      {"in order", OicDay(3, 10), OicDay(3, 1), OicDay(3, 2), ""},
      {"received tomorrow", OicDay(3, 11), core::Variant::Null(), core::Variant::Null(), "регистрации"},
      {"ended before it began", OicDay(3, 1), OicDay(3, 2), OicDay(3, 1), "\"Происходило с\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ui::tCommonViewEditForm& card = InfoCard(ui::rcInsert);
    ui::TDataSet& data = *card.DataSet();
    data.FieldByName("ДатаПолуч.").set_Value(c.Received);
    data.FieldByName("Соверш. от").set_Value(c.From);
    data.FieldByName("Соверш. до").set_Value(c.To);
    const std::string refusal = OicRefusal(data);
    if (*c.Refusal == 0)
      EXPECT_EQ(refusal, "");
    else
      EXPECT_NE(refusal.find(c.Refusal), std::string::npos) << refusal;
    // The inserted record is abandoned, so no case leaves a stored information behind.
    data.Cancel();
  }
}

TEST_F(OperInfoCards, ADisclosureIsNotBeforeTheReceiptOfTheInformationItWasOpenedFrom) {
  // Gives an unsaved disclosure of information 7500 with its own controller. The same id serves
  // both calls because neither record is posted. Returning the pointer leaves the dataset at its
  // address, so the controller's reference stays good.
  const auto disclosures = [&] {
    std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSet(Connection(), "OI_DISCLOS");
    rows->Open();
    ui::CreateRecordController(*rows);
    rows->Append();
    rows->FieldByName("id_OI_DISCLOS").set_Value(core::Variant(std::int64_t{1}));
    rows->FieldByName("КодОпИнф").set_Value(core::Variant(kOicInfo));
    return rows;
  };
  // Alone: the stored receipt date (2026-02-10) is the reference; the same day passes.
  std::unique_ptr<ui::TDataSet> alone = disclosures();
  // One day before the stored receipt of 2026-02-10, the nearest date that must be refused.
  alone->FieldByName("ДатаВыстКарт").set_Value(OicDay(2, 9));
  EXPECT_EQ(OicRefusal(*alone), qel::SDisclosureBeforeReceipt);
  alone->FieldByName("ДатаВыстКарт").set_Value(OicDay(2, 10));
  EXPECT_EQ(OicRefusal(*alone), "");
  alone->Cancel();
  // Opened from the information card's disclosure section: the card's unsaved receipt date.
  ui::tCommonViewEditForm& info = InfoCard(ui::rcModify);
  info.DataSet()->FieldByName("ДатаПолуч.").set_Value(OicDay(2, 21));
  // The section stands for the place the disclosure is opened from; it is given its own open
  // dataset below, and that dataset is then passed on as the source of the new form.
  auto* section = info.FindComponentAs<ui::TSection_Browser>("OI_DISCLOS");
  ASSERT_NE(section, nullptr);
  std::unique_ptr<ui::TDataSet> shown = ui::CreateDataSet(Connection(), "OI_DISCLOS");
  shown->Open();
  section->SetDataSet(std::move(shown));
  std::unique_ptr<ui::TDataSet> opened = disclosures();
  // Passing the section's dataset ties the new form to the information card; the disclosure on its
  // own would be measured against the stored date.
  std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*opened, section->DataSet(), {}, ui::rcInsert);
  ASSERT_NE(card, nullptr);
  // February 20 would pass against the stored receipt of the 10th, so the refusal proves that the
  // card's unsaved 21st is the one compared.
  opened->FieldByName("ДатаВыстКарт").set_Value(OicDay(2, 20));
  EXPECT_EQ(OicRefusal(*opened), qel::SDisclosureBeforeReceipt);
  opened->FieldByName("ДатаВыстКарт").set_Value(OicDay(2, 21));
  EXPECT_EQ(OicRefusal(*opened), "");
  // The form was built over *opened, so it is destroyed while that dataset still exists.
  card.reset();
  opened->Cancel();
  info.DataSet()->Cancel();
}

// The same dates that the open card refuses, control on the 20th and receipt on the 21st, must
// pass once the card is gone.
TEST_F(OperInfoCards, AClosedCardNoLongerAnswersForItsControlRecord) {
  ui::tCommonViewEditForm& card = InfoCard(ui::rcModify);
  ui::TDataSet* info = card.DataSet();
  ui::TDataSet* control = Control(card);
  ASSERT_NE(control, nullptr);
  // Taking the form out of cards_ lets the test choose the moment of its destruction. From
  // closed.reset() on, card and control point to destroyed objects, and just info may be used.
  std::unique_ptr<ui::tCommonViewEditForm> closed = std::move(cards_.back());
  cards_.pop_back();
  // The detail dataset belongs to the card; the main controller outlives it.
  closed.reset();
  info->FieldByName("ДатаПолуч.").set_Value(OicDay(2, 21));
  // With the card open this call would refuse; an empty text shows that the controller no longer
  // reaches the destroyed control dataset.
  EXPECT_EQ(OicRefusal(*info), "");
  info->Cancel();
}

}  // namespace
