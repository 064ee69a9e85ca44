// The commands every accounting-object browser gets: the mass mark of information issue
// and the two graph-map commands, which are offered only while the export unit fills its
// slots.
#include "qel/objects/accobjplugins.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/files.h"
#include "dataschema/configdefaults.h"
#include "dataschema/codevalue.h"
#include "qel/core/currentuserparams.h"
#include "qel/core/gxexportslots.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/actions.h"
#include "ui/card.h"
#include "ui/compoundkeys.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/scriptedinteraction.h"
#include "ui/tablebrowser.h"
#include "ui/tablebrowserform.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlInt;
using qel_test::SqlText;

// The four seeded persons get the ids 901 to 904, so the issue lists the tests compare can be read
// straight as persons. The limits 3 and 4 and the count in the confirmation text depend on there
// being four of them, so a change here must be carried into those numbers.
constexpr std::int64_t kInfoOutFirstPerson = 901;
constexpr int kInfoOutPersons = 4;

class AccObjBrowserSession : public qel_test::QelSession {
 protected:
  void SetUp() override {
    QelSession::SetUp();
    // A fatal failure in the base set-up ends just that function, so without this check the set-up
    // would go on with a half-built session.
    if (HasFatalFailure()) return;
    // The region's requisites row is the one of the configuration's region organ.
    dataschema::SetConfigDefault(qel::kCfgRegionTerrOrgan,
                                 dataschema::TCodeValue::FromHex(qel_test::TRegionFixture{}.RegionOrgan).AsVariant());
  }
  // The configuration default and the export slots are reached through free functions and would
  // outlive the fixture. The slots may also hold lambdas that captured this object, so they are
  // emptied before it is destroyed.
  void TearDown() override {
    dataschema::ClearConfigDefault(qel::kCfgRegionTerrOrgan);
    qel::ClearGXExportSlots();
    QelSession::TearDown();
  }
  // One number serves as object key and as person key, and the object row goes in before the
  // person row that refers to it. For i = 2 that gives object 903 with the surname Лицо2.
  void SeedDatabase() override {
    for (const std::string& row : qel_test::RegionFixture()) Exec(row);
    for (int i = 0; i < kInfoOutPersons; ++i) {
      const std::int64_t object = kInfoOutFirstPerson + i;
      Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(object)}, {"КатгОбъект", SqlInt(1)},
                                  {"КодОМ", qel_test::SqlCode(qel_test::TRegionFixture{}.Department)}}));
      Exec(InsertSql("O_LICO", {{"КодЛица", SqlInt(object)}, {"КодОбъекта", SqlInt(object)},
                                {"Фамилия", SqlText("Лицо" + std::to_string(i))}}));
    }
  }
  // The slots matter at the moment of this call: a test that wants the graph-map items fills them
  // first, and items once made stay in the menu after the slots are emptied.
  std::unique_ptr<ui::TTableBrowserForm> Persons() {
    return ui::CreateTableBrowserForm(Connection(), "O_LICO", ui::kViewMode);
  }
  // Null means that the menu has no such action. Some tests rely on exactly that, so the others
  // check the result before using it.
  static ui::TActionComponent* Item(ui::TTableBrowserForm& form, const char* name) {
    return ui::FindAction(form.Browser()->PopupMenu(), name);
  }
};

// ---- the mass mark of information issue

class InfoOutMark : public AccObjBrowserSession {
 protected:
  // The literal goes into the statement unquoted, so it has to be number text such as "4" or "-2".
  // There is no WHERE, so the limit changes in whatever rows the table holds.
  void SetLimit(const std::string& literal) {
    Exec("UPDATE \"" + qel_test::NativeTable("REK_REG") + "\" SET \"" + qel_test::NativeField("REK_REG", "МаксКолЗап") +
         "\" = " + literal);
  }
  void DropRegionRow() { Exec("DELETE FROM \"" + qel_test::NativeTable("REK_REG") + "\""); }
  // The issue already recorded for the second person, and the key that finds it again.
  void RecordEarlierIssueOfSecondPerson() {
    Exec(InsertSql("OUTPUTIN", {{"КодЗаписи", SqlInt(1000)}, {"КодОбъекта", SqlInt(kInfoOutFirstPerson + 1)},
                                {"ОснПровер", SqlText("запрос суда")}}));
    // The key spans object and ground together: a second row for 902 with the ground "запрос суда"
    // is a duplicate, while the same ground for 901 is not. The cache takes over ownership of the
    // key, and the rule belongs to the current connection, so the test calls this after signing
    // in.
    auto key = std::make_unique<ui::TCompoundKey>(
        "OUTPUTIN", std::vector<ui::TCompoundKeyFieldSpec>{{"КодОбъекта"}, {"ОснПровер"}});
    key->set_Message("Такая отметка уже есть");
    ui::GetDictionaryCache(Connection()).AddStaticRule("OUTPUTIN", std::move(key));
  }
  // Answers the issue card: the person fills the ground of the check (OK) or cancels.
  void ExpectIssueCard(int answer) {
    port_->Expect(ui::TPromptKind::ModalForm, qel::kInfoOutCardCaption,
                  ui::TScriptedAnswer::Form(answer, [](ui::TForm& form) {
                    // An ASSERT in here leaves just this lambda, not the test that queued the
                    // answer.
                    auto* card = dynamic_cast<ui::tCommonViewEditForm*>(&form);
                    ASSERT_NE(card, nullptr);
                    ASSERT_NE(card->DataSet(), nullptr);
                    EXPECT_TRUE(card->DataSet()->HasAttr("VERDYQFY"));
                    // The ground is filled in before a cancel as well, so the cancelled run shows
                    // that even a completed card is dropped.
                    card->DataSet()->FieldByName("ОснПровер").set_Value(core::Variant("запрос суда"));
                  }));
  }
  // The caller passes the noun in the case that fits the number, "записей" for 4 and "записи" for
  // 1, which makes the ending part of what is expected.
  void ExpectConfirmation(int count, const char* word, int answer) {
    port_->Expect(ui::TPromptKind::MessageBox,
                  "Отметка о выдаче информации будет установлена для " + std::to_string(count) + " " + word +
                      " в выборке. Продолжить?",
                  ui::TScriptedAnswer::Button(answer));
  }
  // "object:ground" of every issue row, by record id.
  std::string Issues() {
    // The inner query sorts by object number and the outer one joins the rows, giving for example
    // "901:запрос суда,902:запрос суда". GROUP_CONCAT yields NULL for an empty table, and COALESCE
    // turns that into "", so "no issues" can be compared as plain text.
    const std::string table = qel_test::NativeTable("OUTPUTIN");
    return Scalar("SELECT COALESCE(GROUP_CONCAT(o || ':' || g, ','), '') FROM (SELECT \"" +
                  qel_test::NativeField("OUTPUTIN", "КодОбъекта") + "\" AS o, \"" +
                  qel_test::NativeField("OUTPUTIN", "ОснПровер") + "\" AS g FROM \"" + table + "\" ORDER BY \"" +
                  qel_test::NativeField("OUTPUTIN", "КодОбъекта") + "\")");
  }
};

TEST_F(InfoOutMark, ALimitMissingOrBelowOneOrUnderTheSelectionIsRefusedBeforeAnyQuestion) {
  // Zero, a negative limit and a missing region row share this one message. A positive limit below
  // the selection gets the text with both numbers instead.
  const std::string noLimit = qel::kInfoOutNoLimitText;
  struct TCase {
    const char* limit;
    std::string error;
  };
  // The selection is 4 persons throughout, so 3 is the largest limit that still refuses it. The
  // case with 1 is there for the other noun ending, "записи" instead of "записей".
  const TCase cases[] = {
      {"0", noLimit},
      {"-2", noLimit},
      {"3", "В выборке слишком много записей - 4. Добавление отметки о выдаче информации разрешено только для "
            "выборки из не более чем 3 записей."},
      {"1", "В выборке слишком много записей - 4. Добавление отметки о выдаче информации разрешено только для "
            "выборки из не более чем 1 записи."},
  };
  SignIn();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.limit);
    // The limit changes after sign-in and a new browser is opened for it, so the cases hold only
    // if the limit is read later than the login.
    SetLimit(c.limit);
    std::unique_ptr<ui::TTableBrowserForm> form = Persons();
    ui::TActionComponent* item = Item(*form, qel::kInformationOutAction);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Caption, "Отметка о выдаче информации");
    try {
      ui::ExecuteAction(*item);
      // Reached only when the command returns without throwing. The failure is not fatal, so the
      // remaining limits are still tried.
      ADD_FAILURE() << "no error";
    } catch (const core::EError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
  // No row of the region at all.
  DropRegionRow();
  std::unique_ptr<ui::TTableBrowserForm> form = Persons();
  try {
    ui::ExecuteAction(*Item(*form, qel::kInformationOutAction));
    ADD_FAILURE() << "no error without the region's row";
  } catch (const core::EError& e) {
    EXPECT_EQ(std::string(e.what()), noLimit);
  }
  // The test announced no prompt, so an empty problem list shows that the refusal came before the
  // card and before the question.
  EXPECT_EQ(port_->Problems(), "");
  EXPECT_EQ(Issues(), "");
}

TEST_F(InfoOutMark, ASelectionAsLargeAsTheLimitIsMarkedInOneGoSkippingTheObjectAlreadyMarked) {
  // Exactly the size of the selection: 4 records under a limit of 4 are accepted, the counterpart
  // of the refusal at 3.
  SetLimit("4");
  SignIn();
  RecordEarlierIssueOfSecondPerson();
  std::unique_ptr<ui::TTableBrowserForm> form = Persons();
  ui::TDataSet& rows = *form->Browser()->DataSet();
  // Record 3 is neither the first row nor the last, so a command that walks the rows and does not
  // return to its starting point shows up in the RecNo checks below.
  rows.First();
  rows.Next();
  rows.Next();  // the browser stands on the third person
  ui::TActionComponent* item = Item(*form, qel::kInformationOutAction);
  ASSERT_NE(item, nullptr);

  // Cancelled card, refused question, cancelled progress: nothing is written.
  ExpectIssueCard(ui::mrCancel);
  // The result is true for a cancelled run too. It says nothing about what was written, which is
  // why the table is read afterwards.
  EXPECT_TRUE(ui::ExecuteAction(*item));
  ExpectIssueCard(ui::mrOk);
  ExpectConfirmation(4, "записей", ui::mrNo);
  EXPECT_TRUE(ui::ExecuteAction(*item));
  ExpectIssueCard(ui::mrOk);
  ExpectConfirmation(4, "записей", ui::mrYes);
  // The card and the question are both accepted here, so the run really starts and is broken off
  // at 3 of 4.
  port_->Expect(ui::TPromptKind::Progress, qel::kInfoOutWaitCaption, ui::TScriptedAnswer::CancelAt(3));
  EXPECT_TRUE(ui::ExecuteAction(*item));
  EXPECT_EQ(port_->Problems(), "");
  // What remains is the row recorded beforehand. Although the cancel came at 3 and not at the
  // start, no partial marks are left, so the marks have to be written as one unit.
  EXPECT_EQ(Issues(), "902:запрос суда");
  EXPECT_EQ(rows.RecNo(), 3) << "the browser's position is kept";

  ExpectIssueCard(ui::mrOk);
  ExpectConfirmation(4, "записей", ui::mrYes);
  port_->Expect(ui::TPromptKind::Progress, qel::kInfoOutWaitCaption);
  // The cancelled run above also showed a progress window. Without clearing the journal it would
  // be counted below and the expected size of 1 would not hold.
  port_->ClearJournal();
  EXPECT_TRUE(ui::ExecuteAction(*item));
  EXPECT_EQ(port_->Problems(), "");
  // 902 appears once, and 903 and 904 follow it: the duplicate is passed over without ending the
  // run or undoing the other marks.
  EXPECT_EQ(Issues(), "901:запрос суда,902:запрос суда,903:запрос суда,904:запрос суда");
  const std::vector<ui::TShownItem> shown = port_->Shown(ui::TPromptKind::Progress);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Text, qel::kInfoOutProgressText);
  // The maximum counts the selected records, including 902 which is skipped, and not the three
  // rows that get written.
  EXPECT_EQ(shown[0].Maximum, 4);
  EXPECT_EQ(rows.RecNo(), 3);
}

TEST_F(InfoOutMark, ASelectionOfOneRecordIsMarkedWithoutAProgressWindowOnACardWithoutItsObjectGroup) {
  // A card frame with the object group, as the stored OUTPUTIN cards have it.
  const core::TEventHandler addGroup([](core::TComEvent& event) {
    // The event is passed on first, so the group is added only if the form still lacks it after
    // that. A card that already has one does not get a second.
    core::PassEvent(event);
    auto* prepare = event.DataAs<ui::TPrepareFormEvent>();
    if (prepare && prepare->Form && !prepare->Form->FindComponent("GroupBox_Object"))
      prepare->Form->Root().Add(std::make_unique<ui::TPanel>("GroupBox_Object"));
  });
  core::InstallAppEventHandler(ui::evPrepareForm, addGroup);
  // The handler is installed for the whole application, so it must go when the test ends, also
  // when an ASSERT returns early. The guard is declared after the handler and therefore destroyed
  // before it, which keeps the reference valid.
  struct TRemove {
    const core::TEventHandler& Handler;
    ~TRemove() { core::RemoveAppEventHandler(ui::evPrepareForm, Handler); }
  } remove{addGroup};
  SetLimit("1");
  // Starting at 1 spares person 901 and removes 902 to 904, which leaves a selection of one that
  // just fits the limit of 1.
  for (int i = 1; i < kInfoOutPersons; ++i) {
    Exec("DELETE FROM \"" + qel_test::NativeTable("O_LICO") + "\" WHERE \"" +
         qel_test::NativeField("O_LICO", "КодЛица") + "\" = " + std::to_string(kInfoOutFirstPerson + i));
  }
  SignIn();
  std::unique_ptr<ui::TTableBrowserForm> form = Persons();
  port_->Expect(ui::TPromptKind::ModalForm, qel::kInfoOutCardCaption,
                ui::TScriptedAnswer::Form(ui::mrOk, [](ui::TForm& card) {
                  // The group must still be found on the card: the command hides it and does not
                  // remove it. ExpectIssueCard does not look at this, so the answer is written out
                  // here.
                  ui::TComponent* group = card.FindComponent("GroupBox_Object");
                  ASSERT_NE(group, nullptr);
                  EXPECT_FALSE(group->Visible);
                  card.DataSetOfSource("DataSource_Main")
                      ->FieldByName("ОснПровер")
                      .set_Value(core::Variant("запрос суда"));
                }));
  ExpectConfirmation(1, "записи", ui::mrYes);
  port_->ClearJournal();
  EXPECT_TRUE(ui::ExecuteAction(*Item(*form, qel::kInformationOutAction)));
  EXPECT_EQ(port_->Problems(), "");
  EXPECT_TRUE(port_->Shown(ui::TPromptKind::Progress).empty());
  EXPECT_EQ(Issues(), "901:запрос суда");
}

// ---- the graph-map commands

class GXExportPlugIns : public AccObjBrowserSession {
 protected:
  // A record of one call of the order slot. The pointers are not owned and serve for identity
  // checks, while folder, depth and maximum are copied out during the call, because the tests read
  // them after the dialog has closed. Started holds whether the parameter set was open at that
  // moment.
  struct TOrder {
    ui::TDravoConnection* Connection = nullptr;
    qel::TGXBkgTicket Ticket;
    ui::TDataSet* Objects = nullptr;
    std::string Folder;
    std::int64_t Depth = 0;
    std::int64_t MaxObjects = 0;
    bool Started = false;
  };
  // Fills the three slots; the ticket is free while ticketFree holds.
  void FillSlots() {
    // The tests compare the pointer and do not read the 11, so it matters just that this is one
    // particular shared object.
    ticket_ = std::make_shared<int>(11);
    qel::TGXExportSlots& slots = qel::GXExportSlots();
    slots.TryGetGXBkgTicket = [this](qel::TGXBkgTicket& ticket) {
      // The flag is read when the slot is called, not when it is filled, so a test can switch
      // between busy and free without filling the slots again. When busy, the caller's ticket is
      // left untouched.
      if (!ticketFree_) return false;
      ticket = ticket_;
      return true;
    };
    slots.CreateBkgGXExportOrder = [this](ui::TDravoConnection& connection, const qel::TGXBkgTicket& ticket,
                                          ui::TDataSet& objects, ui::TDataSet& params) {
      // The values are listed in the order of the fields of TOrder, so a field added or moved
      // there has to be matched here.
      orders_.push_back({&connection, ticket, &objects, params.FieldByName(qel::kGxExportFolder).AsString(),
                         params.FieldByName("ГлубинаПоиска").AsInteger(),
                         params.FieldByName("МаксЧислоОбъектов").AsInteger(), params.Active()});
    };
    slots.AddSelectGXBaseObjects = [this](ui::TDataSet& dataSet) { selected_.push_back(&dataSet); };
  }
  std::shared_ptr<int> ticket_;
  bool ticketFree_ = true;
  std::vector<TOrder> orders_;
  std::vector<ui::TDataSet*> selected_;
};

TEST_F(GXExportPlugIns, EmptySlotsGiveNoItems) {
  SignIn();
  std::unique_ptr<ui::TTableBrowserForm> form = Persons();
  // The mass mark is present with empty slots, so it does not depend on the export unit as the
  // other two do.
  EXPECT_NE(Item(*form, qel::kInformationOutAction), nullptr);
  EXPECT_EQ(Item(*form, qel::kFindAccObjectLinksAction), nullptr);
  EXPECT_EQ(Item(*form, qel::kSelectGXBaseObjectsAction), nullptr);
  // A browser of a table that is no accounting object gets none of the three.
  std::unique_ptr<ui::TTableBrowserForm> other = ui::CreateTableBrowserForm(Connection(), "S_OVD", ui::kViewMode);
  // The second S_OVD browser is made with filled slots. Its missing item is therefore due to the
  // table, not to the slots.
  FillSlots();
  EXPECT_EQ(Item(*ui::CreateTableBrowserForm(Connection(), "S_OVD", ui::kViewMode), qel::kFindAccObjectLinksAction),
            nullptr);
  EXPECT_EQ(Item(*other, qel::kInformationOutAction), nullptr);
}

TEST_F(GXExportPlugIns, TheLinkExportOrdersThroughTheSlotWithTheBrowsersObjectsAndTheDialogsParameters) {
  FillSlots();
  SignIn();
  std::unique_ptr<ui::TTableBrowserForm> form = Persons();
  ui::TActionComponent* item = Item(*form, qel::kFindAccObjectLinksAction);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Caption, "Экспорт связей для графического представления");

  // An export under way: the person is told, nothing is asked or ordered.
  ticketFree_ = false;
  port_->Expect(ui::TPromptKind::MessageBox, qel::kGxExportRunningText);
  EXPECT_TRUE(ui::ExecuteAction(*item));
  ticketFree_ = true;

  const std::string folder = core::GetLocalDir("OUT") + "/GX_BASE";
  // Differs from the preset folder, so an order that carries this path must have taken it from the
  // dialog.
  const std::string chosen = core::GetPrivateTempDir() + "/gx-export-test/base";
  std::error_code ignored;
  // Leftovers of an aborted run would upset the check that a cancel creates no folder. The
  // error_code overload keeps a failed removal from throwing.
  std::filesystem::remove_all(core::GetPrivateTempDir() + "/gx-export-test", ignored);
  // Used for the cancelled and for the accepted run, so the presets are checked twice. The first
  // run changes the depth from 5 to 2 and is cancelled, and the second must find 5 again: a
  // cancelled dialog's changes are not remembered. The answer refers to the local paths, which
  // must live until the action has run.
  auto expectDialog = [&](int answer) {
    port_->Expect(ui::TPromptKind::ModalForm, qel::kGxExportDialogCaption,
                  ui::TScriptedAnswer::Form(answer, [&](ui::TForm& dialog) {
                    ui::TDataSet& params = *dialog.DataSetOfSource(qel::kGxExportParamsSource);
                    EXPECT_EQ(params.FieldByName(qel::kGxExportFolder).AsString(), folder);
                    EXPECT_EQ(params.FieldByName("СтрокаПримечания").AsString(), "");
                    EXPECT_TRUE(params.FieldByName("НачинаяС").AsBoolean());
                    EXPECT_EQ(params.FieldByName("ГлубинаПоиска").AsInteger(), 5);
                    EXPECT_TRUE(params.FieldByName("ТипыСвязей").AsBoolean());
                    EXPECT_FALSE(params.FieldByName("ЧерезАбстрАдреса").AsBoolean());
                    EXPECT_EQ(params.FieldByName("УровеньЗначимости").AsInteger(), 4);
                    EXPECT_EQ(params.FieldByName("МаксЧислоОбъектов").AsInteger(), 10000);
                    EXPECT_NE(params.FindField("УстановленныеС"), nullptr);
                    EXPECT_NE(params.FindField("ПрекращенныеДо"), nullptr);
                    params.FieldByName(qel::kGxExportFolder).set_Value(core::Variant(chosen));
                    params.FieldByName("ГлубинаПоиска").set_Value(core::Variant(2));
                  }));
  };
  expectDialog(ui::mrCancel);
  EXPECT_TRUE(ui::ExecuteAction(*item));
  EXPECT_TRUE(orders_.empty());
  EXPECT_FALSE(std::filesystem::exists(chosen));

  expectDialog(ui::mrOk);
  EXPECT_TRUE(ui::ExecuteAction(*item));
  EXPECT_EQ(port_->Problems(), "");
  ASSERT_EQ(orders_.size(), 1u);
  EXPECT_EQ(orders_[0].Connection, &Connection());
  EXPECT_EQ(orders_[0].Ticket, ticket_);
  EXPECT_EQ(orders_[0].Objects, form->Browser()->DataSet());
  EXPECT_EQ(orders_[0].Folder, chosen);
  // 2 was typed into the dialog over the preset 5, while the maximum was left alone and arrives as
  // the preset 10000.
  EXPECT_EQ(orders_[0].Depth, 2);
  EXPECT_EQ(orders_[0].MaxObjects, 10000);
  EXPECT_TRUE(orders_[0].Started);
  EXPECT_TRUE(std::filesystem::is_directory(chosen)) << "the export folder is made before the job starts";
  std::filesystem::remove_all(core::GetPrivateTempDir() + "/gx-export-test", ignored);
}

TEST_F(GXExportPlugIns, TheBaseChoiceRestrictsTheBrowsersOwnDataSetAndAnEmptiedSlotDoesNothing) {
  FillSlots();
  SignIn();
  std::unique_ptr<ui::TTableBrowserForm> form = Persons();
  ui::TActionComponent* item = Item(*form, qel::kSelectGXBaseObjectsAction);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Caption, "Объекты в карте анализа связей");
  EXPECT_TRUE(ui::ExecuteAction(*item));
  // Compares pointers: the slot was called once and was given the browser's own data set, not a
  // copy of it.
  EXPECT_EQ(selected_, std::vector<ui::TDataSet*>{form->Browser()->DataSet()});

  // The export unit unloaded after the browser was made: the items stay but order nothing.
  ui::TActionComponent* links = Item(*form, qel::kFindAccObjectLinksAction);
  ASSERT_NE(links, nullptr);
  // Both items were made while the slots were filled, so the commands have to look at the slots
  // when they run and accept finding them empty.
  qel::ClearGXExportSlots();
  EXPECT_TRUE(ui::ExecuteAction(*item));
  EXPECT_TRUE(ui::ExecuteAction(*links));
  EXPECT_EQ(port_->Problems(), "");
  // The one entry comes from the first execution, before the slots were emptied.
  EXPECT_EQ(selected_.size(), 1u);
  EXPECT_TRUE(orders_.empty());
}

}  // namespace
