// nax_dbinit [--help] [--dict FILE|DIR] [--add-account LOGIN [--level N]] [--region N] [--] [database-file]:
// creates or checks the main database (see dataschema/dbinit.h for what it does and its
// exit codes), with the compiled-in dictionary or an authored one, and adds an account of
// the application server whose password it reads from standard input, together with the
// user's row of USERS; --region writes the region id and moves the common tables'
// sequences into the region's band (regionband.h).
// nax_dbinit --engine pg [--dict FILE|DIR] [--add-account LOGIN [--level N]] [--] CONNINFO:
// the same on a PostgreSQL database (appserver/pg_dbinit.h).
#include <libpq-fe.h>
#include <sqlite3.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <optional>
#include <vector>
#include <string>

#include "appserver/engine.h"
#include "appserver/init.h"
#include "appserver/passwords.h"
#include "appserver/pg_dbinit.h"
#include "appserver/pg_engine.h"
#include "appserver/server.h"
#include "core/commandline.h"
#include "core/files.h"
#include "core/format.h"
#include "dataschema/codevalue.h"
#include "dataschema/dbinit.h"
#include "dataschema/programdictionary.h"
#include "dataschema/sqlitedb.h"
#include "programregistry.h"
#include "regionband.h"

namespace {

// Turns the command line into an engine, a path or connection string, a dictionary and an optional
// region and account, then works through fixed steps: create or check the database, apply the
// region, list the program, add the account. A step that fails ends the run with its exit code.
// The region, the program and the account are committed separately, so a later failure leaves the
// earlier ones in place. The dictionary picked at the start gives the later steps their native
// table and column names.
const char* const kUsageLines =
    "usage: nax_dbinit [--help] [--] [database-file]\n"
    "       nax_dbinit [--dict FILE|DIR] [--add-account LOGIN [--level N]] [--region N] [--] [database-file]\n"
    "       nax_dbinit --engine pg [--dict FILE|DIR] [--add-account LOGIN [--level N]] [--] CONNINFO\n";
// The band limits quoted in this text are computed by dbinit::RegionBand; a change of the band
// width has to be made in both places.
const char* const kUsageNotes =
    "Создаёт основную базу данных по описанию, встроенному в программу, проверяет существующую\n"
    "и обновляет базу данных старой версии описания.\n"
    "Файл по умолчанию: $XDG_DATA_HOME/nax/nax.db (~/.local/share/nax/nax.db).\n"
    "--add-account LOGIN: добавляет учётную запись сервера приложений и строку пользователя в USERS;\n"
    "LOGIN - код пользователя (уровни кода - пары шестнадцатеричных цифр 01..FF, например 0101);\n"
    "пароль читается из стандартного ввода (без отображения на терминале).\n"
    "--region N: номер региона (целое от 0) в настройку nax.region_id; последовательности общих\n"
    "таблиц переводятся в диапазон номеров региона N*1000000..(N+1)*1000000-1 (для 0: 1..999999),\n"
    "последовательность, уже стоящая в этом диапазоне, не меняется (только SQLite).\n"
    "Программа nax вносится в список программ базы данных S_PROGR, если её там нет: вход\n"
    "программы, которой нет в списке, отклоняется.\n"
    "--engine sqlite|pg: вид базы данных (по умолчанию sqlite); для pg - строка подключения libpq\n"
    "без пароля (пароль берётся из файла паролей, passfile или ~/.pgpass).\n"
    "Коды завершения: 0 - база данных создана, обновлена или актуальна; 1 - ошибка, символическая\n"
    "ссылка, чужая или повреждённая база данных, та же версия с другим описанием, учётная запись\n"
    "не добавлена; 2 - база данных новее программы; 3 - база данных старше программы и шага\n"
    "обновления нет; 64 - неверная командная строка.";

// Every refusal in main that ends here comes before a database is opened, so a wrong command line
// changes nothing.
int Usage(const std::string& problem) {
  return core::RefuseCommandLine(std::cerr, "nax_dbinit", problem, kUsageLines, dataschema::kDbInitUsage);
}

// One line of standard input; on a terminal the typed characters are not shown.
std::string ReadPassword() {
  // With a pipe or a file as input there is neither a prompt nor a change of terminal settings;
  // the first line is simply the password.
  const bool terminal = isatty(STDIN_FILENO) != 0;
  termios saved{};
  if (terminal && tcgetattr(STDIN_FILENO, &saved) == 0) {
    termios quiet = saved;
    // Only ECHO is cleared: the terminal stays in line mode, so backspace still works while the
    // password is typed.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // The prompt goes to standard error, which keeps standard output for the results.
    std::cerr << "Пароль: " << std::flush;
    // TCSAFLUSH also discards whatever was typed before the echo went off, so stray earlier keys
    // do not become part of the password.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  std::getline(std::cin, line);
  if (terminal) {
    // The settings belong to the terminal and outlive the process; without this the user's shell
    // would be left with echo off.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // The Enter that ended the password was not echoed, so the line break is written here.
    std::cerr << "\n";
  }
  // getline removes only the line feed; a piped line ending in CR LF would otherwise leave the CR
  // in the password and change its hash.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The users table and the field of the user's code.
const char* const kUsersTable = "USERS";
// These are dictionary names, not SQL names; the insert functions translate them through FindField
// and NativeName.
const char* const kUserCodeField = "КодПольз.";
const char* const kUserIdField = "ЛичныйКод";

// The login is the user's hierarchical code: whole bytes in upper-case hex, every level
// assigned (no zero byte), at most the field's size. Empty when valid, else the refusal.
std::string CheckUserCode(const std::string& login, int maxBytes) {
  // Built once up front because a failed parse, a wrong size or spelling, and a zero level all
  // give this same answer.
  const std::string refusal = core::Format(
      "Имя учётной записи %s не является кодом пользователя (от 1 до %s уровней, каждый - две "
      "шестнадцатеричные цифры 01..FF в верхнем регистре, например 0101)",
      {login, std::to_string(maxBytes)});
  dataschema::TCodeValue code;
  try {
    code = dataschema::TCodeValue::FromHex(login);
  } catch (const std::exception&) {
    return refusal;
  }
  // Writing the code back as hex and comparing it with the login lets through only the canonical
  // spelling: 0a does not equal 0A and is refused, so one user code cannot turn into two different
  // logins.
  if (code.IsNull() || code.Size() > maxBytes || code.AsHex() != login) return refusal;
  // A code such as 0100 survives the comparison above, but its second level is the unassigned 00,
  // so it is refused here.
  for (std::uint8_t byte : code.Raw())
    if (byte == 0) return refusal;
  return {};
}

// The explicit length spares SQLite a search for the end of the text, and SQLITE_TRANSIENT makes
// it take its own copy, so the string may go away before the statement runs.
void Bind(sqlite3_stmt* statement, int index, const std::string& text) {
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// A single step runs an INSERT to its end. Failures become exceptions, which is what leads the
// caller into its ROLLBACK.
void Step(sqlite3* db, sqlite3_stmt* statement) {
  const int rc = sqlite3_step(statement);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) throw core::EError(sqlite3_errmsg(db));
}

// The account and its USERS row in one write transaction: both or neither.
void InsertAccountAndUser(const std::string& path, const dataschema::ITableSpec& users,
                          const appserver::TAccountRecord& account) {
  dataschema::SqliteDb db = dataschema::OpenDatabase(path, dataschema::TOpenMode::Existing);
  // Gives the quoted column name for a dictionary field. Both lookups happen before BEGIN, so a
  // field missing from the dictionary raises with no transaction open.
  auto native = [&](const char* field) {
    dataschema::IFieldSpecPtr spec = users.FindField(field);
    if (!spec) throw core::EError(core::Format("В таблице %s нет поля %s", {users.Name(), field}));
    return "\"" + spec->NativeName() + "\"";
  };
  const std::string table = "\"" + users.NativeName() + "\"";
  // The new id is computed inside the INSERT as the largest id plus one: ids 1, 2 and 7 give 8. On
  // an empty table max is NULL, coalesce makes it 0 and the id is 1; an aggregate without GROUP BY
  // still yields one row there, so the insert has something to add.
  const std::string id = native(kUserIdField);
  // The other fields take their empty values; the user's name and department are the
  // administrator's to fill.
  const std::string insertUser = "INSERT INTO " + table + "(" + id + ", " + native(kUserCodeField) +
                                 ") SELECT coalesce(max(" + id + "), 0) + 1, ?1 FROM " + table;
  // IMMEDIATE takes the write lock at once, so no other writer can add a user between the reading
  // of the largest id and the insert.
  dataschema::ExecSql(db.get(), "BEGIN IMMEDIATE");
  try {
    sqlite3_stmt* raw = nullptr;
    // DO NOTHING turns a login that exists into zero changed rows instead of a constraint error,
    // which the check below reports in its own words. The existing account keeps its password and
    // level.
    if (sqlite3_prepare_v2(db.get(),
                           "INSERT INTO NAX_ACCOUNTS(LOGIN, ACCESS_LEVEL, PASSWORD_HASH) VALUES (?1, ?2, ?3) "
                           "ON CONFLICT(LOGIN) DO NOTHING",
                           -1, &raw, nullptr) != SQLITE_OK)
      throw core::EError(sqlite3_errmsg(db.get()));
    // The owner keeps this statement's pointer, so raw can be reused for the second statement.
    // Both owners are destroyed on leaving the try block, before the handler's ROLLBACK runs.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> accountRow(raw, sqlite3_finalize);
    Bind(raw, 1, account.Login);
    sqlite3_bind_int(raw, 2, account.Level);
    Bind(raw, 3, account.PasswordHash);
    Step(db.get(), raw);
    // sqlite3_changes speaks of the latest completed insert, so it has to be read before the USERS
    // row is written.
    if (sqlite3_changes(db.get()) == 0)
      throw core::EError(core::Format("Учётная запись %s уже существует", {account.Login}));
    if (sqlite3_prepare_v2(db.get(), insertUser.c_str(), -1, &raw, nullptr) != SQLITE_OK)
      throw core::EError(sqlite3_errmsg(db.get()));
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> userRow(raw, sqlite3_finalize);
    Bind(raw, 1, account.Login);
    Step(db.get(), raw);
    dataschema::ExecSql(db.get(), "COMMIT");
  } catch (...) {
    // The result is ignored on purpose: a failed rollback must not replace the exception being
    // passed on.
    sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

// Frees a result whichever way the exec lambda below is left, by return or by exception.
struct TPgResultCloser {
  void operator()(PGresult* r) const { PQclear(r); }
};

// The same on PostgreSQL: the account and its USERS row in one transaction.
void InsertAccountAndUserPg(const std::string& conninfo, const dataschema::ITableSpec& users,
                            const appserver::TAccountRecord& account) {
  // libpq hands back a connection object even when connecting fails; it holds the error text and
  // still has to be released with PQfinish, so it gets its owner before the status is checked.
  std::unique_ptr<PGconn, void (*)(PGconn*)> conn(PQconnectdb(conninfo.c_str()), PQfinish);
  if (PQstatus(conn.get()) != CONNECTION_OK) throw core::EError(PQerrorMessage(conn.get()));
  auto exec = [&](const std::string& sql, const std::vector<std::string>& params) {
    // These pointers borrow the text of params, which outlives the call. Parameters go as text
    // with no types named, leaving the server to deduce them; that is why the level is passed
    // through to_string.
    std::vector<const char*> values;
    for (const std::string& p : params) values.push_back(p.c_str());
    std::unique_ptr<PGresult, TPgResultCloser> r(PQexecParams(conn.get(), sql.c_str(), static_cast<int>(values.size()),
                                                              nullptr, values.data(), nullptr, nullptr, 0));
    const ExecStatusType status = PQresultStatus(r.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) throw core::EError(PQerrorMessage(conn.get()));
    // The number of affected rows as text: "1" after an insert that added a row, "0" when ON
    // CONFLICT skipped it, and empty for commands such as BEGIN or LOCK.
    return std::string(PQcmdTuples(r.get()));
  };
  auto native = [&](const char* field) {
    dataschema::IFieldSpecPtr spec = users.FindField(field);
    if (!spec) throw core::EError(core::Format("В таблице %s нет поля %s", {users.Name(), field}));
    return "\"" + spec->NativeName() + "\"";
  };
  const std::string table = "\"" + users.NativeName() + "\"";
  const std::string id = native(kUserIdField);
  // Stands outside the try block: if BEGIN itself fails there is nothing to roll back.
  exec("BEGIN", {});
  try {
    // Numbers of concurrent additions must not collide.
    exec("LOCK TABLE " + table + " IN SHARE ROW EXCLUSIVE MODE", {});
    // A returned "0" means the login was taken; the exception then leads to the ROLLBACK below,
    // which also releases the table lock.
    if (exec("INSERT INTO \"NAX_ACCOUNTS\"(\"LOGIN\", \"ACCESS_LEVEL\", \"PASSWORD_HASH\") VALUES ($1, $2, $3) "
             "ON CONFLICT (\"LOGIN\") DO NOTHING",
             {account.Login, std::to_string(account.Level), account.PasswordHash}) == "0")
      throw core::EError(core::Format("Учётная запись %s уже существует", {account.Login}));
    // The lock taken above is held until the transaction ends, so the number computed here cannot
    // be taken by another session before COMMIT. Ordinary reads of the table go on meanwhile.
    exec("INSERT INTO " + table + "(" + id + ", " + native(kUserCodeField) + ") SELECT coalesce(max(" + id +
             "), 0) + 1, $1 FROM " + table,
         {account.Login});
    exec("COMMIT", {});
  } catch (...) {
    // Sent directly and not through exec, which would throw on failure and hide the original
    // error.
    PQclear(PQexec(conn.get(), "ROLLBACK"));
    throw;
  }
}

// Checks what needs no database first (dictionary, login, password), then lets the engine prepare
// the database and writes the rows. Failures are printed and returned as exit codes; path is a
// connection string for pg.
int AddAccount(const std::string& engineId, const std::string& path, const dataschema::TProgramDictionary& dictionary,
               const std::string& login, int level) {
  dataschema::ITableSpecPtr users;
  dataschema::IFieldSpecPtr codeField;
  // The assignment inside the condition runs only when the table was found, so past this check
  // both users and codeField are set.
  if (!dictionary.Schema->TryGetTableSpec(kUsersTable, users) || !(codeField = users->FindField(kUserCodeField))) {
    std::cerr << "nax_dbinit: Учётная запись " << login << " не добавлена: в описании базы данных нет таблицы "
              << kUsersTable << " с полем " << kUserCodeField << "\n";
    return dataschema::kDbInitFailed;
  }
  // The longest login follows from the field's own type in the dictionary, and it is checked
  // before the password prompt so that nobody types a password in vain.
  const std::string codeProblem = CheckUserCode(login, codeField->DataType().BytesForCode());
  if (!codeProblem.empty()) {
    std::cerr << "nax_dbinit: " << codeProblem << ": учётная запись не добавлена\n";
    return dataschema::kDbInitFailed;
  }
  const std::string password = ReadPassword();
  // Also catches input that ended without a line, since ReadPassword then returns an empty string.
  if (password.empty()) {
    std::cerr << "nax_dbinit: Пустой пароль: учётная запись не добавлена\n";
    return dataschema::kDbInitFailed;
  }
  try {
    appserver::Initialize();
    // Pairs Finalize with the Initialize above on every way out of the block. It is declared
    // before the engine, so it is destroyed after it.
    struct TFinalize {
      ~TFinalize() { appserver::Finalize(); }
    } finalize;
    appserver::TEngineSettings settings;
    settings.DatabasePath = path;
    settings.ProgramDictionary = dictionary.Schema;
    // The engine checks the database and makes its accounts table; the rows are written
    // beside it so the account never exists without its user.
    std::unique_ptr<appserver::IEngine> engine = appserver::CreateEngine(engineId, settings);
    // The engine was needed only for what its creation does; it is released before the rows are
    // written over a separate connection.
    engine.reset();
    appserver::TAccountRecord account;
    account.Login = login;
    account.Level = level;
    // Only the hash goes into the record; the password itself is not passed to either insert
    // function.
    account.PasswordHash = appserver::TPasswordHasher().Hash(password);
    if (engineId == appserver::kPgEngineId)
      InsertAccountAndUserPg(path, *users, account);
    else
      InsertAccountAndUser(path, *users, account);
  } catch (const appserver::EEngineDatabaseRefused& e) {
    std::cerr << e.what() << "\n";
    // The refusal brings its own exit code, which is returned in place of the general failure
    // code.
    return e.ExitCode();
  } catch (const std::exception& e) {
    std::cerr << "nax_dbinit: Учётная запись " << login << " не добавлена: " << e.what() << "\n";
    return dataschema::kDbInitFailed;
  }
  std::cout << "Учётная запись " << login << " добавлена (уровень доступа " << level << ")\n";
  return dataschema::kDbInitOk;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path, dictPath, engine = "sqlite", accountText, levelText, regionText;
  std::optional<std::string> account;
  std::optional<int> level;
  std::optional<std::int64_t> region;
  core::TCommandLine line(kUsageLines, kUsageNotes);
  line.Option("--dict", dictPath, "описание базы данных из файла или папки вместо встроенного", "FILE|DIR");
  line.Option("--add-account", accountText, "добавляет учётную запись сервера приложений и строку USERS", "LOGIN");
  line.Option("--level", levelText, "уровень доступа учётной записи (по умолчанию 0)", "N");
  line.Option("--region", regionText, "номер региона (целое от 0), только SQLite", "N");
  line.Option("--engine", engine, "вид базы данных: sqlite (по умолчанию) или pg", "sqlite|pg");
  try {
    // A true result means that help was asked for: the text is printed and the run ends
    // successfully without looking at the other options.
    if (line.Parse(argc, argv)) {
      std::cout << line.Help();
      return dataschema::kDbInitOk;
    }
  } catch (const core::ECommandLine& e) {
    return Usage(e.what());
  }
  // Given tells an option that was left out from one given with an empty value, so the optional
  // stays unset only in the first case.
  if (line.Given("--add-account")) account = accountText;
  if (line.Given("--region")) {
    std::int64_t id = 0;
    if (!dbinit::ParseRegionId(regionText, id)) return Usage("Неверный номер региона " + regionText);
    region = id;
  }
  if (line.Given("--level")) {
    try {
      std::size_t end = 0;
      // stoi stops at the first character it cannot use: for "3x" it returns 3 with end at 1 while
      // the size is 2, and the next line refuses it. Text without a number and numbers too large
      // for int throw from stoi itself and reach the same handler.
      level = std::stoi(levelText, &end);
      if (end != levelText.size() || *level < 0) throw std::invalid_argument(levelText);
    } catch (const std::exception&) {
      return Usage("Неверный уровень доступа " + levelText);
    }
  }
  const std::vector<std::string>& files = line.Positionals();
  if (files.size() > 1) return Usage("Файл базы данных задан дважды");
  const bool havePath = !files.empty();
  if (havePath && files[0].empty()) return Usage("Пустое имя файла базы данных");
  if (havePath) path = files[0];
  if (level && !account) return Usage("Ключ --level задаётся только с --add-account");
  if (engine != "sqlite" && engine != "pg") return Usage("Неизвестный вид базы данных " + engine);
  // The default path below is a file for SQLite; a PostgreSQL server has no such default here.
  if (engine == "pg" && !havePath) return Usage("Для --engine pg нужна строка подключения");
  if (engine == "pg" && region) return Usage("Ключ --region задаётся только для базы данных SQLite");
  dataschema::TProgramDictionary dictionary;
  try {
    if (!havePath) path = dataschema::DefaultDatabasePath();
    dictionary =
        dictPath.empty() ? dataschema::BuiltinProgramDictionary() : dataschema::LoadProgramDictionary(dictPath);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return dataschema::kDbInitFailed;
  }
  const int rc = engine == "pg" ? appserver::InitializePostgresDatabase(path, std::cout, std::cerr, dictionary)
                                : dataschema::InitializeDatabase(path, std::cout, std::cerr, dictionary);
  // The later steps write to the database, so they run only when it was created, upgraded or found
  // up to date.
  if (rc != dataschema::kDbInitOk) return rc;
  if (region) {
    try {
      dbinit::ApplyRegion(path, *dictionary.Schema, *region, std::cout);
    } catch (const std::exception& e) {
      std::cerr << "nax_dbinit: Регион " << *region << " не записан: " << e.what() << "\n";
      return dataschema::kDbInitFailed;
    }
  }
  try {
    const dbinit::TProgramRow program{core::ProjectName(), "Nax"};
    // False means the program was listed already or the dictionary has no such table; neither is
    // an error, and nothing is printed.
    if (dbinit::RegisterProgram(engine, path, *dictionary.Schema, program))
      std::cout << "Программа " << program.InternalName << " внесена в список программ базы данных\n";
  } catch (const std::exception& e) {
    std::cerr << "nax_dbinit: Программа " << core::ProjectName() << " не внесена в список программ: " << e.what()
              << "\n";
    return dataschema::kDbInitFailed;
  }
  // At this point rc can only be kDbInitOk.
  if (!account) return rc;
  return AddAccount(engine, path, dictionary, *account, level.value_or(0));
}
