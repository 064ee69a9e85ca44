// Card variants per user: the items on the card's actions button, the stored choice and
// the card opened again in the chosen variant at the next idle run.
#include "qel/core/cardbyuser.h"

#include <gtest/gtest.h>

#include "core/idle.h"
#include "dataschema/builtin_schema.h"
#include "qel/core/programparams.h"
#include "ui/actions.h"
#include "ui/components.h"
#include "ui/interaction.h"
#include "workstation_session.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlInt;
using qel_test::SqlText;

// SetUp registers one frame under each id. A chosen variant is stored as the frame id, so the
// tests compare the preference with these strings and not with captions.
const char* const kShortFrame = "{0D9A1F3C-6B1E-4C57-9E0A-3A5C7B2D1E01}";
const char* const kFullFrame = "{0D9A1F3C-6B1E-4C57-9E0A-3A5C7B2D1E02}";
const char* const kTable = "SO_OTDEL";
// The tail repeats kTable: each table has its own preference, so the two constants have to change
// together.
const char* const kPreference = "CU.form_preferences.SO_OTDEL";

// What the actions button of a card shows.
struct TShownItems {
  std::vector<std::string> Captions;  // the separator first
  std::string Ticked;                 // the caption with the tick image
  bool SeparatorDisabled = false;
};

// Call it while the card is open: the captions are copied out, so the result can be checked after
// the form is gone. A card without the button gives an empty result, and children that are not
// actions are skipped.
TShownItems ItemsOf(ui::TForm& form) {
  TShownItems shown;
  auto* button = form.FindComponentAs<ui::TWActionsButton>(qel::kCardActionsButton);
  if (!button) return shown;
  for (ui::TComponent* child : button->Children()) {
    auto* action = dynamic_cast<ui::TActionComponent*>(child);
    if (!action) continue;
    shown.Captions.push_back(action->Caption);
    // The separator is an action like the variants and is told apart by its caption alone, so the
    // flag stays false when there is no separator.
    if (action->Caption == qel::SCardVariantsSeparator) shown.SeparatorDisabled = !action->Enabled;
    if (action->get_Attr(qel::kCardVariantImageAttr).AsString() == qel::kCardVariantTickImage)
      shown.Ticked = action->Caption;
  }
  return shown;
}

// Null when the card has no actions button or no item of that caption. The item belongs to the
// form, so use the pointer only inside the card's fill callback.
ui::TActionComponent* Item(ui::TForm& form, const std::string& caption) {
  auto* button = form.FindComponentAs<ui::TWActionsButton>(qel::kCardActionsButton);
  if (!button) return nullptr;
  for (ui::TComponent* child : button->Children())
    if (auto* action = dynamic_cast<ui::TActionComponent*>(child); action && action->Caption == caption) return action;
  return nullptr;
}

// The dataset outlives the cards opened on it, and the select handler hangs on it as an attribute.
// That lets a test look at the handler between the closing of one card and the idle run that opens
// the next.
class CardVariants : public qel_test::WorkstationCardSession {
 protected:
  void SeedDatabase() override {
    qel_test::WorkstationCardSession::SeedDatabase();
    // The card commands need a row to stand on, and AnEditedCardAsksFirst compares this name after
    // each answer.
    Exec(InsertSql(kTable, {{"КодОтдПодр", SqlInt(7)}, {"Название", SqlText("Первый отдел")}}));
  }
  void SetUp() override {
    qel_test::WorkstationCardSession::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so without this check the
    // code below would run on a half-built session.
    if (HasFatalFailure()) return;
    SignIn();
    // Each variant frame carries a label naming it, so a test sees which frame a card has.
    for (const auto& [guid, marker] : {std::pair{kShortFrame, "Label_Short"}, std::pair{kFullFrame, "Label_Full"}}) {
      // The builder runs later, when a card is made, so it captures its own copy of the name.
      const std::string name = marker;
      ui::RegisterFrameResource(guid,
                                [name](ui::TComponent& parent) { parent.Add(std::make_unique<ui::TLabel>(name)); });
      frames_.push_back(guid);
    }
    // Registered against caption order: "Полная форма" goes in first, yet the tests expect
    // "Краткая форма" ahead of it, which shows that the list is sorted.
    qel::RegisterCardForTable(kTable, "Полная форма", kFullFrame);
    qel::RegisterCardForTable(kTable, "Краткая форма", kShortFrame);
    data_ = Open(kTable);
    dataschema::ITableSpecPtr spec;
    ASSERT_TRUE(dataschema::BuiltinSchemaSpec()->TryGetTableSpec(kTable, spec));
    // Card prompts are matched by form caption, and the card takes its caption from the table's
    // schema.
    caption_ = spec->Caption();
  }
  void TearDown() override {
    // Members are destroyed after TearDown, so without the reset the dataset would outlive the
    // session it was opened in.
    data_.reset();
    qel_test::WorkstationCardSession::TearDown();
  }
  // The card shown next: fill runs while it is open.
  void ExpectCard(std::function<void(ui::TForm&)> fill, int result = ui::mrCancel) {
    port_->Expect(ui::TPromptKind::ModalForm, caption_, ui::TScriptedAnswer::Form(result, std::move(fill)));
  }
  qel::TCardSelectHandler* Handler() {
    // Looked up afresh on each call, because the handler may be freed when a card closes; don't
    // keep the pointer across a command or an idle run.
    return dynamic_cast<qel::TCardSelectHandler*>(data_->get_AttrObject(qel::kCardSelectHandlerAttr));
  }
  std::string StoredName() {
    // Reads the database and not data_, so an edit that was not posted does not show. The query
    // names no row and relies on the seeded department being the one it returns.
    return Scalar("SELECT \"" + qel_test::NativeField(kTable, "Название") + "\" FROM \"" +
                  qel_test::NativeTable(kTable) + "\"");
  }

  std::unique_ptr<ui::TDataSet> data_;
  std::string caption_;
};

TEST_F(CardVariants, ABrowsedCardChangesItsVariantWithoutAQuestionAndOpensAgainInIt) {
  TShownItems first;
  ExpectCard([&](ui::TForm& form) {
    first = ItemsOf(form);
    EXPECT_EQ(form.FindComponent("Label_Short"), nullptr);
    ASSERT_NE(Item(form, "Краткая форма"), nullptr);
    EXPECT_TRUE(ui::ExecuteAction(*Item(form, "Краткая форма")));
  });
  // Returns once the first card has closed. The choice has by then stored the preference and left
  // a reopening pending, but the second card waits for the idle run, so its expectation can be
  // queued afterwards.
  ui::PerformRowCommand(*data_, ui::rcView);
  EXPECT_EQ(first.Captions, (std::vector<std::string>{qel::SCardVariantsSeparator, qel::SCardVariantDefault,
                                                      "Краткая форма", "Полная форма"}))
      << "the variants sorted by caption after the default";
  EXPECT_TRUE(first.SeparatorDisabled);
  EXPECT_EQ(first.Ticked, qel::SCardVariantDefault);
  EXPECT_EQ(LocalRow(kPreference).Value, std::optional<std::string>(kShortFrame));
  ASSERT_NE(Handler(), nullptr) << "the handler outlives the closed card";
  EXPECT_TRUE(Handler()->ReopenPending());

  TShownItems second;
  bool shortFrame = false;
  ExpectCard([&](ui::TForm& form) {
    second = ItemsOf(form);
    shortFrame = form.FindComponent("Label_Short") != nullptr;
  });
  core::IdlePump();
  EXPECT_TRUE(shortFrame) << "the card opens again in the chosen variant";
  EXPECT_EQ(second.Ticked, "Краткая форма");
  EXPECT_EQ(port_->Problems(), "");
  ASSERT_NE(Handler(), nullptr);
  EXPECT_FALSE(Handler()->ReopenPending());
  core::IdlePump();  // nothing more opens
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(CardVariants, TheDefaultItemDeletesTheStoredVariant) {
  qel::GetProgramParamProvider()->SetParam(kPreference, core::Variant(kFullFrame));
  std::string frame;
  ASSERT_TRUE(qel::TryGetCardFrameIDByTableForUser(kTable, frame));
  EXPECT_EQ(frame, kFullFrame);

  TShownItems shown;
  ExpectCard([&](ui::TForm& form) {
    shown = ItemsOf(form);
    EXPECT_NE(form.FindComponent("Label_Full"), nullptr) << "the stored variant opens";
    EXPECT_TRUE(ui::ExecuteAction(*Item(form, qel::SCardVariantDefault)));
  });
  ui::PerformRowCommand(*data_, ui::rcView);
  EXPECT_EQ(shown.Ticked, "Полная форма");
  EXPECT_FALSE(qel::TryGetCardFrameIDByTableForUser(kTable, frame)) << "a deleted preference is no choice";
  // Three states matter here: no row, a row with a value and a row without one. Deletion must
  // leave the last, with Modified at 1.
  const qel_test::TLocalRow row = LocalRow(kPreference);
  EXPECT_TRUE(row.Exists && !row.Value && row.Modified == 1) << "the deletion is kept to roam";

  bool generated = false;
  ExpectCard([&](ui::TForm& form) {
    generated = form.FindComponent("Label_Full") == nullptr && form.FindComponent("Label_Short") == nullptr;
    EXPECT_EQ(ItemsOf(form).Ticked, qel::SCardVariantDefault);
    // Choosing the variant shown does nothing.
    EXPECT_TRUE(ui::ExecuteAction(*Item(form, qel::SCardVariantDefault)));
  });
  core::IdlePump();
  EXPECT_TRUE(generated) << "the default card";
  // A card closed without a new choice frees its handler, so a null handler also counts as nothing
  // pending.
  EXPECT_FALSE(Handler() && Handler()->ReopenPending());
  EXPECT_EQ(port_->Problems(), "");
}

// An edited card asks before it changes: Cancel keeps everything, Yes saves first, No
// drops the changes.
TEST_F(CardVariants, AnEditedCardAsksFirst) {
  struct TCase {
    int Answer;
    bool Switches;
    const char* StoredName;
  };
  // The order matters: Cancel and No expect the seeded name, and Yes comes last because it
  // overwrites that name in the database.
  const TCase cases[] = {
      {ui::mrCancel, false, "Первый отдел"},
      {ui::mrNo, true, "Первый отдел"},
      {ui::mrYes, true, "Изменено"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Answer);
    // The No pass leaves the full variant stored. Without the deletion the Yes pass would open in
    // it, and choosing the variant already shown does nothing, so no question would come.
    qel::GetProgramParamProvider()->DeleteParam(kPreference);
    bool closedByChoice = false;
    ExpectCard(
        [&](ui::TForm& form) {
          auto& card = dynamic_cast<ui::tCommonViewEditForm&>(form);
          card.DataSet()->FieldByName("Название").set_Value(core::Variant("Изменено"));
          EXPECT_TRUE(ui::ExecuteAction(*Item(form, "Полная форма")));
          // Read inside the callback, because the scripted answer closes the card with mrCancel as
          // well. After a cancelled question the form must not have this result yet.
          closedByChoice = form.ModalResult == ui::mrCancel;
        },
        ui::mrCancel);
    // Queued after the card, since the question comes up while the card's callback is still
    // running.
    port_->Expect(ui::TPromptKind::MessageBox, qel::SCardVariantChangeQuestion, ui::TScriptedAnswer::Button(c.Answer));
    ui::PerformRowCommand(*data_, ui::rcModify);
    EXPECT_EQ(closedByChoice, c.Switches);
    EXPECT_EQ(StoredName(), c.StoredName);
    std::string frame;
    EXPECT_EQ(qel::TryGetCardFrameIDByTableForUser(kTable, frame), c.Switches);
    EXPECT_EQ(Handler() && Handler()->ReopenPending(), c.Switches);
    if (c.Switches) {
      // Lets the pending card open within its own pass; otherwise it would be left for the next
      // one.
      ExpectCard([](ui::TForm& form) { EXPECT_NE(form.FindComponent("Label_Full"), nullptr); });
      core::IdlePump();
    }
    EXPECT_EQ(port_->Problems(), "");
    if (c.Answer == ui::mrYes) {
      // the question's buttons: Yes, No and Cancel
      const std::vector<ui::TShownItem> boxes = port_->Shown(ui::TPromptKind::MessageBox);
      ASSERT_FALSE(boxes.empty());
      EXPECT_EQ(boxes.back().Buttons.size(), 3u);
    }
  }
}

TEST_F(CardVariants, ATableWithoutVariantsGetsNoItems) {
  qel::ReleaseCardVariants();
  // Starts as true, so the check fails if the card never opens and the callback does not run.
  bool hasButton = true;
  ExpectCard([&](ui::TForm& form) {
    hasButton = form.FindComponentAs<ui::TWActionsButton>(qel::kCardActionsButton) != nullptr;
  });
  ui::PerformRowCommand(*data_, ui::rcView);
  EXPECT_FALSE(hasButton);
  EXPECT_EQ(Handler(), nullptr);
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(CardVariants, AClosedCardFreesItsHandler) {
  // Here nothing is chosen, so the handler lives just as long as the card; with a choice made it
  // would stay for the reopening.
  ExpectCard([&](ui::TForm&) { EXPECT_NE(Handler(), nullptr); });
  ui::PerformRowCommand(*data_, ui::rcView);
  EXPECT_EQ(Handler(), nullptr);
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(CardVariants, RegisteringACaptionAgainReplacesItsFrame) {
  // Table and caption both differ in case from the ones registered in SetUp. The count stays at
  // two and the first spelling of the caption is kept; just the frame id changes.
  qel::RegisterCardForTable("so_otdel", "краткая ФОРМА", "{замена}");
  const auto variants = qel::GetCardVariants(kTable);
  ASSERT_EQ(variants.size(), 2u);
  EXPECT_EQ(variants[0].first, "Краткая форма");
  EXPECT_EQ(variants[0].second, "{замена}");
  EXPECT_TRUE(qel::GetCardVariants("SLOVO1").empty());
}

}  // namespace
