// The current user's parameters follow the session events: filled when a session opens
// (on the client's connection and on the server-side connection that serves it), the
// user's configuration defaults published after login and cleared after logout.
#include "qel/background/userparamsbindings.h"

#include <gtest/gtest.h>

#include "core/events.h"
#include "core/format.h"
#include "dataschema/configdefaults.h"
#include "qel/core/currentuserparams.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/triggers.h"

namespace {

using qel_test::SqlText;

// The result of TryGetDefaults is dropped on purpose: a name with no default is no failure here,
// so a test can check a cleared one with IsEmptyOrNull.
core::Variant Default(const char* name) {
  core::Variant value;
  dataschema::TryGetDefaults(name, value);
  return value;
}

// Code values are compared in their hex storage form, so a department reads as "0101" and its
// territorial organ as "01", leading zeros included.
std::string DefaultCode(const char* name) { return dataschema::TCodeValue::FromVariant(Default(name)).AsStorageHex(); }

class UserParamsBindings : public qel_test::QelSession {
 protected:
  // The defaults are not tied to a connection and would reach the next test. They are cleared
  // after the session's own teardown, so nothing that step does to them remains. kCfgFIAS must be
  // in the list because logout keeps it.
  void TearDown() override {
    QelSession::TearDown();
    for (const char* name : {qel::kCfgUser, qel::kCfgDepart, qel::kCfgEmployee, qel::kCfgTerrOrgan, qel::kCfgOKATO,
                             qel::kCfgSubdivision, qel::kCfgActivityLine, qel::kCfgFIAS})
      dataschema::ClearConfigDefault(name);
  }
  // Each test logs in itself, since rows, defaults, expected messages and handlers have to be in
  // place before the login events fire.
  bool LoginInSetUp() const override { return false; }
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
  }
  // Logs in the way a program does: through the connection's authorization.
  ui::TDravoConnection& LogIn() {
    connection_ = mwclient::TEmbeddedJavaDBServer::CreateConnection(dir_, dir_, dir_, "nax-kbmmw-service.jar");
    connection_->set_Param("Schema", "NAX");
    connection_->GetAuthorization()->LogIn(qel_test::kQelLogin, qel_test::kQelPassword);
    return *connection_;
  }
};

TEST_F(UserParamsBindings, LoginPublishesTheUsersDefaultsAndLogoutClearsAllButFias) {
  ui::TDravoConnection& connection = LogIn();
  EXPECT_EQ(port_->Problems(), "") << "no message when the address object is known";
  EXPECT_EQ(qel::GetCurrentEmployeeCode(connection).AsInt64(), 501);
  const qel_test::TRegionFixture fixture;
  // The expected code is read back from USERS rather than written as a number, so the check holds
  // whatever code the seeded user has.
  EXPECT_EQ(Default(qel::kCfgUser).AsInt64(),
            std::stoll(Scalar("SELECT " + qel_test::NativeField("USERS", "ЛичныйКод") + " FROM " +
                              qel_test::NativeTable("USERS"))));
  EXPECT_EQ(DefaultCode(qel::kCfgDepart), "0101");
  EXPECT_EQ(Default(qel::kCfgEmployee).AsInt64(), 501);
  EXPECT_EQ(DefaultCode(qel::kCfgTerrOrgan), "01");
  EXPECT_EQ(Default(qel::kCfgOKATO).AsString(), fixture.OKATO);
  EXPECT_EQ(Default(qel::kCfgSubdivision).AsInt64(), 11);
  EXPECT_EQ(Default(qel::kCfgActivityLine).AsInt64(), 22);
  EXPECT_EQ(Default(qel::kCfgFIAS).AsString(), fixture.RegionAOID);  // the territorial organ's

  connection.GetAuthorization()->LogOut();
  // The loop leaves out kCfgFIAS, the one default of the eight that survives logout; its unchanged
  // value is checked after it.
  for (const char* name : {qel::kCfgUser, qel::kCfgDepart, qel::kCfgEmployee, qel::kCfgTerrOrgan, qel::kCfgOKATO,
                           qel::kCfgSubdivision, qel::kCfgActivityLine})
    EXPECT_TRUE(Default(name).IsEmptyOrNull()) << name;
  EXPECT_EQ(Default(qel::kCfgFIAS).AsString(), fixture.RegionAOID);
}

TEST_F(UserParamsBindings, WithoutAStaffRowTheStaffDefaultsKeepTheirValues) {
  Exec("DELETE FROM " + qel_test::NativeTable("SO_OPER"));
  // 77 differs from the 11 that the staff row would publish, so finding it after login shows the
  // default was neither overwritten nor cleared. The department is still published, so it does not
  // depend on the SO_OPER row.
  dataschema::SetConfigDefault(qel::kCfgSubdivision, 77);
  LogIn();
  EXPECT_EQ(Default(qel::kCfgSubdivision).AsInt64(), 77);
  EXPECT_EQ(DefaultCode(qel::kCfgDepart), "0101");
}

TEST_F(UserParamsBindings, TerritorialOrganWithoutAKnownAddressObjectLeavesFiasNullAndSaysSo) {
  Exec("DELETE FROM " + qel_test::NativeTable("ADDROBJ") + " WHERE " + qel_test::NativeField("ADDROBJ", "AOID") +
       " = " + SqlText(qel_test::TRegionFixture().RegionAOID));
  // An old value is set first so that a null afterwards proves login cleared it, not that it was
  // never filled.
  dataschema::SetConfigDefault(qel::kCfgFIAS, "прежний");
  // The message appears during login, so it has to be announced to the port beforehand.
  port_->Expect(ui::TPromptKind::MessageBox,
                core::Format(qel::SCannotSetOptionByTerrOrganRequisites, {std::string(qel::kCfgFIAS)}));
  ui::TDravoConnection& connection = LogIn();
  // The unknown address object costs only the FIAS default and a message: the login itself
  // succeeds and the other defaults are published.
  EXPECT_TRUE(connection.Connected());
  EXPECT_EQ(port_->Problems(), "");
  EXPECT_TRUE(Default(qel::kCfgFIAS).IsEmptyOrNull());
  EXPECT_EQ(DefaultCode(qel::kCfgTerrOrgan), "01");
}

TEST_F(UserParamsBindings, ServerSideConnectionGetsTheSameUsersParameters) {
  // The server-side connection opens its session while the client logs in; a handler
  // that runs after the bindings reads what they filled there.
  std::string serverDepart, serverTerrOrgan;
  int serverSessions = 0;
  OnApp(ui::evDBSessionOpened, [&](core::TComEvent& event) {
    // Passing the event on first lets the bindings fill the parameters; the getters below throw
    // EContractFailed on a connection not yet filled.
    core::PassEvent(event);
    auto* session = static_cast<ui::TDBSession*>(event.Data);
    ui::TDravoConnection& connection = session->Connection();
    // The event also comes for the client's connection; only one that supports the trigger
    // registry is counted as server-side.
    if (!ui::Supports<ui::ITriggerRegistry>(&connection)) return;
    ++serverSessions;
    serverDepart =
        dataschema::TCodeValue::FromVariant(qel::GetCurrentUserDepartCode(connection).AsVariant()).AsStorageHex();
    serverTerrOrgan =
        dataschema::TCodeValue::FromVariant(qel::GetCurrentUserTerritorialDepartCode(connection).AsVariant())
            .AsStorageHex();
  });
  LogIn();
  // Without this check a handler that never ran would show up only as two empty strings.
  EXPECT_GE(serverSessions, 1);
  EXPECT_EQ(serverDepart, "0101");
  EXPECT_EQ(serverTerrOrgan, "01");
}

TEST_F(UserParamsBindings, GettersBeforeTheFillBreakTheContract) {
  // The library's start-up installed them: no fill when the session opens. Connected only,
  // so that the after-login work, which needs the parameters, does not run.
  qel::InstallUserParamsBindings(false);
  ui::TDravoConnection& connection = Login();
  // Installed again only once the session is open, so this connection stays unfilled while later
  // tests find the bindings in place.
  qel::InstallUserParamsBindings(true);
  qel::ClearCurrentUserParams(connection);  // nothing to clear: no error
  EXPECT_THROW(qel::GetCurrentUserDepartCode(connection), core::EContractFailed);
  EXPECT_THROW(qel::GetCurrentEmployeeCode(connection), core::EContractFailed);
  EXPECT_THROW(qel::GetDoesRegionInputEventVerifying(connection), core::EContractFailed);
  EXPECT_THROW(qel::GetRegionGIBDDCodeString(connection), core::EContractFailed);
}

// The library's start-up installed the bindings once already.
TEST_F(UserParamsBindings, InstallsAreCounted) {
  // Other handlers may listen to the same event, so the test compares against the starting number
  // instead of a fixed one.
  auto count = [] { return core::AppEventList().Count(ui::evDBSessionOpened); };
  const std::size_t installed = count();
  // The install count goes 1, 2, 1, 0, 1 through the test: the handler is added once, stays
  // through the first removal and goes with the second.
  qel::InstallUserParamsBindings(true);
  EXPECT_EQ(count(), installed);
  qel::InstallUserParamsBindings(false);
  EXPECT_EQ(count(), installed);
  qel::InstallUserParamsBindings(false);
  EXPECT_EQ(count(), installed - 1);
  // Restores the start-up state that the other tests rely on.
  qel::InstallUserParamsBindings(true);
  EXPECT_EQ(count(), installed);
}

}  // namespace
