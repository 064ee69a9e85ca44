// Modify and view of a row of a link section open the related object's card with the
// relation frame on top; insert and delete stay with the relation rows.
#include <gtest/gtest.h>

#include "core/datetime.h"
#include "qel/core/checkerrights.h"
#include "qel/core/rowcommandaccesscheckers.h"
#include "qel/core/tablebrowserplugins.h"
#include "qel/objects/accobjplugins.h"
#include "qel/objects/relationcard.h"
#include "qel/objects/relationcontrol.h"
#include "qel/objects/relationsections.h"
#include "relation_session.h"
#include "ui/actions.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"
#include "ui/section.h"
#include "ui/tablebrowserform.h"

namespace {

using qel_test::kRelationPersonA;
using qel_test::kRelationPersonB;

// The person card's own frame is not a resource yet: an empty frame stands for it.
constexpr const char* kRedirectPersonCardFrame = "{3DF6521E-B688-4FD6-ACBB-04CC656F1FA1}";

class RelationRedirect : public qel_test::RelationSession, public ::testing::WithParamInterface<qel_test::TRoute> {
 protected:
  qel_test::TRoute Route() const override { return GetParam(); }
  void SetUp() override {
    ui::RegisterFrameResource(kRedirectPersonCardFrame, [](ui::TComponent&) {});
    RelationSession::SetUp();
    if (HasFatalFailure()) return;
    if (!LoginInSetUp()) SignIn();
    person_ = OpenOnRow("OBJECT_PERSON", "КодЛица", kRelationPersonA);
    card_ = ui::CreateFormByCommand(*person_, nullptr, "", ui::rcModify);
    ASSERT_NE(card_, nullptr);
    auto* section = card_->FindComponentAs<ui::TSection_Browser>("Section_Persons");
    ASSERT_NE(section, nullptr);
    form_ = std::make_unique<ui::TTableBrowserForm>();
    form_->Browser()->SetDataSet(ui::CreateDataSet(Connection(), "A_RELAT"));
    ui::SectionPrepareForm(*section, *form_);
    form_->Browser()->DataSet()->Open();
  }
  // The person's card writes the person with its additional data.
  void SeedMore() override {
    Exec(qel_test::InsertSql("OB_D_DOP", {{"КодОбъекта", qel_test::SqlInt(kRelationPersonB)}}));
  }
  void TearDown() override {
    form_.reset();
    card_.reset();
    person_.reset();
    RelationSession::TearDown();
    ui::UnRegisterFrameResource(kRedirectPersonCardFrame);
  }
  // The section's rows standing on the relation.
  ui::TDataSet& RowsOn(std::int64_t relationId) {
    ui::TDataSet& rows = *form_->Browser()->DataSet();
    for (rows.First(); !rows.Eof(); rows.Next())
      if (rows.FieldByName("id_RELAT").AsInteger() == relationId) break;
    EXPECT_FALSE(rows.Eof()) << relationId;
    return rows;
  }
  // The relation dataset the redirected card's frame edits; nullptr when it has none.
  static ui::TDataSet* FrameRelation(ui::tCommonViewEditForm& card) {
    auto* source = card.FindComponentAs<ui::TDataSourceComponent>(qel::kRelationFrameDataSource);
    return source ? source->DataSet() : nullptr;
  }
  // The card a modify of the relation row opens, and the relation its frame edits (null
  // when the card or the frame is missing).
  std::unique_ptr<ui::tCommonViewEditForm> ModifyCard(std::int64_t relationId, std::unique_ptr<ui::TDataSet>& owned,
                                                      ui::TDataSet*& target, ui::TDataSet*& relation) {
    ui::TDataSet& rows = RowsOn(relationId);
    target = ui::PrepareRowCommand(rows, ui::rcModify, &owned);
    std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*target, &rows, "", ui::rcModify);
    relation = card ? FrameRelation(*card) : nullptr;
    return card;
  }
  core::Variant StoredSince(std::int64_t relationId) {
    std::unique_ptr<ui::TDataSet> stored = OpenOnRow("A_RELAT", "id_RELAT", relationId);
    return stored->FieldByName("ДатаУстан.").get_Value();
  }

  std::unique_ptr<ui::TDataSet> person_;
  std::unique_ptr<ui::tCommonViewEditForm> card_;
  std::unique_ptr<ui::TTableBrowserForm> form_;
};

// Relation 1 is of type 10 (loaded without "Выбирать": editable), relation 8 of type 11
// ("Выбирать" false: read-only). The card is the other person's, with the frame on top of
// its main panel, on the relation row, whose two ends stay locked.
TEST_P(RelationRedirect, ModifyAndViewOpenTheRelatedObjectsCardWithTheRelationFrame) {
  struct TCase {
    std::int64_t relation;
    ui::TRowCommand command;
    bool editing;
    bool readOnly;
    bool changeEnabled;
  };
  const TCase cases[] = {
      {1, ui::rcModify, true, false, true},
      {8, ui::rcModify, false, true, true},
      {1, ui::rcView, false, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.relation) + " command " + std::to_string(c.command));
    ui::TDataSet& rows = RowsOn(c.relation);
    std::unique_ptr<ui::TDataSet> owned;
    ui::TDataSet* target = ui::PrepareRowCommand(rows, c.command, &owned);
    ASSERT_NE(target, &rows);
    ASSERT_EQ(target, owned.get());
    EXPECT_EQ(target->FieldByName("КодЛица").AsInteger(), kRelationPersonB);
    std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*target, &rows, "", c.command);
    ASSERT_NE(card, nullptr);
    ui::TDataSet* relation = FrameRelation(*card);
    ASSERT_NE(relation, nullptr);
    EXPECT_NE(relation, &rows);
    EXPECT_EQ(relation->FieldByName("id_RELAT").AsInteger(), c.relation);
    EXPECT_TRUE(relation->HasAttr(qel::kAttrRelationsChangeable));
    EXPECT_TRUE(qel::IsRelationDataSetInObjectContext(*relation));

    ui::TComponent* frame = card->FindComponent("Frame1");
    ASSERT_NE(frame, nullptr);
    ui::TComponent* panel = card->FindComponent("Panel_Main");
    EXPECT_EQ(frame->Parent(), panel);
    for (ui::TComponent* band : panel->Children())
      if (band != frame && band->Visible && band->Align == ui::alTop) { EXPECT_LE(frame->Top, band->Top) << band->Name(); }
    auto* type = card->FindComponentAs<ui::TDBObjectChoice>(qel::kRelationTypeFrame);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->DataSourceName, qel::kRelationFrameDataSource);

    ui::TDataSetRecordController* controller = ui::GetRecordController(relation);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(relation->State() == ui::dsEdit, c.editing);
    EXPECT_EQ(controller->RecordReadOnly(), c.readOnly);
    EXPECT_EQ(controller->ChangeEnabled(), c.changeEnabled);
    EXPECT_FALSE(controller->IsFieldEnabled("Связь от"));
    EXPECT_FALSE(controller->IsFieldEnabled("Связь к"));
    card->CloseCard(ui::mrCancel);
  }
}

// The relation row is posted with the card's OK; a cancel drops the change.
TEST_P(RelationRedirect, TheRelationRowIsWrittenWhenTheCardClosesWithOk) {
  const core::Variant before = StoredSince(1);
  ASSERT_NE(before, core::Variant(core::EncodeDate(2026, 3, 1)));
  for (const int result : {ui::mrCancel, ui::mrOk}) {
    SCOPED_TRACE(result);
    std::unique_ptr<ui::TDataSet> owned;
    ui::TDataSet* target = nullptr;
    ui::TDataSet* relation = nullptr;
    std::unique_ptr<ui::tCommonViewEditForm> card = ModifyCard(1, owned, target, relation);
    ASSERT_NE(card, nullptr);
    ASSERT_NE(relation, nullptr);
    relation->FieldByName("ДатаУстан.").set_Value(core::EncodeDate(2026, 3, 1));
    EXPECT_TRUE(card->CloseCard(result));
    EXPECT_NE(relation->State(), ui::dsEdit);
    const core::Variant stored = StoredSince(1);
    if (result == ui::mrOk) {
      ASSERT_FALSE(stored.IsNull());
      EXPECT_EQ(core::DateOf(stored.AsDateTime()), core::EncodeDate(2026, 3, 1));
    } else {
      EXPECT_EQ(stored, before);
    }
  }
}

// Insert and delete are not redirected: they act on the relation rows themselves, and no
// card made later gets the relation frame.
TEST_P(RelationRedirect, InsertAndDeleteStayWithTheRelationRows) {
  for (const ui::TRowCommand command : {ui::rcInsert, ui::rcDelete}) {
    SCOPED_TRACE(command);
    ui::TDataSet& rows = RowsOn(1);
    std::unique_ptr<ui::TDataSet> owned;
    ui::TDataSet* target = ui::PrepareRowCommand(rows, command, &owned);
    EXPECT_EQ(target, &rows);
    EXPECT_EQ(owned, nullptr);
    if (command == ui::rcInsert) {
      std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(rows, nullptr, "", command);
      ASSERT_NE(card, nullptr);
      EXPECT_EQ(FrameRelation(*card), nullptr);
      rows.Cancel();
    }
  }
}

// While the card is open the relation rows move on: the frame's change of the row it showed
// is written first, and the frame shows the next row under that row's rules; the card's
// object follows the rows. Once the card and its dataset are gone the rows move freely.
TEST_P(RelationRedirect, TheCardFollowsTheRelationRowsUntilItIsGone) {
  std::unique_ptr<ui::TDataSet> owned;
  ui::TDataSet* target = nullptr;
  ui::TDataSet* relation = nullptr;
  std::unique_ptr<ui::tCommonViewEditForm> card = ModifyCard(1, owned, target, relation);
  ASSERT_NE(card, nullptr);
  ASSERT_NE(relation, nullptr);
  ASSERT_EQ(relation->State(), ui::dsEdit);
  relation->FieldByName("ДатаУстан.").set_Value(core::EncodeDate(2026, 3, 1));
  RowsOn(8);
  const core::Variant stored = StoredSince(1);
  ASSERT_FALSE(stored.IsNull());
  EXPECT_EQ(core::DateOf(stored.AsDateTime()), core::EncodeDate(2026, 3, 1));
  EXPECT_EQ(relation->FieldByName("id_RELAT").AsInteger(), 8);
  ui::TDataSetRecordController* controller = ui::GetRecordController(relation);
  ASSERT_NE(controller, nullptr);
  EXPECT_TRUE(controller->RecordReadOnly());
  EXPECT_EQ(target->FieldByName("КодЛица").AsInteger(), kRelationPersonB);
  card->CloseCard(ui::mrCancel);
  card.reset();
  owned.reset();
  EXPECT_EQ(RowsOn(1).FieldByName("id_RELAT").AsInteger(), 1);

  // The events section: each row is another event.
  ui::TSection_Browser* events = nullptr;
  for (ui::TComponent* child : card_->FindComponent(qel::kRelationSectionList)->Children())
    if (auto* section = dynamic_cast<ui::TSection_Browser*>(child); section && section->Section == "O_SOBIT")
      events = section;
  ASSERT_NE(events, nullptr);
  ui::TTableBrowserForm eventsForm;
  eventsForm.Browser()->SetDataSet(ui::CreateDataSet(Connection(), "A_RELAT"));
  ui::SectionPrepareForm(*events, eventsForm);
  ui::TDataSet& eventRows = *eventsForm.Browser()->DataSet();
  ui::SectionPrepareDataSet(*events, eventRows);
  eventRows.Open();
  ASSERT_EQ(eventRows.RecordCount(), 3);
  eventRows.First();
  ui::TDataSet* event = ui::PrepareRowCommand(eventRows, ui::rcView, &owned);
  ASSERT_EQ(event, owned.get());
  for (eventRows.First(); !eventRows.Eof(); eventRows.Next())
    EXPECT_EQ(event->FieldByName("КодОбъекта").get_Value(), eventRows.FieldByName("Связь к").get_Value());
  owned.reset();
  eventRows.First();
  EXPECT_FALSE(eventRows.Eof());
}

// "Прекратить связь..." edits the stop date of the section's relation in a dialog of its
// own: the card the modify prepares is never shown.
TEST_P(RelationRedirect, StoppingARelationEditsItsStopDateAloneAndAsksFirstWhenItIsStopped) {
  // The rows stand for the section's own, which the relation checkers let change.
  form_->Browser()->DataSet()->set_Attr(qel::kAttrRelationsChangeable, core::Variant(true));
  ASSERT_TRUE(qel::AddTableBrowserPlugIn(form_->Browser()->PlugInHost(), "TStopRelationPlugIn"));
  ui::TActionComponent* item = ui::FindAction(form_->Browser()->PopupMenu(), qel::kStopRelationAction);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Caption, "Прекратить связь...");
  auto stored = [this](std::int64_t relationId) {
    std::unique_ptr<ui::TDataSet> row = OpenOnRow("A_RELAT", "id_RELAT", relationId);
    const ui::TField& stop = row->FieldByName("ДатаПрекр.");
    return stop.IsNull() ? core::Variant() : core::Variant(core::DateOf(stop.get_Value().AsDateTime()));
  };
  auto expectDialog = [this](int answer, int year, int month) {
    port_->Expect(ui::TPromptKind::ModalForm, qel::kStopRelationDialogCaption,
                  ui::TScriptedAnswer::Form(answer, [year, month](ui::TForm& dialog) {
                    EXPECT_EQ(dialog.Root().Width, 250);
                    EXPECT_EQ(dialog.Root().Height, 150);
                    auto* frame = dialog.FindComponentAs<ui::TDBEditFrame>("DBEditFrame_RelationStop");
                    ASSERT_NE(frame, nullptr);
                    EXPECT_EQ(frame->Parent(), &dialog.Root());
                    EXPECT_EQ(frame->Caption, "Прекратить связь с:");
                    EXPECT_EQ(frame->Align, ui::alClient);
                    EXPECT_EQ(frame->MarginLeft + frame->MarginTop + frame->MarginRight + frame->MarginBottom, 40);
                    ui::TDataSet* relation = dialog.DataSetOf(*frame);
                    ASSERT_NE(relation, nullptr);
                    EXPECT_EQ(relation->FieldByName("id_RELAT").AsInteger(), 1);
                    relation->FieldByName("ДатаПрекр.").set_Value(core::EncodeDate(year, month, 1));
                  }));
  };
  RowsOn(1);
  ASSERT_TRUE(stored(1).IsEmpty());
  expectDialog(ui::mrCancel, 2026, 2);
  EXPECT_TRUE(ui::ExecuteAction(*item));
  EXPECT_TRUE(stored(1).IsEmpty());
  // The relation's own rules still hold: a date after today is refused and nothing written.
  expectDialog(ui::mrOk, 2026, 4);
  port_->Expect(ui::TPromptKind::MessageBox,
                "Дата прекращения связи (01.04.2026) не должна быть больше текущей (10.03.2026).");
  EXPECT_TRUE(ui::ExecuteAction(*item));
  EXPECT_TRUE(stored(1).IsEmpty());
  expectDialog(ui::mrOk, 2026, 2);
  EXPECT_TRUE(ui::ExecuteAction(*item));
  EXPECT_EQ(port_->Problems(), "");
  EXPECT_EQ(stored(1), core::Variant(core::EncodeDate(2026, 2, 1)));

  // Stopped already: a No keeps the date, a Yes lets it change.
  port_->Expect(ui::TPromptKind::MessageBox, qel::kStopRelationAlreadyStoppedText, ui::TScriptedAnswer::Button(ui::mrNo));
  EXPECT_TRUE(ui::ExecuteAction(*item));
  port_->Expect(ui::TPromptKind::MessageBox, qel::kStopRelationAlreadyStoppedText,
                ui::TScriptedAnswer::Button(ui::mrYes));
  expectDialog(ui::mrOk, 2026, 3);
  EXPECT_TRUE(ui::ExecuteAction(*item));
  EXPECT_EQ(port_->Problems(), "");
  EXPECT_EQ(stored(1), core::Variant(core::EncodeDate(2026, 3, 1)));

  // Relation 8 is of a type that may not be chosen: its row stays as it is.
  RowsOn(8);
  port_->Expect(ui::TPromptKind::MessageBox, qel::kStopRelationNotEditableText);
  EXPECT_TRUE(ui::ExecuteAction(*item));
  EXPECT_EQ(port_->Problems(), "");
  EXPECT_TRUE(stored(8).IsEmpty());
  // The rows go on after the cards the command made are gone.
  EXPECT_EQ(RowsOn(1).FieldByName("id_RELAT").AsInteger(), 1);
}

// The relation card of a plain relation browser has no relation frame: nothing is asked
// and nothing written.
TEST_P(RelationRedirect, ARelationCardWithoutTheRelationFrameStopsNothing) {
  std::unique_ptr<ui::TDataSet> rows = OpenOnRow("A_RELAT", "id_RELAT", 1);
  rows->set_Attr(qel::kAttrRelationsChangeable, core::Variant(true));
  ui::TTableBrowser browser(std::move(rows), std::make_unique<ui::TBrowserGrid>("Grid"));
  ASSERT_TRUE(qel::AddTableBrowserPlugIn(browser.PlugInHost(), "TStopRelationPlugIn"));
  ui::TActionComponent* item = ui::FindAction(browser.PopupMenu(), qel::kStopRelationAction);
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(ui::ExecuteAction(*item));
  EXPECT_EQ(port_->Problems(), "");
  EXPECT_TRUE(OpenOnRow("A_RELAT", "id_RELAT", 1)->FieldByName("ДатаПрекр.").IsNull());
}

INSTANTIATE_TEST_SUITE_P(Routes, RelationRedirect, qel_test::kBothRoutes, qel_test::RouteName);

// Signed in through the authorization, the user's table right on A_RELAT decides whether
// the frame edits the relation or only shows it.
class RelationFrameTableRight : public RelationRedirect {
 protected:
  bool LoginInSetUp() const override { return false; }
  void TearDown() override {
    qel::SetUserTableRightSource(nullptr);
    RelationRedirect::TearDown();
  }
};

TEST_P(RelationFrameTableRight, WithoutTheTableRightTheFrameOnlyShowsTheRelation) {
  std::vector<std::string> asked;
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "held" : "not held");
    asked.clear();
    qel::SetUserTableRightSource([&asked, held](ui::TDravoConnection&, const std::string& table,
                                                const std::string& right) {
      asked.push_back(table + " " + right);
      return held;
    });
    std::unique_ptr<ui::TDataSet> owned;
    ui::TDataSet* target = nullptr;
    ui::TDataSet* relation = nullptr;
    std::unique_ptr<ui::tCommonViewEditForm> card = ModifyCard(1, owned, target, relation);
    ASSERT_NE(relation, nullptr);
    EXPECT_EQ(asked, std::vector<std::string>{std::string("A_RELAT ") + qel::kRelationEditTableRight});
    ui::TDataSetRecordController* controller = ui::GetRecordController(relation);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(relation->State() == ui::dsEdit, held);
    EXPECT_EQ(controller->ChangeEnabled(), held);
    card->CloseCard(ui::mrCancel);
  }
  // Without a rights store the right counts as held; a connection nobody signed in on
  // through its authorization is not asked.
  qel::SetUserTableRightSource(nullptr);
  EXPECT_TRUE(qel::HoldsUserTableRight(Connection(), "A_RELAT", qel::kRelationEditTableRight));
  qel::SetUserTableRightSource([](ui::TDravoConnection&, const std::string&, const std::string&) { return false; });
  EXPECT_FALSE(qel::HoldsUserTableRight(Connection(), "A_RELAT", qel::kRelationEditTableRight));
  Connection().GetAuthorization()->LogOut();
  EXPECT_TRUE(qel::HoldsUserTableRight(Connection(), "A_RELAT", qel::kRelationEditTableRight));
}

INSTANTIATE_TEST_SUITE_P(Routes, RelationFrameTableRight, ::testing::Values(qel_test::TRoute::InProcess),
                         qel_test::RouteName);

}  // namespace
