// Sizeable forms and the keyboard closer: a sizeable form lays its aligned components out
// again at the new size, a fixed one keeps its design; Escape and Enter close a form that
// has the closer, with the result of their mode, and the result stands after the modal show.
#include "ui/formclosers.h"

#include <gtest/gtest.h>

#include <memory>

#include "test_main_env.h"
#include "ui/form.h"
#include "ui/interaction.h"
#include "ui/scriptedinteraction.h"

using namespace ui;

namespace {

// A label on top, a button at the bottom and a panel with a client browser between.
void Build(TForm& form) {
  TComponent& root = form.Root();
  root.Width = 400;
  root.Height = 300;
  auto* label = root.Add(std::make_unique<TComponent>("Label"));
  label->Align = alTop;
  label->Height = 40;
  auto* button = root.Add(std::make_unique<TComponent>("Button"));
  button->Align = alBottom;
  button->Height = 30;
  auto* panel = root.Add(std::make_unique<TPanel>("Panel"));
  panel->Align = alClient;
  panel->Add(std::make_unique<TComponent>("Browser"))->Align = alClient;
}

TEST(SizeableForms, ASizeableFormLaysItsTreeOutAgainAndAFixedOneKeepsItsDesign) {
  TForm form;
  Build(form);
  EXPECT_FALSE(form.Resize(800, 600));
  EXPECT_EQ(form.Root().Width, 400);

  form.Sizeable = true;
  EXPECT_FALSE(form.Resize(-1, 600));
  ASSERT_TRUE(form.Resize(800, 600));
  TComponent* browser = form.FindComponent("Browser");
  TComponent* button = form.FindComponent("Button");
  EXPECT_EQ(form.FindComponent("Label")->Width, 800);
  EXPECT_EQ(button->Top, 570);
  EXPECT_EQ(browser->Width, 800);
  EXPECT_EQ(browser->Height, 530);  // 600 less the label and the button, two levels down
  ASSERT_TRUE(form.Resize(300, 100));
  EXPECT_EQ(browser->Height, 30);
}

TEST(KeyboardClosers, EscapeAndEnterCloseWithTheirModesResult) {
  struct TCase {
    std::uint8_t modes;
    int key;
    int shift;
    bool closes;
    int result;
  };
  for (const TCase& c : {TCase{fcmBoth, kKeyEscape, 0, true, mrCancel}, TCase{fcmBoth, kKeyEnter, 0, true, mrOk},
                         TCase{fcmEscape, kKeyEnter, 0, false, mrNone}, TCase{fcmEnter, kKeyEscape, 0, false, mrNone},
                         TCase{fcmBoth, kKeyEscape, 1, false, mrNone}, TCase{fcmBoth, 65, 0, false, mrNone}}) {
    TForm form;
    int closed = 0;
    form.OnClose = [&](TForm&) { ++closed; };
    InstallFormKeyboardCloser(form, c.modes);
    EXPECT_EQ(form.KeyDown(c.key, c.shift), c.closes) << c.key << " in mode " << int(c.modes);
    EXPECT_EQ(form.ModalResult, c.result);
    EXPECT_EQ(closed, c.closes ? 1 : 0);
  }
  TForm bare;
  EXPECT_FALSE(bare.KeyDown(kKeyEscape));
}

TEST(KeyboardClosers, AFormClosedByAKeyWhileShownKeepsThatResult) {
  auto port = std::make_shared<TScriptedInteraction>();
  std::shared_ptr<IInteractionPort> previous = SetInteractionPort(port);
  TForm form("Window");
  form.Caption = "Окно";
  int closed = 0;
  form.OnClose = [&](TForm&) { ++closed; };
  InstallFormKeyboardCloser(form);
  port->Expect(TPromptKind::ModalForm, "Окно",
               TScriptedAnswer::Form(mrOk, [](TForm& shown) { EXPECT_TRUE(shown.KeyDown(kKeyEscape)); }));
  EXPECT_EQ(form.ShowModal(), mrCancel);
  EXPECT_EQ(closed, 1);
  // Not closed while shown: the port's answer.
  port->Expect(TPromptKind::ModalForm, "Окно", TScriptedAnswer::Form(mrOk));
  EXPECT_EQ(form.ShowModal(), mrOk);
  EXPECT_EQ(closed, 2);
  EXPECT_EQ(port->Problems(), "");
  SetInteractionPort(previous);
}

}  // namespace
