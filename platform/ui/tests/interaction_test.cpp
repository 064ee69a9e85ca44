// The interaction port: the scripted answerer (order, exact texts, unexpected and
// unanswered prompts), progress windows with cancel, the login dialog's remembered
// login, and the terminal answerer (buttons, login, passwords without echo, forms).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "memorydataset.h"
#include "test_main_env.h"
#include "testconnection.h"
#include "ui/form.h"
#include "ui/progress.h"
#include "ui/scriptedinteraction.h"
#include "ui/terminalinteraction.h"

using namespace ui;
using namespace ui_test;

namespace {

// Each test gets a fresh scripted port installed as the current one, so free functions such as
// MessageDlg and AskUserPasswordEx reach it without being handed a port. A test queues its
// expectations on port_, runs the calls, then reads Problems() for mismatches and Shown() for what
// was presented, kind by kind. The terminal tests do without this fixture because they call their
// port object directly.
class Interaction : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = std::make_shared<TScriptedInteraction>();
    previous_ = SetInteractionPort(port_);
  }
  void TearDown() override { SetInteractionPort(previous_); }
  std::shared_ptr<TScriptedInteraction> port_;
  // The port that was current before the test. TearDown puts it back even when the test itself has
  // installed another port or null.
  std::shared_ptr<IInteractionPort> previous_;
};

TEST_F(Interaction, ScriptedAnswersExpectedPromptsInOrder) {
  port_->Expect(TPromptKind::MessageBox, "Удалить запись?", TScriptedAnswer::Button(mrNo));
  int clicks = 0;
  port_->Expect(TPromptKind::Popup, "Готово", TScriptedAnswer::Click(true));
  port_->Expect(TPromptKind::Popup, "Ещё", TScriptedAnswer::Click(false));

  // The default here is mrYes, so getting mrNo shows that the script decides, not the default
  // button.
  EXPECT_EQ(MessageDlg(mtConfirmation, "Удалить запись?", {mrYes, mrNo}, mrYes), mrNo);
  EXPECT_TRUE(PopupMessage(0, "Отчёт", "Готово", 10000, [&] { ++clicks; }));
  // An unclicked popup returns false and leaves its handler uncalled, which is why clicks stays at
  // 1 after two popups.
  EXPECT_FALSE(PopupMessage(0, "Отчёт", "Ещё", 10000, [&] { ++clicks; }));
  EXPECT_EQ(clicks, 1);
  // A hint needs no expectation: it is recorded, and Problems() stays empty.
  HintMessage("Grid", "Подсказка", 0, true, 300);

  EXPECT_EQ(port_->Problems(), "");
  ASSERT_EQ(port_->Shown(TPromptKind::Hint).size(), 1u);
  EXPECT_EQ(port_->Shown(TPromptKind::Hint)[0].Caption, "Grid");
  EXPECT_EQ(port_->Shown(TPromptKind::Popup)[0].Maximum, 10000);
}

TEST_F(Interaction, ScriptedFailsOnUnexpectedAndUnansweredPrompts) {
  // One mismatch between script and run. problemPart is only a fragment, searched for within the
  // whole text of Problems().
  struct Case {
    const char* name;
    std::function<void(TScriptedInteraction&)> script;
    std::function<void()> run;
    bool raises;
    const char* problemPart;
  };
  const Case cases[] = {
      {"nothing expected", [](TScriptedInteraction&) {}, [] { MessageDlg(mtWarning, "Текст"); }, true,
       "неожиданный вопрос MessageBox: \"Текст\""},
      {"other text", [](TScriptedInteraction& p) { p.Expect(TPromptKind::MessageBox, "Текст."); },
       [] { MessageDlg(mtWarning, "Текст"); }, true, "ожидался MessageBox: \"Текст.\""},
      {"other kind", [](TScriptedInteraction& p) { p.Expect(TPromptKind::Popup, "Текст"); },
       [] { MessageDlg(mtWarning, "Текст"); }, true, "ожидался Popup"},
      {"answer not among the buttons",
       [](TScriptedInteraction& p) { p.Expect(TPromptKind::MessageBox, "Текст", TScriptedAnswer::Button(mrYes)); },
       [] { MessageDlg(mtWarning, "Текст", {mrOk}); }, true, "ответ 6 не из кнопок"},
      {"never asked", [](TScriptedInteraction& p) { p.Expect(TPromptKind::Login, "Ввод пароля"); }, [] {}, false,
       "не задан ожидаемый вопрос Login: \"Ввод пароля\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new port per case keeps one case's leftover expectations out of the next one's Problems().
    // The run lambdas capture nothing and find the port only because it is installed as the
    // current one.
    auto port = std::make_shared<TScriptedInteraction>();
    SetInteractionPort(port);
    c.script(*port);
    if (c.raises)
      EXPECT_THROW(c.run(), EUnexpectedPrompt);
    else
      EXPECT_NO_THROW(c.run());
    // Checked after both branches: a mismatch is recorded as well as thrown, while a prompt that
    // was never asked throws nothing and shows up only here.
    EXPECT_NE(port->Problems().find(c.problemPart), std::string::npos) << port->Problems();
  }
  SetInteractionPort(port_);
  EXPECT_THROW(port_->Expect(TPromptKind::Hint, "x"), core::EContractFailed);  // shown only, never asked
}

TEST_F(Interaction, AskingFromAnotherThreadOrWithoutPortBreaksTheContract) {
  std::string message;
  std::thread other([&] {
    // Caught inside the thread, because an exception leaving a thread's function would terminate
    // the program. The text is read only after join(), so the two threads never touch it at once.
    try {
      InteractionPort();
    } catch (const core::EContractFailed& e) {
      message = e.what();
    }
  });
  other.join();
  EXPECT_EQ(message, "Вопрос пользователю задан не из основного потока программы");
  // With no port installed a question throws instead of falling back to a default answer.
  SetInteractionPort(nullptr);
  EXPECT_THROW(MessageDlg(mtError, "x"), core::EContractFailed);
}

TEST_F(Interaction, ProgressWindowReportsStatesAndStopsOnCancel) {
  port_->Expect(TPromptKind::Progress, "Подождите ...", TScriptedAnswer::CancelAt(3));
  {
    TProgressWindow window("Подождите ...", "Ожидаем", 60, true);
    window.Show();
    int updates = 0;
    // The third Update() returns false: calls 1 and 2 let the body run with i = 1 and 2, call 3
    // ends the loop. Hence two updates, three recorded ProgressUpdate entries, and position 2 in
    // the last of them.
    for (int i = 1; i <= 10 && window.Update(); ++i) {
      window.SetPosition(i);
      ++updates;
    }
    EXPECT_EQ(updates, 2);
    EXPECT_TRUE(window.Cancelled());
    EXPECT_FALSE(window.Update());  // stays cancelled without asking again
  }                                 // closed on destruction
  EXPECT_EQ(port_->Shown(TPromptKind::ProgressUpdate).size(), 3u);
  EXPECT_EQ(port_->Shown(TPromptKind::ProgressUpdate)[2].Position, 2);
  EXPECT_EQ(port_->Shown(TPromptKind::ProgressClose).size(), 1u);

  // A window without cancel cannot be cancelled.
  port_->Expect(TPromptKind::Progress, "Без отмены", TScriptedAnswer::CancelAt(1));
  // The script would cancel at the very first Update(), but the last argument, false, makes the
  // window ignore that. Being a local, the window is destroyed before TearDown, while port_ is
  // still installed.
  TProgressWindow fixed("Без отмены", "", 10, false);
  EXPECT_TRUE(fixed.Update());
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(Interaction, AutoCloseWindowShowsPercentAndRemainingTime) {
  {
    // Scoped so that the destructor has run before the closings are counted. Two Show() calls on
    // one object give two AutoClose entries but a single close.
    TAppAutoCloseProgress window;
    window.SetMessageText("Программа будет закрыта");
    window.Show(0, 90000);
    window.Show(50, 45000);
  }
  const auto shown = port_->Shown(TPromptKind::AutoClose);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].Text, "Программа будет закрыта");
  EXPECT_EQ(shown[1].Position, 50);
  EXPECT_EQ(shown[1].Maximum, 45000);
  EXPECT_EQ(port_->Shown(TPromptKind::AutoCloseClose).size(), 1u);
}

TEST_F(Interaction, LoginDialogRemembersTheLoginNeverThePassword) {
  const std::string file = ::testing::TempDir() + "ui_local_settings.txt";
  // A file left by an earlier run would upset the exact comparison of its contents below.
  std::remove(file.c_str());
  SetLocalSettingsFile(file);
  SetLocalSetting("UserLogin", "0101");
  port_->Expect(TPromptKind::Login, "Ввод пароля", TScriptedAnswer::Credentials("0102", "Секрет-1"));
  port_->Expect(TPromptKind::Login, "Ввод пароля", TScriptedAnswer::Button(mrCancel));

  // Non-empty starting values prove that both are overwritten: by the answer when accepted, by
  // empty strings when cancelled. The "x" is not what the dialog offers; the stored login is.
  std::string login = "x", password = "y";
  ASSERT_TRUE(AskUserPasswordEx(login, password, "Логин", "Пароль", "Ввод пароля", "UserLogin", true));
  EXPECT_EQ(login, "0102");
  EXPECT_EQ(password, "Секрет-1");
  EXPECT_EQ(port_->Shown(TPromptKind::Login)[0].Text, "0101");  // the remembered login was offered
  EXPECT_FALSE(AskUserPasswordEx(login, password, "Логин", "Пароль", "Ввод пароля", "UserLogin", true));
  EXPECT_EQ(login, "");
  EXPECT_EQ(password, "");
  EXPECT_EQ(port_->Problems(), "");

  std::ifstream in(file);
  std::stringstream stored;
  stored << in.rdbuf();
  // Comparing the whole file shows two things: no password was written, and the cancelled second
  // dialog did not erase the login saved by the first.
  EXPECT_EQ(stored.str(), "UserLogin=0102\n");
  SetLocalSettingsFile(file);  // read back
  EXPECT_EQ(LocalSetting("UserLogin"), "0102");
  SetLocalSettingsFile("");
  std::remove(file.c_str());
}

TEST(TerminalInteraction, MessageBoxTakesNumberCaptionOrDefault) {
  struct Case {
    const char* input;
    int expected;
  };
  // In order: the second button by number, a caption in another letter case, an empty line and end
  // of input (both give the default), and 7, which is beyond the two buttons, so the next line is
  // read as the answer.
  const Case cases[] = {{"2\n", mrNo}, {"да\n", mrYes}, {"\n", mrNo}, {"", mrNo}, {"7\nДа\n", mrYes}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::istringstream in(c.input);
    std::ostringstream out;
    TTerminalInteraction port(in, out);
    TMessageBoxPrompt prompt{mtConfirmation, "", "Удалить?", {mrYes, mrNo}, mrNo};
    EXPECT_EQ(port.MessageBox(prompt), c.expected);
    EXPECT_NE(out.str().find("[Подтверждение] Удалить?"), std::string::npos);
  }
}

TEST(TerminalInteraction, LoginKeepsRememberedLoginAndNeverWritesThePassword) {
  // Two lines per dialog, login then password. The empty first line keeps the offered 0101; the
  // third call finds nothing left to read.
  std::istringstream in("\nПароль-42\n0103\nДругой\n");
  std::ostringstream out;
  TTerminalInteraction port(in, out);
  // Carries the offered login in and the answers out, so the second call starts from the first
  // one's results.
  TLoginPrompt prompt{"Ввод пароля", "Логин", "Пароль", "0101", ""};
  ASSERT_TRUE(port.AskLogin(prompt));
  EXPECT_EQ(prompt.Login, "0101");
  EXPECT_EQ(prompt.Password, "Пароль-42");
  ASSERT_TRUE(port.AskLogin(prompt));
  EXPECT_EQ(prompt.Login, "0103");
  EXPECT_EQ(prompt.Password, "Другой");
  EXPECT_EQ(out.str().find("Пароль-42"), std::string::npos);
  EXPECT_EQ(out.str().find("Другой"), std::string::npos);
  EXPECT_FALSE(port.AskLogin(prompt));  // end of input
}

TEST(TerminalInteraction, FormReadsNamedValuesUntilOkOrCancel) {
  // Declared outside the loop because every case's dataset holds its address.
  TTestConnection connection;
  connection.Connect();
  struct Case {
    const char* input;
    int result;
    const char* name;  // the field Имя afterwards
    bool cityCleared;
    const char* shown;  // a line of the output
  };
  // An empty value sets the field to null. Cancelling does not undo values already entered, so
  // "Пётр" stays. An unknown name or a line without "=" does not end the dialog, and end of input
  // counts as cancel.
  const Case cases[] = {
      {"EditИмя=Пётр\nEditГород=\nok\n", mrOk, "Пётр", true, "EditИмя (Имя) = Иван"},
      {"EditИмя=Пётр\ncancel\n", mrCancel, "Пётр", false, "> "},
      {"Нет=1\nпросто текст\nOK\n", mrOk, "Иван", false, "Нет поля ввода \"Нет\""},
      {"EditИмя=Олег\n", mrCancel, "Олег", false, "имя=значение"},  // end of input
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    TForm form;
    form.Caption = "Параметры программы";
    // The form owns the component; the returned pointer is valid only while the form lives. The
    // parts are linked by name: each edit names "Src", which names "DS".
    auto* data = form.Root().Add(std::make_unique<TDataSetComponent>("DS"));
    data->SetDataSet(std::make_unique<TMemoryTestDataSet>(
        &connection, TFieldInfoList{TextField("Имя"), TextField("Город")},
        std::vector<std::vector<core::Variant>>{{core::Variant("Иван"), core::Variant("Тверь")}}));
    data->DataSet()->Open();
    form.Root().Add(std::make_unique<TDataSourceComponent>("Src"))->DataSetName = "DS";
    for (const char* field : {"Имя", "Город"}) {
      auto* edit = form.Root().Add(std::make_unique<TEditFrame>(std::string("Edit") + field));
      edit->Caption = field;
      edit->DataSourceName = "Src";
      edit->FieldName = field;
    }
    std::istringstream in(c.input);
    std::ostringstream out;
    TTerminalInteraction port(in, out);
    EXPECT_EQ(port.ShowModal(form), c.result);
    // The result is read from the dataset, not from the edits, so it shows that typed values
    // reached the record.
    TDataSet& ds = *data->DataSet();
    EXPECT_EQ(ds.FieldByName("Имя").AsString(), c.name);
    EXPECT_EQ(ds.FieldByName("Город").IsNull(), c.cityCleared);
    EXPECT_NE(out.str().find(c.shown), std::string::npos) << out.str();
  }
}

}  // namespace
