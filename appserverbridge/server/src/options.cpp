// The program's options: command line, configuration file and the checks made before start.
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>

#include "apsserver/program.h"
#include "appserver/pg_dbinit.h"
#include "appserver/procedures.h"
#include "core/casefold.h"
#include "core/commandline.h"
#include "core/strutils.h"

namespace apsserver {

namespace {

bool Given(const std::vector<std::string>& given, const std::string& key) {
  return std::find(given.begin(), given.end(), key) != given.end();
}

// The whole text must be a decimal number within low..high, both ends included. from_chars takes
// no leading blank or plus sign, and no minus for an unsigned type; stop != end refuses "10ms",
// and a number past 64 bits comes back as an error. The range test also protects the callers'
// narrowing casts: port "70000" parses but is refused, where a bare cast to 16 bits would give
// 4464.
std::uint64_t ParseNumber(const std::string& key, const std::string& text, std::uint64_t low, std::uint64_t high) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < low || value > high)
    throw EProgramUsage("Неверное значение " + key + ": " + text);
  return value;
}

// The options of the command line that take a value; the configuration file uses the same
// names without the dashes.
struct TValueOption {
  const char* Key;
  const char* ValueName;
  const char* Description;
};
// A new entry, "config" apart, also needs a branch in SetOption. ParseProgramOptions ignores the
// result of SetOption, so without the branch the option would be accepted on the command line and
// then silently dropped.
const TValueOption kValueOptions[] = {
    {"db", "DATABASE", "база данных, созданная nax_dbinit (не создаётся здесь); для pg - строка подключения"},
    {"dict", "FILE|DIR", "описание базы данных, с которым её создал nax_dbinit --dict (вместо встроенного)"},
    {"engine", "KIND", "sqlite (по умолчанию) или pg"},
    {"listen", "ADDRESS", "адрес (по умолчанию 127.0.0.1); другой адрес требует --tls-cert и --tls-key"},
    {"port", "N", "порт (по умолчанию 0: любой свободный); первая строка вывода - порт"},
    {"path", "PATH", "путь websocket (по умолчанию /ws); другие пути получают 404"},
    {"tls-cert", "FILE", "сертификат PEM (только wss)"},
    {"tls-key", "FILE", "ключ PEM, доступный только владельцу"},
    {"log-level", "LEVEL", "OFF, FATAL, ERROR, WARN (по умолчанию), INFO, DEBUG, TRACE; в stderr"},
    {"config", "FILE", "строки \"ключ = значение\" с именами длинных параметров и пределами (ниже); "
                       "командная строка важнее; файл с секретом должен иметь права 0600"},
};

const char* const kControlHelp =
    "только для тестов: строки JSON на стандартном вводе: {\"cmd\":\"withdraw-maintenance\"}, "
    "{\"cmd\":\"push\",\"name\":\"NotifyX\",\"values\":[...],\"count\":N}, "
    "{\"cmd\":\"expire-session\",\"session\":\"ID\"}, {\"cmd\":\"delay-next-reply\",\"ms\":N}, "
    "{\"cmd\":\"drop-connections\"}; каждая строка подтверждается в stderr строкой \"control: ok\" или "
    "\"control: error ...\"";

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
    // Called only for its exception, before the assignment; the word is stored as typed and
    // translated again when a threshold is needed.
    LogThresholdOf(value);
    o.LogLevel = value;
  } else
    return false;
  return true;
}

// The pointer stays valid after the return because ProgramLimits hands out a static vector. Null
// means the key is not a limit, and the caller then tries it as an ordinary option.
const TProgramLimit* FindLimit(const std::string& key) {
  for (const TProgramLimit& limit : ProgramLimits())
    if (key == limit.Key) return &limit;
  return nullptr;
}

// A database value naming a password, key, token... (a connection string) makes the file a secret one.
bool HoldsSecret(const std::string& key, const std::string& value) {
  // Only "db" is looked at: "tls-key" holds a path, and CheckProgramOptions tests the mode of the
  // file it names.
  return key == "db" && appserver::IsSecretName(value);
}

// The limits with their ranges and defaults, for the help.
std::string LimitsHelp() {
  // Defaults are read by running each Get on a fresh TProgramOptions, so the help follows a
  // changed member initialiser without an edit here.
  std::string text = "Пределы (только в файле --config; \"ключ = число\", в скобках - допустимое и по умолчанию):\n";
  const TProgramOptions defaults;
  for (const TProgramLimit& limit : ProgramLimits())
    text += "  " + std::string(limit.Key) + " (" + std::to_string(limit.Low) + ".." + std::to_string(limit.High) +
            ", " + std::to_string(limit.Get(defaults)) + ")\n";
  return text + "Коды завершения: 0 - после SIGTERM или SIGINT; 1 - неверная командная строка или ошибка базы "
                "данных; 2 - база данных новее программы; 3 - база данных старше программы.";
}

// The command line of the program; `values` gets the text of each value option.
void DeclareOptions(core::TCommandLine& line, std::map<std::string, std::string>& values, TProgramOptions& o) {
  // Indexing the map creates the entry that parsing fills later. A std::map does not move its
  // entries when more are added, so the earlier ones stay valid through the loop; a growing vector
  // would break that. Both `values` and `o` must outlive the parsing, as the flag is bound to
  // o.Control directly.
  for (const TValueOption& option : kValueOptions)
    line.Option(std::string("--") + option.Key, values[option.Key], option.Description, option.ValueName);
  line.Flag("--control", o.Control, kControlHelp);
}

}  // namespace

const char* const kProgramUsage =
    "Использование: nax_appserver --db DATABASE [--dict FILE|DIR] [--engine sqlite|pg] [--listen ADDRESS]\n"
    "                     [--port N] [--path PATH] [--tls-cert FILE --tls-key FILE] [--log-level LEVEL]\n"
    "                     [--config FILE] [--control]\n";

// One line each: key, range, the field it sets. A unit of bytes, milliseconds or seconds
// is in the key.
#define NAX_LIMIT(key, low, high, field)                                                       \
  TProgramLimit {                                                                               \
    key, low, high, [](const TProgramOptions& o) { return static_cast<std::uint64_t>(o.field); }, \
        [](TProgramOptions& o, std::uint64_t v) { o.field = static_cast<decltype(o.field)>(v); }   \
  }
// Set casts to the field's own type without a check, so High must fit that type:
// AnnouncementPollMs is an int, and its 3600000 fits. Get and Set are plain function pointers,
// which works only while the lambdas in the macro capture nothing.
const std::vector<TProgramLimit>& ProgramLimits() {
  // The shift by 32 needs the 64-bit 1ull, as shifting a 32-bit 1 that far is undefined. kMany is
  // 1048576; kSeconds is 1073741824, still within a signed 32-bit integer.
  constexpr std::uint64_t kGiB4 = 1ull << 32, kMany = 1u << 20, kSeconds = 1u << 30, kHourMs = 3600000;
  static const std::vector<TProgramLimit> limits = {
      NAX_LIMIT("max-message-size", 1024, kGiB4, Front.MaxMessageBytes),
      NAX_LIMIT("max-inflated-size", 1024, kGiB4, Front.MaxInflatedBytes),
      NAX_LIMIT("pre-auth-inflated-size", 1024, 1u << 20, Front.PreAuthInflatedBytes),
      NAX_LIMIT("session-idle-seconds", 1, kSeconds, Server.SessionIdleSeconds),
      NAX_LIMIT("unlinked-session-idle-seconds", 1, kSeconds, Server.UnlinkedSessionIdleSeconds),
      NAX_LIMIT("announcement-poll-ms", 10, kHourMs, AnnouncementPollMs),
      NAX_LIMIT("max-connections", 1, kMany, Front.MaxConnections),
      NAX_LIMIT("max-connections-per-address", 1, kMany, Front.MaxConnectionsPerAddress),
      NAX_LIMIT("accept-retry-ms", 1, 60000, Front.AcceptRetryMs),
      NAX_LIMIT("accept-error-log-ms", 1, kHourMs, Front.AcceptErrorLogMs),
      NAX_LIMIT("max-unanswered-per-connection", 1, 1u << 16, Front.MaxUnansweredPerConnection),
      NAX_LIMIT("max-pending-auth-per-connection", 1, 1u << 16, Front.MaxPendingAuthPerConnection),
      NAX_LIMIT("workers", 1, 1024, Front.Workers),
      NAX_LIMIT("control-workers", 1, 1024, Front.ControlWorkers),
      NAX_LIMIT("auth-workers", 1, 1024, Front.AuthWorkers),
      NAX_LIMIT("writer-workers", 1, 1024, Front.WriterWorkers),
      NAX_LIMIT("change-workers", 1, 1024, Front.ChangeWorkers),
      NAX_LIMIT("max-sessions", 1, kMany, Server.MaxSessions),
      NAX_LIMIT("max-sessions-per-account", 1, kMany, Server.MaxSessionsPerAccount),
      NAX_LIMIT("max-requests-per-session", 1, 1u << 16, Server.MaxRequestsPerSession),
      NAX_LIMIT("max-requests-per-account", 1, 1u << 16, Server.MaxRequestsPerAccount),
      NAX_LIMIT("max-login-failures", 1, 1000, Server.MaxLoginFailures),
      NAX_LIMIT("lockout-seconds", 1, kSeconds, Server.LockoutSeconds),
      NAX_LIMIT("max-unknown-logins", 1, 1u << 24, Server.MaxUnknownLogins),
      NAX_LIMIT("password-memory-bytes", 8192, kGiB4, Server.Passwords.Argon2MemoryBytes),
      NAX_LIMIT("password-passes", 1, 64, Server.Passwords.Argon2Passes),
      NAX_LIMIT("password-max-concurrent", 1, 1024, Server.Passwords.MaxConcurrent),
      NAX_LIMIT("password-memory-budget-bytes", 8192, 1ull << 40, Server.Passwords.MemoryBudgetBytes),
      NAX_LIMIT("statement-time-limit-ms", 0, 1ull << 40, Server.Engine.StatementTimeLimitMs),
      NAX_LIMIT("busy-timeout-ms", 1, kHourMs, Server.Engine.BusyTimeoutMs),
      NAX_LIMIT("max-value-bytes", 1, (1u << 31) - 1, Server.Engine.MaxValueBytes),
  };
  return limits;
}
#undef NAX_LIMIT

// Nothing is parsed: `o` and `values` only give DeclareOptions something to bind to. Sharing that
// function with ParseProgramOptions keeps the help and the accepted options the same.
std::string UsageText() {
  TProgramOptions o;
  std::map<std::string, std::string> values;
  core::TCommandLine line(kProgramUsage, LimitsHelp());
  DeclareOptions(line, values, o);
  return line.Help();
}

int LogThresholdOf(const std::string& level) {
  // 99 lies above the highest level listed, 5 for ERROR, so OFF and FATAL let none of the listed
  // levels through.
  static const std::map<std::string, int> levels = {{"OFF", 99}, {"FATAL", 99}, {"ERROR", 5}, {"WARN", 4},
                                                    {"INFO", 3}, {"DEBUG", 2},  {"TRACE", 1}};
  auto it = levels.find(core::UpperCase(level));
  if (it == levels.end()) throw EProgramUsage("Неизвестный уровень протоколирования: " + level);
  return it->second;
}

// Lines are applied as they are read, so a repeated key takes its last value, and an error midway
// leaves the earlier lines in `options`. ParseProgramOptions passes its local object, which is
// lost with the exception.
void ReadConfigFile(const std::string& path, const std::vector<std::string>& given, TProgramOptions& options) {
  std::ifstream in(path);
  if (!in) throw EProgramUsage("Не удалось прочитать файл настроек " + path);
  struct stat st {};
  // No permission bit may be set for group or others: 0600 and 0400 pass, while 0640 leaves 040
  // under the mask and fails. A failed stat counts as not private.
  const bool privateFile = ::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) == 0;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string text = core::Trim(line);
    // A "#" starts a comment only as the first character after trimming; further on it belongs to
    // the value.
    if (text.empty() || text[0] == '#') continue;
    // Only the first "=" splits the line, so "db = host=a dbname=b" keeps "host=a dbname=b" whole
    // as its value.
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos)
      throw EProgramUsage("Файл настроек " + path + ", строка " + std::to_string(number) + ": нет знака \"=\"");
    const std::string key = core::Trim(text.substr(0, eq));
    const std::string value = core::Trim(text.substr(eq + 1));
    // SetOption knows neither key, so both would fail below anyway; this gives the real reason. It
    // also means that one configuration file cannot name another.
    if (key == "config" || key == "control")
      throw EProgramUsage("Файл настроек " + path + ": ключ " + key + " задаётся только в командной строке");
    // Stands before the command-line test, so a password in a file open to others is refused even
    // when --db overrides that line.
    if (HoldsSecret(key, value) && !privateFile)
      throw EProgramUsage("Файл настроек " + path + " содержит пароль и должен быть доступен только владельцу (0600)");
    // An overridden line is skipped before its value is parsed, so a bad port here does no harm
    // when --port is given. Limits are never in `given`, as they are not command-line options.
    if (Given(given, key)) continue;
    if (const TProgramLimit* limit = FindLimit(key)) {
      limit->Set(options, ParseNumber(key, value, limit->Low, limit->High));
      continue;
    }
    // Tried on a copy, so `options` changes only once the key is known and its value accepted.
    TProgramOptions probe = options;
    if (!SetOption(probe, key, value)) throw EProgramUsage("Файл настроек " + path + ": неизвестный ключ " + key);
    options = probe;
  }
}

// Runs in a fixed order: command line, then file, then the checks on the merged result, so the
// database or the path may come from either source. File modes of the key and the existence of the
// database are left to CheckProgramOptions.
TProgramOptions ParseProgramOptions(const std::vector<std::string>& args) {
  TProgramOptions o;
  std::map<std::string, std::string> values;
  core::TCommandLine line(kProgramUsage);
  DeclareOptions(line, values, o);
  try {
    o.Help = line.Parse(args);
  } catch (const core::ECommandLine& e) {
    throw EProgramUsage(e.what());
  }
  // Returns ahead of the required-option checks, so asking for help works without --db.
  if (o.Help) return o;
  if (!line.Positionals().empty()) throw EProgramUsage("Лишний аргумент: " + line.Positionals()[0]);
  std::vector<std::string> given;
  for (const TValueOption& option : kValueOptions) {
    // Options not seen must be skipped: their map text is empty and would overwrite defaults such
    // as "sqlite", and an empty port would be refused by ParseNumber.
    if (!line.Given(std::string("--") + option.Key)) continue;
    given.push_back(option.Key);
    // Compares the std::string just stored; option.Key is a bare pointer, and == on it would
    // compare addresses.
    if (given.back() == "config")
      o.Config = values[option.Key];
    else
      SetOption(o, option.Key, values[option.Key]);
  }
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
    // Only a password typed on the command line is refused; one that came from the configuration
    // file passes.
    if (password && Given(given, "db")) throw EProgramUsage(appserver::kPasswordInConnInfoRefusal);
  }
  if (o.Path.empty() || o.Path[0] != '/') throw EProgramUsage("Путь websocket должен начинаться с \"/\": " + o.Path);
  // True when exactly one of the two is set. CheckProgramOptions relies on this pairing when it
  // tests the certificate alone for a non-local address.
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
    // Looks at the read bits of group and others: 0600 passes, 0640 leaves 040 and is refused.
    // stat follows symbolic links, so the mode of the target decides.
    if ((st.st_mode & 044) != 0)
      throw EProgramUsage("Файл ключа " + o.TlsKey + " доступен для чтения группе или другим пользователям");
  }
  // A PostgreSQL database is checked when the engine connects.
  if (o.Engine == "pg") return;
  // The path must lead to a regular file, directly or through a link; a directory gets the same
  // message as a missing file.
  struct stat st {};
  if (::stat(o.Db.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    throw EProgramUsage("База данных не найдена: " + o.Db + " (создайте её программой nax_dbinit)");
}

}  // namespace apsserver
