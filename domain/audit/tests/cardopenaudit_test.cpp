// The card-view audit through the card's own path: a card of a table the card-protocol
// directory lists writes one kind-10 event per record it shows, at idle time; an
// accounting-object card opened for modify or view asks the reason first.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/idle.h"
#include "qel/audit/datachangeaudit.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/card.h"
#include "ui/dbobject.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"

namespace {

using qel_test::InsertSql;
using qel_test::NativeField;
using qel_test::NativeTable;
using qel_test::SqlInt;
using qel_test::SqlText;

// Seeds the tables and the protocol directory, then signs in. The tests open cards through Card,
// let idle time pass and read the written audit rows with Column and CardEvents.
class CardOpenAudit : public qel_test::QelSession {
 protected:
  // Keeps the base set-up from signing in; SetUp below does it once the base part has ended
  // without a fatal failure.
  bool LoginInSetUp() const override { return false; }
  void SetUp() override {
    QelSession::SetUp();
    if (!HasFatalFailure()) SignIn();
  }
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    Exec(InsertSql("S_TABLES", {{"КодТаблицы", SqlInt(10)}, {"Таблица", SqlText("SOURC_SB")}}));
    // Sources and persons are audited; events only under another kind of protocol.
    for (auto [table, kind] : std::vector<std::pair<int, int>>{{10, 1}, {1, 1}, {2, 2}})
      Exec(InsertSql("TAB_PRT", {{"КодТаблицы", SqlInt(table)}, {"КодВидКрт", SqlInt(kind)}}));
    // Two records each for sources and persons, so that a test can move to a second key with Next.
    for (int source : {501, 502}) Exec(InsertSql("SOURC_SB", {{"КодИсточн", SqlInt(source)}}));
    Exec(InsertSql("O_SOBIT", {{"КодСобытия", SqlInt(601)}, {"Журнал", SqlInt(2)}, {"N регистр", SqlInt(1)}}));
    for (int person : {701, 702}) Exec(InsertSql("O_LICO", {{"КодЛица", SqlInt(person)}}));
    // Runs last, so a derived fixture can build on the rows already seeded.
    SeedMore();
  }
  virtual void SeedMore() {}
  // Joins a column's values with '|' in rowid order, such as "501|502". SQLite's group_concat
  // skips NULLs, and the tests read a table without rows as an empty string.
  std::string Column(const std::string& table, const std::string& field) {
    return Scalar("SELECT group_concat(v, '|') FROM (SELECT \"" + NativeField(table, field) + "\" AS v FROM \"" +
                  NativeTable(table) + "\" ORDER BY rowid)");
  }
  // Gives the descriptions of the kind-10 events alone, so events of other kinds do not disturb
  // the comparisons.
  std::string CardEvents() {
    return Scalar("SELECT group_concat(v, '|') FROM (SELECT \"" + NativeField("AUDIT_EV", "ОписСобАуд") +
                  "\" AS v FROM \"" + NativeTable("AUDIT_EV") + "\" WHERE \"" + NativeField("AUDIT_EV", "ВидСобАуд") +
                  "\" = 10 ORDER BY rowid)");
  }
  std::unique_ptr<ui::TDataSet> Rows(const std::string& table) {
    std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSet(Connection(), table);
    rows->Open();
    return rows;
  }
  // source is the dataset of the card this one is opened from; null means that the card stands on
  // its own.
  std::unique_ptr<ui::tCommonViewEditForm> Card(ui::TDataSet& data, ui::TRowCommand command,
                                                ui::TDataSet* source = nullptr) {
    std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(data, source, {}, command);
    EXPECT_NE(card, nullptr);
    return card;
  }
  // Both steps are needed: the event announces the record, and the audit row is written only when
  // the idle pump runs.
  void PrepareRecordAgain(ui::TDataSet& data) {
    core::SendEvent(ui::GetRecordController(&data), ui::evPrepareRecord, nullptr);
    core::IdlePump();
  }
  // Queues the answer for a reason form that opens later. The lambda copies code and remark
  // because it runs after this method has returned.
  void ExpectReason(int code, const std::string& remark) {
    port_->Expect(ui::TPromptKind::ModalForm, qel::SReasonFormCaption,
                  ui::TScriptedAnswer::Form(ui::mrOk, [code, remark](ui::TForm& form) {
                    ui::TDataSet* record = form.FindComponentAs<ui::TDataSetComponent>("RequestReason")->DataSet();
                    record->FieldByName("КодОснЗап").set_Value(core::Variant(code));
                    record->FieldByName("Примечание").set_Value(core::Variant(remark));
                  }));
  }
};

TEST_F(CardOpenAudit, EachDistinctRecordShownWritesOneEventAtIdleTime) {
  std::unique_ptr<ui::TDataSet> sources = Rows("SOURC_SB");
  auto card = Card(*sources, ui::rcView);
  EXPECT_EQ(CardEvents(), "") << "nothing before idle time";
  core::IdlePump();
  EXPECT_EQ(CardEvents(), "Источники сведений о событиях, Код источника = 501");
  PrepareRecordAgain(*sources);
  EXPECT_EQ(CardEvents(), "Источники сведений о событиях, Код источника = 501") << "the same key once";
  sources->Next();
  PrepareRecordAgain(*sources);
  // Three prepared records give two rows, since 501 was announced twice and written once.
  EXPECT_EQ(Column("AU_CARD", "ЗначКлюча"), "501|502");
  EXPECT_EQ(Column("AU_CARD", "КодТаблицы"), "10|10");
  EXPECT_EQ(Column("AU_JRNUSREQ", "Событие"), "") << "no reason for a table that is no accounting object";
}

TEST_F(CardOpenAudit, ARecordBeingEnteredIsWrittenOnlyOnceItIsSaved) {
  std::unique_ptr<ui::TDataSet> sources = Rows("SOURC_SB");
  sources->Insert();
  // The key is set before the card opens, so what holds the event back is the unsaved state and
  // not a missing key.
  sources->FieldByName("КодИсточн").set_Value(core::Variant(503));
  auto card = Card(*sources, ui::rcInsert);
  core::IdlePump();
  PrepareRecordAgain(*sources);
  EXPECT_EQ(CardEvents(), "");
  ui::TDataSet* plot = card->DataSetOfSource("SOURCFAB");
  plot->Insert();
  plot->FieldByName("КодИсточн").set_Value(core::Variant(503));
  plot->FieldByName("Text").set_Value(core::Variant("Сообщение"));
  // Posting ends the insert state. The next prepared record is then written, once, despite the two
  // idle passes before it.
  sources->Post();
  PrepareRecordAgain(*sources);
  EXPECT_EQ(Column("AU_CARD", "ЗначКлюча"), "503");
}

TEST_F(CardOpenAudit, ATableUnderAnotherKindOfProtocolIsNotAudited) {
  std::unique_ptr<ui::TDataSet> events = Rows("O_SOBIT");
  auto card = Card(*events, ui::rcView);
  core::IdlePump();
  // Searches the joined kinds instead of expecting an empty table, so events of other kinds do not
  // fail the test.
  EXPECT_EQ(Column("AUDIT_EV", "ВидСобАуд").find("10"), std::string::npos);
}

TEST_F(CardOpenAudit, AnAccountingObjectCardAsksTheReasonForModifyAndViewAndWritesItWithItsEvents) {
  std::unique_ptr<ui::TDataSet> persons = Rows("O_LICO");
  // The form is asked for while the card is being created, so the answer must be queued before
  // Card is called.
  ExpectReason(3, "проверка по запросу");
  auto card = Card(*persons, ui::rcModify);
  core::IdlePump();
  EXPECT_EQ(Column("AU_JRNUSREQ", "КодОснЗап"), "3");
  EXPECT_EQ(Column("AU_JRNUSREQ", "Примечание"), "проверка по запросу");
  // The reason row carries the same event code as the card row, which ties the two together.
  EXPECT_EQ(Column("AU_JRNUSREQ", "Событие"), Column("AU_CARD", "Событие"));
  // A card opened from this one asks nothing and writes the same reason.
  std::unique_ptr<ui::TDataSet> others = Rows("O_LICO");
  others->Next();
  // Passing persons as the source lets this card take over reason 3. No answer is queued for it,
  // and record 702 gets its own event and reason row.
  auto inner = Card(*others, ui::rcView, persons.get());
  core::IdlePump();
  EXPECT_EQ(Column("AU_CARD", "ЗначКлюча"), "701|702");
  EXPECT_EQ(Column("AU_JRNUSREQ", "КодОснЗап"), "3|3");
  // A new record asks no reason.
  std::unique_ptr<ui::TDataSet> fresh = Rows("O_LICO");
  fresh->Insert();
  // No answer is queued here either: entering a new person must not open the reason form.
  auto insertCard = Card(*fresh, ui::rcInsert);
  // The next card asks again, with the user's last reason preset.
  std::unique_ptr<ui::TDataSet> again = Rows("O_LICO");
  port_->Expect(ui::TPromptKind::ModalForm, qel::SReasonFormCaption,
                ui::TScriptedAnswer::Form(ui::mrOk, [](ui::TForm& form) {
                  ui::TDataSet* record = form.FindComponentAs<ui::TDataSetComponent>("RequestReason")->DataSet();
                  // The form starts with code 3 from the earlier answer, although this dataset is
                  // new and has no source card. The callback only reads it and confirms.
                  EXPECT_EQ(record->FieldByName("КодОснЗап").AsInteger(), 3);
                }));
  auto viewCard = Card(*again, ui::rcView);
}

TEST_F(CardOpenAudit, CancellingTheReasonRefusesTheCard) {
  std::unique_ptr<ui::TDataSet> persons = Rows("O_LICO");
  port_->Expect(ui::TPromptKind::ModalForm, qel::SReasonFormCaption, ui::TScriptedAnswer::Form(ui::mrCancel));
  try {
    // The refusal is thrown out of card creation, so the line after it is reached only if the card
    // did open.
    Card(*persons, ui::rcView);
    ADD_FAILURE() << "the card opened without a reason";
  } catch (const core::EError& e) {
    EXPECT_STREQ(e.what(), qel::SReasonRequired);
  }
}

class CardOpenAuditWithoutReasonRight : public CardOpenAudit {
 protected:
  void SeedMore() override {
    // Looks up the personal code of the test's login, because DOP_RTS assigns rights by that code
    // and not by the login name.
    const std::string user =
        Scalar("SELECT \"" + NativeField("USERS", "ЛичныйКод") + "\" FROM \"" + NativeTable("USERS") + "\" WHERE \"" +
               NativeField("USERS", "КодПольз.") + "\" = '" + qel_test::kQelLogin + "'");
    Exec(InsertSql("DOP_RTS", {{"ЛичныйКод", user}, {"КодПрав", SqlInt(7)}}));
  }
};

TEST_F(CardOpenAuditWithoutReasonRight, AUserWithTheRightIsNotAskedForAReason) {
  std::unique_ptr<ui::TDataSet> persons = Rows("O_LICO");
  auto card = Card(*persons, ui::rcModify);
  core::IdlePump();
  // The right removes only the question: the view of 701 is still audited, but no reason row is
  // written. rcModify is used because it asks for a reason in the base fixture.
  EXPECT_EQ(Column("AU_CARD", "ЗначКлюча"), "701");
  EXPECT_EQ(Column("AU_JRNUSREQ", "Событие"), "");
}

}  // namespace

namespace {

class CardOpenAuditKeyless : public CardOpenAudit {
 protected:
  // Adds a table whose description names no key field, to cover cards whose records cannot be told
  // apart.
  std::vector<std::string> ExtraTables() const override {
    return {R"({"name": "AUD_NOKEY", "caption": "Таблица без ключа",
                "fields": [{"name": "Значение", "type": "STRING", "size": 20, "caption": "Значение"}]})"};
  }
  void SeedMore() override {
    Exec(InsertSql("S_TABLES", {{"КодТаблицы", SqlInt(20)}, {"Таблица", SqlText("AUD_NOKEY")}}));
    Exec(InsertSql("TAB_PRT", {{"КодТаблицы", SqlInt(20)}, {"КодВидКрт", SqlInt(1)}}));
    // Two rows, so that the test can show that moving between them adds no second event.
    for (const char* value : {"один", "два"}) Exec(InsertSql("AUD_NOKEY", {{"Значение", SqlText(value)}}));
  }
};

TEST_F(CardOpenAuditKeyless, ATableWithoutARecordIdWritesOneEventWithItsCaptionAlone) {
  std::unique_ptr<ui::TDataSet> rows = Rows("AUD_NOKEY");
  auto card = Card(*rows, ui::rcView);
  core::IdlePump();
  rows->Next();
  PrepareRecordAgain(*rows);
  // Without a key both rows count as the same record, so the second announcement writes nothing,
  // and the description has no key part after the caption.
  EXPECT_EQ(CardEvents(), "Таблица без ключа");
  EXPECT_EQ(Column("AU_CARD", "КодТаблицы"), "20");
  // trim makes a key stored as blanks count as empty.
  EXPECT_EQ(
      Scalar("SELECT trim(\"" + NativeField("AU_CARD", "ЗначКлюча") + "\") FROM \"" + NativeTable("AU_CARD") + "\""),
      "");
}

}  // namespace
