// The main window's part of the sign-in: a connection announces the authenticated user
// before its session opens, so a handler that refuses leaves neither a session nor a
// connection; the main window answers its connection and runs the program's loop only after
// a sign-in.
#include <gtest/gtest.h>

#include "core/events.h"
#include "test_main_env.h"
#include "testconnection.h"
#include "ui/application.h"
#include "ui/connection.h"
#include "ui/scriptedinteraction.h"
#include "ui/stdmainform.h"

using namespace ui;
using namespace ui_test;

namespace {

TEST(UserAuthenticated, ARefusalLeavesNoSessionAndNoConnection) {
  int sessions = 0;
  core::TEventHandler onSession([&](core::TComEvent&) { ++sessions; });
  core::TEventHandler refuse([](core::TComEvent& e) {
    auto* data = e.DataAs<TUserAuthenticatedData>();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->Connection->DBSession(), nullptr) << "announced before the session opens";
    throw core::EError("refused");
  });
  core::InstallAppEventHandler(evDBSessionOpened, onSession);
  core::InstallAppEventHandler(evUserAuthenticated, refuse);
  TTestConnection c;
  EXPECT_THROW(c.Connect(), core::EError);
  EXPECT_FALSE(c.Connected());
  EXPECT_EQ(c.DBSession(), nullptr);
  EXPECT_EQ(sessions, 0);
  core::RemoveAppEventHandler(evUserAuthenticated, refuse);
  c.Connect();  // nobody refusing: the session opens
  EXPECT_EQ(sessions, 1);
  core::RemoveAppEventHandler(evDBSessionOpened, onSession);
}

class TTestMainForm : public TStdMainForm {
 protected:
  std::unique_ptr<TDravoConnection> CreateMainConnection() override { return std::make_unique<TTestConnection>(); }
};

TEST(ExecuteMainForm, RunsTheLoopOnlyAfterASignInAndAnswersTheMainConnection) {
  auto port = std::make_shared<TScriptedInteraction>();
  auto previous = SetInteractionPort(port);
  Application().Reset();
  int runs = 0;
  auto make = [&] {
    auto form = std::make_unique<TTestMainForm>();
    TTestMainForm* raw = form.get();
    core::TEventHandler answer = core::EventMethod(static_cast<TStdMainForm*>(raw), &TStdMainForm::hnd_GetDataBaseConnection);
    form->OnRun = [&runs, raw, answer] {
      core::InstallAppEventHandler(evGetDataBaseConnection, answer);
      EXPECT_EQ(GetDataBaseConnection(), raw->MainConnection());
      EXPECT_TRUE(raw->MainConnection()->Connected());
      core::RemoveAppEventHandler(evGetDataBaseConnection, answer);
      return ++runs == 1 ? 0 : 5;
    };
    return std::unique_ptr<TStdMainForm>(std::move(form));
  };
  // The person cancels the login: no loop.
  port->Expect(TPromptKind::Login, "Ввод пароля", TScriptedAnswer::Button(mrCancel));
  EXPECT_EQ(ExecuteMainForm(make, ""), kMainFormNotRun);
  EXPECT_EQ(runs, 0);
  port->Expect(TPromptKind::Login, "Ввод пароля", TScriptedAnswer::Credentials("petrov", "secret"));
  EXPECT_EQ(ExecuteMainForm(make, ""), 0);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(port->Problems(), "");
  SetInteractionPort(previous);
}

}  // namespace
