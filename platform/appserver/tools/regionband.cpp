/*
 * Ties a SQLite database to a region. ApplyRegion does it in one transaction: it stores the region
 * number as a setting, collects the common tables from the database's own lists, and moves their
 * sequences into the range computed by RegionBand. ParseRegionId is meant to run first on typed
 * text, because its upper limit is what keeps the arithmetic of RegionBand from overflowing.
 */
#include "regionband.h"

#include <sqlite3.h>

#include <limits>
#include <memory>
#include <vector>

#include "core/exceptions.h"
#include "core/format.h"
#include "core/strutils.h"
#include "dataschema/schemaddl.h"
#include "dataschema/sqlitedb.h"

namespace dbinit {

namespace {

// ParseRegionId derives its limit from this width too. Changing it shifts the range of every
// region, including those already written to databases.
constexpr std::int64_t kBandWidth = 1000000;
constexpr int kCommonTableAlgorithm = 35;
const char* const kSettingRegionId = "nax.region_id";

using TStatement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

// The returned owner finalizes the statement, so callers can throw at any point afterwards.
TStatement Prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) throw core::EError(sqlite3_errmsg(db));
  return TStatement(raw, sqlite3_finalize);
}

void BindText(sqlite3_stmt* statement, int index, const std::string& text) {
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Returns the code so that a query can loop while it gets SQLITE_ROW; callers that only write
// ignore it.
int Step(sqlite3* db, sqlite3_stmt* statement) {
  const int rc = sqlite3_step(statement);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) throw core::EError(sqlite3_errmsg(db));
  return rc;
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// The native names of a table and its fields; false when the dictionary lacks any of them.
bool NativeNames(const dataschema::IDBSchemaSpec& schema, const std::string& tableName,
                 const std::vector<std::string>& fields, std::vector<std::string>& names) {
  dataschema::ITableSpecPtr table;
  if (!schema.TryGetTableSpec(tableName, table)) return false;
  // Position 0 is the table and the fields follow in the order asked for, so callers use n[1] for
  // the first field. After a false result the list may be half filled and must not be used.
  names = {Quoted(table->NativeName())};
  for (const std::string& field : fields) {
    dataschema::IFieldSpecPtr spec = table->FindField(field);
    if (!spec) return false;
    names.push_back(Quoted(spec->NativeName()));
  }
  return true;
}

void WriteSetting(sqlite3* db, const dataschema::IDBSchemaSpec& schema, const std::string& key,
                  const std::string& value) {
  std::vector<std::string> n;
  if (!NativeNames(schema, "SETTINGS", {"КлючНастр", "ЗначТекст"}, n))
    throw core::EError("В описании базы данных нет таблицы SETTINGS с полями КлючНастр и ЗначТекст");
  // Here ?1 is the value and ?2 the key; the INSERT below has them the other way round.
  TStatement update = Prepare(db, "UPDATE " + n[0] + " SET " + n[2] + " = ?1 WHERE " + n[1] + " = ?2");
  BindText(update.get(), 1, value);
  BindText(update.get(), 2, key);
  Step(db, update.get());
  // SQLite counts matched rows even if the value stays the same, so a repeated run with the same
  // region stops here and adds no second row.
  if (sqlite3_changes(db) > 0) return;
  TStatement insert = Prepare(db, "INSERT INTO " + n[0] + "(" + n[1] + ", " + n[2] + ") VALUES (?1, ?2)");
  BindText(insert.get(), 1, key);
  BindText(insert.get(), 2, value);
  Step(db, insert.get());
}

// The names of the common tables; none when the dictionary has no S_TABLES or TAB_ALG.
std::vector<std::string> CommonTables(sqlite3* db, const dataschema::IDBSchemaSpec& schema) {
  std::vector<std::string> tables, algorithms;
  if (!NativeNames(schema, "S_TABLES", {"КодТаблицы", "Таблица"}, tables) ||
      !NativeNames(schema, "TAB_ALG", {"КодТаблицы", "КодАлг."}, algorithms))
    return {};
  TStatement select = Prepare(db, "SELECT DISTINCT t." + tables[2] + " FROM " + tables[0] +
                                      " t WHERE EXISTS (SELECT 1 FROM " + algorithms[0] + " a WHERE a." +
                                      algorithms[1] + " = t." + tables[1] + " AND a." + algorithms[2] + " = ?1)");
  sqlite3_bind_int(select.get(), 1, kCommonTableAlgorithm);
  std::vector<std::string> names;
  while (Step(db, select.get()) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(select.get(), 0);
    // Names are trimmed because they become part of a sequence name that must match exactly; NULL
    // and blank names are skipped.
    const std::string name = text ? core::Trim(reinterpret_cast<const char*>(text)) : std::string();
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

}  // namespace

TRegionBand RegionBand(std::int64_t region) {
  // Region 0 starts at 1, so 0 is never given out as a key.
  if (region == 0) return {1, kBandWidth - 1};
  return {region * kBandWidth, (region + 1) * kBandWidth - 1};
}

bool ParseRegionId(const std::string& text, std::int64_t& region) {
  // Leaves room for (region + 1) * width: the largest region is 9223372036853, and its product
  // still fits 64 bits.
  constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max() / kBandWidth - 1;
  if (text.empty() || text.size() > 19) return false;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    // Tests before multiplying, so value cannot overflow. With 922337203685 read so far, a next
    // digit 3 is accepted and 4 is refused.
    if (value > (kLargest - (c - '0')) / 10) return false;
    value = value * 10 + (c - '0');
  }
  region = value;
  return true;
}

void ApplyRegion(const std::string& path, const dataschema::IDBSchemaSpec& schema, std::int64_t region,
                 std::ostream& out) {
  const TRegionBand band = RegionBand(region);
  dataschema::SqliteDb db = dataschema::OpenDatabase(path, dataschema::TOpenMode::Existing);
  // Takes the write lock before anything is read, so no other writer changes the sequences midway.
  dataschema::ExecSql(db.get(), "BEGIN IMMEDIATE");
  std::vector<std::string> moved;
  try {
    WriteSetting(db.get(), schema, kSettingRegionId, std::to_string(region));
    const std::vector<std::string> common = CommonTables(db.get(), schema);
    if (!common.empty() && !schema.Sequences().empty()) {
      const std::string table = Quoted(dataschema::kSequencesTable);
      const std::string name = Quoted(dataschema::kSequenceNameColumn);
      const std::string next = Quoted(dataschema::kSequenceNextValueColumn);
      // For region 3 a next number of 17 becomes 3000000, while 3000250 lies inside the band and
      // stays, so numbers already used there are not given out again.
      TStatement move = Prepare(db.get(), "UPDATE " + table + " SET " + next + " = ?1 WHERE " + name + " = ?3 AND (" +
                                              next + " < ?1 OR " + next + " > ?2)");
      for (const std::string& commonTable : common) {
        // The table's own sequence, as the SQLite dialect names it.
        const std::string sequence = "SEQ_" + commonTable;
        // A statement that has been stepped must be reset before new values can be bound to it.
        sqlite3_reset(move.get());
        sqlite3_bind_int64(move.get(), 1, band.Low);
        sqlite3_bind_int64(move.get(), 2, band.High);
        BindText(move.get(), 3, sequence);
        Step(db.get(), move.get());
        // Zero changes means that the sequence was inside the band or has no row; neither is
        // reported.
        if (sqlite3_changes(db.get()) > 0) moved.push_back(sequence);
      }
    }
    dataschema::ExecSql(db.get(), "COMMIT");
  } catch (...) {
    sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  // Printed only after COMMIT, so the report never names a move that was rolled back.
  out << "Регион " << region << ": номера общих таблиц " << band.Low << ".." << band.High << "\n";
  for (const std::string& sequence : moved)
    out << "Последовательность " << sequence << " начинается с " << band.Low << "\n";
}

}  // namespace dbinit
