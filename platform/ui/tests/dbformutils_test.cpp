// The card-form toolbox: finding controls and labels, the empty and required checks with
// the focus moved to the field, the dialogs with captions of their own, and the
// value-change notifier of an input control.
#include "ui/dbformutils.h"

#include <gtest/gtest.h>

#include "core/events.h"
#include "forms/reasonedcontrols.h"
#include "test_main_env.h"
#include "testconnection.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/recordcontroller.h"
#include "ui/scriptedinteraction.h"
#include "ui/shellsurface.h"
#include "ui/tablebrowser.h"

using namespace ui;
using namespace ui_test;

namespace {

// The scripted answerer, keeping the last message box asked.
class TRecordingPort : public TScriptedInteraction {
 public:
  // Keeps the prompt as it was asked, with button codes and default button, before the scripted
  // answer is looked up.
  int MessageBox(const TMessageBoxPrompt& prompt) override {
    Last = prompt;
    return TScriptedInteraction::MessageBox(prompt);
  }
  TMessageBoxPrompt Last;
};

// Replaces the interaction port for the length of a test, so that dialogs are answered from a
// script, and opens PERSONS with three rows.
class FormUtils : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = std::make_shared<TRecordingPort>();
    // The port is shared by the whole program, so the one found here is kept and put back in
    // TearDown.
    previousPort_ = SetInteractionPort(port_);
    connection_.Connect();
    AddPerson(connection_, 1, "Иванов", 180);
    // The same surname as row 1 on purpose: moving between the two changes the record but not the
    // text, which the scroll test needs.
    AddPerson(connection_, 2, "Иванов", 170);
    AddPerson(connection_, 3, "Петров", 160);
    persons_ = OpenTable(connection_, "PERSONS");
  }
  void TearDown() override {
    // Each test also fails here if the scripted port has recorded a problem with its prompts.
    EXPECT_EQ(port_->Problems(), "");
    SetInteractionPort(previousPort_);
  }
  // The default card of PERSONS: one DBEditFrame_<field> per field.
  std::unique_ptr<tCommonViewEditForm> Card(TRowCommand command = rcModify) {
    return CreateFormByCommand(*persons_, nullptr, {}, command);
  }

  std::shared_ptr<TRecordingPort> port_;
  std::shared_ptr<IInteractionPort> previousPort_;
  // Declared before the dataset, so it is destroyed after it.
  TTestConnection connection_;
  std::unique_ptr<TTestDataSet> persons_;
};

// ---- finding controls -------------------------------------------------------------------

// A hand-made form: a panel with a labelled edit frame of PERSONS.Фамилия, an unbound
// frame holding an edit of Рост, a second frame of Фамилия, a JOURNAL browser and a
// data source of its own.
struct THandForm {
  // The data source only points at the dataset, which must therefore outlive the form.
  explicit THandForm(TDataSet& persons) {
    // Add takes over the component and returns a plain pointer to it. The members kept here are
    // valid as long as the form is.
    auto* source = form.Root().Add(std::make_unique<TDataSourceComponent>("Src"));
    source->LinkedDataSet = &persons;
    panel = form.Root().Add(std::make_unique<TCaptionedPanel>("Panel"));
    surname = panel->Add(std::make_unique<TDBEditFrame>("EF_Surname"));
    surname->DataSourceName = "Src";
    surname->FieldName = "Фамилия";
    label = panel->Add(std::make_unique<TLabel>("Label_Surname"));
    label->FocusControl = "EF_Surname";
    holder = form.Root().Add(std::make_unique<TDBEditFrame>("EF_Holder"));  // bound to nothing
    height = holder->Add(std::make_unique<TDBEdit>("Edit_Height"));
    height->DataSource = "Src";
    height->DataField = "Рост";
    heightLabel = form.Root().Add(std::make_unique<TLabel>("Label_Holder"));
    // The label points at the frame and not at the edit within it, so hiding the field's control
    // has to go through the frame to find this label.
    heightLabel->FocusControl = "EF_Holder";
    // Comes after the first frame of the same field and has no label, which lets the tests tell
    // the two apart.
    again = form.Root().Add(std::make_unique<TDBEditFrame>("EF_Again"));
    again->DataSourceName = "Src";
    again->FieldName = "Фамилия";
    browser = form.Root().Add(std::make_unique<TTableBrowser>("Browser_Journal"));
    browser->TableName = "JOURNAL";
  }
  // Owns all the components below, which are only views into its tree.
  TForm form;
  TCaptionedPanel* panel;
  TDBEditFrame* surname;
  TLabel* label;
  TDBEditFrame* holder;
  TDBEdit* height;
  TLabel* heightLabel;
  TDBEditFrame* again;
  TTableBrowser* browser;
};

TEST_F(FormUtils, FindersMatchTableAndFieldExactlyAndDoNotSearchInsideACandidate) {
  THandForm hand(*persons_);
  TComponent* root = &hand.form.Root();
  TFieldDataLink link;
  // Two frames show this field; the first in tree order wins, which is the one in the panel. The
  // link receives the field that belongs to it.
  EXPECT_EQ(FindDBAwareControl(root, "PERSONS", "Фамилия", link), hand.surname);
  EXPECT_EQ(link.Field, persons_->FindField("Фамилия"));
  EXPECT_EQ(FindDBAwareControl(root, "persons", "Фамилия"), nullptr);  // letter case counts
  EXPECT_EQ(FindDBAwareControl(root, "PERSONS", "фамилия"), nullptr);
  EXPECT_EQ(FindDBAwareControl(root, "PERSONS", "Рост"), hand.height);  // the unbound frame is searched
  // One entry per control in tree order, so a field shown twice is listed twice.
  EXPECT_EQ(GetDataSetControlFields(root, "PERSONS"), (std::vector<std::string>{"Фамилия", "Рост", "Фамилия"}));
  EXPECT_TRUE(GetDataSetControlFields(root, "JOURNAL").empty());

  // A control inside a candidate is not looked at.
  auto* inner = hand.surname->Add(std::make_unique<TDBEdit>("Edit_Inner"));
  inner->DataSource = "Src";
  inner->DataField = "Вес";
  // The frame around the new edit is bound to another field and so is a candidate itself. The
  // search stops at it, unlike at the unbound holder.
  EXPECT_EQ(FindDBAwareControl(root, "PERSONS", "Вес"), nullptr);

  EXPECT_EQ(FindTableBrowser(root, "JOURNAL"), hand.browser);
  // Edit frames bound to PERSONS do not count; only a browser of that table would.
  EXPECT_EQ(FindTableBrowser(root, "PERSONS"), nullptr);
  EXPECT_EQ(FindLabelForControl(root, hand.surname), hand.label);
  EXPECT_EQ(FindLabelForControl(root, hand.again), nullptr);
  EXPECT_EQ(FindLabelForControl(root, nullptr), nullptr);
}

TEST_F(FormUtils, ComponentsByNamesKeepTheirPlacesAndOnlyControlsChangeVisibility) {
  THandForm hand(*persons_);
  TComponent* root = &hand.form.Root();
  const tComponentsArray deep = FindComponentsByNames(root, {"EF_Surname", "Нет", "Src", "Edit_Height"}, true);
  // The result has one place per requested name, in the order asked. A name that is not found
  // gives null, so places can be matched with names by index.
  EXPECT_EQ(deep, (tComponentsArray{hand.surname, nullptr, FindDataSource(*root, "Src"), hand.height}));
  const tComponentsArray shallow = FindComponentsByNames(root, {"EF_Surname", "Panel"}, false);
  // Without the deep search only direct children are seen, and EF_Surname sits inside the panel.
  EXPECT_EQ(shallow, (tComponentsArray{nullptr, hand.panel}));

  // The list still holds the null of the missing name, so the call has to pass over empty places.
  ChangeControlsVisible(deep, false);
  EXPECT_FALSE(hand.surname->Visible);
  EXPECT_FALSE(hand.height->Visible);
  EXPECT_TRUE(deep[2]->Visible);  // a data source is not a control
}

TEST_F(FormUtils, LabelsFollowTheirControlsAndPanelsWithEditFramesGoGrey) {
  THandForm hand(*persons_);
  TComponent* root = &hand.form.Root();
  // A panel without any edit frame, as the counterpart to the one that is to go grey.
  auto* plain = hand.form.Root().Add(std::make_unique<TCaptionedPanel>("Panel_Plain"));
  plain->Add(std::make_unique<TLabel>("Label_Free"));

  // The edit of Рост sits in a DB edit frame: the frame is hidden with its label.
  SetFieldControlVisible(root, persons_->FieldByName("Рост"), false);
  EXPECT_FALSE(hand.holder->Visible);
  // The edit keeps its own flag; it disappears only because its frame does.
  EXPECT_TRUE(hand.height->Visible);
  EXPECT_FALSE(hand.heightLabel->Visible);
  SetFieldControlVisible(root, persons_->FieldByName("Рост"), true);
  EXPECT_TRUE(hand.holder->Visible && hand.heightLabel->Visible);
  SetFieldControlVisible(root, persons_->FieldByName("Вес"), false);  // no control: nothing happens

  persons_->FieldByName("Фамилия").SetReadOnly(true);
  DisableLabelReadOnlyFields(root, *persons_);
  EXPECT_FALSE(hand.label->Enabled);
  // Its field can still be written, so only the label of the read-only field is disabled.
  EXPECT_TRUE(hand.heightLabel->Enabled);
  persons_->FieldByName("Фамилия").SetReadOnly(false);

  SetCaptionPanelReadOnly(root);
  EXPECT_EQ(hand.panel->FontColor, kGrayedFontColor);
  // Zero is the colour nobody has set: a panel without edit frames is left alone.
  EXPECT_EQ(plain->FontColor, 0u);
}

TEST_F(FormUtils, HidingTheFocusedControlMovesTheFocusOn) {
  // The card is made for a record under edit, which the focus and the field changes in it depend
  // on.
  persons_->Edit();
  auto card = Card();
  TDBEditFrame* surname = card->FindEditFrame("Фамилия");
  card->SetFocus(surname);
  SetFieldControlVisible(&card->Root(), persons_->FieldByName("Фамилия"), false);
  EXPECT_FALSE(surname->Visible);
  // The focus must not stay on a hidden control; it goes to the next edit frame of the card.
  EXPECT_EQ(card->ActiveControl(), card->FindEditFrame("Рост"));
  persons_->Cancel();
}

// ---- empty and required fields ----------------------------------------------------------

TEST_F(FormUtils, EmptyChecksRaiseTheirTextWithTheFocusOnTheField) {
  persons_->Edit();
  // Clearing needs the dataset in edit state, hence the Edit before it.
  persons_->FieldByName("Рост").Clear();
  auto card = Card();
  struct Case {
    std::string message;
    std::string error;
  };
  // An empty message selects the standard text. Otherwise "%s" becomes the field name and "%%" a
  // single percent sign, so "Укажите %s (100%%)" turns into "Укажите Рост (100%)".
  const Case cases[] = {
      {"", "Поле \"Рост\" должно быть заполнено."},
      {"Укажите %s (100%%)", "Укажите Рост (100%)"},
      {"Без подстановки", "Без подстановки"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Cleared for each case, so that the focus found afterwards was set by this very check.
    card->SetFocus(nullptr);
    EXPECT_EQ(MessageOf<core::EError>([&] { CheckEmptyField(*persons_, "Рост", c.message); }), c.error);
    EXPECT_EQ(card->ActiveControl(), card->FindEditFrame("Рост"));
  }
  // A filled field passes; the first empty one of a list raises.
  EXPECT_EQ(MessageOf<core::EError>([&] { CheckEmptyField(*persons_, "Фамилия"); }), "<no exception>");
  // The list is checked in its own order: Фамилия is filled, then Вес raises. Рост is empty too
  // but is never reached.
  EXPECT_EQ(MessageOf<core::EError>([&] {
              CheckEmptyFields(*persons_, {"Фамилия", "Вес", "Рост"});
            }),
            "Поле \"Вес\" должно быть заполнено.");
  EXPECT_EQ(card->ActiveControl(), card->FindEditFrame("Вес"));

  // All empty: focus on the first, the message as it is; one filled: nothing.
  EXPECT_EQ(MessageOf<core::EError>([&] { CheckEmptyAllFields(*persons_, {"Рост", "Вес"}, "Нужен %s"); }), "Нужен %s");
  EXPECT_EQ(card->ActiveControl(), card->FindEditFrame("Рост"));
  // One filled field is enough to satisfy this check, even though Рост is still empty.
  EXPECT_EQ(MessageOf<core::EError>([&] {
              CheckEmptyAllFields(*persons_, {"Рост", "Фамилия"}, "x");
            }),
            "<no exception>");
  EXPECT_EQ(persons_->State(), dsEdit);
  persons_->Cancel();
}

TEST_F(FormUtils, AMessageWithOtherDirectivesIsRefusedBeforeAnything) {
  persons_->Edit();
  persons_->FieldByName("Рост").Clear();
  auto card = Card();
  TDBEditFrame* surname = card->FindEditFrame("Фамилия");
  // One wrong type, one "%s" too many, a lone percent sign and an indexed form. Each is refused,
  // as only a single plain "%s" can be filled in.
  for (const char* message : {"%d лет", "%s и %s", "100%", "%0:s"}) {
    SCOPED_TRACE(message);
    card->SetFocus(surname);
    const std::string error = MessageOf<core::EError>([&] { CheckEmptyField(*persons_, "Рост", message); });
    EXPECT_NE(error.find("только одну подстановку"), std::string::npos) << error;
    // The message is examined before the field, so the focus stays where it was although Рост is
    // empty.
    EXPECT_EQ(card->ActiveControl(), surname);
  }
  persons_->Cancel();
}

TEST_F(FormUtils, CheckRequiredFieldsFocusesTheFirstRealGap) {
  persons_->Edit();
  persons_->FieldByName("Вес").Clear();
  persons_->FieldByName("ДатаРожд").Clear();
  auto card = Card();
  TDataSetRecordController& rc = *GetRecordController(persons_.get());
  // Required by a rule named "r", not by the table itself; both empty fields are marked so that
  // the disabled one can be seen to be skipped.
  rc.SetFieldRequiredByAlg(nullptr, "r", "Вес", true);
  rc.SetFieldRequiredByAlg(nullptr, "r", "ДатаРожд", true);
  rc.SetFieldEnabled(nullptr, "lock", "Вес", false);  // disabled: not a gap
  EXPECT_EQ(MessageOf<core::EError>([&] { CheckRequiredFields(*persons_); }),
            "Поле \"ДатаРожд\" должно быть заполнено.");
  EXPECT_EQ(card->ActiveControl(), card->FindEditFrame("ДатаРожд"));
  EXPECT_EQ(persons_->State(), dsEdit);
  persons_->Cancel();
}

// ---- dialogs ------------------------------------------------------------------------------

TEST_F(FormUtils, MessageDlgExtPutsTheCaptionsOnItsButtonsInDialogOrder) {
  // The answer has to be scripted before the dialog is opened. It names the button by its code,
  // not by its position or caption.
  port_->Expect(TPromptKind::MessageBox, "Удалить запись?", TScriptedAnswer::Button(mrNo));
  // Given No first: the dialog still shows Yes first, with the first caption.
  EXPECT_EQ(MessageDlgExt("Удалить запись?", mtConfirmation, {mrNo, mrYes}, {"Удалить", "Оставить"}), mrNo);
  // Captions follow the order of the dialog, not that of the argument: Yes is shown first and
  // takes "Удалить", although No was passed first.
  EXPECT_EQ(port_->Last.Buttons, (std::vector<int>{mrYes, mrNo}));
  EXPECT_EQ(port_->Last.ButtonCaption(0), "Удалить");
  EXPECT_EQ(port_->Last.ButtonCaption(1), "Оставить");
  // The default button is the first one shown, here the deleting one.
  EXPECT_EQ(port_->Last.DefaultButton, mrYes);
  const auto shown = port_->Shown(TPromptKind::MessageBox);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Buttons, (std::vector<std::string>{"Удалить", "Оставить"}));

  port_->Expect(TPromptKind::MessageBox, "Длинный текст", TScriptedAnswer::Button(mrCancel));
  ShowLongMessage("Протокол", "Длинный текст");
  const auto last = port_->Shown(TPromptKind::MessageBox).back();
  EXPECT_EQ(last.Caption, "Протокол");
  // The long message has a single button of its own wording.
  EXPECT_EQ(last.Buttons, std::vector<std::string>{"Принять"});
}

TEST_F(FormUtils, MessageDlgExtRefusesCaptionsNotOnePerButton) {
  struct Case {
    std::vector<int> buttons;
    std::vector<std::string> captions;
  };
  // One caption too few, one too many, and a button code the dialog does not know although the
  // counts match.
  const Case cases[] = {
      {{mrYes, mrNo}, {"Да"}},
      {{mrOk}, {"Хорошо", "Лишняя"}},
      {{mrYes, 99}, {"Да", "?"}},
  };
  for (const Case& c : cases)
    EXPECT_THROW(MessageDlgExt("Вопрос", mtConfirmation, c.buttons, c.captions), core::EError);
  EXPECT_TRUE(port_->Journal().empty());  // nothing was shown
}

// ---- the value-change notifier ------------------------------------------------------------

struct TCall {
  tdbchEventProperties Properties;
  std::string Text;
};

TEST_F(FormUtils, NotifierReportsRealChangesOfTheControl) {
  persons_->Edit();
  auto card = Card();
  std::vector<TCall> calls;
  SetDBInputControlChangeNotify(&card->Root(), "PERSONS", "Фамилия", [&](tDBInputControlChangeNotify& n, auto p) {
    // The text is read inside the call, so it shows what a handler sees at the moment of the
    // report.
    calls.push_back({p, n.GetInputField()->AsString()});
  });
  TDBEditFrame* frame = card->FindEditFrame("Фамилия");
  TField& field = persons_->FieldByName("Фамилия");
  struct Step {
    std::vector<std::string> typed;  // values written between entering and leaving
    bool reported;
  };
  const Step steps[] = {
      {{"Иванов"}, false},             // unchanged
      {{"Сидоров", "Иванов"}, false},  // changed and restored before leaving
      {{"Сидоров"}, true},
      {{}, false},  // entered and left
  };
  // The steps build on each other: the field still holds "Сидоров" after the third, so the last
  // one enters and leaves with that text.
  for (const Step& s : steps) {
    calls.clear();
    // Entering fixes the text that leaving is compared with. That is why a change taken back in
    // between is not reported.
    core::SendEvent(frame, evEditEnter);
    for (const std::string& text : s.typed) field.set_Value(text);
    core::SendEvent(frame, evEditExit);
    // Asserted because the first call is read next.
    ASSERT_EQ(calls.size(), s.reported ? 1u : 0u);
    if (s.reported) {
      // Both flags are set for a change made through the control. A change that comes from moving
      // to another record carries only the first.
      EXPECT_EQ(calls[0].Properties, ceValueChanged | ceChangedByControl);
      EXPECT_EQ(calls[0].Text, "Сидоров");
    }
  }
  persons_->Cancel();
}

TEST_F(FormUtils, NotifierReportsScrollsOnlyWhenAskedEvenForTheSameText) {
  auto card = Card(rcView);
  persons_->First();
  std::vector<TCall> calls;
  tDBInputControlChangeNotify* notify =
      SetDBInputControlChangeNotify(&card->Root(), "PERSONS", "Фамилия", [&](tDBInputControlChangeNotify& n, auto p) {
        calls.push_back({p, n.GetInputField()->AsString()});
      });
  persons_->Next();  // Иванов again
  EXPECT_TRUE(calls.empty());

  // Off by default, which is why the move just before was silent. Switched on, even a move to a
  // record with the same text is reported.
  notify->NotifyOnDataChange = true;
  persons_->Prior();  // the same text
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Properties, ceValueChanged);

  calls.clear();
  persons_->Last();  // Петров: the record change and the scroll both report
  // Only asks for at least one report, since the one move can produce two; each must then carry
  // the new text.
  ASSERT_FALSE(calls.empty());
  for (const TCall& call : calls) {
    EXPECT_EQ(call.Properties, ceValueChanged);
    EXPECT_EQ(call.Text, "Петров");
  }
  EXPECT_EQ(notify->RememberedText(), "Петров");

  // A card being closed reports no data changes.
  calls.clear();
  // A modal result marks the card as closing. The move to the first record would change the text
  // from "Петров" to "Иванов" and be reported otherwise.
  card->ModalResult = mrCancel;
  persons_->First();
  EXPECT_TRUE(calls.empty());
}

TEST_F(FormUtils, NotifierReportsTheNextChangeAfterARaisingHandler) {
  persons_->Edit();
  auto card = Card();
  int calls = 0;
  SetDBInputControlChangeNotify(&card->Root(), "PERSONS", "Фамилия", [&](tDBInputControlChangeNotify&, auto) {
    // Raises on the first call only, so the second change shows whether the notifier has
    // recovered.
    if (++calls == 1) throw core::EError("отказ");
  });
  // The handler's error is not swallowed: it passes through the notifier to whoever typed the
  // text.
  EXPECT_EQ(MessageOf<core::EError>([&] { TypeEditText(*card, "DBEditFrame_Фамилия", "Сидоров"); }), "отказ");
  TypeEditText(*card, "DBEditFrame_Фамилия", "Петров");
  EXPECT_EQ(calls, 2);
  persons_->Cancel();
}

TEST_F(FormUtils, NotifierSkipsAGoneHandlerObjectAndRestoresTheRememberedText) {
  persons_->Edit();
  auto card = Card();
  int calls = 0;
  // Passed along as the object the handler belongs to; its lifetime limits that of the notifier.
  auto owner = std::make_unique<core::TWBaseClass>();
  // A safe reference, because the notifier is destroyed within this test and a plain pointer could
  // not be tested afterwards.
  core::TSafeRef<tDBInputControlChangeNotify> notify = SetDBInputControlChangeNotify(
      &card->Root(), "PERSONS", "Фамилия", [&](tDBInputControlChangeNotify&, auto) { ++calls; }, owner.get());
  TypeEditText(*card, "DBEditFrame_Фамилия", "Сидоров");
  EXPECT_EQ(calls, 1);
  // Written straight to the field, without entering the control, so it is not reported and the
  // remembered text stays "Сидоров".
  persons_->FieldByName("Фамилия").set_Value("Кто-то");
  notify->RestoreValue();
  EXPECT_EQ(persons_->FieldByName("Фамилия").AsString(), "Сидоров");
  // Calls the handler by hand, with no property flags set. The count goes from 1 to 2, so
  // restoring the value just before did not report anything.
  notify->CallNotify(0);
  EXPECT_EQ(calls, 2);

  owner.reset();  // the notifier goes with the handler's object
  EXPECT_FALSE(notify);
  // The control still works without its notifier; no call reaches the handler, whose object is
  // gone.
  TypeEditText(*card, "DBEditFrame_Фамилия", "Петров");
  EXPECT_EQ(calls, 2);
  persons_->Cancel();
}

TEST_F(FormUtils, NotifierOfACheckBoxReportsClicksBetweenEnterAndExitWhileEditing) {
  THandForm hand(*persons_);
  auto* box = hand.panel->Add(std::make_unique<TDBCheckBox>("Check_Active"));
  box->DataSource = "Src";
  box->DataField = "Активен";
  std::vector<tdbchEventProperties> calls;
  SetDBInputControlChangeNotify(&hand.form.Root(), "PERSONS", "Активен",
                                [&](tDBInputControlChangeNotify&, tdbchEventProperties p) { calls.push_back(p); });
  TField& active = persons_->FieldByName("Активен");
  // A null field counts as unchecked, so that the expected value after a click is always the
  // opposite of this one.
  const bool before = !active.IsNull() && active.AsBoolean();

  box->Click();  // not entered: not listened to, and browsing: the field stays
  EXPECT_TRUE(calls.empty());
  core::SendEvent(box, evEditEnter);
  box->Click();  // entered but browsing
  EXPECT_TRUE(calls.empty());

  persons_->Edit();
  box->Click();
  EXPECT_EQ(active.AsBoolean(), !before);
  // Reported at the click itself, before the box is left, unlike the text edit, which reports on
  // leaving.
  EXPECT_EQ(calls, std::vector<tdbchEventProperties>{ceValueChanged | ceChangedByControl});
  core::SendEvent(box, evEditExit);
  box->Click();  // left: written by the box itself, not reported
  // The second effective click turns the value back to what it was, so the box does write on its
  // own without the notifier.
  EXPECT_EQ(active.AsBoolean(), before);
  EXPECT_EQ(calls.size(), 1u);
  persons_->Cancel();
}

TEST_F(FormUtils, NotifierOfAMissingControlIsRefused) {
  auto card = Card(rcView);
  // A missing control raises an error that names field and table, so callers never have to check
  // the returned notifier for null.
  EXPECT_EQ(MessageOf<core::EError>(
                [&] { SetDBInputControlChangeNotify(&card->Root(), "PERSONS", "Нет", [](auto&, auto) {}); }),
            "Не найдено поле ввода для поля \"Нет\" таблицы \"PERSONS\".");
}

}  // namespace
