// The detention cards opened through the card shell on the in-process route: the detention
// register's ground, incident and print of the protocol, the journal's earlier placements
// and criminal case, the visits' visitor kind and date, the cells offered for a movement
// and the penalty's link to the movement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/advice.h"
#include "core/datetime.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "dataschema/codevalue.h"
#include "qel/admpractice/detentioncards.h"
#include "qel/core/qelprepareform.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "sqlmodel/fluent.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/datasetcontext.h"
#include "ui/dbobject.h"
#include "ui/deskmenureport.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/layout.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"
#include "ui/scriptedinteraction.h"
#include "ui/section.h"
#include "ui/tablebrowser.h"
#include "ui/tablebrowserform.h"
#include "validation_refusal.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlCode;
using qel_test::SqlDate;
using qel_test::SqlInt;
using qel_test::SqlText;

// Ground 10 is put into the event group by the seed and ground 5 is left out, so switching between
// them turns the need for an incident on and off.
constexpr int kGroundWithEvent = 10;    // GRS_DETEN group 291
constexpr int kGroundWithoutEvent = 5;  // in no group
const char* const kRegisterCaption = "Реестр задержанных";

// Dereferences the result, so it may be called only while the dataset has a controller; the tests
// call it from inside an open card.
ui::TDataSetRecordController& ControllerOf(ui::TDataSet& dataSet) { return *ui::GetRecordController(&dataSet); }

// Returns the message of a core::EWException, or an empty text when the action ends normally.
// Exceptions not derived from it pass through and fail the test.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const core::EWException& e) {
    return e.what();
  }
  return {};
}

// Opens the register's card through PerformRowCommand while a script on port_ plays the person.
// OnCard registers the script first and then starts the command, so the step runs in the middle of
// that call, on the same dataset the test holds. Field changes are checked on the live record and
// its controller; what reached the database is checked by Stored. Print goes to a runner that
// records its arguments, except in the test that leaves the real one in place.
class DetentionRegisterCard : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    Exec(InsertSql("GRS_DETEN", {{"ГруппаЗап", SqlInt(qel::kGroupGroundsWithEvent)},
                                 {"КодОсЗадрж", SqlInt(kGroundWithEvent)}}));
    // The row the tests modify: kind 1 with a ground outside the group, so at first the ground is
    // enabled and no incident is required.
    Exec(InsertSql("DETENREG", {{"id_DETENREG", SqlInt(1)},
                                {"КодВидПрот", SqlInt(1)},
                                {"КодОсЗадрж", SqlInt(kGroundWithoutEvent)},
                                {"ДатаРегист", SqlDate("2026-03-09")}}));
    // Only the administrative detention's template is stored.
    Exec(InsertSql("DM_ALIAS", {{"ИмяЭлемент", SqlText("DET_PROT.7Z")}, {"КодХран", SqlInt(42)}}));
  }
  void TearDown() override {
    // The recording runner holds a pointer to this fixture, so it must be taken out before the
    // fixture is gone.
    ui::SetDeskMenuReportRunner(nullptr);
    EXPECT_EQ(port_->Problems(), "");
    QelSession::TearDown();
  }
  std::unique_ptr<ui::TDataSet> Register() {
    auto rows = ui::CreateDataSet(Connection(), "DETENREG");
    rows->Open();
    return rows;
  }
  // Opens the card of the row for modification and runs step on it; the card is cancelled.
  void OnCard(ui::TDataSet& rows, ui::TRowCommand command, const std::function<void(ui::tCommonViewEditForm&)>& step) {
    // The expectation must be in place before the command, because the card is shown and answered
    // inside PerformRowCommand.
    port_->Expect(ui::TPromptKind::ModalForm, kRegisterCaption,
                  ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& form) {
                    // The cast is to a reference, so a form of another class throws here instead
                    // of handing the step a null card.
                    step(dynamic_cast<ui::tCommonViewEditForm&>(form));
                  }));
    ui::PerformRowCommand(rows, command);
  }
  std::string Stored(const std::string& field) {
    // Reads row 1 by SQL and so sees what has been posted, not what is being edited on the card.
    return Scalar("SELECT " + qel_test::NativeField("DETENREG", field) + " FROM " + qel_test::NativeTable("DETENREG") +
                  " WHERE " + qel_test::NativeField("DETENREG", "id_DETENREG") + " = 1");
  }
  struct TPrinted {
    core::Variant StorageCode;
    // Not owned: the address is kept to compare with the dataset of the card, so it is good for as
    // long as the test holds that dataset.
    ui::TDataSet* DataSet = nullptr;
    std::string Folder;
  };
  std::vector<TPrinted> printed_;
  void RecordPrints() {
    // Replaces the print run by a record of its three arguments; nothing is opened or built, and
    // the number of prints is the size of printed_.
    ui::SetDeskMenuReportRunner([this](const core::Variant& code, ui::TDataSet& data, const std::string& folder) {
      printed_.push_back({code, &data, folder});
    });
  }
  static void ClickPrint(ui::tCommonViewEditForm& card) {
    auto* button = card.FindComponent("btnDop");
    ASSERT_NE(button, nullptr);
    // Sends the click event straight to the button, so the card's handler runs before this call
    // returns and its exceptions reach the caller.
    core::SendEvent(button, ui::evControlClick);
  }
};

TEST_F(DetentionRegisterCard, TheGroundFollowsTheKindAndAGroundOfGroup291RequiresTheIncident) {
  auto rows = Register();
  OnCard(*rows, ui::rcModify, [&](ui::tCommonViewEditForm&) {
    ui::TDataSetRecordController& rc = ControllerOf(*rows);
    EXPECT_TRUE(rc.IsFieldEnabled("КодОсЗадрж"));
    EXPECT_FALSE(rc.IsFieldRequiredByAlg("КодСобытия"));
    // Changing the ground must update the rule at once, without a post: 10 requires the incident,
    // 5 lifts the requirement.
    rows->FieldByName("КодОсЗадрж").set_Value(kGroundWithEvent);
    EXPECT_TRUE(rc.IsFieldRequiredByAlg("КодСобытия"));
    rows->FieldByName("КодОсЗадрж").set_Value(kGroundWithoutEvent);
    EXPECT_FALSE(rc.IsFieldRequiredByAlg("КодСобытия"));
    rows->FieldByName("КодОсЗадрж").set_Value(kGroundWithEvent);
    // Emptying the ground is tried apart from replacing it, since an empty value has no group to
    // look up and must lift the requirement too.
    rows->FieldByName("КодОсЗадрж").Clear();
    EXPECT_FALSE(rc.IsFieldRequiredByAlg("КодСобытия"));

    // Another kind starts the ground afresh; no kind, no ground.
    rows->FieldByName("КодОсЗадрж").set_Value(kGroundWithEvent);
    // The ground was 10 with the incident required. The new kind empties the ground, and the
    // requirement has to go with it, or the card would demand an incident for a ground that is no
    // longer there.
    rows->FieldByName("КодВидПрот").set_Value(2);
    EXPECT_TRUE(rows->FieldByName("КодОсЗадрж").IsNull());
    EXPECT_TRUE(rc.IsFieldEnabled("КодОсЗадрж"));
    EXPECT_FALSE(rc.IsFieldRequiredByAlg("КодСобытия"));
    rows->FieldByName("КодОсЗадрж").set_Value(kGroundWithoutEvent);
    // With the kind emptied the ground is both cleared and disabled; in the step before it was
    // cleared and stayed enabled.
    rows->FieldByName("КодВидПрот").Clear();
    EXPECT_TRUE(rows->FieldByName("КодОсЗадрж").IsNull());
    EXPECT_FALSE(rc.IsFieldEnabled("КодОсЗадрж"));
  });
  // The cancelled card changed nothing.
  EXPECT_EQ(Stored("КодОсЗадрж"), std::to_string(kGroundWithoutEvent));
}

TEST_F(DetentionRegisterCard, AnIncidentRequiredByTheGroundRefusesTheSave) {
  auto rows = Register();
  // OK starts the save, the save is refused with the message box, and the same card is shown
  // again, where Cancel ends it. The three expectations follow that order.
  port_->Expect(ui::TPromptKind::ModalForm, kRegisterCaption, ui::TScriptedAnswer::Form(ui::mrOk, [&](ui::TForm&) {
                  rows->FieldByName("КодОсЗадрж").set_Value(kGroundWithEvent);
                }));
  port_->Expect(ui::TPromptKind::MessageBox, "Поле \"Событие\" должно быть заполнено.");
  port_->Expect(ui::TPromptKind::ModalForm, kRegisterCaption, ui::TScriptedAnswer::Form(ui::mrCancel));
  // The command reports the last answer, Cancel, and not the OK that was refused.
  EXPECT_EQ(ui::PerformRowCommand(*rows, ui::rcModify), ui::mrCancel);
  EXPECT_EQ(Stored("КодОсЗадрж"), std::to_string(kGroundWithoutEvent));
}

TEST_F(DetentionRegisterCard, PrintPostsTheCardAndPrintsTheTemplateOfItsKind) {
  RecordPrints();
  auto rows = Register();
  OnCard(*rows, ui::rcModify, [&](ui::tCommonViewEditForm& card) {
    // A kind without a template: saved, nothing printed.
    rows->FieldByName("КодВидПрот").set_Value(3);
    ClickPrint(card);
    // The click itself has ended the edit; the test calls no Post.
    EXPECT_EQ(rows->State(), ui::dsBrowse);
    EXPECT_EQ(Stored("КодВидПрот"), "3");
    EXPECT_TRUE(printed_.empty());

    // The previous click left the dataset browsing, so a new edit has to be started before the
    // kind can be changed.
    rows->Edit();
    rows->FieldByName("КодВидПрот").set_Value(1);
    ClickPrint(card);
    EXPECT_EQ(Stored("КодВидПрот"), "1");
    ASSERT_EQ(printed_.size(), 1u);
    // The code 42 comes from the DM_ALIAS row of DET_PROT.7Z, the template of kind 1. No other
    // template is seeded.
    EXPECT_EQ(printed_[0].StorageCode.AsInt64(), 42);
    // The print gets the card's own dataset, so it works on the record being shown and not on a
    // copy.
    EXPECT_EQ(printed_[0].DataSet, rows.get());
    EXPECT_EQ(printed_[0].Folder, "Реестр задержанных: Протокол об административном задержании\\Отчеты");

    // The storage code is read once for the card: a row removed since is not missed.
    Exec("DELETE FROM " + qel_test::NativeTable("DM_ALIAS"));
    ClickPrint(card);
    ASSERT_EQ(printed_.size(), 2u);
    EXPECT_EQ(printed_[1].StorageCode.AsInt64(), 42);
  });
}

TEST_F(DetentionRegisterCard, AMissingTemplateRowIsRaisedAfterTheRecordIsSaved) {
  RecordPrints();
  auto rows = Register();
  OnCard(*rows, ui::rcModify, [&](ui::tCommonViewEditForm& card) {
    // Kind 2 uses the template DET_PROT_UPK.7Z, for which the seed has no alias row.
    rows->FieldByName("КодВидПрот").set_Value(2);
    rows->FieldByName("МестоСост").set_Value("Отдел полиции № 1");
    // The error is caught inside the step so that the card stays open and the state after the
    // failure can be checked.
    EXPECT_EQ(ErrorOf([&] { ClickPrint(card); }),
              "Не найдена запись в таблице DM_ALIAS, у которой значение поля ИмяЭлемент = DET_PROT_UPK.7Z\r\n" +
                  std::string(core::stCallToAdm));
    EXPECT_EQ(rows->State(), ui::dsBrowse);
    // The post comes before the template is looked up, so both changed fields are in the database
    // although the print failed. Looking up first would lose the person's input on such an error.
    EXPECT_EQ(Stored("КодВидПрот"), "2");
    EXPECT_EQ(Stored("МестоСост"), "Отдел полиции № 1");
    EXPECT_TRUE(printed_.empty());
  });
}

// With the report runtime started the print orders the stored template in background: here
// DSKSTRG holds no report under the template's storage code, which the order names.
TEST_F(DetentionRegisterCard, WithTheReportRuntimePrintingOrdersTheStoredTemplateAfterTheSave) {
  auto rows = Register();
  // RecordPrints is not called here, so the click goes to the print run already in place. The row
  // keeps kind 1, and that leads to storage code 42.
  OnCard(*rows, ui::rcModify, [&](ui::tCommonViewEditForm& card) {
    rows->FieldByName("МестоСост").set_Value("Дежурная часть");
    // The code in the message shows that the alias was resolved and the order sent; the saved
    // place below shows that the record was posted before that.
    EXPECT_EQ(ErrorOf([&] { ClickPrint(card); }), "Не удалось получить отчет с кодом хранения \"42\"");
    EXPECT_EQ(Stored("МестоСост"), "Дежурная часть");
  });
}

TEST_F(DetentionRegisterCard, ANewRecordTakesThePlaceFromTheDepartmentWhileItIsEmpty) {
  auto rows = Register();
  OnCard(*rows, ui::rcInsert, [&](ui::tCommonViewEditForm&) {
    ui::TField& place = rows->FieldByName("МестоСост");
    EXPECT_TRUE(place.IsNull());
    // A department S_OVD does not know leaves the place as it is.
    rows->FieldByName("КодОМ").set_Value(dataschema::TCodeValue::FromHex("0909").AsVariant());
    EXPECT_TRUE(place.IsNull());
    rows->FieldByName("КодОМ").set_Value(
        dataschema::TCodeValue::FromHex(qel_test::TRegionFixture{}.Department).AsVariant());
    EXPECT_EQ(place.AsString(), "Отдел полиции № 1");
    // A place already entered stays.
    rows->FieldByName("КодОМ").set_Value(
        dataschema::TCodeValue::FromHex(qel_test::TRegionFixture{}.RegionOrgan).AsVariant());
    EXPECT_EQ(place.AsString(), "Отдел полиции № 1");
    // A new record without a kind offers no ground.
    EXPECT_FALSE(ControllerOf(*rows).IsFieldEnabled("КодОсЗадрж"));
  });
}

// ---- the journal and its cards

constexpr std::int64_t kPerson = 101;
// The one person with a row in SU_IVS at the start. Choosing this person on a new record brings up
// the window of earlier placements, while kPerson brings up none.
constexpr std::int64_t kPlacedPerson = 102;  // placed on 01.02
constexpr std::int64_t kCaseWithDepartment = 7001;
constexpr std::int64_t kCaseWithoutDepartment = 7002;
constexpr int kFacility = 3;
constexpr int kOtherFacility = 4;

// Seeds one placement, two criminal cases, two cells in different facilities and four visitor
// categories, so that a rule has one row that fits it and one that does not. The tests open cards
// by OnCard, which can be nested: a step may open a second card from a browser on the first, and
// the inner card ends before the outer step goes on. Choices are tested by running their
// restriction as a real query and comparing the keys it lets through.
class DetentionJournalCards : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    // Placement 501 of kPlacedPerson in facility 3 is the row most tests start from; it is also
    // the row that the earlier-placement search finds.
    Exec(InsertSql("SU_IVS", {{"КодЗап.ИВС", SqlInt(501)},
                              {"КодЛица", SqlInt(kPlacedPerson)},
                              {"N регистр.", SqlText("12")},
                              {"ДатаРегист", SqlDate("2026-02-01")},
                              {"КодИВС/СИЗ", SqlInt(kFacility)}}));
    Exec(InsertSql("SU_CRIME", {{"КодУгДела", SqlInt(kCaseWithDepartment)},
                                {"КодОМ", SqlCode(qel_test::TRegionFixture{}.Department)},
                                {"N дела", SqlText("12001")},
                                {"ДатаРегист", SqlDate("2026-01-10")}}));
    // Differs from the case above in having no department, the condition on which copied case
    // fields are locked.
    Exec(InsertSql("SU_CRIME", {{"КодУгДела", SqlInt(kCaseWithoutDepartment)},
                                {"N дела", SqlText("12002")},
                                {"ДатаРегист", SqlDate("2026-01-11")}}));
    // One cell in each facility: an offer of cell 1 means facility 3 was used, and cell 2 means
    // facility 4.
    Exec(InsertSql("IVS_CHMB", {{"КодКамеры", SqlInt(1)}, {"КодИВС/СИЗ", SqlInt(kFacility)}}));
    Exec(InsertSql("IVS_CHMB", {{"КодКамеры", SqlInt(2)}, {"КодИВС/СИЗ", SqlInt(kOtherFacility)}}));
    Exec(InsertSql("S_VISCTG", {{"КатгПосещ", SqlInt(1)}, {"Название", SqlText("Адвокат")}}));
    Exec(InsertSql("S_VISCTG", {{"КатгПосещ", SqlInt(2)}, {"Название", SqlText("Родственник")}}));
    Exec(InsertSql("S_VISCTG", {{"КатгПосещ", SqlInt(3)}, {"Название", SqlText("Правозащитник")}}));
    Exec(InsertSql("S_VISCTG", {{"КатгПосещ", SqlInt(4)}, {"Название", SqlText("Следователь")}}));
    // Categories 1 and 2 are grouped as persons. Categories 3 and 4 stay outside, and the visit
    // card still treats them differently from each other.
    for (int category : {1, 2})
      Exec(InsertSql("GR_VSCTG", {{"ГруппаЗап", SqlInt(qel::kGroupPersonVisitors)}, {"КатгПосещ", SqlInt(category)}}));
  }
  void TearDown() override {
    EXPECT_EQ(port_->Problems(), "");
    QelSession::TearDown();
  }
  std::unique_ptr<ui::TDataSet> Rows(const std::string& table) {
    auto rows = ui::CreateDataSet(Connection(), table);
    rows->Open();
    return rows;
  }
  void OnCard(ui::TDataSet& rows, ui::TRowCommand command, const std::string& caption,
              const std::function<void(ui::tCommonViewEditForm&)>& step, int result = ui::mrCancel) {
    // The caption is a parameter because several cards are opened here, and with nested cards it
    // tells which script belongs to which form.
    port_->Expect(ui::TPromptKind::ModalForm, caption, ui::TScriptedAnswer::Form(result, [&](ui::TForm& form) {
                    step(dynamic_cast<ui::tCommonViewEditForm&>(form));
                  }));
    ui::PerformRowCommand(rows, command);
  }
  // The keys of the cell choice's rows under its restriction.
  std::vector<std::int64_t> OfferedCells(ui::TDBObjectChoice& choice) {
    auto cells = ui::CreateDataSet(Connection(), "IVS_CHMB");
    // The restriction is written for the layout's table alias, so the query must use the same
    // alias or its columns would not resolve.
    cells->SetRequest(stmtree::Cursor()->SetSelect(stmtree::QuerySelect()
                                                       ->Column(stmtree::SAsterisk(ui::kLayoutTableAlias))
                                                       ->From("IVS_CHMB", ui::kLayoutTableAlias)
                                                       ->Where(choice.GetRequest(qel::kPrisonCellRequest))));
    cells->Open();
    std::vector<std::int64_t> keys;
    // The keys come in the order the query returns them; the callers expect at most one cell, so
    // no sorting is needed.
    for (cells->First(); !cells->Eof(); cells->Next()) keys.push_back(cells->FieldByName("КодКамеры").AsInteger());
    return keys;
  }
};

TEST_F(DetentionJournalCards, AnEarlierPlacementOfThePersonIsShownAndTheCardGoesOn) {
  auto journal = Rows("SU_IVS");
  OnCard(*journal, ui::rcInsert, "Журнал ИВС", [&](ui::tCommonViewEditForm&) {
    // A person never placed: no window.
    journal->FieldByName("КодЛица").set_Value(kPerson);
    port_->Expect(ui::TPromptKind::ModalForm, "Внимание", ui::TScriptedAnswer::Form(ui::mrOk, [&](ui::TForm& window) {
                    auto* text = window.FindComponentAs<ui::TLabel>("Label_Text");
                    ASSERT_NE(text, nullptr);
                    EXPECT_EQ(text->Caption, qel::SPersonPlacedBefore);
                    auto* source = window.FindComponentAs<ui::TDataSourceComponent>("DataSource_Main");
                    ASSERT_NE(source, nullptr);
                    ASSERT_NE(source->DataSet(), nullptr);
                    // The window lists the one seeded placement, recognised by its register number
                    // 12, and not the whole journal.
                    EXPECT_EQ(source->DataSet()->RecordCount(), 1);
                    EXPECT_EQ(source->DataSet()->FieldByName("N регистр.").AsString(), "12");
                  }));
    journal->FieldByName("КодЛица").set_Value(kPlacedPerson);
    EXPECT_EQ(journal->FieldByName("КодЛица").AsInteger(), kPlacedPerson);
    // The window informs and does not refuse: the person stays chosen and the new record is still
    // being entered.
    EXPECT_EQ(journal->State(), ui::dsInsert);
  });
  // Its own saved record is no earlier placement of the person.
  OnCard(*journal, ui::rcModify, "Журнал ИВС", [&](ui::tCommonViewEditForm&) {
    // The person is changed away and back, so that the check runs again for 102. The one placement
    // found would be the record on the card itself, and no window is scripted for it.
    journal->FieldByName("КодЛица").set_Value(kPerson);
    journal->FieldByName("КодЛица").set_Value(kPlacedPerson);
  });
}

TEST_F(DetentionJournalCards, TheCaseDataAreCopiedAndLockedOnlyWhenTheCaseHasADepartment) {
  auto journal = Rows("SU_IVS");
  const core::Variant department = dataschema::TCodeValue::FromHex(qel_test::TRegionFixture{}.Department).AsVariant();
  OnCard(*journal, ui::rcInsert, "Журнал ИВС", [&](ui::tCommonViewEditForm&) {
    ui::TDataSetRecordController& rc = ControllerOf(*journal);
    // The case number is copied even without a department, but the three case fields stay open so
    // that the person can complete them.
    journal->FieldByName("КодУгДела").set_Value(kCaseWithoutDepartment);
    EXPECT_EQ(journal->FieldByName("N Уг.дела").AsString(), "12002");
    for (const char* field : {"Код ОМ УД", "N Уг.дела", "ДатаРегУД"}) EXPECT_TRUE(rc.IsFieldEnabled(field)) << field;
    EXPECT_TRUE(journal->FieldByName("ОМ числ.УД").IsNull());
    // The person enters the department: a new record counts the case there.
    journal->FieldByName("Код ОМ УД").set_Value(department);
    // Entering the department by hand fills the counting department with the same code. This holds
    // for a new record; a saved one is covered by the next test.
    EXPECT_EQ(journal->FieldByName("ОМ числ.УД").AsString(), journal->FieldByName("Код ОМ УД").AsString());

    // Choosing another case overwrites the copied number, 12002 becoming 12001, and now the
    // department comes from the case, so the fields are locked.
    journal->FieldByName("КодУгДела").set_Value(kCaseWithDepartment);
    EXPECT_EQ(journal->FieldByName("N Уг.дела").AsString(), "12001");
    EXPECT_EQ(journal->FieldByName("ДатаРегУД").AsDateTime(), core::EncodeDate(2026, 1, 10));
    EXPECT_FALSE(journal->FieldByName("ОМ числ.УД").IsNull());
    for (const char* field : {"Код ОМ УД", "N Уг.дела", "ДатаРегУД"}) EXPECT_FALSE(rc.IsFieldEnabled(field)) << field;

    // A case the database does not know changes nothing and unlocks the fields.
    journal->FieldByName("КодУгДела").set_Value(std::int64_t{9999});
    // The number of the previous case, 12001, remains; just the lock is lifted. Leaving the fields
    // locked would hold the person to data of a case that was not found.
    EXPECT_EQ(journal->FieldByName("N Уг.дела").AsString(), "12001");
    for (const char* field : {"Код ОМ УД", "N Уг.дела", "ДатаРегУД"}) EXPECT_TRUE(rc.IsFieldEnabled(field)) << field;
  });
}

TEST_F(DetentionJournalCards, TheCountingDepartmentOfASavedRecordIsLeftAlone) {
  // A second placement with no case and no counting department, saved before the card opens, so
  // the card modifies it instead of inserting.
  Exec(InsertSql("SU_IVS", {{"КодЗап.ИВС", SqlInt(502)}, {"КодЛица", SqlInt(kPerson)}}));
  auto journal = Rows("SU_IVS");
  // Puts the journal on 502; the modify command works on the current row, and 501 is in the table
  // as well.
  journal->SyncByKeyValue("КодЗап.ИВС", core::Variant(std::int64_t{502}));
  OnCard(*journal, ui::rcModify, "Журнал ИВС", [&](ui::tCommonViewEditForm&) {
    journal->FieldByName("КодУгДела").set_Value(kCaseWithDepartment);
    EXPECT_EQ(journal->FieldByName("N Уг.дела").AsString(), "12001");
    // The case has a department and on a new record this field would be filled. Here it stays
    // empty while the case number above is still copied.
    EXPECT_TRUE(journal->FieldByName("ОМ числ.УД").IsNull());
  });
}

TEST_F(DetentionJournalCards, VisitsShowTheVisitorOfTheCategoryAndRefuseAVisitTomorrow) {
  auto journal = Rows("SU_IVS");
  journal->SyncByKeyValue("КодЗап.ИВС", core::Variant(std::int64_t{501}));
  OnCard(*journal, ui::rcModify, "Журнал ИВС", [&](ui::tCommonViewEditForm& journalCard) {
    // The visits are reached through the browser on the journal card, since a visit card behaves
    // differently when opened from there.
    auto* visits = journalCard.FindComponentAs<ui::TTableBrowser>("TableBrowser_PersonVisits");
    ASSERT_NE(visits, nullptr);
    ASSERT_NE(visits->DataSet(), nullptr);
    visits->DataSet()->Open();
    OnCard(*visits->DataSet(), ui::rcInsert, "Посещения лиц, содержащихся в ИВС", [&](ui::tCommonViewEditForm& card) {
      // Takes the dataset from the visit card itself, so the checks follow the record being
      // inserted and not the journal behind it.
      ui::TDataSet& visit = *card.DataSet();
      ui::TDataSetRecordController& rc = ControllerOf(visit);
      ui::TComponent* person = card.FindComponent("DBEditFrame_Person");
      ui::TComponent* employee = card.FindComponent("DBEditFrame_HumanRightsEmployee");
      ASSERT_TRUE(person && employee);
      struct Case {
        int category;  // 0: none
        bool person;
        bool employee;
      };
      // A new visit without a category: the visitor is a person.
      EXPECT_TRUE(person->Visible);
      EXPECT_FALSE(employee->Visible);
      EXPECT_TRUE(rc.IsFieldRequiredByAlg("Адвокат"));
      EXPECT_FALSE(rc.IsFieldEnabled("КодСотПрав"));
      // Category 3 comes first, so that the next case, 0, empties a category that was really set.
      // Then 1 shows the person, and 4, neither a person nor a human rights visitor, shows no
      // frame.
      for (const Case& c : std::vector<Case>{{3, false, true}, {0, true, false}, {1, true, false}, {4, false, false}}) {
        SCOPED_TRACE(c.category);
        // Both visitor fields are filled before the category changes. Without that, the checks for
        // emptied fields below would pass even if the card cleared nothing.
        visit.FieldByName("Адвокат").set_Value(kPerson);
        visit.FieldByName("КодСотПрав").set_Value(9);
        if (c.category)
          visit.FieldByName("КатгПосещ").set_Value(c.category);
        else
          visit.FieldByName("КатгПосещ").Clear();
        EXPECT_EQ(person->Visible, c.person);
        EXPECT_EQ(rc.IsFieldEnabled("Адвокат"), c.person);
        EXPECT_EQ(rc.IsFieldRequiredByAlg("Адвокат"), c.person);
        EXPECT_EQ(employee->Visible, c.employee);
        EXPECT_EQ(rc.IsFieldEnabled("КодСотПрав"), c.employee);
        EXPECT_EQ(rc.IsFieldRequiredByAlg("КодСотПрав"), c.employee);
        // The field that does not fit the category must lose its value, or a hidden visitor would
        // be saved. The fitting one keeps it; for category 4 both are emptied.
        EXPECT_EQ(visit.FieldByName("Адвокат").IsNull(), !c.person);
        EXPECT_EQ(visit.FieldByName("КодСотПрав").IsNull(), !c.employee);
      }
      // Opened from the journal: only categories of persons are offered.
      auto* category = card.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_Category");
      ASSERT_NE(category, nullptr);
      auto offered = ui::CreateDataSet(Connection(), "S_VISCTG");
      // Runs the restriction of the category choice as a query, in the same way as OfferedCells
      // does for cells.
      offered->SetRequest(stmtree::Cursor()->SetSelect(stmtree::QuerySelect()
                                                           ->Column(stmtree::SAsterisk(ui::kLayoutTableAlias))
                                                           ->From("S_VISCTG", ui::kLayoutTableAlias)
                                                           ->Where(category->GetRequest(qel::kVisitCategoryRequest))));
      offered->Open();
      std::vector<std::int64_t> keys;
      for (offered->First(); !offered->Eof(); offered->Next()) keys.push_back(offered->FieldByName("КатгПосещ").AsInteger());
      // Categories 1 and 2 are in the person group; 3 and 4 exist in the table and are held back
      // by the restriction.
      EXPECT_EQ(keys, (std::vector<std::int64_t>{1, 2}));

      const std::string tomorrow =
          qel_test::Refusal([&] {
            // The 11th is refused and the 10th accepted, so the limit lies exactly between them
            // and a visit on the current day is allowed. The test rests on the session's date
            // being 10 March 2026.
            visit.FieldByName("ДатаПосещ.").set_Value(core::EncodeDate(2026, 3, 11));
            rc.ValidateField(visit.FieldByName("ДатаПосещ."));
          });
      EXPECT_FALSE(tomorrow.empty());
      EXPECT_EQ(qel_test::Refusal([&] {
                  visit.FieldByName("ДатаПосещ.").set_Value(core::EncodeDate(2026, 3, 10));
                  rc.ValidateField(visit.FieldByName("ДатаПосещ."));
                }),
                "");
    });
  });
  // A visit card opened elsewhere offers every category.
  auto visits = Rows("IVS_ADV");
  OnCard(*visits, ui::rcInsert, "Посещения лиц, содержащихся в ИВС", [&](ui::tCommonViewEditForm& card) {
    auto* category = card.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_Category");
    ASSERT_NE(category, nullptr);
    // No restriction at all is expected here, not one that happens to let the four categories
    // through.
    EXPECT_EQ(category->GetRequest(qel::kVisitCategoryRequest), nullptr);
  });
}

TEST_F(DetentionJournalCards, TheSectionsFollowThePersonAndTheStatusesWritten) {
  std::vector<std::string> relations;
  // The slot is shared by the cards and the handler writes to a local of this test, so it is set
  // before the card opens and emptied at the end.
  qel::CardPreparationSlots().RelateSectionCustomHandler = [&](ui::tCommonViewEditForm&, const std::string& list,
                                                               const std::string& table) {
    relations = {list, table};
  };
  auto journal = Rows("SU_IVS");
  journal->SyncByKeyValue("КодЗап.ИВС", core::Variant(std::int64_t{501}));
  OnCard(*journal, ui::rcModify, "Журнал ИВС", [&](ui::tCommonViewEditForm& card) {
    // The handler has already run while the card was prepared, before this step began.
    EXPECT_EQ(relations, (std::vector<std::string>{"SectionList", "O_LICO"}));
    // The relation section reads its rows again when the person changes.
    auto* persons = card.FindComponentAs<ui::TSection_Browser>("SVYAZI");
    ASSERT_NE(persons, nullptr);
    // The relation section gets a dataset of its own, opened while the table is empty, so that a
    // later row can appear just by reading again.
    persons->SetDataSet(ui::CreateDataSet(Connection(), "A_RELAT"));
    persons->DataSet()->Open();
    EXPECT_EQ(persons->DataSet()->RecordCount(), 0);
    // The row goes in by plain SQL, which the open dataset does not notice. The change of person
    // is what makes the count go from 0 to 1.
    Exec(InsertSql("A_RELAT", {{"id_RELAT", SqlInt(1)}}));
    journal->FieldByName("КодЛица").set_Value(kPerson);
    EXPECT_EQ(persons->DataSet()->RecordCount(), 1);

    // A status saved in its section's list is read again by the card's status source.
    auto* statusSection = card.FindComponentAs<ui::TSection_Browser>("STATYS");
    auto* statusSource = ui::FindDataSource(card.Root(), "IVS_STAT");
    ASSERT_TRUE(statusSection && statusSource);
    // Three parts are involved: the section, the card's status source with this dataset linked to
    // it, and a separate list where the status is entered. A post in the list must make the linked
    // dataset read again.
    auto shown = ui::CreateDataSet(Connection(), "IVS_STAT");
    shown->Open();
    statusSource->SetLinkedDataSet(shown.get());
    ui::TTableBrowserForm list;
    list.Browser()->SetDataSet(ui::CreateDataSet(Connection(), "IVS_STAT"));
    ui::TDataSet& statuses = *list.Browser()->DataSet();
    statuses.Open();
    // Ties the list form to its section and has to come before the post, since the reread is
    // expected as a result of that post.
    ui::SectionPrepareForm(*statusSection, list);
    statuses.Insert();
    statuses.FieldByName("id_IVS_STAT").set_Value(std::int64_t{1});
    statuses.FieldByName("КодЗап.ИВС").set_Value(std::int64_t{501});
    statuses.Post();
    EXPECT_EQ(shown->RecordCount(), 1);
    // The source is unlinked before the local dataset goes away at the end of the step, as the
    // card lives on after it.
    statusSource->SetLinkedDataSet(nullptr);
  });
  qel::CardPreparationSlots().RelateSectionCustomHandler = nullptr;
}

TEST_F(DetentionJournalCards, AMovementOffersTheCellsOfThePlacementsFacility) {
  auto moves = Rows("IVS_MOV");
  OnCard(*moves, ui::rcInsert, "Размещение в камерах ИВС", [&](ui::tCommonViewEditForm& card) {
    auto* cell = card.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_PrisonCellCode");
    ASSERT_NE(cell, nullptr);
    // Cell 2 is chosen before the placement is known. Naming the placement must clear it, since a
    // cell chosen earlier may belong to another facility, as this one does.
    moves->FieldByName("КодКамеры").set_Value(2);
    moves->FieldByName("КодЗап.ИВС").set_Value(std::int64_t{501});
    EXPECT_TRUE(moves->FieldByName("КодКамеры").IsNull());
    // Placement 501 is in facility 3, and its one cell is 1.
    EXPECT_EQ(OfferedCells(*cell), (std::vector<std::int64_t>{1}));
    // A placement the journal does not hold offers no cell.
    moves->FieldByName("КодЗап.ИВС").set_Value(std::int64_t{999});
    // An unknown placement gives an empty offer; dropping the restriction instead would offer the
    // cells of both facilities.
    EXPECT_EQ(OfferedCells(*cell), (std::vector<std::int64_t>{}));
  });
}

TEST_F(DetentionJournalCards, AMovementOpenedFromAJournalCardTakesThatCardsFacility) {
  auto journal = Rows("SU_IVS");
  journal->SyncByKeyValue("КодЗап.ИВС", core::Variant(std::int64_t{501}));
  OnCard(*journal, ui::rcModify, "Журнал ИВС", [&](ui::tCommonViewEditForm& journalCard) {
    // The facility changed on the card and not saved yet.
    journal->FieldByName("КодИВС/СИЗ").set_Value(kOtherFacility);
    // The browser is added under the journal card's root, which is how the movement card opened
    // from it can find that journal card.
    auto* moves = journalCard.Root().Add(std::make_unique<ui::TTableBrowser>("TableBrowser_Moves"));
    moves->SetDataSet(ui::CreateDataSet(Connection(), "IVS_MOV"));
    moves->DataSet()->Open();
    OnCard(*moves->DataSet(), ui::rcInsert, "Размещение в камерах ИВС", [&](ui::tCommonViewEditForm& card) {
      auto* cell = card.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_PrisonCellCode");
      ASSERT_NE(cell, nullptr);
      card.DataSet()->FieldByName("КодЗап.ИВС").set_Value(std::int64_t{501});
      // The stored placement 501 is in facility 3 and would give cell 1. Cell 2 shows that the
      // unsaved facility 4 on the open journal card goes first.
      EXPECT_EQ(OfferedCells(*cell), (std::vector<std::int64_t>{2}));
    });
  });
}

TEST_F(DetentionJournalCards, APenaltyLinksAMovementOnlyForMeasure2) {
  auto penalties = Rows("DSCP_REC");
  OnCard(*penalties, ui::rcInsert, "Дисциплинарные взыскания", [&](ui::tCommonViewEditForm&) {
    ui::TDataSetRecordController& rc = ControllerOf(*penalties);
    // A new penalty has no measure yet, and that counts the same as a measure other than 2.
    EXPECT_FALSE(rc.IsFieldEnabled("id_IVS_MOV"));
    penalties->FieldByName("КодМерВзск").set_Value(2);
    EXPECT_TRUE(rc.IsFieldEnabled("id_IVS_MOV"));
    // Going back to another measure closes the link again, so the rule is applied on each of these
    // changes and not just once when the card opens.
    penalties->FieldByName("КодМерВзск").set_Value(1);
    EXPECT_FALSE(rc.IsFieldEnabled("id_IVS_MOV"));
  });
}

TEST_F(DetentionJournalCards, ACellFrameWithoutARecordChoiceIsRefusedNamingIt) {
  const std::string guid = "{5C1D0E7A-2B44-4F0B-9E21-7A8B6C5D4E31}";
  // Builds a form whose cell frame has the expected name but is a plain edit frame, without the
  // record choice that the handlers need.
  ui::RegisterFrameResource(guid, [](ui::TComponent& root) {
    auto frame = std::make_unique<ui::TDBEditFrame>("DBEditFrame_PrisonCellCode");
    root.Add(std::move(frame));
  });
  auto moves = Rows("IVS_MOV");
  moves->Insert();
  // The form is built directly and not through a row command, so that installing the handlers is
  // the one step that can fail inside ErrorOf.
  auto card = ui::BuildDataChangeForm(*moves, nullptr, guid, ui::rcInsert);
  const std::string error = ErrorOf([&] { qel::InstallFormHandlers_IVS_MOV(*card); });
  // The frame's name in the message tells which part of the form resource is at fault.
  EXPECT_NE(error.find("DBEditFrame_PrisonCellCode"), std::string::npos) << error;
  // The form is destroyed before the insert is cancelled, so it no longer reacts to the dataset,
  // and the frame resource is unregistered last so that later tests do not meet it.
  card.reset();
  moves->Cancel();
  ui::UnRegisterFrameResource(guid);
}

}  // namespace
