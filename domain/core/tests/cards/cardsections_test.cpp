// The card's bottom buttons, the section handlers (dataset callback, section request,
// colourings with their categories, relation captions) and the dataset handlers (death
// state of a person, disabled fields, the source of a doubled object), on the card
// session's persons, vehicles and colour-mark categories.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "card_session.h"
#include "cardfields/persondeathstate.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "qel/core/accobjectdoubling.h"
#include "qel/core/buttonspanel.h"
#include "qel/core/disablefields.h"
#include "qel/core/dyeingsection.h"
#include "qel/core/rowcommandcheckers.h"
#include "qel/core/sectionhandlers.h"
#include "ui/application.h"
#include "ui/components.h"
#include "ui/objectchoice.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"
#include "ui/section.h"
#include "ui/table.h"
#include "ui/tablebrowser.h"
#include "ui/tablebrowserform.h"
#include "ui/textmetric.h"

namespace {

using namespace stmtree;

class CardSections : public qel_test::CardSession {
 protected:
  // Builds the form without showing it, so no prompt has to be queued. The card works on the
  // caller's dataset, which should be declared before the card so that it is destroyed after it.
  std::unique_ptr<ui::tCommonViewEditForm> CardOf(ui::TDataSet& data, ui::TRowCommand command = ui::rcModify) {
    std::unique_ptr<ui::tCommonViewEditForm> card = ui::BuildDataChangeForm(data, nullptr, "", command);
    EXPECT_NE(card, nullptr);
    return card;
  }
};

// ---- bottom buttons

class CountingButton : public qel::TFHBottomButton {
 public:
  // The counters are references to the test's own variables, which therefore have to outlive the
  // card. Create passes them on after the card and the caption.
  CountingButton(ui::tCommonViewEditForm& card, const std::string& caption, int& clicks, int& updates)
      : TFHBottomButton(card, caption), clicks_(clicks), updates_(updates) {}
  void DoClick() override { ++clicks_; }
  void UpdateButtonState() override { ++updates_; }

 private:
  int& clicks_;
  int& updates_;
};

// The left edge of a component in its card's coordinates.
int AbsoluteLeft(ui::TComponent* component) {
  // The sum runs up to the root and includes the root's own Left. That offset is the same for two
  // components of one card, so comparing them is sound.
  int left = 0;
  for (; component; component = component->Parent()) left += component->Left;
  return left;
}

// The buttons of a tree in tabbing order: children by TabOrder, depth first.
void TabOrder(ui::TComponent& component, std::vector<std::string>& out) {
  std::vector<ui::TComponent*> children = component.Children();
  // The sort is stable, so children with equal TabOrder keep the order in which they were added.
  std::stable_sort(children.begin(), children.end(),
                   [](ui::TComponent* a, ui::TComponent* b) { return a->TabOrder < b->TabOrder; });
  for (ui::TComponent* child : children) {
    if (auto* button = dynamic_cast<ui::TWActionsButton*>(child)) out.push_back(button->Caption);
    TabOrder(*child, out);
  }
}

TEST_F(CardSections, ButtonsStandRightToLeftInTheOrderAddedAndTabLeftToRight) {
  std::unique_ptr<ui::TDataSet> data = Open("S_OKRAS");
  std::unique_ptr<ui::tCommonViewEditForm> card = CardOf(*data);
  ui::TDataSetRecordController& controller = ui::CreateRecordController(*data);
  int clicksA = 0, updatesA = 0, clicksB = 0, updatesB = 0;
  CountingButton* a = qel::TFHBottomButton::Create<CountingButton>(*card, "Кнопка А", clicksA, updatesA);
  CountingButton* b = qel::TFHBottomButton::Create<CountingButton>(*card, "Б", clicksB, updatesB);

  ui::TComponent* standard = card->FindComponent("Button_Cancel");
  ASSERT_NE(standard, nullptr);
  // Adding 1 turns "less than" into "at most": a button whose right edge is 100 may touch a
  // neighbour starting at 100, as 100 < 101, but may not overlap it.
  EXPECT_LT(AbsoluteLeft(&b->Button()) + b->Button().Width, AbsoluteLeft(&a->Button()) + 1);
  EXPECT_LT(AbsoluteLeft(&a->Button()) + a->Button().Width, AbsoluteLeft(standard) + 1);
  // The width counts letters and not bytes: "Кнопка А" has 8 characters, though it takes 15 bytes
  // in UTF-8.
  EXPECT_EQ(a->Button().Width, 8 * ui::kTextCharWidth + qel::kButtonCaptionRoom);
  std::vector<std::string> tabs;
  TabOrder(qel::TButtonsPanel::GetButtonsPanel(*card).Root(), tabs);
  EXPECT_EQ(tabs, (std::vector<std::string>{"Б", "Кнопка А"}));
  EXPECT_EQ(&qel::TButtonsPanel::GetButtonsPanel(*card), &qel::TButtonsPanel::GetButtonsPanel(*card));

  // One update comes from creating the button, and preparing a record adds one more for both
  // buttons, hence 1 and then 2.
  EXPECT_EQ(updatesA, 1);
  controller.PrepareRecord();
  EXPECT_EQ(updatesA, 2);
  EXPECT_EQ(updatesB, 2);
  core::SendEvent(&b->Button(), ui::evControlClick, nullptr);
  EXPECT_EQ(clicksB, 1);
  EXPECT_EQ(clicksA, 0);
}

// ---- the death state of a person

struct DeathCase {
  const char* name;
  core::TDateTime death;
  core::Variant birth;
  // True when the save must show the warning and fill ТекущПреб.; false when it must do neither.
  bool dies;
};

TEST_F(CardSections, ADeathDateUpToTodayMarksThePersonDeadOnce) {
  // Has to agree with the current date of the session, because the date check that refuses
  // "tomorrow" compares with that date.
  const core::TDateTime today = core::EncodeDate(2026, 3, 10);
  // The cases sit on the borders: today itself counts as dead, a missing birth date is no
  // obstacle, one day ahead is refused by the date check, and 1979-12-31, one day before the
  // birth, saves without marking.
  const std::vector<DeathCase> cases{
      {"today", today, core::Variant::FromDateTime(core::EncodeDate(1980, 1, 1)), true},
      {"no birth date", today - 400, core::Variant::Null(), true},
      {"tomorrow", today + 1, core::Variant::FromDateTime(core::EncodeDate(1980, 1, 1)), false},
      {"before birth", core::EncodeDate(1979, 12, 31), core::Variant::FromDateTime(core::EncodeDate(1980, 1, 1)),
       false},
  };
  for (const DeathCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<ui::TDataSet> person = Open("O_LICO");
    ASSERT_FALSE(person->IsEmpty());
    new qel::TDSHPersonDeathState(ui::CreateRecordController(*person));
    // Queued just for the cases that mark the person; a warning in any other case would turn up in
    // Problems.
    if (c.dies) port_->Expect(ui::TPromptKind::MessageBox, qel::kPersonDeadWarning);
    person->Edit();
    // An earlier case may have saved the state on this row. With the state already set the handler
    // stays silent, so each case has to start with it empty.
    person->FieldByName("ТекущПреб.").Clear();
    person->FieldByName("ДатаРожден").set_Value(c.birth);
    person->FieldByName("ДатаСмерт").set_Value(core::Variant::FromDateTime(c.death));
    if (c.death > today) {
      // The dictionary's date check refuses a death date after today before the state is asked.
      std::string refusal;
      try {
        person->Post();
      } catch (const std::exception& e) {
        refusal = e.what();
      }
      EXPECT_NE(refusal.find("не должна быть больше текущей"), std::string::npos) << refusal;
      // The refused Post leaves the dataset in edit mode; Cancel drops the edit before the dataset
      // is freed.
      person->Cancel();
      EXPECT_EQ(port_->Problems(), "") << "no death warning for a refused date";
      continue;
    }
    person->Post();
    EXPECT_EQ(!person->FieldByName("ТекущПреб.").IsNull(), c.dies);
    // The next save finds the state set (or still not due) and says nothing.
    person->Edit();
    person->Post();
    EXPECT_EQ(port_->Problems(), "");
  }
}

// ---- disabled fields

TEST_F(CardSections, DisabledFieldsFollowToRowCommandDatasetsOfTheSameTable) {
  std::unique_ptr<ui::TDataSet> vehicles = Open("O_AVTO");
  // Without fields or without a dataset there is nothing to disable, and null is returned.
  EXPECT_EQ(qel::DisableFields(vehicles.get(), {}), nullptr);
  EXPECT_EQ(qel::DisableFields(nullptr, {"Марка"}), nullptr);
  // An unknown field name does not spoil the call: the known field beside it is still disabled.
  ASSERT_NE(qel::DisableFields(vehicles.get(), {"Марка", "НетТакогоПоля"}), nullptr);
  // The lookup does not create a controller, as the null result for otherTable below shows, so
  // this one was made by DisableFields.
  ui::TDataSetRecordController* controller = ui::GetRecordController(vehicles.get());
  ASSERT_NE(controller, nullptr);
  EXPECT_FALSE(controller->IsFieldEnabled("Марка"));
  EXPECT_TRUE(controller->IsFieldEnabled("ГосНомер"));

  std::unique_ptr<ui::TDataSet> sameTable = Open("O_AVTO");
  std::unique_ptr<ui::TDataSet> otherTable = Open("S_OKRAS");
  for (ui::TDataSet* target : {sameTable.get(), otherTable.get()}) {
    // Stands for a row command started from the vehicles: the first dataset is where the command
    // comes from, the second the one its card will use. The setting is copied when both show the
    // same table; a dataset of another table does not even get a controller.
    ui::TPrepareRowCommandDataSetEvent prepared{vehicles.get(), target, ui::rcInsert};
    core::SendEvent(vehicles.get(), ui::evPrepareRowCommandDataSet, &prepared);
  }
  ASSERT_NE(ui::GetRecordController(sameTable.get()), nullptr);
  EXPECT_FALSE(ui::GetRecordController(sameTable.get())->IsFieldEnabled("Марка"));
  EXPECT_EQ(ui::GetRecordController(otherTable.get()), nullptr);
  // The reason stays through every record the controller prepares.
  controller->PrepareRecord();
  EXPECT_FALSE(controller->IsFieldEnabled("Марка"));
}

// ---- the source of a doubled object

TEST_F(CardSections, ADoubledVehicleKnowsItsSourceUntilItsDatasetScrolls) {
  std::unique_ptr<ui::TDataSet> source = OpenOn("OBJECT_TRANSPORT", qel_test::kVehicleObject);
  std::unique_ptr<ui::TDataSet> copy = Open("OBJECT_TRANSPORT");
  copy->Insert();
  // Source, copy and an empty list. Sending the event is what makes the copy remember the source's
  // object code, so the copy has to stand on its new record by then.
  qel::TRecordDoubleEvent doubled{source.get(), copy.get(), {}};
  core::SendEvent(nullptr, qel::evRecordDoubleExcludedFields, &doubled);
  // The 5 is a marker: a successful call must overwrite it with the source's code, and a failed
  // one must set it to null instead of leaving the old value.
  core::Variant code = core::Variant(5);
  ASSERT_TRUE(qel::AccObjectDoubling_TryGetSourceObjectCode(copy.get(), code));
  EXPECT_EQ(code.AsInt64(), qel_test::kVehicleObject);
  copy->Cancel();  // the cursor stands on another record
  EXPECT_FALSE(qel::AccObjectDoubling_TryGetSourceObjectCode(copy.get(), code));
  EXPECT_TRUE(code.IsNull());
  EXPECT_FALSE(qel::AccObjectDoubling_TryGetSourceObjectCode(nullptr, code));

  // A table that is no accounting object gets nothing.
  std::unique_ptr<ui::TDataSet> marks = Open("S_OKRAS");
  // One dataset plays both source and copy; what is tested is that its table leaves no attribute
  // behind.
  qel::TRecordDoubleEvent plain{marks.get(), marks.get(), {}};
  core::SendEvent(nullptr, qel::evRecordDoubleExcludedFields, &plain);
  EXPECT_FALSE(marks->HasAttr(qel::kSourceObjectCodeAttr));
}

// ---- section handlers

TEST_F(CardSections, TheSectionCallbackSeesEveryDatasetItsFormShows) {
  ui::TSection_Browser section("Section");
  std::vector<ui::TDataSet*> seen;
  new qel::TFHPrepareSectionDataSet(section, [&](ui::TDataSet& data) { seen.push_back(&data); });

  ui::TTableBrowserForm browserForm;
  browserForm.Browser()->SetDataSet(ui::CreateDataSet(Connection(), "O_AVTO"));
  // Preparing the form reports the browser's dataset at once. The handler then also listens to
  // that dataset, so the row command event sent below reports the dataset of the row's card as
  // well.
  ui::SectionPrepareForm(section, browserForm);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], browserForm.Browser()->DataSet());
  std::unique_ptr<ui::TDataSet> rowData = Open("O_AVTO");
  ui::TPrepareRowCommandDataSetEvent prepared{browserForm.Browser()->DataSet(), rowData.get(), ui::rcInsert};
  core::SendEvent(browserForm.Browser()->DataSet(), ui::evPrepareRowCommandDataSet, &prepared);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], rowData.get());

  std::unique_ptr<ui::TDataSet> cardData = Open("O_AVTO");
  std::unique_ptr<ui::tCommonViewEditForm> card = CardOf(*cardData);
  // Restarts the count for the second kind of form, an edit card, where the main dataset is
  // reported.
  seen.clear();
  ui::SectionPrepareForm(section, *card);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], cardData.get());
  std::unique_ptr<ui::TDataSet> other = Open("O_AVTO");
  // Giving the card's main source another dataset must reach the callback too, without the section
  // being prepared again.
  card->MainDataSource()->SetLinkedDataSet(other.get());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], other.get());
}

class VehicleRequest : public qel::TSectHAddRequest {
 public:
  using TSectHAddRequest::TSectHAddRequest;
  // Returns the select that limits the section to a single vehicle. The condition names the table
  // by the alias "a", so the alias in From and in QRName must stay the same.
  ICursorSpecificationPtr GetRequest() override {
    return Cursor()->SetSelect(
        QuerySelect()
            ->Column(SAsterisk("a"))
            ->From("O_AVTO", "a")
            ->Where(Compare(QRName("a", "КодАвтомоб"), coEqual, Value(core::Variant(qel_test::kVehicleObject)))));
  }
};

TEST_F(CardSections, ASectionRequestNarrowsTheSectionDatasetOncePerHandler) {
  // A second vehicle, so that a count of 1 below proves the filter and not a table with one row.
  Exec(qel_test::InsertSql("O_AVTO", {{"КодАвтомоб", qel_test::SqlInt(900)}, {"КодОбъекта", qel_test::SqlInt(900)}}));
  ui::TSection_Browser section("Section");
  new VehicleRequest(section, nullptr);
  std::unique_ptr<ui::TDataSet> data = ui::CreateDataSet(Connection(), "O_AVTO");
  // Prepared twice while the dataset is still closed: the second call must not add the same
  // request again, and the request must be in place before Open runs the query.
  ui::SectionPrepareDataSet(section, *data);
  ui::SectionPrepareDataSet(section, *data);
  EXPECT_EQ(ui::DataSetLayout(*data)->Requests().size(), 1u);
  data->Open();
  ASSERT_EQ(data->RecordCount(), 1);
  EXPECT_EQ(data->FieldByName("КодАвтомоб").AsInteger(), qel_test::kVehicleObject);
}

TEST_F(CardSections, RelationSectionsAreCaptionedWithTheInstrumentalCase) {
  std::unique_ptr<ui::TDataSet> person = OpenOn("OBJECT_PERSON", qel_test::kPersonObject);
  std::unique_ptr<ui::tCommonViewEditForm> card = CardOf(*person);
  auto list = std::make_unique<ui::TPanel>(qel::kRelationSectionList);
  // Add hands back a plain pointer to the section. It stays valid when the list is moved into the
  // card, because the move changes the owner and not the object.
  ui::TSection_Browser* section = list->Add(std::make_unique<ui::TSection_Browser>("Section_Vehicles"));
  card->Root().Add(std::move(list));
  new qel::TFHRelateBrowserCaptionSetter(*card);

  ui::TTableBrowserForm form;
  form.Browser()->SetDataSet(ui::CreateDataSet(Connection(), "A_RELAT"));
  // The browser shows the relation table A_RELAT, while the layout kind says which objects are
  // related. The caption expected below names the vehicles, so it has to come from the kind.
  form.Browser()->set_Attr(ui::kLayoutKindAttr, core::Variant("O_AVTO"));
  ui::SectionPrepareForm(*section, form);
  EXPECT_EQ(form.Caption, "Связи с Транспорт");
}

// ---- colourings

class Colourings : public CardSections {
 protected:
  void SetUp() override {
    CardSections::SetUp();
    section_ = std::make_unique<ui::TSection_Browser>("ADM_OKR");
    std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSet(Connection(), "ADM_OKR");
    rows->Open();
    section_->SetDataSet(std::move(rows));
    section_->SetGrid(std::make_unique<ui::TBrowserGrid>("Grid"));
    // ADM_OKR rows change only inside their owner's card; the test stands for the rights
    // subsystem's context checker, which lets the section's commands through (without it
    // the table is denied by default).
    qel::SetContextRowCommandCheckerFactory([](qel::TFormContextRule, const std::vector<qel::TObjectsContextRule>&) {
      return std::make_unique<TAllowingContextChecker>();
    });
    // The test stands for the colouring's choice: the request it got, and no row chosen.
    OnApp(ui::evPrepareChoiceBrowser, [this](core::TComEvent& e) {
      // The event goes on to the remaining handlers first, since the category request is looked
      // for in what they leave in the layout.
      core::PassEvent(e);
      ui::TCustomDataSetLayout* layout =
          ui::DataSetLayout(*e.DataAs<ui::TPrepareChoiceBrowserEvent>()->Browser->DataSet());
      for (const auto& [name, condition] : layout->Requests())
        if (name == qel::kDyeingCategoryRequest) ++narrowed_;
    });
  }
  void TearDown() override {
    // The section owns a dataset on the session's connection, so it goes before the base class
    // tears the session down.
    section_.reset();
    // The factory is global: left in place, it would let commands through in later tests too.
    qel::SetContextRowCommandCheckerFactory(nullptr);
    CardSections::TearDown();
  }
  class TAllowingContextChecker : public ui::TRowCommandAccessChecker {
    // An empty body raises no objection, which is how the command is allowed.
    void CheckAccess(ui::TDataSet&, ui::TRowCommand, bool) override {}
  };
  // A null condition gives every category. A condition has to use the alias "o", as the tests do.
  ISelectPtr Categories(IPredicatePtr condition) {
    ISelectPtr select = QuerySelect()->Column(SAsterisk("o"))->From("S_KT_OKR", "o");
    return condition ? select->Where(condition) : select;
  }
  // The colouring card: its colouring is chosen (the category question comes first); a
  // cancelled question ends the insert silently.
  void ExpectCard(std::function<void()> beforeChoice = {}) {
    port_->Expect(ui::TPromptKind::ModalForm, cardCaption_,
                  ui::TScriptedAnswer::Form(ui::mrCancel, [this, beforeChoice](ui::TForm& form) {
                    ++cards_;
                    // The choice is made while the card is already open and is bound by name to
                    // the card's main source, so it writes to the row being inserted.
                    auto choice = std::make_unique<ui::TDBObjectChoice>("Choice_Colouring");
                    choice->DataSourceName = "DataSource_Main";
                    choice->FieldName = "Окраска";
                    choice->TableName = "S_OKRAS";
                    choice->KeyField = "КодОкраски";
                    ui::TDBObjectChoice* made = form.Root().Add(std::move(choice));
                    if (beforeChoice) beforeChoice();
                    try {
                      // Opens the category question, if there is one, and then the colouring
                      // browser, both inside this callback. Their expectations are therefore
                      // queued after the card's.
                      made->EllipsisClick();
                    } catch (const ui::EAbort&) {
                      // Caught here so that the abort does not leave the scripted answer; the
                      // tests see it through the counter.
                      ++aborted_;
                    }
                  }));
  }
  void ExpectCategory(int answer, const char* code) {
    port_->Expect(ui::TPromptKind::ModalForm, qel::kDyeingCategoryCaption,
                  ui::TScriptedAnswer::Form(answer, [code](ui::TForm& form) {
                    ui::TDataSet& rows = *form.FindComponentAs<ui::TTableBrowser>("TableBrowser")->DataSet();
                    // Returning from the loop leaves the cursor on the wanted row, and that row is
                    // the answer when the form closes with mrOk. Running off the end means the
                    // category was not offered.
                    for (rows.First(); !rows.Eof(); rows.Next())
                      if (rows.FieldByName("КодОкраски").AsString() == code) return;
                    ADD_FAILURE() << "no category " << code;
                  }));
  }
  void ExpectColouringChoice() {
    port_->Expect(ui::TPromptKind::ModalForm, "", ui::TScriptedAnswer::Button(ui::mrCancel));
  }

  std::unique_ptr<ui::TSection_Browser> section_;
  std::string cardCaption_ = "Окраски протоколов";
  int cards_ = 0;
  int aborted_ = 0;
  // Counts the colouring browsers that carried the category request, not the requests of other
  // names in their layouts.
  int narrowed_ = 0;
};

// The condition leaves category 01 alone, so there is nothing to ask: one card, one narrowed
// browser. No second card follows, even though the browser was closed without a pick.
TEST_F(Colourings, OneCategoryInsertsOnceWithoutAQuestion) {
  new qel::THDyeingSection(*section_, Categories(Compare(QRName("o", "КодОкраски"), coEqual, ValueCode("01"))));
  ExpectCard();
  ExpectColouringChoice();
  section_->PerformRowCommand(ui::rcInsert);
  EXPECT_EQ(cards_, 1);
  EXPECT_EQ(narrowed_, 1);
  EXPECT_EQ(aborted_, 0);
  EXPECT_EQ(port_->Problems(), "");
}

// One command leads to three rounds: card, 02, browser; card, 01, browser; card, cancelled
// question. That gives three cards, two narrowed browsers and one abort. Closing a browser without
// a pick does not end the series, whereas cancelling the question does.
TEST_F(Colourings, SeveralCategoriesAskBeforeEachInsertUntilCancelled) {
  new qel::THDyeingSection(*section_, Categories(nullptr));
  ExpectCard();
  ExpectCategory(ui::mrOk, "02");
  ExpectColouringChoice();
  ExpectCard();
  ExpectCategory(ui::mrOk, "01");
  ExpectColouringChoice();
  ExpectCard();
  // The category exists, so the callback finds its row and it is the mrCancel result that ends the
  // round. No browser is queued after it, because none may open.
  ExpectCategory(ui::mrCancel, "01");
  section_->PerformRowCommand(ui::rcInsert);
  EXPECT_EQ(cards_, 3);
  EXPECT_EQ(narrowed_, 2);
  EXPECT_EQ(aborted_, 1);
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(Colourings, OtherRowCommandsPassOnce) {
  int commands = 0;
  // Marks each command as handled, so no card opens for viewing or changing and no prompt has to
  // be queued.
  core::InstallEventHandler(section_.get(), ui::evPerformRowCommand, core::TEventHandler([&](core::TComEvent& e) {
                              ++commands;
                              e.Handled = true;
                            }));
  // Installed after the counter, the section handler sees each command first.
  new qel::THDyeingSection(*section_, Categories(nullptr));
  section_->PerformRowCommand(ui::rcView);
  section_->PerformRowCommand(ui::rcModify);
  // Two commands sent, two counted: a handler that passed a command on and also repeated it would
  // give more.
  EXPECT_EQ(commands, 2);
  EXPECT_EQ(port_->Problems(), "");
}

}  // namespace
