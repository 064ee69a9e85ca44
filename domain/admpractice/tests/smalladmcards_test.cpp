// The small cards of the administrative practice opened through the card shell: the
// execution action's reason and reminder, the participant's category before its choice,
// the supervision's dependent fields and the minor refused, the department of a report by
// its site, the end of a sports-event ban, the court decisions of an appeal's goal, the
// output mark's result and the region's start date of sending.
#include <gtest/gtest.h>

#include <tuple>

#include "core/datetime.h"
#include "core/exceptions.h"
#include "dataschema/codevalue.h"
#include "qel/admpractice/admprotocolcardslots.h"
#include "qel/admpractice/smalladmcards.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/card.h"
#include "ui/application.h"
#include "ui/combobox.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/fieldvalidator.h"
#include "ui/form.h"
#include "ui/masterdetail.h"
#include "ui/objectchoice.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"
#include "ui/scriptedinteraction.h"
#include "ui/shellsurface.h"
#include "ui/tablebrowser.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlCode;
using qel_test::SqlDate;
using qel_test::SqlInt;
using qel_test::SqlText;

// Short name for the dates in the tables of cases below.
core::TDateTime CardDate(int y, int m, int d) { return core::EncodeDate(y, m, d); }

// The month is counted first and the day cut afterwards. From 31 August 2023, 13 months lead to
// September 2024, which has 30 days, so the result is the 30th. From 31 March 2023, minus one
// month leads to February and the 28th. A day that exists in the month reached is kept, as 15 May
// shows.
TEST(CalendarMonths, TheDayIsClippedToTheEndOfTheMonthReached) {
  struct Case {
    core::TDateTime from;
    int months;
    core::TDateTime end;
  };
  for (const Case& c :
       {Case{CardDate(2023, 1, 31), 1, CardDate(2023, 2, 28)}, Case{CardDate(2024, 1, 31), 1, CardDate(2024, 2, 29)},
        Case{CardDate(2023, 11, 30), 3, CardDate(2024, 2, 29)}, Case{CardDate(2023, 5, 15), 12, CardDate(2024, 5, 15)},
        Case{CardDate(2023, 3, 31), -1, CardDate(2023, 2, 28)}, Case{CardDate(2023, 8, 31), 13, CardDate(2024, 9, 30)}}) {
    SCOPED_TRACE(c.months);
    EXPECT_EQ(qel::AddCalendarMonths(c.from, c.months), c.end);
  }
}

// Each test opens a real card by a row command and works on it from inside a scripted answer. The
// seed holds the lookup rows that the card handlers read, and the tests use keys without a row,
// such as site 99 or fan record 99, for the "not found" paths.
class SmallCards : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    // Three kinds of action for three paths: kind 1 has algorithm 25, kind 2 another one, and kind
    // 3 has no code at all.
    Exec(InsertSql("S_EXE_AC", {{"ВидИспДейс", SqlInt(1)}, {"КодАлг.", SqlInt(25)}}));
    Exec(InsertSql("S_EXE_AC", {{"ВидИспДейс", SqlInt(2)}, {"КодАлг.", SqlInt(3)}}));
    Exec(InsertSql("S_EXE_AC", {{"ВидИспДейс", SqlInt(3)}}));
    // Rulings in force on 31 January with a ban of one month, and one without a term.
    Exec(InsertSql("SU_ADM",
                   {{"КодАдмНар.", SqlInt(3001)}, {"ДатВстПрим", SqlDate("2023-01-31")}, {"СрокЗапрет", SqlInt(1)}}));
    Exec(InsertSql("SU_ADM",
                   {{"КодАдмНар.", SqlInt(3002)}, {"ДатВстПрим", SqlDate("2024-01-31")}, {"СрокЗапрет", SqlInt(1)}}));
    Exec(InsertSql("SU_ADM", {{"КодАдмНар.", SqlInt(3003)}, {"ДатВстПрим", SqlDate("2024-01-31")}}));
    // The fan records lead to the rulings one to one: 41 to 3001, 42 to 3002 and 43 to 3003, the
    // ruling without a term.
    Exec(InsertSql("ADM_FAN", {{"id_ADMFAN", SqlInt(41)}, {"КодАдмНар.", SqlInt(3001)}}));
    Exec(InsertSql("ADM_FAN", {{"id_ADMFAN", SqlInt(42)}, {"КодАдмНар.", SqlInt(3002)}}));
    Exec(InsertSql("ADM_FAN", {{"id_ADMFAN", SqlInt(43)}, {"КодАдмНар.", SqlInt(3003)}}));
    Exec(InsertSql("SO_ADM", {{"АдмУчасток", SqlInt(5)}, {"КодОМ", SqlCode("0101")}}));
    // Category 1 makes the ground mandatory and category 2 does not. Category 3 is left out so
    // that a test can use it as an unknown one.
    Exec(InsertSql("S_KTNADZ", {{"КодКатНадз", SqlInt(1)}, {"ОбязОснов", SqlInt(1)}}));
    Exec(InsertSql("S_KTNADZ", {{"КодКатНадз", SqlInt(2)}, {"ОбязОснов", SqlInt(0)}}));
    for (const char* kind : {"01", "02", "03"})
      Exec(InsertSql("SPR041", {{"РешСуда", SqlCode(kind)}, {"Наименован", SqlText("Решение")}}));
    // Only decision 02 belongs to goal 7, the goal of appeal 1, so a list filtered by the goal can
    // be told from the full list of three.
    Exec(InsertSql("RESHSUD_CEL", {{"РешСуда", SqlCode("02")}, {"КодЦелиОбрВСуд", SqlInt(7)}}));
    Exec(InsertSql("S_CELSUD", {{"КодЦелиОбрВСуд", SqlInt(7)}}));
    Exec(InsertSql("GR_CELSUD", {{"КодЦелиОбрВСуд", SqlInt(7)}, {"ГруппаЗап", SqlInt(268)}}));
    Exec(InsertSql("NADZORLC", {{"id_NADZOR", SqlInt(10)}, {"КодЛица", SqlInt(501)}}));
    Exec(InsertSql("APPEAL_SUD", {{"id_APPEAL", SqlInt(1)}, {"id_NADZOR", SqlInt(10)}, {"КодЦелиОбрВСуд", SqlInt(7)}}));
    // Offender categories: 1 persons, 2 organisations; kind of participation 1 takes persons,
    // 2 both.
    Exec(InsertSql("S_NARADM", {{"Категория", SqlInt(1)}, {"Название", SqlText("Лицо")}, {"КатгОбъект", SqlInt(1)}}));
    Exec(InsertSql("S_NARADM",
                   {{"Категория", SqlInt(2)}, {"Название", SqlText("Организация")}, {"КатгОбъект", SqlInt(4)}}));
    Exec(InsertSql("S_ATPART", {{"ВидУчаст", SqlInt(1)}, {"Категория", SqlInt(1)}}));
    Exec(InsertSql("S_ATPART", {{"ВидУчаст", SqlInt(2)}, {"Категория", SqlInt(1)}}));
    Exec(InsertSql("S_ATPART", {{"ВидУчаст", SqlInt(2)}, {"Категория", SqlInt(2)}}));
    // A minor and an adult (today is 10 March 2026).
    Exec(InsertSql("O_LICO", {{"КодЛица", SqlInt(601)}, {"ДатаРожден", SqlDate("2015-05-01")}}));
    // On that day 602, born in 1980, is 45 years old, while 601, born on 1 May 2015, is 10.
    Exec(InsertSql("O_LICO", {{"КодЛица", SqlInt(602)}, {"ДатаРожден", SqlDate("1980-05-01")}}));
    // A participant already entered: an organisation.
    Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(801)}, {"КатгОбъект", SqlInt(4)}}));
    // The object's category 4 is the one that offender category 2 maps to, so this participant
    // belongs to the table of organisations. The record has no kind of participation.
    Exec(InsertSql("ADM_PART", {{"id_ADMPART", SqlInt(1)}, {"КодОбъекта", SqlInt(801)}}));
  }
  // The port must have nothing to report after each test. It is asked before the base class ends
  // the session.
  void TearDown() override {
    EXPECT_EQ(port_->Problems(), "");
    QelSession::TearDown();
  }
  // Opens the table and, when a key is given, moves to the record with that value. Without a key
  // the value is ignored and the cursor stays where Open left it. The caller owns the dataset and
  // must keep it while a card works on it.
  std::unique_ptr<ui::TDataSet> Rows(const char* table, const char* key = nullptr, std::int64_t value = 0) {
    auto rows = ui::CreateDataSet(Connection(), table);
    rows->Open();
    if (key) rows->SyncByKeyValue(key, core::Variant(value));
    return rows;
  }
  // The answer has to be queued before the row command, because the card opens as a modal form
  // inside PerformRowCommand and the step runs while it is open. The default result cancels the
  // card, so a test that wants its values saved must pass mrOk. A form of another class makes the
  // cast throw.
  void OnCard(ui::TDataSet& rows, ui::TRowCommand command, const std::string& caption,
              std::function<void(ui::tCommonViewEditForm&)> step, int result = ui::mrCancel) {
    port_->Expect(ui::TPromptKind::ModalForm, caption, ui::TScriptedAnswer::Form(result, [&](ui::TForm& form) {
                    step(dynamic_cast<ui::tCommonViewEditForm&>(form));
                  }));
    ui::PerformRowCommand(rows, command);
  }
  static std::string Caption(ui::TDataSet& rows) { return rows.GetTableSpec()->Caption(); }
  // The controller is dereferenced unchecked, so the card's dataset must already have one. That
  // holds inside a step, when the card is open.
  static ui::TDataSetRecordController& Controller(ui::tCommonViewEditForm& card) {
    return *ui::GetRecordController(card.DataSet());
  }
};

TEST_F(SmallCards, AnExecutionActionOfAlgorithm25ShowsTheReasonAndRemindsAfterTheSave) {
  auto rows = Rows("ADM_EXEC");
  OnCard(
      *rows, ui::rcInsert, Caption(*rows),
      [&](ui::tCommonViewEditForm& card) {
        ui::TDataSet& action = *card.DataSet();
        ui::TComponent& reason = *card.FindComponent("DBEditFrame_ReasonCode");
        // A new record has no kind of action yet, so the reason starts hidden.
        EXPECT_FALSE(reason.Visible);
        action.FieldByName("ВидИспДейс").set_Value(1);
        EXPECT_TRUE(reason.Visible);
        action.FieldByName("КодПрич").set_Value(4);
        // Another kind by hand: the reason goes; a kind without a code counts as 0.
        for (int kind : {2, 3}) {
          // Kind 2 has code 3 and kind 3 has none. Both must hide the field and also empty it, or
          // a reason nobody can see would be saved.
          action.FieldByName("ВидИспДейс").set_Value(kind);
          EXPECT_FALSE(reason.Visible);
          EXPECT_TRUE(action.FieldByName("КодПрич").IsNull());
          // Fills the reason again so that the next kind in the loop has something to clear.
          action.FieldByName("КодПрич").set_Value(4);
        }
        // The card must close on kind 1, since the reminder depends on the algorithm of the kind
        // that is saved.
        action.FieldByName("ВидИспДейс").set_Value(1);
        action.FieldByName("КодПрич").set_Value(4);
        // Closing the card saves it, then reminds.
        port_->Expect(ui::TPromptKind::MessageBox, qel::SRememberCollectedSum, ui::TScriptedAnswer::Button(ui::mrOk));
      },
      ui::mrOk);
  // The reason entered last is in the table, so neither the save nor the reminder cleared it.
  EXPECT_EQ(
      Scalar("SELECT " + qel_test::NativeField("ADM_EXEC", "КодПрич") + " FROM " + qel_test::NativeTable("ADM_EXEC")),
      "4");
}

// Kind 2 has algorithm 3. No message box is queued here, and the count of 1 shows that the record
// was saved without one.
TEST_F(SmallCards, AnExecutionActionOfAnotherAlgorithmIsSavedWithoutReminder) {
  auto rows = Rows("ADM_EXEC");
  OnCard(
      *rows, ui::rcInsert, Caption(*rows),
      [&](ui::tCommonViewEditForm& card) { card.DataSet()->FieldByName("ВидИспДейс").set_Value(2); }, ui::mrOk);
  EXPECT_EQ(Scalar("SELECT count(*) FROM " + qel_test::NativeTable("ADM_EXEC")), "1");
}

TEST_F(SmallCards, TheParticipantOfANewRecordNeedsTheKindOfParticipationFirst) {
  auto rows = Rows("ADM_PART");
  OnCard(*rows, ui::rcInsert, Caption(*rows), [&](ui::tCommonViewEditForm& card) {
    auto* participant = card.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_AdmPart");
    ASSERT_NE(participant, nullptr);
    // The click must end in the exception, so reaching the next statement is the failure. The text
    // is compared in full, since another EError would also land in this handler.
    try {
      participant->EllipsisClick();
      ADD_FAILURE() << "the choice opened";
    } catch (const core::EError& e) {
      EXPECT_STREQ(e.what(), qel::SAdmPartKindFirst);
    }
    // The refusal moves the focus to the field the user has to fill first, and the participant
    // itself stays open for input.
    EXPECT_EQ(card.ActiveControl(), card.FindEditFrame("ВидУчаст"));
    EXPECT_FALSE(participant->ReadOnly);
  });
  // An entered participant is chosen again on its own category's table, without a kind asked.
  rows->SyncByKeyValue("id_ADMPART", core::Variant(std::int64_t{1}));
  OnCard(*rows, ui::rcModify, Caption(*rows), [&](ui::tCommonViewEditForm& card) {
    auto* participant = card.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_AdmPart");
    // Object 801 has category 4, so the table is known from the stored participant although the
    // record holds no kind.
    EXPECT_EQ(participant->TableName, "O_ORGANZ");
    port_->Expect(ui::TPromptKind::ModalForm, participant->Caption, ui::TScriptedAnswer::Button(ui::mrCancel));
    // The user cancels the choice, and the click reports this as false.
    EXPECT_FALSE(participant->EllipsisClick());
  });
}

TEST_F(SmallCards, TheParticipantIsChosenOnTheTableOfTheCategoryChosenForTheKind) {
  auto rows = Rows("ADM_PART");
  struct Case {
    int kind;
    std::vector<std::int64_t> offered;
    std::int64_t chosen;  // 0: the list is cancelled
    const char* table;
  };
  // Kind 1 offers a single category and the list is still shown. Kind 2 appears twice: once with
  // organisations chosen and once with the list cancelled.
  for (const Case& c : {Case{1, {1}, 1, "O_LICO"}, Case{2, {1, 2}, 2, "O_ORGANZ"}, Case{2, {1, 2}, 0, ""}}) {
    SCOPED_TRACE(c.kind);
    OnCard(*rows, ui::rcInsert, Caption(*rows), [&](ui::tCommonViewEditForm& card) {
      card.DataSet()->FieldByName("ВидУчаст").set_Value(c.kind);
      auto* participant = card.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_AdmPart");
      // The list of categories comes before the choice of the participant, so its answer is queued
      // first.
      port_->Expect(ui::TPromptKind::ModalForm, qel::SOffenderCategoriesCaption,
                    ui::TScriptedAnswer::Form(c.chosen ? ui::mrOk : ui::mrCancel, [&](ui::TForm& form) {
                      ui::TDataSet& listed = *form.FindComponentAs<ui::TTableBrowser>("TableBrowser")->DataSet();
                      std::vector<std::int64_t> offered;
                      for (listed.First(); !listed.Eof(); listed.Next())
                        offered.push_back(listed.FieldByName("Категория").AsInteger());
                      EXPECT_EQ(offered, c.offered);
                      // Leaves the cursor on the wanted category, because OK takes the current row
                      // of the list.
                      if (c.chosen) listed.SyncByKeyValue("Категория", core::Variant(c.chosen));
                    }));
      // The framework's own choice follows on the category's table.
      if (c.chosen)
        port_->Expect(ui::TPromptKind::ModalForm, participant->Caption, ui::TScriptedAnswer::Button(ui::mrCancel));
      EXPECT_FALSE(participant->EllipsisClick());
      // After a cancelled list the table name stays empty, so the choice is not tied to a category
      // nobody picked.
      EXPECT_EQ(participant->TableName, c.table);
    });
  }
}

TEST_F(SmallCards, ARefusedPersonOfSupervisionIsExplainedWhenAMinor) {
  // Another check of the chain refuses every person.
  OnApp(ui::evDBObjectChoicePrepare, [](core::TComEvent& event) {
    auto* choice = static_cast<ui::TDBObjectChoice*>(event.Data);
    // The event is raised for the other choices of the card too, and those must keep their own
    // checks.
    if (choice->Name() != "DBEditFrame_Person") return;
    core::InstallEventHandler(choice, ui::evChoiceValidateField, core::TEventHandler([](core::TComEvent&) {
                                throw ui::EAbortValidation("Лицо не может быть выбрано.");
                              }));
  });
  auto rows = Rows("NADZORLC", "id_NADZOR", 10);
  OnCard(*rows, ui::rcModify, Caption(*rows), [&](ui::tCommonViewEditForm& card) {
    auto* person = card.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_Person");
    ASSERT_NE(person, nullptr);
    // Both persons are refused by the handler above. For 601, who is a minor, the text is replaced
    // by the one about age, while for the adult 602 the first refusal comes through unchanged.
    for (auto [code, refusal] : {std::pair<std::int64_t, const char*>{601, qel::SNadzorOverMinor},
                                 std::pair<std::int64_t, const char*>{602, "Лицо не может быть выбрано."}}) {
      try {
        person->EnterKeyValue(core::Variant(code));
        ADD_FAILURE() << code << " was accepted";
      } catch (const ui::EAbortValidation& e) {
        EXPECT_STREQ(e.what(), refusal) << code;
      }
    }
    // 501 is the person from the seed: a refused key is not written to the record.
    EXPECT_EQ(card.DataSet()->FieldByName("КодЛица").AsInteger(), 501);
  });
}

TEST_F(SmallCards, TheSupervisionGroundAndEndReasonFollowTheirLeadingFields) {
  auto rows = Rows("NADZORLC", "id_NADZOR", 10);
  OnCard(*rows, ui::rcModify, Caption(*rows), [&](ui::tCommonViewEditForm& card) {
    ui::TDataSet& supervision = *card.DataSet();
    ui::TDataSetRecordController& controller = Controller(card);
    struct Case {
      int category;  // 0: none; 3: no S_KTNADZ row
      bool groundOpen;
    };
    // All cases run on one open card, so the ground must close again after category 1 opened it. A
    // category without a row and an empty one count as not mandatory.
    for (const Case& c : {Case{1, true}, Case{2, false}, Case{3, false}, Case{0, false}}) {
      SCOPED_TRACE(c.category);
      if (c.category)
        supervision.FieldByName("КодКатНадз").set_Value(c.category);
      else
        supervision.FieldByName("КодКатНадз").Clear();
      EXPECT_EQ(controller.IsFieldEnabled("КодОснНадз"), c.groundOpen);
    }
    // The seeded supervision has no end date, so the reason for ending is closed until a date is
    // written.
    EXPECT_FALSE(controller.IsFieldEnabled("КодПркНадз"));
    supervision.FieldByName("ДатаПрекр.").set_Value(core::Variant::FromDateTime(CardDate(2026, 3, 1)));
    EXPECT_TRUE(controller.IsFieldEnabled("КодПркНадз"));
  });
}

TEST_F(SmallCards, ADecisionEnteredInTheSupervisionsDecisionListTakesCode01_48) {
  auto rows = Rows("NADZORLC", "id_NADZOR", 10);
  OnCard(*rows, ui::rcModify, Caption(*rows), [&](ui::tCommonViewEditForm& card) {
    auto* choice = card.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_DecNadzor");
    ASSERT_NE(choice, nullptr);
    port_->Expect(ui::TPromptKind::ModalForm, choice->Caption,
                  ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& form) {
                    ui::TDataSet& decisions = *form.FindComponentAs<ui::TTableBrowser>("TableBrowser")->DataSet();
                    // All three seeded decisions are listed: the code is a value for new records
                    // and not a filter on the list.
                    EXPECT_EQ(decisions.RecordCount(), 3) << "the preset restricts nothing";
                    // Reads the code of the current record at each call, so the same lambda serves
                    // the new row and the stored one.
                    auto code = [&] {
                      return dataschema::TCodeValue::FromVariant(decisions.FieldByName("РешСуда").get_Value())
                          .AsStorageHex();
                    };
                    decisions.Insert();
                    // Decimal levels 01 and 48: the bytes 0x01 and 0x30.
                    EXPECT_EQ(code(), "0130");
                    // Drops the new row before the cursor moves, so that First does not have to
                    // deal with an unsaved record.
                    decisions.Cancel();
                    // A stored decision keeps its own code.
                    decisions.First();
                    EXPECT_EQ(code(), "01");
                  }));
    choice->EllipsisClick();
  });
}

TEST_F(SmallCards, TheReportsDepartmentFollowsItsSiteAndIsClearedForAnUnknownOne) {
  auto rows = Rows("COMP_JRN");
  OnCard(*rows, ui::rcInsert, Caption(*rows), [&](ui::tCommonViewEditForm& card) {
    ui::TDataSet& report = *card.DataSet();
    // Site 5 belongs to department 0101 in SO_ADM, and the department is filled as soon as the
    // site is written.
    report.FieldByName("АдмУчасток").set_Value(5);
    EXPECT_EQ(report.FieldByName("КодОМ").AsString(), "0101");
    report.FieldByName("АдмУчасток").set_Value(99);
    // Site 99 has no row. The department of the former site must not stay, or the report would
    // name one that does not match its site.
    EXPECT_TRUE(report.FieldByName("КодОМ").IsNull());
  });
}

TEST_F(SmallCards, TheBanEndsAfterItsTermInCalendarMonths) {
  auto rows = Rows("FAN_LST");
  OnCard(*rows, ui::rcInsert, Caption(*rows), [&](ui::tCommonViewEditForm& card) {
    ui::TDataSet& ban = *card.DataSet();
    ui::TField& end = ban.FieldByName("ДатаПрекр.");
    // Fan record 41 leads to ruling 3001, in force from 31 January 2023 for one month. February
    // has 28 days that year, so the ban ends on the 28th.
    ban.FieldByName("КодАдмФан").set_Value(std::int64_t{41});
    EXPECT_EQ(end.AsDateTime(), CardDate(2023, 2, 28));
    ban.FieldByName("КодАдмФан").set_Value(std::int64_t{42});
    // The same day and term in 2024, a leap year, give the 29th.
    EXPECT_EQ(end.AsDateTime(), CardDate(2024, 2, 29));
    // A ruling without a term, or no ruling: the end stays.
    for (std::int64_t fan : {43, 99}) {
      ban.FieldByName("КодАдмФан").set_Value(fan);
      // The date is still the one that fan record 42 produced: with nothing to count from, the
      // handler neither clears nor changes it.
      EXPECT_EQ(end.AsDateTime(), CardDate(2024, 2, 29)) << fan;
    }
  });
}

TEST_F(SmallCards, TheBanCardShowsTheFanRecordItRestsOnAndFollowsTheChoiceOfIt) {
  Exec(InsertSql("FAN_LST", {{"id_FANLST", SqlInt(1)}, {"КодАдмФан", SqlInt(41)}}));
  // The fan record on the card: its key, 0 when the source shows none.
  auto shown = [](ui::TDataSet& fans) {
    // Besides returning the key, this checks at each call that the dataset is open and holds one
    // record at most.
    EXPECT_TRUE(fans.Active());
    EXPECT_LE(fans.RecordCount(), 1);
    return fans.IsEmpty() ? std::int64_t{0} : fans.FieldByName("id_ADMFAN").get_Value().AsInt64();
  };
  auto rows = Rows("FAN_LST", "id_FANLST", 1);
  OnCard(*rows, ui::rcModify, Caption(*rows), [&](ui::tCommonViewEditForm& card) {
    auto* source = card.FindComponentAs<ui::TDataSourceComponent>(qel::kFanDataSource);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(source->DataSet(), nullptr);
    ui::TDataSet& fans = *source->DataSet();
    EXPECT_EQ(fans.GetTableName(), "ADM_FAN");
    ui::TMasterDetailDataChangeHandler* link = ui::GetMasterDetailHandler(&fans);
    ASSERT_NE(link, nullptr);
    // The fan dataset must follow the ban card's own dataset, since the key it reads by is the
    // ban's КодАдмФан.
    EXPECT_EQ(link->Master(), card.DataSet());
    // Of every change the handler followed, a new record (8) and any field (128) are gone.
    EXPECT_EQ(link->ChangeMode(), ui::kMasterDetailAllChanges & ~(ui::mdcNewRecord | ui::mdcAnyFieldEdited));
    // The number pins the set itself: 255 less 8 and 128 is 119, which is 77 in hex.
    EXPECT_EQ(link->ChangeMode(), 0x77);
    EXPECT_EQ(shown(fans), 41);
    // A change of the key field is still followed although changes of any field are not, so the
    // fan record is read again here.
    card.DataSet()->FieldByName("КодАдмФан").set_Value(std::int64_t{42});
    EXPECT_EQ(shown(fans), 42);
    // Another field written leaves the fan record unread.
    const int reads = link->RefreshCount();
    card.DataSet()->FieldByName("ДатаСостав").set_Value(core::Variant::FromDateTime(CardDate(2026, 3, 1)));
    EXPECT_EQ(link->RefreshCount(), reads);
    EXPECT_EQ(shown(fans), 42);
    card.DataSet()->FieldByName("КодАдмФан").set_Value(std::int64_t{99});
    EXPECT_EQ(shown(fans), 0) << "a fan record that does not exist";
  });
  // A new ban opens with no fan record, until one is chosen.
  OnCard(*rows, ui::rcInsert, Caption(*rows), [&](ui::tCommonViewEditForm& card) {
    ui::TDataSet& fans = *card.FindComponentAs<ui::TDataSourceComponent>(qel::kFanDataSource)->DataSet();
    // The new ban has no КодАдмФан yet, so no fan record matches.
    EXPECT_EQ(shown(fans), 0);
    card.DataSet()->FieldByName("КодАдмФан").set_Value(std::int64_t{43});
    // New records are not among the followed changes, but the written key is enough to bring the
    // fan record in.
    EXPECT_EQ(shown(fans), 43);
  });
}

TEST_F(SmallCards, TheBanCardRefusesAFanDataSourceWithoutADetailDataset) {
  auto rows = Rows("FAN_LST");
  // Created but not opened, so the last check of each case can show that the refused card did not
  // open it.
  auto plain = ui::CreateDataSet(Connection(), "ADM_FAN");
  struct Case {
    const char* name;
    std::function<void(ui::tCommonViewEditForm&)> build;
  };
  // Each case gets one step further than the one before: no component, a component without a
  // dataset, and a dataset without a link to a master.
  const std::vector<Case> cases = {
      {"no data source", [](ui::tCommonViewEditForm&) {}},
      {"a data source without dataset",
       [](ui::tCommonViewEditForm& card) {
         card.Root().Add(std::make_unique<ui::TDataSourceComponent>(qel::kFanDataSource));
       }},
      {"a dataset that follows no master",
       [&](ui::tCommonViewEditForm& card) {
         // LinkedDataSet gets a bare pointer. The dataset is declared before the loop and so
         // outlives each card.
         card.Root().Add(std::make_unique<ui::TDataSourceComponent>(qel::kFanDataSource))->LinkedDataSet = plain.get();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The card is built by hand and not by the shell, so that it holds just what the case puts on
    // it when the handlers are installed.
    ui::tCommonViewEditForm card(rows.get(), nullptr, ui::rcModify);
    c.build(card);
    try {
      qel::InstallFormHandlers_FAN_LST(card);
      ADD_FAILURE() << "the card was prepared";
    } catch (const core::EContractFailed& e) {
      // The message must name the data source, so that whoever changes the card layout can tell
      // which component is wrong.
      EXPECT_NE(std::string(e.what()).find(qel::kFanDataSource), std::string::npos) << e.what();
    }
    // The card is refused before the dataset behind it is opened.
    EXPECT_FALSE(plain->Active());
  }
}

TEST_F(SmallCards, ACourtDecisionOnItsOwnOffersEveryDecisionAndInsideAnAppealThoseOfItsGoal) {
  auto decisions = Rows("LC_P_SUD");
  // Opens the decision choice on the given card, notes the codes offered and cancels. The answer
  // fills the vector while EllipsisClick runs, so the vector is complete when the click returns.
  auto listed = [&](ui::tCommonViewEditForm& card) {
    auto* choice = card.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_CourtDecision");
    std::vector<std::string> kinds;
    port_->Expect(ui::TPromptKind::ModalForm, choice->Caption,
                  ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& form) {
                    ui::TDataSet& rows = *form.FindComponentAs<ui::TTableBrowser>("TableBrowser")->DataSet();
                    for (rows.First(); !rows.Eof(); rows.Next())
                      kinds.push_back(
                          dataschema::TCodeValue::FromVariant(rows.FieldByName("РешСуда").get_Value()).AsStorageHex());
                  }));
    choice->EllipsisClick();
    return kinds;
  };
  OnCard(*decisions, ui::rcInsert, Caption(*decisions), [&](ui::tCommonViewEditForm& card) {
    // No appeal card is open around this one, so the list is not narrowed to a goal.
    EXPECT_EQ(listed(card), (std::vector<std::string>{"01", "02", "03"}));
  });
  auto appeals = Rows("APPEAL_SUD", "id_APPEAL", 1);
  OnCard(*appeals, ui::rcView, Caption(*appeals), [&](ui::tCommonViewEditForm&) {
    // The decision card is opened from inside the step of the appeal card, while that one is still
    // open. This nesting is what puts the decision inside the appeal. Its goal 7 is linked to 02
    // alone, so 01 and 03 drop out.
    OnCard(*decisions, ui::rcInsert, Caption(*decisions),
           [&](ui::tCommonViewEditForm& card) { EXPECT_EQ(listed(card), (std::vector<std::string>{"02"})); });
  });
}

TEST_F(SmallCards, TheResultOfAnOutputIsOpenUntilTheOutputIsMarked) {
  auto rows = Rows("OUTPUTIN");
  OnCard(*rows, ui::rcInsert, Caption(*rows), [&](ui::tCommonViewEditForm& card) {
    ui::TDataSetRecordController& controller = Controller(card);
    // The mark is not set on a new record, and an empty mark counts as not marked.
    EXPECT_TRUE(controller.IsFieldEnabled("РезлтРеал."));
    card.DataSet()->FieldByName("ОтмВыдачи").set_Value(true);
    EXPECT_FALSE(controller.IsFieldEnabled("РезлтРеал."));
    // Taking the mark back must open the result again, so the state follows each change and not
    // just the first.
    card.DataSet()->FieldByName("ОтмВыдачи").set_Value(false);
    EXPECT_TRUE(controller.IsFieldEnabled("РезлтРеал."));
  });
}

TEST_F(SmallCards, TheRegionsStartDateOfSendingCannotLieAfterToday) {
  auto rows = Rows("REK_REG");
  OnCard(*rows, ui::rcModify, Caption(*rows), [&](ui::tCommonViewEditForm& card) {
    ui::TField& start = card.DataSet()->FieldByName("ГМП_ЭксДат");
    // Today is 10 March 2026 for these tests, so the 11th is the first date refused and the 10th,
    // tried below, the last one accepted. The two together fix the border.
    start.set_Value(core::Variant::FromDateTime(CardDate(2026, 3, 11)));
    try {
      // Writing the value does not refuse it, as the line before stands outside the try block. The
      // refusal comes from the validation, which the test calls itself.
      Controller(card).ValidateField(start);
      ADD_FAILURE() << "a date after today was accepted";
    } catch (const ui::EAbortValidation& e) {
      EXPECT_NE(std::string(e.what()).find(qel::SGmpExportDateTitle), std::string::npos) << e.what();
    }
    start.set_Value(core::Variant::FromDateTime(CardDate(2026, 3, 10)));
    EXPECT_NO_THROW(Controller(card).ValidateField(start));
  });
}

TEST_F(SmallCards, TheRegionCodeTakesDigitsOnly) {
  auto rows = Rows("REK_REG");
  OnCard(*rows, ui::rcModify, Caption(*rows), [&](ui::tCommonViewEditForm& card) {
    ui::TField& code = card.DataSet()->FieldByName("ГМП_Регион");
    // The letter between the digits is dropped and the digits on both sides stay, which gives 77.
    ui::TypeEditText(card, "DBEditFrame_GMP_RerionCode", "7a7");
    EXPECT_EQ(code.AsString(), "77");
    // Letters alone are not typed at all: the code stays.
    ui::TypeEditText(card, "DBEditFrame_GMP_RerionCode", "аб");
    EXPECT_EQ(code.AsString(), "77");
    auto* region = card.FindComponentAs<ui::TDBEditFrame>("DBEditFrame_GMP_RerionCode");
    // The keys go to the edit control inside the frame, since that is where single characters are
    // filtered.
    ui::TComponent& control = *region->InputController()->Control();
    // KeyPress returns the key that got through, and an empty string means it was swallowed.
    EXPECT_EQ(ui::KeyPress(control, "5"), "5");
    EXPECT_EQ(ui::KeyPress(control, "\b"), "\b") << "Backspace still erases";
    // The Cyrillic letter is included because one character of it takes more than one byte in the
    // text, unlike the other refused keys.
    for (const char* refused : {"x", "-", " ", "Ж"}) EXPECT_EQ(ui::KeyPress(control, refused), "") << refused;
  });
}

TEST_F(SmallCards, TheCargoOwnerIsChosenAmongPersonsOrOrganisationsAsTheOwnerKindSays) {
  // 802 is a person, category 1, and stands beside the organisation 801 from the seed, so there is
  // an owner of either kind.
  Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(802)}, {"КатгОбъект", SqlInt(1)}}));
  Exec(InsertSql("AV_CONTR", {{"id_AVCONTR", SqlInt(1)}, {"ВладГруза", SqlInt(802)}}));
  Exec(InsertSql("AV_CONTR", {{"id_AVCONTR", SqlInt(2)}, {"ВладГруза", SqlInt(801)}}));
  // Puts the index of the box and the table of the choice into one text, so both are compared at
  // once. Index 0 with O_LICO stands for a person and 1 with O_ORGANZ for an organisation.
  auto kindAndTable = [](ui::tCommonViewEditForm& card) {
    auto* box = card.FindComponentAs<ui::TComboBox>("cbPersonType");
    auto* owner = card.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_GoodsOwner");
    return std::to_string(box->ItemIndex) + " " + owner->TableName;
  };
  auto rows = Rows("AV_CONTR");
  // A new record without an owner is taken for an organisation's; the person switches.
  OnCard(*rows, ui::rcInsert, Caption(*rows), [&](ui::tCommonViewEditForm& card) {
    EXPECT_EQ(kindAndTable(card), "1 O_ORGANZ");
    auto* box = card.FindComponentAs<ui::TComboBox>("cbPersonType");
    box->Select(0);
    EXPECT_EQ(kindAndTable(card), "0 O_LICO");
    // With no kind selected the table name is emptied and does not keep the last one, which
    // explains the trailing space in the expected text.
    box->Select(-1);
    EXPECT_EQ(kindAndTable(card), "-1 ");
    box->Select(1);
    EXPECT_EQ(kindAndTable(card), "1 O_ORGANZ");
  });
  // A record shows the kind of its owner: a person, an organisation.
  for (const auto& [id, shown] : {std::pair<std::int64_t, std::string>{1, "0 O_LICO"}, {2, "1 O_ORGANZ"}}) {
    SCOPED_TRACE(id);
    // Each record gets its own dataset and card, so the kind shown comes from the stored owner and
    // not from the card opened before.
    auto row = Rows("AV_CONTR", "id_AVCONTR", id);
    OnCard(*row, ui::rcModify, Caption(*row),
           [&](ui::tCommonViewEditForm& card) { EXPECT_EQ(kindAndTable(card), shown); });
  }
}

// The previous test opens a new card for each record. Here one card stays open, so a kind worked
// out once at opening would be wrong after the first move.
TEST_F(SmallCards, TheOwnerKindFollowsEachStoredRecordTheCardIsPreparedFor) {
  Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(802)}, {"КатгОбъект", SqlInt(1)}}));
  Exec(InsertSql("AV_CONTR", {{"id_AVCONTR", SqlInt(1)}, {"ВладГруза", SqlInt(802)}}));
  Exec(InsertSql("AV_CONTR", {{"id_AVCONTR", SqlInt(2)}, {"ВладГруза", SqlInt(801)}}));
  auto rows = Rows("AV_CONTR", "id_AVCONTR", 1);
  OnCard(*rows, ui::rcView, Caption(*rows), [&](ui::tCommonViewEditForm& card) {
    ui::TDataSet& data = *card.DataSet();
    auto* box = card.FindComponentAs<ui::TComboBox>("cbPersonType");
    auto* owner = card.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_GoodsOwner");
    // The card starts on the person's record. The steps below then go to the organisation, back
    // and forth again, so both directions are covered.
    ASSERT_EQ(box->ItemIndex, 0);
    ASSERT_EQ(owner->TableName, "O_LICO");
    // The card moves to the organisation's record and back to the person's: each time the
    // record controller prepares the record, the box and the choice follow its owner.
    for (const auto& [id, index, table] : {std::tuple<std::int64_t, int, std::string>{2, 1, "O_ORGANZ"},
                                           {1, 0, "O_LICO"}, {2, 1, "O_ORGANZ"}}) {
      SCOPED_TRACE(id);
      data.SyncByKeyValue("id_AVCONTR", core::Variant(id));
      // Stops the test if the record was not found, because the checks below would then look at
      // the wrong owner.
      ASSERT_EQ(data.FieldByName("id_AVCONTR").get_Value().AsInt64(), id);
      // Called by hand after the move, as this is the step at which the box and the choice are set
      // from the owner.
      Controller(card).PrepareRecord();
      EXPECT_EQ(box->ItemIndex, index);
      EXPECT_EQ(owner->TableName, table);
    }
  });
}

TEST_F(SmallCards, ABankAccountCardGetsTheObjectColumnOnlyWhenTheRelationsPieceIsThere) {
  auto rows = Rows("BANK_SCH");
  // A reference to the shared slot and not a copy: what is assigned here takes effect for the
  // cards opened below.
  auto& slot = qel::AdmProtocolCardSlots().AddSHAlgKeyDescrField;
  // The start-up fills the slot; the card opens with it, and without it as it is.
  ASSERT_TRUE(slot);
  const auto filled = slot;
  OnCard(*rows, ui::rcInsert, Caption(*rows), [](ui::tCommonViewEditForm&) {});
  // The card must open without the slot too, so the code that calls it has to check for an empty
  // one first.
  slot = nullptr;
  OnCard(*rows, ui::rcInsert, Caption(*rows), [](ui::tCommonViewEditForm&) {});
  std::vector<std::string> calls;
  // The recorder replaces the real function and notes the table and the arguments. It holds a
  // reference to a local vector, so it must not stay in the slot after the test.
  slot = [&](ui::tCommonViewEditForm& card, const std::string& section, const std::string& caption, int first,
             int second) {
    calls.push_back(card.DataSet()->GetTableName() + " " + section + " " + caption + " " + std::to_string(first) + " " +
                    std::to_string(second));
  };
  OnCard(*rows, ui::rcInsert, Caption(*rows), [](ui::tCommonViewEditForm&) {});
  // Puts the start-up function back before the checks, since the slot is shared and outlives this
  // test.
  slot = filled;
  // A single entry means that opening the card calls the slot once. The text is the table, the
  // section, the caption and the two numbers, in the order of the recorder.
  EXPECT_EQ(calls, (std::vector<std::string>{"BANK_SCH Section_OB_P_SCH Объект 255 400"}));
}

}  // namespace
