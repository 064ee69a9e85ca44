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
#include "dataschema/sqlitedb.h"

namespace dataschema {

namespace {

// Creates the file with mode 0600 when it does not exist, so the database is private
// to its user from the start.
void CreatePrivateFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  if (errno != EEXIST)
    throw core::EError(core::Format("Не удалось создать файл %s: %s", {path, std::string(std::strerror(errno))}));
}

bool IsEmptyDatabase(sqlite3* db) {
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &s, nullptr);
  bool empty = s && sqlite3_step(s) == SQLITE_ROW && sqlite3_column_int64(s, 0) == 0;
  sqlite3_finalize(s);
  return empty;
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

void CreateSchema(sqlite3* db) {
  ExecSql(db, "BEGIN IMMEDIATE");
  try {
    ExecSql(db, BuiltinSchemaDdl());
    StoreSchemaSpec(db, *BuiltinSchemaSpec());
    ExecSql(db, "COMMIT");
  } catch (...) {
    ExecSql(db, "ROLLBACK");
    throw;
  }
}

}  // namespace

std::string DefaultDatabasePath() { return core::AddBackSlash(core::GetLocalDir()) + "nax.db"; }

int InitializeDatabase(const std::string& path, std::ostream& out, std::ostream& err) {
  try {
    CreatePrivateFile(path);
    SqliteDb db = OpenDatabase(path);
    std::string program = std::string(BuiltinSchemaVersion());
    if (IsEmptyDatabase(db.get())) {
      CreateSchema(db.get());
      out << core::Format("Создана база данных %s (версия описания %s)", {path, program}) << "\n";
    } else {
      std::optional<std::string> stored = ReadStoredSchemaVersion(db.get());
      if (!stored) {
        err << core::Format("База данных %s не содержит версии описания (%s): это не база данных системы",
                            {path, std::string(kDictionaryVersionKey)})
            << "\n";
        return kDbInitFailed;
      }
      int cmp = CompareSchemaVersions(*stored, program);
      if (cmp > 0) {
        err << core::Format("База данных %s новее программы: версия описания базы данных %s, программа работает с версией %s. "
                            "Обновите программу.",
                            {path, *stored, program})
            << "\n";
        return kDbInitTooNew;
      }
      if (cmp < 0) {
        err << core::Format("База данных %s старше программы: версия описания базы данных %s, программа работает с версией %s. "
                            "Шага обновления с версии %s нет; база данных не изменена.",
                            {path, *stored, program, *stored})
            << "\n";
        return kDbInitTooOld;
      }
      LoadSchemaSpecFromDatabase(db.get());  // the stored dictionary must read back
      out << core::Format("База данных %s актуальна (версия описания %s)", {path, program}) << "\n";
    }
    out << "Таблицы:\n";
    for (const ITableSpecPtr& table : BuiltinSchemaSpec()->Tables())
      out << "  " << table->Name() << ": " << RowCount(db.get(), table->NativeName()) << "\n";
    return kDbInitOk;
  } catch (const std::exception& e) {
    err << core::Format("Ошибка базы данных %s: %s", {path, std::string(e.what())}) << "\n";
    return kDbInitFailed;
  }
}

}  // namespace dataschema
