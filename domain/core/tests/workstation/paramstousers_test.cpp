// Settings roaming: the user's "CU." rows go to the user's "Настройки" as one JSON object
// and come back at login, on another workstation too; one user's rows never reach another.
#include "qel/core/paramstousers.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/idle.h"
#include "qel/core/programparams.h"
#include "ui/application.h"
#include "ui/connection.h"
#include "workstation_session.h"

namespace {

using qel_test::kQelLogin;
using qel_test::kSecondLogin;

class SettingsRoaming : public qel_test::WorkstationSession {
 protected:
  void Set(const std::string& key, const std::string& value) {
    qel::GetProgramParamProvider()->SetParam(key, core::Variant(value));
  }
  // The timer's period passes and the idle pump runs.
  void TimerTick() {
    clock_->Advance(60 * 1000);
    core::IdlePump();
  }
  void Logout() { Connection().GetAuthorization()->LogOut(); }
  std::vector<std::string> ShownErrors() const {
    std::vector<std::string> texts;
    for (const ui::TShownItem& item : port_->Shown(ui::TPromptKind::Error)) texts.push_back(item.Text);
    return texts;
  }
};

TEST_F(SettingsRoaming, LocalChangesGoUpOnTheTimerInTheLayoutAndComeBackElsewhereUnchanged) {
  SignIn();
  const std::string tricky = "кавычка \" и обратная черта \\ конец";
  Set("CU.form_preferences.SLOVO1", "{F1}");
  Set("CU.tricky", tricky);
  Set("local.only", "не уходит");  // not a user's preference

  clock_->Advance(59 * 1000);
  core::IdlePump();
  EXPECT_EQ(UserSettings(kQelLogin), "") << "not before the period";
  EXPECT_EQ(LocalRow("CU.tricky").Modified, 1);

  TimerTick();
  EXPECT_EQ(UserSettings(kQelLogin),
            "{\r\n\"form_preferences.SLOVO1\":\"{F1}\",\r\n"
            "\"tricky\":\"кавычка \\\" и обратная черта \\\\ конец\"\r\n}");
  EXPECT_EQ(LocalRow("CU.tricky").Modified, 0);
  EXPECT_EQ(LocalRow("local.only").Modified, 1) << "only the user's rows are marked sent";

  // Nothing changed since: the next tick writes nothing.
  SetUserSettings(kQelLogin, "{\"written\":\"elsewhere\"}");
  TimerTick();
  EXPECT_EQ(UserSettings(kQelLogin), "{\"written\":\"elsewhere\"}");

  SetUserSettings(kQelLogin, "{\"tricky\":" + nlohmann::json(tricky).dump() + "}");
  UseStation("b");
  SignIn();
  const qel_test::TLocalRow row = LocalRow("CU.tricky", "b");
  EXPECT_EQ(row.Value, std::optional<std::string>(tricky));
  EXPECT_EQ(row.Modified, 0);
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(SettingsRoaming, ADeletedPreferenceLeavesTheServerCopy) {
  SetUserSettings(kQelLogin, "{\"a\":\"1\",\"b\":\"2\"}");
  SignIn();
  qel::GetProgramParamProvider()->DeleteParam("CU.a");
  TimerTick();
  EXPECT_EQ(UserSettings(kQelLogin), "{\r\n\"b\":\"2\"\r\n}");

  // On another workstation the deleted one stays until that workstation's rows change.
  qel::GetProgramParamProvider()->DeleteParam("CU.b");
  TimerTick();
  EXPECT_EQ(UserSettings(kQelLogin), "") << "no row with a value: the text is empty";
}

TEST_F(SettingsRoaming, LoginOverwritesLocalRowsAndLogoutUploadsLast) {
  SignIn();
  Logout();
  Set("CU.a", "локально");  // changed while nobody is signed in
  SetUserSettings(kQelLogin, "{\"a\":\"с сервера\"}");
  SignIn();
  qel_test::TLocalRow row = LocalRow("CU.a");
  EXPECT_EQ(row.Value, std::optional<std::string>("с сервера"));
  EXPECT_EQ(row.Modified, 0);

  Set("CU.z", "последнее");
  Logout();
  EXPECT_EQ(UserSettings(kQelLogin), "{\r\n\"a\":\"с сервера\",\r\n\"z\":\"последнее\"\r\n}")
      << "the session's end uploads";
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(SettingsRoaming, AfterLogoutNothingDownloadsUntilTheNextLogin) {
  SignIn();
  Logout();
  SetUserSettings(kQelLogin, "{\"late\":\"x\"}");
  Login();  // a session without a signed-in user
  EXPECT_FALSE(LocalRow("CU.late").Exists);
  TimerTick();
  EXPECT_EQ(UserSettings(kQelLogin), "{\"late\":\"x\"}") << "no user: no upload";
  SignIn();
  EXPECT_TRUE(LocalRow("CU.late").Exists);
}

TEST_F(SettingsRoaming, EmptyOrMissingSettingsLoadNothingAndRaiseNothing) {
  for (const char* stored : {"", "   ", "{}"}) {
    SCOPED_TRACE(stored);
    SetUserSettings(kQelLogin, stored);
    SignIn();
    EXPECT_TRUE(ShownErrors().empty());
  }
  Exec(qel_test::UpdateSql("USERS", {{"Настройки", "NULL"}}, "КодПольз.", qel_test::SqlCode(kQelLogin)));
  SignIn();
  EXPECT_TRUE(ShownErrors().empty());
  EXPECT_EQ(port_->Problems(), "");
}

// Settings that are no JSON object of texts: a clear error, nothing loaded, the local rows
// as they were.
TEST_F(SettingsRoaming, BadSettingsLoadNothing) {
  SignIn();
  Set("CU.keep", "1");
  Logout();  // uploads {"keep":"1"}, the row unmodified
  for (const char* bad : {"[1,2]", "не JSON", "{\"a\":1}", "{\"a\":null}", "{\"a\":{\"b\":\"c\"}}", "{\"a\":\"1\""}) {
    SCOPED_TRACE(bad);
    port_->ClearJournal();
    SetUserSettings(kQelLogin, bad);
    SignIn();
    const std::vector<std::string> errors = ShownErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Настрой"), std::string::npos) << errors[0];
    EXPECT_FALSE(LocalRow("CU.a").Exists);
    const qel_test::TLocalRow keep = LocalRow("CU.keep");
    EXPECT_EQ(keep.Value, std::optional<std::string>("1"));
    EXPECT_EQ(keep.Modified, 0);
    EXPECT_TRUE(Connection().Connected()) << "the login itself goes on";
  }
}

// Two users on one workstation: the second sees none of the first's rows and uploads only
// its own.
TEST_F(SettingsRoaming, UserBAfterUserANeitherSeesNorUploadsAsRows) {
  SetUserSettings(kQelLogin, "{\"a\":\"от А\"}");
  SignIn();
  Set("CU.mine", "А");
  Logout();
  Set("CU.orphan", "без пользователя");
  const std::string settingsOfA = UserSettings(kQelLogin);
  EXPECT_EQ(settingsOfA, "{\r\n\"a\":\"от А\",\r\n\"mine\":\"А\"\r\n}");

  SignIn(kSecondLogin);
  for (const char* key : {"CU.a", "CU.mine", "CU.orphan"}) EXPECT_FALSE(LocalRow(key).Exists) << key;
  Set("CU.b", "Б");
  TimerTick();
  EXPECT_EQ(UserSettings(kSecondLogin), "{\r\n\"b\":\"Б\"\r\n}");
  EXPECT_EQ(UserSettings(kQelLogin), settingsOfA);

  // And back: A gets its own rows again, without B's.
  SignIn();
  EXPECT_FALSE(LocalRow("CU.b").Exists);
  EXPECT_EQ(LocalRow("CU.mine").Value, std::optional<std::string>("А"));
  EXPECT_EQ(port_->Problems(), "");
}

}  // namespace
