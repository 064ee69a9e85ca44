// The program's options: command line, configuration file and the checks made before start.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "apsserver/program.h"
#include "appserver/pg_dbinit.h"
#include "appserver/procedures.h"
#include "core/casefold.h"
#include "core/strutils.h"

namespace apsserver {

namespace {

bool Given(const std::vector<std::string>& given, const std::string& key) {
  return std::find(given.begin(), given.end(), key) != given.end();
}

std::uint64_t ParseNumber(const std::string& key, const std::string& text, std::uint64_t low, std::uint64_t high) {
  std::size_t used = 0;
  unsigned long long value = 0;
  try {
    if (text.empty() || text[0] == '-' || text[0] == '+') throw std::invalid_argument(text);
    value = std::stoull(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size() || value < low || value > high)
    throw EProgramUsage("Неверное значение " + key + ": " + text);
  return value;
}

// Sets one option by its long name; false for an unknown name.
bool SetOption(TProgramOptions& o, const std::string& key, const std::string& value) {
  if (key == "db")
    o.Db = value;
  else if (key == "dict")
    o.Dict = value;
  else if (key == "engine")
    o.Engine = value;
  else if (key == "listen")
    o.Listen = value;
  else if (key == "port")
    o.Port = static_cast<std::uint16_t>(ParseNumber(key, value, 0, 65535));
  else if (key == "path")
    o.Path = value;
  else if (key == "tls-cert")
    o.TlsCert = value;
  else if (key == "tls-key")
    o.TlsKey = value;
  else if (key == "log-level") {
    LogThresholdOf(value);
    o.LogLevel = value;
  } else if (key == "max-message-size")
    o.MaxMessageSize = ParseNumber(key, value, 1024, 1ull << 32);
  else if (key == "max-inflated-size")
    o.MaxInflatedSize = ParseNumber(key, value, 1024, 1ull << 32);
  else if (key == "session-idle-seconds")
    o.SessionIdleSeconds = static_cast<int>(ParseNumber(key, value, 1, 1u << 30));
  else if (key == "announcement-poll-ms")
    o.AnnouncementPollMs = static_cast<int>(ParseNumber(key, value, 10, 3600000));
  else
    return false;
  return true;
}

// A database value naming a password, key, token... (a connection string) makes the file a secret one.
bool HoldsSecret(const std::string& key, const std::string& value) {
  return key == "db" && appserver::IsSecretName(value);
}

}  // namespace

std::string UsageText() {
  return "Использование: nax_appserver --db DATABASE [--dict FILE|DIR] [--engine sqlite|pg] [--listen ADDRESS]\n"
         "                     [--port N] [--path PATH] [--tls-cert FILE --tls-key FILE] [--log-level LEVEL]\n"
         "                     [--config FILE] [--control]\n"
         "  --db FILE          база данных, созданная nax_dbinit (не создаётся здесь)\n"
         "  --dict FILE|DIR    описание базы данных, с которым её создал nax_dbinit --dict (вместо встроенного)\n"
         "  --engine KIND      sqlite (по умолчанию) или pg\n"
         "  --listen ADDRESS   адрес (по умолчанию 127.0.0.1); другой адрес требует --tls-cert и --tls-key\n"
         "  --port N           порт (по умолчанию 0: любой свободный); первая строка вывода - порт\n"
         "  --path PATH        путь websocket (по умолчанию /ws); другие пути получают 404\n"
         "  --tls-cert FILE    сертификат PEM (только wss)\n"
         "  --tls-key FILE     ключ PEM, доступный только владельцу\n"
         "  --log-level LEVEL  OFF, FATAL, ERROR, WARN (по умолчанию), INFO, DEBUG, TRACE; в stderr\n"
         "  --config FILE      строки \"ключ = значение\" с именами длинных параметров и пределами\n"
         "                     max-message-size, max-inflated-size, session-idle-seconds,\n"
         "                     announcement-poll-ms (как часто читается объявление о работах);\n"
         "                     командная строка важнее; файл с секретом должен иметь права 0600\n"
         "  --control          только для тестов: строки JSON на стандартном вводе:\n"
         "                     {\"cmd\":\"withdraw-maintenance\"}\n"
         "                     {\"cmd\":\"push\",\"name\":\"NotifyX\",\"values\":[...],\"count\":N}\n"
         "                     {\"cmd\":\"expire-session\",\"session\":\"ID\"}\n"
         "                     {\"cmd\":\"delay-next-reply\",\"ms\":N}\n"
         "                     {\"cmd\":\"drop-connections\"}\n"
         "                     каждая строка подтверждается в stderr строкой \"control: ok\" или\n"
         "                     \"control: error ...\"\n";
}

int LogThresholdOf(const std::string& level) {
  static const std::map<std::string, int> levels = {{"OFF", 99}, {"FATAL", 99}, {"ERROR", 5}, {"WARN", 4},
                                                    {"INFO", 3}, {"DEBUG", 2},  {"TRACE", 1}};
  auto it = levels.find(core::UpperCase(level));
  if (it == levels.end()) throw EProgramUsage("Неизвестный уровень протоколирования: " + level);
  return it->second;
}

void ReadConfigFile(const std::string& path, const std::vector<std::string>& given, TProgramOptions& options) {
  std::ifstream in(path);
  if (!in) throw EProgramUsage("Не удалось прочитать файл настроек " + path);
  struct stat st {};
  const bool privateFile = ::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) == 0;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string text = core::Trim(line);
    if (text.empty() || text[0] == '#') continue;
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos)
      throw EProgramUsage("Файл настроек " + path + ", строка " + std::to_string(number) + ": нет знака \"=\"");
    const std::string key = core::Trim(text.substr(0, eq));
    const std::string value = core::Trim(text.substr(eq + 1));
    if (key == "config" || key == "control")
      throw EProgramUsage("Файл настроек " + path + ": ключ " + key + " задаётся только в командной строке");
    if (HoldsSecret(key, value) && !privateFile)
      throw EProgramUsage("Файл настроек " + path + " содержит пароль и должен быть доступен только владельцу (0600)");
    if (Given(given, key)) continue;
    TProgramOptions probe = options;
    if (!SetOption(probe, key, value)) throw EProgramUsage("Файл настроек " + path + ": неизвестный ключ " + key);
    options = probe;
  }
}

TProgramOptions ParseProgramOptions(const std::vector<std::string>& args) {
  TProgramOptions o;
  std::vector<std::string> given;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      o.Help = true;
      continue;
    }
    if (a == "--control") {
      o.Control = true;
      continue;
    }
    if (a.rfind("--", 0) != 0) throw EProgramUsage("Лишний аргумент: " + a);
    std::string key = a.substr(2), value;
    if (const std::size_t eq = key.find('='); eq != std::string::npos) {
      value = key.substr(eq + 1);
      key.resize(eq);
    } else {
      if (i + 1 >= args.size()) throw EProgramUsage("Не задано значение " + a);
      value = args[++i];
    }
    if (key == "config") {
      o.Config = value;
    } else if (key == "max-message-size" || key == "max-inflated-size" || key == "session-idle-seconds" ||
               key == "announcement-poll-ms" || !SetOption(o, key, value)) {
      throw EProgramUsage("Неизвестный параметр " + a);
    }
    given.push_back(key);
  }
  if (o.Help) return o;
  if (!o.Config.empty()) ReadConfigFile(o.Config, given, o);
  if (o.Db.empty()) throw EProgramUsage("Не задана база данных (--db)");
  if (o.Engine != "sqlite" && o.Engine != "pg") throw EProgramUsage("Неизвестный вид базы данных: " + o.Engine);
  if (o.Engine == "pg") {
    // A password on a command line is seen by every user of the host.
    bool password = false;
    try {
      password = appserver::ConnInfoHoldsPassword(o.Db);
    } catch (const core::EError& e) {
      throw EProgramUsage(e.what());
    }
    if (password && Given(given, "db")) throw EProgramUsage(appserver::kPasswordInConnInfoRefusal);
  }
  if (o.Path.empty() || o.Path[0] != '/') throw EProgramUsage("Путь websocket должен начинаться с \"/\": " + o.Path);
  if (o.TlsCert.empty() != o.TlsKey.empty()) throw EProgramUsage("--tls-cert и --tls-key задаются вместе");
  return o;
}

void CheckProgramOptions(const TProgramOptions& o) {
  const bool loopback = o.Listen == "127.0.0.1" || o.Listen == "::1" || o.Listen == "localhost";
  if (!loopback && o.TlsCert.empty())
    throw EProgramUsage("Адрес " + o.Listen + " не является локальным: нужны --tls-cert и --tls-key");
  if (!o.TlsKey.empty()) {
    struct stat st {};
    if (::stat(o.TlsKey.c_str(), &st) != 0) throw EProgramUsage("Файл ключа не найден: " + o.TlsKey);
    if ((st.st_mode & 044) != 0)
      throw EProgramUsage("Файл ключа " + o.TlsKey + " доступен для чтения группе или другим пользователям");
  }
  // A PostgreSQL database is checked when the engine connects.
  if (o.Engine == "pg") return;
  struct stat st {};
  if (::stat(o.Db.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    throw EProgramUsage("База данных не найдена: " + o.Db + " (создайте её программой nax_dbinit)");
}

}  // namespace apsserver
