// The shell surface: a browser opened, a row command run on it, a card filled through its
// edit frames and confirmed, components and menus listed, buttons clicked, and what the
// surface refuses (hidden, read-only or missing controls; disabled actions).
#include <gtest/gtest.h>

#include "core/events.h"
#include "test_main_env.h"
#include "testconnection.h"
#include "ui/dataset.h"
#include "ui/objectchoice.h"
#include "ui/recordcontroller.h"
#include "ui/scriptedinteraction.h"
#include "ui/shellsurface.h"

using namespace ui;
using namespace ui_test;

namespace {

// Drives a shell surface against a test database seeded with one person, then checks the outcome
// in the dataset, the form or a log of events. The fixture installs a scripted interaction port,
// so a modal card opened by a call is handled by a callback queued beforehand. Other tests build a
// card straight on an open dataset; typed text lands in that dataset's fields, and the card's
// buttons end its edit state. A small menu module records which actions ran and lets one of them
// be switched on during a test.
class TCardMenu : public TMenuDataModule {
 public:
  TCardMenu() {
    AddAction("Check", "Проверить");
    AddAction("Stamp", "Отметить");
  }
  // Carriage returns frame the list: one before the first name, one between names and one after
  // the last.
  std::string GetKnownActions() const override { return "\rCheck\rStamp\r"; }
  bool stampEnabled = false;
  std::vector<std::string> ran;

 protected:
  bool DoActionUpdate(const std::string& name) override { return name == "Check" || stampEnabled; }
  // Logs the name before reporting success, so an empty list proves that no action got this far.
  bool DoActionExecute(const std::string& name) override {
    ran.push_back(name);
    return true;
  }
};

// The result points into the given vector and is valid only as long as that vector. A temporary
// list may be passed when the result is used within the same full expression.
const TComponentView* Find(const std::vector<TComponentView>& views, const std::string& name) {
  for (const auto& view : views)
    if (view.Name == name) return &view;
  return nullptr;
}

class Shell : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = std::make_shared<TScriptedInteraction>();
    previousPort_ = SetInteractionPort(port_);
    connection_.Connect();
    AddPerson(connection_, 1, "Иванов", 180);
  }
  // The script's problems are read while its port is still at hand, then the port saved in SetUp
  // goes back so that later tests don't inherit this one.
  void TearDown() override {
    EXPECT_EQ(port_->Problems(), "");
    SetInteractionPort(previousPort_);
  }
  std::shared_ptr<TScriptedInteraction> port_;
  std::shared_ptr<IInteractionPort> previousPort_;
  TTestConnection connection_;
  TShellSurface shell_;
};

TEST_F(Shell, InsertThroughABrowserAndACardFilledByItsEditFrames) {
  std::vector<TTableBrowser*> announced;
  core::TEventHandler seen([&](core::TComEvent& e) { announced.push_back(&e.DataAs<TTableBrowserPlugInHost>()->Browser()); });
  core::InstallAppEventHandler(evTableBrowserCreated, seen);
  TTableBrowser& browser = shell_.OpenBrowser(connection_, "PERSONS");
  // The handler writes to a local vector by reference, so it must not stay installed at
  // application level after the test ends.
  core::RemoveAppEventHandler(evTableBrowserCreated, seen);
  EXPECT_EQ(announced, std::vector<TTableBrowser*>{&browser});
  EXPECT_EQ(shell_.Browsers(), std::vector<TTableBrowser*>{&browser});

  // Queued before RowCommand because the callback runs inside that call, while the card is open.
  // After the callback the form ends with mrOk, which RowCommand returns below.
  port_->Expect(TPromptKind::ModalForm, "PERSONS", TScriptedAnswer::Form(mrOk, [&](TForm& form) {
                  EXPECT_EQ(shell_.ListForms(), std::vector<std::string>{"PERSONS"});
                  std::vector<std::string> exits;
                  core::TEventHandler exit(
                      [&](core::TComEvent& e) { exits.push_back(static_cast<TEditFrame*>(e.EventObject)->FieldName); });
                  // Installed on the surname frame alone, so filling the ID first adds nothing and
                  // exactly one exit is expected.
                  core::InstallEventHandler(form.FindComponent("DBEditFrame_Фамилия"), evEditExit, exit);
                  shell_.SetEditText(form, "DBEditFrame_ID", "5");
                  shell_.SetEditText(form, "DBEditFrame_Фамилия", "Сидоров");
                  EXPECT_EQ(exits, std::vector<std::string>{"Фамилия"});
                  const auto views = shell_.ListComponents(form);
                  const TComponentView* name = Find(views, "DBEditFrame_Фамилия");
                  // Inside this lambda a failed ASSERT leaves only the callback; the test body
                  // after RowCommand still runs.
                  ASSERT_NE(name, nullptr);
                  EXPECT_EQ(name->Kind, "TDBEditFrame");
                  EXPECT_EQ(name->Caption, "Фамилия");
                  EXPECT_EQ(name->State, "visible");
                  EXPECT_EQ(name->Text, "Сидоров");
                  const TComponentView* ok = Find(views, "Button_OK");
                  ASSERT_NE(ok, nullptr);
                  EXPECT_EQ(ok->Kind, "TWActionsButton");
                  EXPECT_EQ(ok->Caption, "OK");
                  EXPECT_THROW(shell_.SetEditText(form, "DBEditFrame_Нет", "x"), EShellError);
                }));
  EXPECT_EQ(shell_.RowCommand(browser, rcInsert), mrOk);
  EXPECT_EQ(browser.DataSet()->FieldByName("Фамилия").AsString(), "Сидоров");
  // The seeded person plus the inserted one: the new row reached the table, not just the browser's
  // dataset.
  EXPECT_EQ(connection_.Scalar("SELECT COUNT(*) FROM PERSONS"), "2");
  EXPECT_TRUE(shell_.ListForms().empty());
  EXPECT_THROW(shell_.RowCommand(browser, 9), ERowCommandError);
  shell_.CloseBrowser(browser);
  EXPECT_TRUE(shell_.Browsers().empty());
}

// Notes each field checked on leaving it and refuses the text "Плохо".
class TLeaveValidator : public TFieldValidator {
 public:
  TLeaveValidator(TDataSetRecordController& controller, std::vector<std::string>& log)
      : TFieldValidator(controller), log_(log) {}
  // Logs before it judges the text, so a refused value leaves an entry too. The test below counts
  // two entries after one accepted and one refused surname.
  void DoValidateField(TField& field, bool inserting, bool onLeave) override {
    log_.push_back(field.FieldName() + (onLeave ? " left" : " checked"));
    if (field.AsString() == "Плохо") throw core::EError("Недопустимая фамилия");
  }

 private:
  std::vector<std::string>& log_;
};

TEST_F(Shell, TypingIntoAnEditChecksTheFieldWithTheCardsValidatorsOnLeaving) {
  auto persons = OpenTable(connection_, "PERSONS");
  persons->Edit();
  std::unique_ptr<tCommonViewEditForm> card = CreateForm(*persons, rcModify);
  ASSERT_NE(card, nullptr);
  // The controller is looked up only after CreateForm, since building the card is what creates it.
  // The validator is then attached to that controller, not to the form.
  TDataSetRecordController* controller = GetRecordController(persons.get());
  ASSERT_NE(controller, nullptr) << "the card made its dataset's controller";
  std::vector<std::string> log;
  CreateValidator<TLeaveValidator>(*controller, log);

  shell_.SetEditText(*card, "DBEditFrame_Фамилия", "Петров");
  EXPECT_EQ(log, std::vector<std::string>{"Фамилия left"});
  // A plain try block lets the message be compared: the validator's own error must come out of
  // SetEditText with its text intact.
  try {
    shell_.SetEditText(*card, "DBEditFrame_Фамилия", "Плохо");
    ADD_FAILURE() << "the refused text was taken";
  } catch (const core::EError& e) {
    EXPECT_STREQ(e.what(), "Недопустимая фамилия");
  }
  EXPECT_EQ(log.size(), 2u);
  card->Close(mrCancel);
}

TEST_F(Shell, TypedCharactersPassTheKeyHandlersOfTheEditsControl) {
  auto persons = OpenTable(connection_, "PERSONS");
  persons->Edit();
  std::unique_ptr<tCommonViewEditForm> card = CreateForm(*persons, rcModify);
  auto* frame = card->FindComponentAs<TDBEditFrame>("DBEditFrame_Фамилия");
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(frame->InputController(), nullptr);
  TComponent* control = frame->InputController()->Control();
  ASSERT_NE(control, nullptr);
  // Digits and the Latin letter are refused, Backspace and Cyrillic letters pass.
  std::vector<std::string> pressed;
  core::InstallEventHandler(control, evKeyPress, core::TEventHandler([&](core::TComEvent& e) {
                              std::string& key = e.DataAs<TKeyPressEvent>()->Key;
                              pressed.push_back(key);
                              // A key is one whole character held as a string, and a Cyrillic
                              // letter takes several bytes in UTF-8. The size check keeps the
                              // digit test to single-byte keys; clearing the key refuses it.
                              if ((key.size() == 1 && key[0] >= '0' && key[0] <= '9') || key == "x") key.clear();
                            }));
  EXPECT_EQ(KeyPress(*control, "\b"), "\b");
  EXPECT_EQ(KeyPress(*control, "7"), "");
  // Drops the two keys pressed directly above, so the next list holds only what SetEditText sends.
  pressed.clear();

  shell_.SetEditText(*card, "DBEditFrame_Фамилия", "П1ет2рx");
  // Seven characters give seven key events, refused ones included. With 1, 2 and x cleared, П, е,
  // т and р remain, which makes the field "Петр".
  EXPECT_EQ(pressed, (std::vector<std::string>{"П", "1", "е", "т", "2", "р", "x"}));
  EXPECT_EQ(persons->FieldByName("Фамилия").AsString(), "Петр");
  // Nothing of the text passes: the field keeps what it had.
  shell_.SetEditText(*card, "DBEditFrame_Фамилия", "123");
  EXPECT_EQ(persons->FieldByName("Фамилия").AsString(), "Петр");
  card->Close(mrCancel);
}

TEST_F(Shell, ReadOnlyHiddenAndDisabledEditsRefuseText) {
  auto persons = OpenTable(connection_, "PERSONS");
  std::unique_ptr<tCommonViewEditForm> view = CreateForm(*persons, rcView);
  EXPECT_THROW(shell_.SetEditText(*view, "DBEditFrame_Фамилия", "x"), EShellError);
  EXPECT_EQ(Find(shell_.ListComponents(*view), "DBEditFrame_Фамилия")->State, "visible,read-only");
  // The viewing card is destroyed before the same dataset enters edit state and gets a second
  // card.
  view.reset();

  persons->Edit();
  std::unique_ptr<tCommonViewEditForm> card = CreateForm(*persons, rcModify);
  card->FindComponent("DBEditFrame_Рост")->Visible = false;
  // Reached through its panel, while the loop below names the same edit from the card: the lookup
  // by name also finds nested components.
  card->FindComponent("Panel_Main")->FindComponent("DBEditFrame_Вес")->Enabled = false;
  for (const char* name : {"DBEditFrame_Рост", "DBEditFrame_Вес"})
    EXPECT_THROW(shell_.SetEditText(*card, name, "1"), EShellError) << name;
  EXPECT_EQ(Find(shell_.ListComponents(*card), "DBEditFrame_Вес")->State, "visible,disabled");
  // Turns the whole card read-only, so the surname edit, neither hidden nor disabled above, now
  // refuses text as well.
  NotifyEditFormReadOnly(*card, true, "Закрыта");
  EXPECT_THROW(shell_.SetEditText(*card, "DBEditFrame_Фамилия", "x"), EShellError);
  EXPECT_EQ(persons->FieldByName("Фамилия").AsString(), "Иванов");
  // Cancel still works on a read-only card and takes the dataset out of edit state.
  EXPECT_TRUE(shell_.Click(*card, "Button_Cancel"));
  EXPECT_EQ(persons->State(), dsBrowse);
}

TEST_F(Shell, ButtonsAndMenusRunOnlyEnabledActions) {
  auto persons = OpenTable(connection_, "PERSONS");
  persons->Edit();
  std::unique_ptr<tCommonViewEditForm> card = CreateForm(*persons, rcModify);
  // The panel takes ownership of the button; the raw pointer stays usable while the card lives.
  auto* stamp = card->FindComponent("Panel_Buttons")->Add(std::make_unique<TWActionsButton>("Button_Stamp"));
  // The button refers to the action with the "Action_" prefix, while the menu knows it as plain
  // "Stamp"; the click below has to match the two.
  stamp->Action = "Action_Stamp";
  TCardMenu menu;
  const auto actions = shell_.ListMenu(menu);
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0].Name, "Check");
  EXPECT_EQ(actions[0].Caption, "Проверить");
  EXPECT_TRUE(actions[0].Enabled);
  EXPECT_FALSE(actions[1].Enabled);
  // Disabled: neither the button nor a direct call runs it.
  EXPECT_FALSE(shell_.Click(*card, "Button_Stamp", &menu));
  EXPECT_FALSE(shell_.Execute(menu, "Stamp"));
  EXPECT_TRUE(menu.ran.empty());
  // The enabled state is asked for again at each click, so the same button works without listing
  // the menu anew.
  menu.stampEnabled = true;
  EXPECT_TRUE(shell_.Click(*card, "Button_Stamp", &menu));
  EXPECT_EQ(menu.ran, std::vector<std::string>{"Stamp"});
  EXPECT_THROW(shell_.Click(*card, "Button_None"), EShellError);

  shell_.SetEditText(*card, "DBEditFrame_Рост", "175");
  // No menu is passed here: OK is handled by the card itself, which posts the typed height and
  // returns the dataset to browsing.
  EXPECT_TRUE(shell_.Click(*card, "Button_OK"));
  EXPECT_EQ(card->ModalResult, mrOk);
  EXPECT_EQ(persons->State(), dsBrowse);
  EXPECT_EQ(persons->FieldByName("Рост").AsInteger(), 175);
}

}  // namespace
