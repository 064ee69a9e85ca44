#include "dataschema/dbinit.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>

#include "core/exceptions.h"
#include "core/files.h"
#include "core/format.h"
#include "core/strutils.h"
#include "core/variant.h"
#include "dataschema/builtin_schema.h"
#include "dataschema/qualifiedname.h"
#include "dataschema/schemastore.h"
#include "dataschema/schemaupgrade.h"
#include "dataschema/sqlitedb.h"
#include "dataschema/systemdb.h"

namespace dataschema {

namespace {

// Creates the file with mode 0600 when it does not exist, so the database is private
// to its user from the start. A symbolic link is refused, also a dangling one: following
// it would create or change a file elsewhere.
void CreatePrivateFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  int error = errno;
  struct stat st {};
  if (error == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    throw core::EError(
        core::Format("Путь %s является символической ссылкой; база данных по ссылке не открывается", {path}));
  if (error != EEXIST)
    throw core::EError(core::Format("Не удалось создать файл %s: %s", {path, std::string(std::strerror(error))}));
}

long long RowCount(sqlite3* db, const std::string& table) {
  sqlite3_stmt* s = nullptr;
  std::string sql = "SELECT count(*) FROM " + DoubleQuoteIdentifier(table);
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
    sqlite3_finalize(s);
    throw core::EError(core::Format("В базе данных нет таблицы %s", {table}));
  }
  long long n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
  sqlite3_finalize(s);
  return n;
}

// Creates the tables and stores the dictionary in one write transaction, when the
// database is still blank once the transaction holds the write lock: another process
// creating the same file at the same moment may have done it first. False when it had.
bool CreateSchemaIfBlank(sqlite3* db, const TProgramDictionary& program) {
  ExecSql(db, "BEGIN IMMEDIATE");
  try {
    if (!IsBlankDatabase(db)) {
      ExecSql(db, "ROLLBACK");
      return false;
    }
    ExecSql(db, program.Ddl);
    StoreSchemaSpec(db, *program.Schema);
    MarkSystemDatabase(db);
    ExecSql(db, "COMMIT");
    return true;
  } catch (...) {
    ExecSql(db, "ROLLBACK");
    throw;
  }
}

int ExitCodeOf(TSystemDbState state) {
  switch (state) {
    case TSystemDbState::Current: return kDbInitOk;
    case TSystemDbState::Newer: return kDbInitTooNew;
    case TSystemDbState::Older: return kDbInitTooOld;
    case TSystemDbState::Foreign:
    case TSystemDbState::OtherDictionary:
    case TSystemDbState::Damaged: break;
  }
  return kDbInitFailed;
}

// Upgrades an older database whose version the program's steps lead from, in one write
// transaction that first checks the database again: another process may have upgraded it
// meanwhile. Any failure rolls everything back, so the file is unchanged.
int UpgradeOlderDatabase(sqlite3* db, const std::string& path, std::ostream& out, std::ostream& err,
                         const TProgramDictionary& program) {
  ExecSql(db, "BEGIN IMMEDIATE");
  try {
    TSystemDbCheck check = CheckSystemDatabase(db, path, program);
    if (check.State == TSystemDbState::Current) {
      ExecSql(db, "ROLLBACK");
      out << core::Format("База данных %s актуальна (версия описания %s)", {path, program.Schema->Version()}) << "\n";
      return kDbInitOk;
    }
    if (check.State != TSystemDbState::Older || !check.Upgradable) {
      ExecSql(db, "ROLLBACK");
      err << check.Message << "\n";
      return ExitCodeOf(check.State);
    }
    IDBSchemaSpecPtr stored = LoadSchemaSpecFromDatabase(db);
    UpgradeDatabaseSchema(db, *stored, *program.Schema, program.Upgrades);
    MarkSystemDatabase(db);
    ExecSql(db, "COMMIT");
    out << core::Format("База данных %s обновлена с версии описания %s до версии %s",
                        {path, stored->Version(), program.Schema->Version()})
        << "\n";
    return kDbInitOk;
  } catch (const std::exception& e) {
    ExecSql(db, "ROLLBACK");
    err << core::Format("Ошибка обновления базы данных %s: %s; база данных не изменена", {path, std::string(e.what())})
        << "\n";
    return kDbInitFailed;
  }
}

}  // namespace

std::string DefaultDatabasePath() { return core::AddBackSlash(core::GetLocalDir()) + "nax.db"; }

int InitializeDatabase(const std::string& path, std::ostream& out, std::ostream& err) {
  return InitializeDatabase(path, out, err, BuiltinProgramDictionary());
}

int InitializeDatabase(const std::string& path, std::ostream& out, std::ostream& err,
                       const TProgramDictionary& dictionary) {
  try {
    CreatePrivateFile(path);
    SqliteDb db = OpenDatabase(path, TOpenMode::Existing);
    const std::string program = dictionary.Schema->Version();
    if (IsBlankDatabase(db.get()) && CreateSchemaIfBlank(db.get(), dictionary)) {
      out << core::Format("Создана база данных %s (версия описания %s)", {path, program}) << "\n";
    } else {
      TSystemDbCheck check = CheckSystemDatabase(db.get(), path, dictionary);
      if (check.State == TSystemDbState::Older && check.Upgradable) {
        int rc = UpgradeOlderDatabase(db.get(), path, out, err, dictionary);
        if (rc != kDbInitOk) return rc;
      } else if (check.State != TSystemDbState::Current) {
        err << check.Message << "\n";
        return ExitCodeOf(check.State);
      } else {
        out << core::Format("База данных %s актуальна (версия описания %s)", {path, program}) << "\n";
      }
    }
    out << "Таблицы:\n";
    for (const ITableSpecPtr& table : dictionary.Schema->Tables())
      out << "  " << table->Name() << ": " << RowCount(db.get(), table->NativeName()) << "\n";
    return kDbInitOk;
  } catch (const std::exception& e) {
    err << core::Format("Ошибка базы данных %s: %s", {path, std::string(e.what())}) << "\n";
    return kDbInitFailed;
  }
}

}  // namespace dataschema
