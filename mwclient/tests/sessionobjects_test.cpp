// The authorization and the open-transaction detector of a middleware connection, and the
// server-notification poller, against a scripted service.
#include <gtest/gtest.h>

#include "core/saferef.h"
#include "mwclient/authorization.h"
#include "mwclient/exceptions.h"
#include "mwclient/notifications.h"
#include "session_fixture.h"
#include "ui/connection.h"
#include "ui/interaction.h"

namespace {

using core::Variant;
using core::VariantArray;

// Checks log-in, log-out and the password dialog on connections that each test creates itself,
// then the notification poller on the connection from Connected(). The poller tests script the
// answer of GET_SERVER_NOTIFICATIONS, let simulated time pass through IdleAfter(), and compare the
// events raised on the connection with the number of calls the server saw. Failures are scripted
// as exceptions, to show what state remains after them.
class SessionObjects : public mwclient_test::SessionFixture {};

TEST_F(SessionObjects, LogInRunsTheConnectionsLoginOnEveryCall) {
  auto c = server_.NewConnection();
  // Holds on to the connection it is given, so it is declared after c and destroyed before it.
  mwclient::TkbmMWAuthorization authorization(*c);
  int afterLogIn = 0;
  OnApp(ui::evAfterLogIn, [&](core::TComEvent&) { ++afterLogIn; });

  authorization.LogIn("0101", "secret");
  EXPECT_TRUE(c->Connected());
  EXPECT_TRUE(authorization.LoggedIn());
  EXPECT_EQ(authorization.UserCode(), "0101");
  EXPECT_EQ(afterLogIn, 1);
  EXPECT_FALSE(c->HasParam("Dravo.Password"));
  EXPECT_EQ(server_.Script().Count("LOGIN"), 1);
  EXPECT_EQ(&authorization.GetkbmMWConnection(), c.get());

  // Logged in already: a second log-in still goes through the server's login, so a wrong
  // password is refused and leaves nothing connected.
  server_.Script().On("LOGIN", [](mw::TkbmMWRequestContext&, const VariantArray& args) -> Variant {
    // Arguments are login, then password; the size test keeps args[1] from being read in a shorter
    // call. "wrong" throws here and reaches the caller as EkbmMWAuthError.
    if (args.size() > 1 && args[1].AsString() != "secret") throw mw::EkbmMWException(0x200FFF3, "bad password");
    return Variant::Null();
  });
  EXPECT_THROW(authorization.LogIn("0101", "wrong"), mwclient::EkbmMWAuthError);
  EXPECT_EQ(server_.Script().Count("LOGIN"), 2);
  EXPECT_FALSE(c->Connected());
  EXPECT_EQ(authorization.UsersDataSet(), nullptr);
  EXPECT_FALSE(c->HasParam("Dravo.Password")) << "the refused password is not kept";
  // Still 1 from the first log-in: the refused one raises no evAfterLogIn.
  EXPECT_EQ(afterLogIn, 1);
}

TEST_F(SessionObjects, LogOutDisconnectsAlsoWhenTheFrameworksLogOutRaises) {
  auto c = server_.NewConnection();
  mwclient::TkbmMWAuthorization authorization(*c);
  authorization.LogIn("0101", "secret");
  mwclient::TkbmMWActiveTransactionDetector detector(*c);
  EXPECT_EQ(detector.GetSessionID(), "session-1");

  int afterLogOut = 0;
  OnApp(ui::evAfterLogOut, [&](core::TComEvent&) {
    // Counted before the throw, so the count proves that the handler ran even though LogOut() ends
    // in its exception.
    ++afterLogOut;
    throw core::EError("сбой обработчика");
  });
  EXPECT_THROW(authorization.LogOut(), core::EError);
  EXPECT_EQ(afterLogOut, 1);
  EXPECT_FALSE(c->Connected()) << "disconnected although the framework's log-out raised";
  EXPECT_EQ(authorization.UsersDataSet(), nullptr);
  EXPECT_EQ(server_.Script().Count("LOGOUT"), 1);
  // The detector follows the connection: it gave "session-1" while logged in and gives an empty id
  // once disconnected.
  EXPECT_EQ(detector.GetSessionID(), "");
}

TEST_F(SessionObjects, AskUserPasswordUsesTheLoginDialog) {
  auto c = server_.NewConnection();
  mwclient::TkbmMWAuthorization authorization(*c);
  port_->Expect(ui::TPromptKind::Login, "Ввод пароля", ui::TScriptedAnswer::Credentials("0102", "pw"));
  // Both start with a value, so the checks below show that the dialog's answer overwrites them.
  std::string login = "old", password = "old";
  EXPECT_TRUE(authorization.AskUserPassword(login, password));
  EXPECT_EQ(login, "0102");
  EXPECT_EQ(password, "pw");
  // The login that was entered is also kept as a local setting; the test looks for no such trace
  // of the password.
  EXPECT_EQ(ui::LocalSetting("UserLogin"), "0102");
  EXPECT_EQ(port_->Problems(), "");
}

class Notifications : public mwclient_test::SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    Connected();
    // Needs the live connection made just above; the poller is then installed on this feature,
    // which decides how long it lives.
    feature_ = std::make_unique<ui::TDBFeature>(*connection_, mwclient::kFeatureServerNotifications);
    poller_ = mwclient::InstallServerNotifications_ClientHandler(*feature_, *connection_);
    handler_ = core::TEventHandler([this](core::TComEvent& e) {
      auto* data = e.DataAs<mwclient::TEvent_Connection_ProcessServerNotification>();
      // Copies name and value out of the event data, so the tests can compare them after the event
      // is over.
      received_.emplace_back(data->Name, data->Value);
    });
    core::InstallEventHandler(connection_.get(), mwclient::evProcessServerNotification, handler_);
  }
  void TearDown() override {
    // The feature refers to the connection and takes the poller with it, so it goes before the
    // base class destroys the connection.
    feature_.reset();
    SessionFixture::TearDown();
  }
  // GET_SERVER_NOTIFICATIONS answers list once, then Null (the server hands each out once).
  void Pending(Variant list) {
    auto given = std::make_shared<bool>(false);  // the script calls a copy of the handler
    server_.Script().On("GET_SERVER_NOTIFICATIONS", [list, given](mw::TkbmMWRequestContext&, const VariantArray&) {
      if (*given) return Variant::Null();
      *given = true;
      return list;
    });
  }
  std::unique_ptr<ui::TDBFeature> feature_;
  // Not owned here: it dangles once feature_ is reset.
  mwclient::TkbmMWClientServerNotificationsHandler* poller_ = nullptr;
  core::TEventHandler handler_;
  std::vector<std::pair<std::string, Variant>> received_;
};

TEST_F(Notifications, EachPushRaisesTheEventOnceAtTheNextPoll) {
  Pending(Variant(VariantArray{Variant(VariantArray{"NotifyToUser", "Сервер будет остановлен"}),
                               Variant(VariantArray{"Refresh", 3})}));
  // One millisecond short of the one-second poll period: 999 asks nothing, and the 1 that follows
  // completes 1000 and brings the first poll.
  IdleAfter(999);
  EXPECT_EQ(server_.Script().Count("GET_SERVER_NOTIFICATIONS"), 0);
  IdleAfter(1);
  ASSERT_EQ(received_.size(), 2u);
  EXPECT_EQ(received_[0].first, "NotifyToUser");
  EXPECT_EQ(received_[0].second.AsString(), "Сервер будет остановлен");
  EXPECT_EQ(received_[1].first, "Refresh");
  EXPECT_EQ(received_[1].second.AsInt64(), 3);
  EXPECT_EQ(poller_->LastCommands().size(), 2u);
  // The second poll is made but gets Null, so the call count rises to 2 while the received events
  // stay at 2.
  IdleAfter(1000);
  EXPECT_EQ(server_.Script().Count("GET_SERVER_NOTIFICATIONS"), 2);
  EXPECT_EQ(received_.size(), 2u) << "once";
}

TEST_F(Notifications, ListsWithoutNotificationsOrOfTheWrongShapeSendNothingWrong) {
  struct Case {
    const char* name;
    Variant list;
    std::vector<std::string> names;
  };
  // In the last case one item of five passes: "Alone" has no value, 5 is no list, 7 is not a text
  // name, and "Three" has three elements. A bad item is skipped without stopping the ones after
  // it, since "Good" comes fourth.
  const Case cases[] = {
      {"empty list", Variant(VariantArray{}), {}},
      {"not a list", Variant("NotifyToUser"), {}},
      {"items that are not pairs",
       Variant(VariantArray{Variant(VariantArray{"Alone"}), Variant(5), Variant(VariantArray{7, "no name"}),
                            Variant(VariantArray{"Good", 1}), Variant(VariantArray{"Three", 1, 2})}),
       {"Good"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    received_.clear();
    // Scripts a fresh one-time answer for each case; the 1000 ms that follow are one poll period,
    // so each list is fetched by a single poll.
    Pending(k.list);
    IdleAfter(1000);
    std::vector<std::string> names;
    for (const auto& [name, value] : received_) names.push_back(name);
    EXPECT_EQ(names, k.names);
  }
}

TEST_F(Notifications, NoPollWhileARequestRunsOrAfterAFailure) {
  Pending(Variant(VariantArray{Variant(VariantArray{"NotifyToUser", "x"})}));
  // Marks a request as running, which holds the poll back although five periods pass.
  connection_->PerformingAsyncRequestIsStarted();
  IdleAfter(5000);
  EXPECT_EQ(server_.Script().Count("GET_SERVER_NOTIFICATIONS"), 0);
  connection_->PerformingAsyncRequestIsFinished();
  // Pumps without moving the clock: the period ran out during the request, so the poll is already
  // due.
  core::IdlePump();
  EXPECT_EQ(received_.size(), 1u) << "at the first idle call after the request";

  server_.Script().On("GET_SERVER_NOTIFICATIONS", [](mw::TkbmMWRequestContext&, const VariantArray&) -> Variant {
    throw mw::EkbmMWException(0x2031000, "сбой");
  });
  // The exception has to stay inside the poller; if it left the idle pump, the test would fail
  // here.
  IdleAfter(1000);
  // Replaces the throwing handler, so the next poll succeeds and "y" joins the "x" received
  // earlier.
  Pending(Variant(VariantArray{Variant(VariantArray{"NotifyToUser", "y"})}));
  IdleAfter(1000);
  EXPECT_EQ(received_.size(), 2u) << "a failed poll is logged, the next one works";
}

TEST_F(Notifications, ThePollerGoesWithItsFeature) {
  core::TSafeRef<mwclient::TkbmMWClientServerNotificationsHandler> ref(poller_);
  // The connection stays connected, so the zero calls below come from the missing poller and not
  // from a lost connection.
  feature_.reset();
  EXPECT_EQ(ref.Get(), nullptr);
  Pending(Variant(VariantArray{Variant(VariantArray{"NotifyToUser", "x"})}));
  IdleAfter(1000);
  EXPECT_EQ(server_.Script().Count("GET_SERVER_NOTIFICATIONS"), 0);
}

}  // namespace
