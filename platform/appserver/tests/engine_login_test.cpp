// Logins, lock-out, maintenance, sessions, the stored dictionary check, accounts and the
// server functions that need no tree, through the in-process front.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "appserver/init.h"
#include "appserver/javaerrors.h"
#include "appserver/javatime.h"
#include "core/clock.h"
#include "core/datetime.h"
#include "engine_fixture.h"

namespace appserver_test {
namespace {

using namespace appserver;

constexpr const char* kLoginPassword = "Пароль-Очень-Тайный-7";

// Gives each test its own database, a standing clock and, once Server() is called, a server with
// the one account "ivanov". Tests move the time with clock_->Advance and reach the server through
// Call, the same entry for logins, session commands and administrative functions.
class Login : public ::testing::Test {
 protected:
  void SetUp() override {
    appserver::Initialize();
    // 2026-03-01 10:00 local, three hours east of UTC.
    clock_ = std::make_shared<core::FixedClock>(core::EncodeDateTime({2026, 3, 1, 10, 0, 0, 0}), 180, "MSK");
    previous_ = core::SetClock(clock_);
  }
  void TearDown() override {
    // The server is destroyed before the clock is restored and the library finalized, as it was
    // built on both.
    server_.reset();
    core::SetClock(previous_);
    appserver::Finalize();
  }
  // Meant for one call per test, since the account is stored in db_ and adding it again throws. A
  // test's adjust runs on the settings before the server is built from them.
  TAppServer& Server(std::function<void(TAppServerSettings&)> adjust = nullptr) {
    TAppServerSettings s = ServerSettings(db_);
    if (adjust) adjust(s);
    server_ = std::make_unique<TAppServer>(s);
    // The 3 is the account's level, which the session-level procedure answers; 1000 is the
    // iteration count of the older hash scheme.
    AddAccount(server_->Engine(), "ivanov", kLoginPassword, 3, 1000);
    return *server_;
  }
  std::string LoginAs(const std::string& login, const std::string& password, const std::string& schema = "NAX") {
    return Call(*server_, "auth-with-options", "", {login, password, schema, "{}"}).AsString();
  }

  TTempDatabase db_;
  std::shared_ptr<core::FixedClock> clock_;
  std::shared_ptr<core::IClock> previous_;
  std::unique_ptr<TAppServer> server_;
};

TEST_F(Login, RightPasswordOpensASessionWrongOneIsRefused) {
  Server();
  std::string session = LoginAs("ivanov", kLoginPassword);
  EXPECT_EQ(session.size(), 32u);
  // Each login opens a session of its own, also for the same account.
  EXPECT_NE(LoginAs("ivanov", kLoginPassword), session);
  // A wrong password, an unknown login and empty input share one text, so the answer does not
  // reveal which logins exist.
  for (auto [login, password] : {std::pair{"ivanov", "wrong"}, std::pair{"nobody", kLoginPassword}, std::pair{"", ""}}) {
    std::string text = Failure([&] { LoginAs(login, password); });
    EXPECT_EQ(text, AuthFailureText("Неверное имя пользователя или пароль.")) << login;
  }
  // Two successful logins opened two sessions; the three refused ones left none behind.
  EXPECT_EQ(Call(*server_, "get-client-count", "", {}).AsInt(), 2);
}

// The third failure already announces the lock-out, and during it the right password is refused
// with the same unlock time and count.
TEST_F(Login, ThreeFailuresLockTheAccountUntilTheLockOutEnds) {
  Server([](TAppServerSettings& s) { s.LockoutSeconds = 600; });
  EXPECT_FALSE(Contains(Failure([&] { LoginAs("ivanov", "x1"); }), "Запрещен вход"));
  EXPECT_FALSE(Contains(Failure([&] { LoginAs("ivanov", "x2"); }), "Запрещен вход"));
  std::string third = Failure([&] { LoginAs("ivanov", "x3"); });
  std::string right = Failure([&] { LoginAs("ivanov", kLoginPassword); });
  for (const std::string& text : {third, right}) {
    EXPECT_TRUE(Contains(text, std::string(kJavaPackagePrefix) + ".auth.AuthException: ")) << text;
    // The client's expression; the unlock time is the server's local time.
    std::smatch m;
    // Group 1 is the whole date and time, groups 2 to 7 are its parts and group 8 is the number of
    // failures. A change of wording or date format in the server's text breaks this match.
    ASSERT_TRUE(std::regex_search(text, m,
                                  std::regex("Запрещен вход до ((\\d{2})\\/(\\d{2})\\/(\\d{4}) (\\d{2}):(\\d{2}):"
                                             "(\\d{2}))\\. Количество неудачных попыток входа (\\d+)\\.")))
        << text;
    // 10:00:00 plus 600 seconds, written day first.
    EXPECT_EQ(m[1].str(), "01/03/2026 10:10:00");
    // The count is still 3 in the second text: an attempt made during the lock-out is not added.
    EXPECT_EQ(m[8].str(), "3");
  }
  // One second past the 600 of the lock-out.
  clock_->Advance(601 * 1000);
  EXPECT_EQ(LoginAs("ivanov", kLoginPassword).size(), 32u);
  // A success clears the count: two more failures do not lock again.
  Failure([&] { LoginAs("ivanov", "x"); });
  Failure([&] { LoginAs("ivanov", "x"); });
  EXPECT_EQ(LoginAs("ivanov", kLoginPassword).size(), 32u);
}

TEST_F(Login, UnlockClientsEndsEveryLockOut) {
  Server();
  for (int i = 0; i < 3; ++i) Failure([&] { LoginAs("ivanov", "x"); });
  // Shows that the lock-out stands. As the clock does not move, the login below can succeed only
  // because of the unlock.
  EXPECT_TRUE(Contains(Failure([&] { LoginAs("ivanov", kLoginPassword); }), "Запрещен вход"));
  Call(*server_, "unlock-clients", "", {"", ""});
  EXPECT_EQ(LoginAs("ivanov", kLoginPassword).size(), 32u);
}

// An announced shutdown lets logins through until its start time and refuses them from then on,
// until the announcement is withdrawn.
TEST_F(Login, MaintenanceRefusesLoginsFromItsStart) {
  Server([](TAppServerSettings& s) { s.AnnouncementPollMs = 0; });
  std::string session = LoginAs("ivanov", kLoginPassword);
  // A date-time counts days, and a day has 1440 minutes, so 10.0 / 1440 adds ten minutes.
  const core::TDateTime inTenMinutes = core::NowUtc() + 10.0 / 1440;
  Call(*server_, "notify-shutdown", "", {"Обновление", core::Variant::FromDateTime(inTenMinutes), "adm", "host"});
  EXPECT_EQ(LoginAs("ivanov", kLoginPassword).size(), 32u) << "announced, not started";
  // Kept in a variable of its own so that the value outlives the reference to its array below.
  const core::Variant statusValue = Call(*server_, "ping", session, {});
  const auto& status = statusValue.AsArray();
  ASSERT_EQ(status.size(), 3u);
  EXPECT_TRUE(status[0].AsBool());
  EXPECT_EQ(status[1].AsString(), "Обновление");
  EXPECT_DOUBLE_EQ(status[2].AsDateTime(), inTenMinutes) << "kept as the UTC time given";
  // Moves the clock exactly to the announced start, so the start itself already belongs to the
  // maintenance.
  clock_->Advance(10 * 60 * 1000);
  EXPECT_EQ(Failure([&] { LoginAs("ivanov", kLoginPassword); }), ServiceDisabledText());
  // Another server process on the same database reads the announcement too.
  TAppServer other(ServerSettings(db_));
  EXPECT_EQ(Failure([&] {
              Call(other, "auth-with-options", "", {"ivanov", kLoginPassword, "NAX", "{}"});
            }),
            ServiceDisabledText());
  // An empty text with a null time withdraws the announcement.
  Call(*server_, "notify-shutdown", "", {"", core::Variant::Null(), "", ""});
  EXPECT_FALSE(Call(*server_, "check-shutdown", "", {}).AsArray()[0].AsBool());
  EXPECT_EQ(LoginAs("ivanov", kLoginPassword).size(), 32u);
}

// The limit is 60 seconds since the last request. The ping after 59 seconds still finds the
// session and restarts the count; after 60 more seconds without a request the session is gone, so
// the limit itself counts as expired.
TEST_F(Login, IdleSessionExpiresAndClosedOneIsGone) {
  Server([](TAppServerSettings& s) { s.SessionIdleSeconds = 60; });
  std::string session = LoginAs("ivanov", kLoginPassword);
  Call(*server_, "ping", session, {});
  clock_->Advance(59 * 1000);
  Call(*server_, "ping", session, {});
  clock_->Advance(60 * 1000);
  std::string text = Failure([&] { Call(*server_, "commit", session, {}); });
  EXPECT_EQ(text, ConnectionClosedText(session));
  // regex_match has to cover the whole text, so nothing longer than one character may follow "is
  // not open".
  EXPECT_TRUE(std::regex_match(text, std::regex(".*?Connection.*? is not open.")));
  std::string second = LoginAs("ivanov", kLoginPassword);
  Call(*server_, "close", second, {second});
  EXPECT_EQ(Failure([&] { Call(*server_, "rollback", second, {}); }), ConnectionClosedText(second));
  // An empty session id gets the same kind of answer as a closed session.
  EXPECT_EQ(Failure([&] { Call(*server_, "commit", "", {}); }), ConnectionClosedText(""));
}

TEST_F(Login, SchemaIsFixedAnyCase) {
  Server();
  EXPECT_EQ(LoginAs("ivanov", kLoginPassword, "nax").size(), 32u);
  // The refusal repeats the schema name as the caller wrote it.
  EXPECT_EQ(Failure([&] { LoginAs("ivanov", kLoginPassword, "OTHER"); }), AuthFailureText("Схема OTHER недоступна."));
}

TEST_F(Login, FunctionNamesVersionsAndArguments) {
  Server([](TAppServerSettings& s) { s.MinClientVersion = "2.1"; });
  EXPECT_EQ(Failure([&] { Call(*server_, "drop-everything", "", {}); }), UnknownMethodText("drop-everything"));
  const core::Variant versionsValue = Call(*server_, "get-versions", "", {});
  const auto& versions = versionsValue.AsArray();
  EXPECT_EQ(versions[1].AsString(), "0.2.0 (sqlite)");
  std::string session = LoginAs("ivanov", kLoginPassword);
  // With a minimum of 2.1 the answer is true, an update is needed, for 2.0.9 and false for 2.1
  // itself.
  EXPECT_TRUE(Call(*server_, "check-client-updates", session, {"2.0.9", "ivanov"}).AsArray()[0].AsBool());
  EXPECT_FALSE(Call(*server_, "check-client-updates", session, {"2.1", "ivanov"}).AsArray()[0].AsBool());
  const core::Variant timeValue = Call(*server_, "get-server-time", "", {});
  const auto& time = timeValue.AsArray();
  // The first value is the moment in Java milliseconds made from the local 10:00; the second is
  // the offset in hours, 180 / 60 = 3.
  EXPECT_EQ(time[0].AsInt64(), DateTimeToJavaMillis(core::EncodeDateTime({2026, 3, 1, 10, 0, 0, 0})));
  EXPECT_DOUBLE_EQ(time[1].AsDouble(), 3.0);
  EXPECT_EQ(Call(*server_, "get-config-parameter", "", {"schema"}).AsString(), "NAX");
  // Not an argument array, a session id that is not text, a wrong count or kind.
  EXPECT_TRUE(
      Contains(Failure([&] { server_->ProcessRequest("get-versions", core::Variant(5)); }), "ServiceException"));
  EXPECT_TRUE(Contains(Failure([&] {
                         // The array has the usual shape, but the session id in its first place is
                         // a number.
                         server_->ProcessRequest("ping", core::Variant(std::vector<core::Variant>{7, ""}));
                       }),
                       "ServiceException"));
  EXPECT_TRUE(Contains(Failure([&] { Call(*server_, "auth-with-options", "", {"ivanov"}); }), "ServiceException"));
  EXPECT_TRUE(Contains(Failure([&] { Call(*server_, "auth-with-options", "", {1, 2, 3, 4}); }), "ServiceException"));
}

// Goes through a wrong current password, an empty new one and then a valid change. The two
// refusals must leave the stored password alone, since the valid change still gives the original
// one as current.
TEST_F(Login, ChangeOwnPasswordProcedure) {
  Server();
  std::string session = LoginAs("ivanov", kLoginPassword);
  auto params = [](const char* old, const char* fresh) {
    return core::Variant(std::vector<core::Variant>{std::vector<core::Variant>{1, 12, old},
                                                    std::vector<core::Variant>{1, 12, fresh},
                                                    std::vector<core::Variant>{2, 4, core::Variant::Null()}});
  };
  EXPECT_TRUE(
      Contains(Failure([&] {
                 Call(*server_, "call-procedure", session, {kChangeOwnPasswordProcedure, params("bad", "new-1")});
               }),
               ".auth.AuthException"));
  // The current password is right here, so the refusal is due to the empty new one.
  EXPECT_TRUE(
      Contains(Failure([&] {
                 Call(*server_, "call-procedure", session, {kChangeOwnPasswordProcedure, params(kLoginPassword, "")});
               }),
               "пустым"));
  const core::Variant outValue =
      Call(*server_, "call-procedure", session, {"nax_change_own_password", params(kLoginPassword, "new-1")});
  const auto& out = outValue.AsArray();
  // Only the third parameter, the one that starts with 2, comes back, so the answer has a single
  // value, 0 for a completed change.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].AsInt(), 0);
  EXPECT_EQ(LoginAs("ivanov", "new-1").size(), 32u);
  // Logging in with the new password is not enough to prove the change; the old one must also have
  // stopped working.
  EXPECT_FALSE(Failure([&] { LoginAs("ivanov", kLoginPassword); }).empty());
  EXPECT_TRUE(Contains(Failure([&] {
                         Call(*server_, "call-procedure", session, {"NO_SUCH_PROC", core::Variant::Null()});
                       }),
                       "NO_SUCH_PROC"));
}

TEST_F(Login, SessionLevelProcedureAnswersTheAccountsLevel) {
  Server();
  // Level 0 makes sure that a zero is answered as a level like any other and not taken for a
  // missing value.
  AddAccount(server_->Engine(), "petrov", kLoginPassword, 0, 1000);
  const core::Variant output =
      core::Variant(std::vector<core::Variant>{std::vector<core::Variant>{2, 4, core::Variant::Null()}});
  auto level = [&](const std::string& session) {
    const core::Variant out = Call(*server_, "call-procedure", session, {kSessionLevelProcedure, output});
    return out.AsArray().at(0).AsInt();
  };
  EXPECT_EQ(level(LoginAs("ivanov", kLoginPassword)), 3);
  EXPECT_EQ(level(LoginAs("petrov", kLoginPassword)), 0);
  // The caller cannot name a level of its own.
  EXPECT_TRUE(Contains(Failure([&] {
                         Call(*server_, "call-procedure", LoginAs("ivanov", kLoginPassword),
                              {kSessionLevelProcedure,
                               core::Variant(std::vector<core::Variant>{std::vector<core::Variant>{1, 4, 0}})});
                       }),
                       "не принимает параметров"));
  // Without a session there is no account whose level could be answered.
  EXPECT_TRUE(Contains(Failure([&] {
                         Call(*server_, "call-procedure", "", {kSessionLevelProcedure, output});
                       }),
                       "Exception"));
}

// An empty password, an empty login and a login already in use are each refused with an exception,
// and the last must not overwrite the stored hash.
TEST_F(Login, AccountCreationRefusesEmptyPasswordAndExistingLogin) {
  Server();
  EXPECT_THROW(AddAccount(server_->Engine(), "petrov", "", 1, 1000), core::EError);
  EXPECT_THROW(AddAccount(server_->Engine(), "", "x", 1, 1000), core::EError);
  EXPECT_THROW(AddAccount(server_->Engine(), "ivanov", "other", 1, 1000), core::EError);
  EXPECT_EQ(LoginAs("ivanov", kLoginPassword).size(), 32u) << "the existing account is unchanged";
}

// Every text of every table, and the files' bytes.
std::string WholeDatabaseText(const std::string& path) {
  std::string all;
  dataschema::SqliteDb db = dataschema::OpenDatabase(path, dataschema::TOpenMode::ReadOnly);
  // The names are collected first because the same statement variable is used again to read each
  // table.
  std::vector<std::string> tables;
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db.get(), "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &s, nullptr);
  while (sqlite3_step(s) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
  sqlite3_finalize(s);
  for (const std::string& t : tables) {
    // Table names cannot be bound as parameters, so the name is put into the text in double
    // quotes.
    sqlite3_prepare_v2(db.get(), ("SELECT * FROM \"" + t + "\"").c_str(), -1, &s, nullptr);
    // A NULL value has no text and is skipped.
    while (sqlite3_step(s) == SQLITE_ROW)
      for (int i = 0; i < sqlite3_column_count(s); ++i)
        if (const unsigned char* text = sqlite3_column_text(s, i))
          all += std::string(reinterpret_cast<const char*>(text)) + "\n";
    sqlite3_finalize(s);
  }
  // The raw bytes also show what a SELECT does not: text in pages no longer in use and values with
  // a zero byte, where the conversion above stops. The "-wal" file is read too, as in WAL mode
  // committed pages can be there and not yet in the main file. A file that cannot be opened adds
  // nothing.
  for (const char* suffix : {"", "-wal"}) {
    std::ifstream f(path + suffix, std::ios::binary);
    std::stringstream bytes;
    bytes << f.rdbuf();
    all += bytes.str();
  }
  return all;
}

// Sends the password through a good login, a failed login and a failed password change, then looks
// for it in the log lines and the whole database.
TEST_F(Login, PasswordIsInNoTableFileOrLogLine) {
  Server();
  std::vector<std::string> lines;
  server_->SetLogCallback([&](int level, const std::string& text) { lines.push_back(text); });
  Call(*server_, "set-callback-logging", "", {6});
  std::string session = LoginAs("ivanov", kLoginPassword);
  // The wrong password contains the right one, so a log line that quotes the rejected input would
  // be caught by the search below.
  Failure([&] { LoginAs("ivanov", std::string(kLoginPassword) + "x"); });
  // The real password goes in as the new one and "wrong-old" as the current one, so logging either
  // parameter would show.
  Failure([&] {
    Call(*server_, "call-procedure", session,
         {kChangeOwnPasswordProcedure,
          core::Variant(std::vector<core::Variant>{std::vector<core::Variant>{1, 12, "wrong-old"},
                                                   std::vector<core::Variant>{1, 12, kLoginPassword}})});
  });
  // Without any line the loop below would pass while checking nothing.
  EXPECT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    EXPECT_FALSE(Contains(line, kLoginPassword)) << line;
    EXPECT_FALSE(Contains(line, "wrong-old")) << line;
  }
  EXPECT_FALSE(Contains(WholeDatabaseText(db_.Path()), kLoginPassword));
  // Finding the hash text shows that the search does reach the place where passwords are kept,
  // which gives the negative result above its weight.
  EXPECT_TRUE(Contains(WholeDatabaseText(db_.Path()), "pbkdf2-sha256$1000$"));
}

// Each database here must make the server's constructor throw, with an exit code and words that
// tell the causes apart. It is a plain TEST without the fixture, so it initializes and finalizes
// the library itself.
TEST(EngineDatabase, NewerOlderAndForeignDatabasesAreRefused) {
  appserver::Initialize();
  struct Case {
    const char* version;
    int exitCode;
    const char* words;
  };
  for (const Case& c :
       {Case{"99.0.0", kEngineDbTooNew, "новее программы"}, Case{"0.0.1", kEngineDbTooOld, "старше программы"}}) {
    // The database is complete and differs only in its stored version, so the version alone
    // decides the refusal.
    TTempDatabase db("[]", c.version);
    TAppServerSettings s;
    s.Engine.DatabasePath = db.Path();  // the program's compiled-in dictionary
    try {
      TAppServer server(s);
      // Reached only if the constructor did not throw; without it a served database would pass
      // unnoticed.
      ADD_FAILURE() << c.version << " was served";
    } catch (const EEngineDatabaseRefused& e) {
      EXPECT_EQ(e.ExitCode(), c.exitCode) << c.version;
      EXPECT_TRUE(Contains(e.what(), c.words)) << e.what();
    }
  }
  TTempDatabase other;
  {
    // A valid SQLite file with a table of its own but none of the system's marks. The inner scope
    // closes this connection before the server opens the file.
    dataschema::SqliteDb raw = dataschema::OpenDatabase(other.Dir() + "/foreign.db", dataschema::TOpenMode::Create);
    dataschema::ExecSql(raw.get(), "CREATE TABLE t(x)");
  }
  TAppServerSettings s;
  s.Engine.DatabasePath = other.Dir() + "/foreign.db";
  try {
    TAppServer server(s);
    ADD_FAILURE() << "a foreign database was served";
  } catch (const EEngineDatabaseRefused& e) {
    EXPECT_EQ(e.ExitCode(), kEngineDbFailed);
  }
  // A database of the system whose stored dictionary row was deleted says so.
  TTempDatabase lost;
  {
    // Native table and column names are taken from the dictionary, so the DELETE follows it if
    // they change.
    const dataschema::ITableSpecPtr settings = dataschema::GetTableSpecByName(*lost.Dictionary(), "SETTINGS");
    dataschema::SqliteDb raw = dataschema::OpenDatabase(lost.Path(), dataschema::TOpenMode::Existing);
    // Only the row with the key 'dbd' goes and the system's mark stays. The message must therefore
    // speak of the lost description and not call the database a foreign one.
    dataschema::ExecSql(raw.get(), "DELETE FROM \"" + settings->NativeName() + "\" WHERE \"" +
                                       settings->FieldByName("КлючНастр")->NativeName() + "\" = 'dbd'");
  }
  s.Engine.DatabasePath = lost.Path();
  try {
    TAppServer server(s);
    ADD_FAILURE() << "a database without its stored dictionary was served";
  } catch (const EEngineDatabaseRefused& e) {
    EXPECT_EQ(e.ExitCode(), kEngineDbFailed);
    EXPECT_TRUE(Contains(e.what(), "В базе данных не сохранено описание базы данных")) << e.what();
    EXPECT_FALSE(Contains(e.what(), "не база данных системы")) << e.what();
  }
  // A path with no file is refused like an unusable database.
  s.Engine.DatabasePath = other.Dir() + "/missing.db";
  EXPECT_THROW(TAppServer{s}, EEngineDatabaseRefused);
  s.DriverId = "pg";
  EXPECT_THROW(TAppServer{s}, core::EError);
  appserver::Finalize();
}

}  // namespace
}  // namespace appserver_test
