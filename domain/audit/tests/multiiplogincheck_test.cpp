// The two-address rule: the watcher of a session started by the administrator utility's
// installation, its interval setting, and the forced logout when the same user logs in to
// the same program from another IP (the other station's login written as it would write it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/idle.h"
#include "qel/audit/multiiplogincheck.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/application.h"
#include "ui/authorization.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlInt;
using qel_test::SqlText;

class MultiIpLogin : public qel_test::QelSession {
 protected:
  bool LoginInSetUp() const override { return false; }
  void SeedDatabase() override {
    for (const std::string& row : qel_test::RegionSettingRows()) Exec(row);
    for (const std::string& row : qel_test::DepartmentRows()) Exec(row);
    for (const std::string& row : qel_test::UserRows()) Exec(row);
  }
  void TearDown() override {
    if (installed_) qel::InstallUserMultiIpLoginCheck(false);
    QelSession::TearDown();
  }
  void InstallWatcher() {
    qel::InstallUserMultiIpLoginCheck(true);
    installed_ = true;
  }
  std::string UserCode() {
    return Scalar("SELECT \"" + qel_test::NativeField("USERS", "ЛичныйКод") + "\" FROM \"" +
                  qel_test::NativeTable("USERS") + "\" WHERE \"" + qel_test::NativeField("USERS", "КодПольз.") +
                  "\" = '" + qel_test::kQelLogin + "'");
  }
  // The login of the same user to the same program from another station, at hh:mm:ss today.
  void LoginElsewhere(const std::string& ip, int identification, const std::string& time) {
    Exec(InsertSql("IDENTIF", {{"КодИдентиф", SqlInt(identification)},
                               {"КодРегСтан", SqlInt(900)},
                               {"IP_адрес", SqlText(ip)},
                               {"КодПрограм", SqlInt(qel_test::kQelProgramCode)},
                               {"Пользоват", UserCode()}}));
    Exec(InsertSql("AUDIT_EV", {{"КодСобАуд", SqlInt(9000 + identification)},
                                {"КодИдентиф", SqlInt(identification)},
                                {"ДатаСобАуд", qel_test::SqlDate("2026-03-10")},
                                {"ВремСобАуд", SqlText("1872-01-01 " + time)},
                                {"ВидСобАуд", SqlInt(1)}}));
  }
  bool installed_ = false;
};

TEST_F(MultiIpLogin, TheIntervalIsTheSettingHeldBetweenOneAndFourMinutes) {
  ui::TDravoConnection& connection = SignIn();
  const std::vector<std::pair<const char*, int>> cases = {{nullptr, 2}, {"0", 1}, {"9", 4}, {"3", 3}, {"две", 2}};
  for (const auto& [setting, minutes] : cases) {
    SCOPED_TRACE(setting ? setting : "absent");
    Exec("DELETE FROM \"" + qel_test::NativeTable("SETTINGS") + "\" WHERE \"" +
         qel_test::NativeField("SETTINGS", "КлючНастр") + "\" = '" + qel::kMultiIpLoginIntervalSetting + "'");
    if (setting) Exec(qel_test::SettingSql(qel::kMultiIpLoginIntervalSetting, setting));
    EXPECT_EQ(qel::MultiIpLoginCheckIntervalMinutes(connection), minutes);
  }
}

TEST_F(MultiIpLogin, WithoutTheUtilitysInstallationNoSessionIsWatched) {
  ui::TDravoConnection& connection = SignIn();
  EXPECT_EQ(qel::TMultiIpLoginChecker::Find(connection), nullptr);
}

TEST_F(MultiIpLogin, ALaterLoginFromAnotherIpClosesTheSessionAtItsNextCheck) {
  InstallWatcher();
  InstallWatcher();  // twice installs once
  ui::TDravoConnection& connection = SignIn();
  ASSERT_NE(qel::TMultiIpLoginChecker::Find(connection), nullptr);
  // The same IP (this station's) does not count, nor does a login before this one.
  LoginElsewhere("192.0.2.10", 501, "10:00:30");
  LoginElsewhere("192.0.2.99", 502, "09:59:00");
  clock_->Advance(2 * 60 * 1000);
  core::IdlePump();
  ASSERT_NE(ui::TryGetAuthorization(connection), nullptr) << "still logged in";
  LoginElsewhere("192.0.2.99", 503, "10:01:00");
  clock_->Advance(60 * 1000);
  core::IdlePump();
  EXPECT_NE(ui::TryGetAuthorization(connection), nullptr) << "the two minutes have not passed since the last check";
  clock_->Advance(60 * 1000);
  core::IdlePump();
  EXPECT_EQ(ui::TryGetAuthorization(connection), nullptr);
  EXPECT_EQ(ui::Application().ForceClosedWindows(), (std::vector<std::string>{qel::SSessionClosedByAnotherIpLogin}));
  EXPECT_EQ(qel::TMultiIpLoginChecker::Find(connection), nullptr) << "the logout ends the watcher";
  // The forced logout is an ordinary logout of the session's audit.
  EXPECT_EQ(Scalar("SELECT count(*) FROM \"" + qel_test::NativeTable("AUDIT_EV") + "\" WHERE \"" +
                   qel_test::NativeField("AUDIT_EV", "ВидСобАуд") + "\" = 2"),
            "1");
}

TEST_F(MultiIpLogin, AHandlerAnsweringNoKeepsTheSessionUnwatched) {
  InstallWatcher();
  OnApp(qel::evMultiIpLoginCheckEnabled, [](core::TComEvent& event) { event.Handled = true; });
  ui::TDravoConnection& connection = SignIn();
  EXPECT_EQ(qel::TMultiIpLoginChecker::Find(connection), nullptr);
}

}  // namespace
