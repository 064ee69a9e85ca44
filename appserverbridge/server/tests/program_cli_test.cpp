// The command line of nax_appserver: the port line first, refusals with exit code 1 and a
// message, database version refusals (2 newer, 3 older), the configuration file and its
// 0600 rule for secrets, and the checks of the options themselves.
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "apsserver/program.h"
#include "dataschema/builtin_schema.h"
#include "program_fixture.h"

namespace program_test {
namespace {

// Runs the program to its end (it refuses before listening); the exit code and stderr.
std::pair<int, std::string> Refused(const std::vector<std::string>& args) {
  TServerProcess p(args);
  const std::string out = p.ReadLine(10000);
  const int code = p.Wait();
  EXPECT_EQ(out, "") << "nothing on standard output";
  return {code, p.Stderr()};
}

void WriteFile(const std::string& path, const std::string& text, mode_t mode) {
  std::ofstream(path) << text;
  ::chmod(path.c_str(), mode);
}

class ProgramCli : public ProgramOnEngine {};

TEST_P(ProgramCli, ThePortComesFirstAndAloneOnStandardOutput) {
  auto server = StartOnEngine({"--log-level", "TRACE"});
  EXPECT_GT(port_, 0);
  auto c = Container();
  ConnectToAppServer(*c, kUserLogin, kUserPassword, "NAX");
  server->Signal(SIGINT);
  EXPECT_EQ(server->Wait(), 0);
  EXPECT_EQ(server->RestOfStdout(), "");
}

TEST_F(ProgramTest, BadStartsAreRefusedWithAMessage) {
  const std::string missing = dir_ + "/missing.db";
  const std::string key = dir_ + "/readable.key", cert = dir_ + "/cert.pem";
  WriteFile(key, "-----BEGIN PRIVATE KEY-----\n", 0644);
  WriteFile(cert, "-----BEGIN CERTIFICATE-----\n", 0644);
  const std::string secret = dir_ + "/secret.conf";
  WriteFile(secret, "engine = pg\ndb = host=127.0.0.1 port=1 password=geheim\n", 0644);
  const std::string unknownKey = dir_ + "/unknown.conf";
  WriteFile(unknownKey, "colour = blue\n", 0600);
  const std::string fastPoll = dir_ + "/fastpoll.conf";
  WriteFile(fastPoll, "announcement-poll-ms = 5\n", 0600);
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{"--db", missing}, "База данных не найдена"},
      {{}, "Не задана база данных"},
      {{"--db", db_, "--listen", "0.0.0.0"}, "не является локальным"},
      {{"--db", db_, "--tls-cert", cert, "--tls-key", key}, "доступен для чтения группе"},
      {{"--db", db_, "--tls-cert", cert}, "задаются вместе"},
      {{"--db", db_, "--log-level", "LOUD"}, "Неизвестный уровень протоколирования"},
      {{"--db", db_, "--port", "70000"}, "Неверное значение port"},
      {{"--db", db_, "--password", "x"}, "Неизвестный ключ --password"},
      {{"--config", secret}, "должен быть доступен только владельцу"},
      {{"--db", db_, "--config", unknownKey}, "неизвестный ключ colour"},
      {{"--db", db_, "--config", fastPoll}, "Неверное значение announcement-poll-ms: 5"},
      {{"--db", db_, "--announcement-poll-ms", "100"}, "Неизвестный ключ --announcement-poll-ms"},
      {{"--db", db_, "--engine", "pg"}, "Неверная строка подключения"},
      {{"--engine", "pg", "--db", "host=127.0.0.1 dbname=nax password=geheim"}, "пароль в командной строке"},
      {{"--engine", "pg", "--db", "postgresql://nax:geheim@127.0.0.1/nax"}, "пароль в командной строке"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto [code, err] = Refused(c.args);
    EXPECT_EQ(code, 1);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(err.find("geheim"), std::string::npos) << err;
  }
  EXPECT_FALSE(std::filesystem::exists(missing)) << "a missing database is never created";
  // With the secret readable by its owner only, the file passes its check (and the
  // server found there is unreachable).
  ::chmod(secret.c_str(), 0600);
  auto [code, err] = Refused({"--config", secret});
  EXPECT_EQ(code, 1);
  EXPECT_NE(err.find("PostgreSQL"), std::string::npos) << err;
  EXPECT_EQ(err.find("geheim"), std::string::npos);
}

TEST_P(ProgramCli, TheCommandLineWinsOverTheConfigurationFile) {
  const std::string config = dir_ + "/server.conf";
  WriteFile(config, "# the server\nport = 1\npath = /other\nlog-level = info\nmax-message-size = 100000\n", 0644);
  auto server = StartOnEngine({"--config", config, "--port", "0"});
  ASSERT_NE(port_, 1);
  auto ws = Container();  // on "/ws": the file's path counts
  EXPECT_ANY_THROW(ConnectToAppServer(*ws, kUserLogin, kUserPassword, "NAX"));
  apsbridge::TWebSocketContainer other("127.0.0.1", std::to_string(port_), "/other", "", 8192, 10000, false);
  EXPECT_EQ(ConnectToAppServer(other, kUserLogin, kUserPassword, "NAX").size(), 32u);
}

// On PostgreSQL the database is made by nax_dbinit on a fresh database of its own.
TEST_P(ProgramCli, ADatabaseNewerOrOlderThanTheProgramIsRefusedWithItsCode) {
  const struct {
    std::string version;
    int expected;
    const char* message;
  } cases[] = {{"99.0.0", 2, "новее программы"}, {"0.0.1", 3, "старше программы"}};
  for (const auto& [version, expected, message] : cases) {
    SCOPED_TRACE(version);
    nlohmann::json d = nlohmann::json::parse(dataschema::BuiltinSchemaText());
    d["version"] = version;
    const std::string dictionary = dir_ + "/dictionary-" + version + ".json";
    WriteFile(dictionary, d.dump(), 0644);
    std::unique_ptr<pgtest::TFreshDatabase> pg;
    std::vector<std::string> args;
    if (OnPg()) {
      NAX_PGTEST_SERVER(server);
      pg = std::make_unique<pgtest::TFreshDatabase>(server);
      args = {"--engine", "pg", "--db", pg->ConnInfo()};
    } else {
      args = {"--db", dir_ + "/db-" + version + ".db"};
    }
    int code = 0;
    Shell(std::string(NAX_DBINIT_PATH) + (OnPg() ? " --engine pg" : "") + " --dict " + Quoted(dictionary) + " " +
              Quoted(args.back()) + " >/dev/null 2>&1",
          &code);
    ASSERT_EQ(code, 0);
    const auto [refusedCode, refusal] = Refused(args);
    EXPECT_EQ(refusedCode, expected);
    EXPECT_NE(refusal.find(message), std::string::npos) << refusal;
  }
}

NAX_ON_BOTH_ENGINES(ProgramCli);

using Words = std::vector<std::string>;

TEST(ProgramOptions, FormsOfTheCommandLine) {
  const struct {
    Words args;
    std::string db, path;
    std::uint16_t port;
    bool control;
  } accepted[] = {
      {{"--db", "a.db"}, "a.db", "/ws", 0, false},
      {{"--db=a.db", "--port=8080", "--path=/x"}, "a.db", "/x", 8080, false},
      {{"--control", "--port", "1", "--db", "a=b.db"}, "a=b.db", "/ws", 1, true},
  };
  for (const auto& c : accepted) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const apsserver::TProgramOptions o = apsserver::ParseProgramOptions(c.args);
    EXPECT_EQ(o.Db, c.db);
    EXPECT_EQ(o.Path, c.path);
    EXPECT_EQ(o.Port, c.port);
    EXPECT_EQ(o.Control, c.control);
  }
  const struct {
    Words args;
    const char* message;
  } refused[] = {
      {{"--db", "a.db", "--db", "b.db"}, "Ключ --db задан дважды"},
      {{"--db=a.db", "--port", "1", "--port=2"}, "Ключ --port задан дважды"},
      {{"--db", "a.db", "--control", "--control"}, "Ключ --control задан дважды"},
      {{"--db", "a.db", "--verbose"}, "Неизвестный ключ --verbose"},
      {{"--db", "a.db", "--max-connections=5"}, "Неизвестный ключ --max-connections"},
      {{"--db", "a.db", "extra"}, "Лишний аргумент: extra"},
      {{"--db"}, "Ключ --db требует значения"},
      {{"--db="}, "Ключ --db требует значения"},
      {{"--db", "a.db", "--port=-1"}, "Неверное значение port: -1"},
      {{"--db", "a.db", "--port", "+1"}, "Неверное значение port: +1"},
      {{"--db", "a.db", "--path", "ws"}, "Путь websocket должен начинаться"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    try {
      apsserver::ParseProgramOptions(c.args);
      ADD_FAILURE() << "accepted";
    } catch (const apsserver::EProgramUsage& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // Help wins over the rest and lists every option and every limit of the file.
  EXPECT_TRUE(apsserver::ParseProgramOptions({"--port", "70000", "--help"}).Help);
  EXPECT_TRUE(apsserver::ParseProgramOptions({"-h"}).Help);
  const std::string help = apsserver::UsageText();
  for (const char* option : {"--db", "--dict", "--engine", "--listen", "--port", "--path", "--tls-cert", "--tls-key",
                             "--log-level", "--config", "--control", "--help", "Коды завершения"})
    EXPECT_NE(help.find(option), std::string::npos) << option << "\n" << help;
  for (const apsserver::TProgramLimit& limit : apsserver::ProgramLimits())
    EXPECT_NE(help.find(std::string("  ") + limit.Key + " ("), std::string::npos) << limit.Key;
}

// Every limit of the configuration file reaches its setting; the defaults are the
// settings' own; a value out of its range is refused naming the key.
TEST(ProgramOptions, EveryLimitOfTheFileReachesItsSetting) {
  const apsserver::TProgramOptions defaults;
  EXPECT_EQ(defaults.Front.MaxConnections, appserver::TWebSocketFrontSettings().MaxConnections);
  EXPECT_EQ(defaults.Server.Passwords.Argon2MemoryBytes, appserver::TPasswordHashSettings().Argon2MemoryBytes);
  EXPECT_EQ(defaults.AnnouncementPollMs, 1000);
  const std::string dir = testing::TempDir() + "/limits-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const std::string file = dir + "/limits.conf";
  // Each limit near the low end of its range, never at its default, so that every line shows.
  auto valueOf = [&defaults](const apsserver::TProgramLimit& limit) {
    return limit.Get(defaults) == limit.Low + 1 ? limit.Low : limit.Low + 1;
  };
  std::string text = "# every limit\n";
  for (const apsserver::TProgramLimit& limit : apsserver::ProgramLimits())
    text += std::string(limit.Key) + " = " + std::to_string(valueOf(limit)) + "\n\n";
  WriteFile(file, text, 0600);
  apsserver::TProgramOptions o;
  apsserver::ReadConfigFile(file, {}, o);
  for (const apsserver::TProgramLimit& limit : apsserver::ProgramLimits()) {
    EXPECT_EQ(limit.Get(o), valueOf(limit)) << limit.Key;
    EXPECT_NE(limit.Get(o), limit.Get(defaults)) << limit.Key;
  }
  for (const apsserver::TProgramLimit& limit : apsserver::ProgramLimits()) {
    for (const std::string& bad : {std::to_string(limit.High + 1), std::string("-1"), std::string("1x")}) {
      if (limit.Low == 0 && bad == "-1") continue;
      SCOPED_TRACE(std::string(limit.Key) + " = " + bad);
      WriteFile(file, std::string(limit.Key) + " = " + bad + "\n", 0600);
      apsserver::TProgramOptions refused;
      try {
        apsserver::ReadConfigFile(file, {}, refused);
        ADD_FAILURE() << "accepted";
      } catch (const apsserver::EProgramUsage& e) {
        EXPECT_NE(std::string(e.what()).find(std::string("Неверное значение ") + limit.Key + ": " + bad),
                  std::string::npos)
            << e.what();
      }
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(ProgramOptions, LogLevelsInAnyCase) {
  EXPECT_EQ(apsserver::LogThresholdOf("debug"), 2);
  EXPECT_EQ(apsserver::LogThresholdOf("Warn"), 4);
  EXPECT_EQ(apsserver::LogThresholdOf("OFF"), 99);
  EXPECT_THROW(apsserver::LogThresholdOf("verbose"), apsserver::EProgramUsage);
}

}  // namespace
}  // namespace program_test
