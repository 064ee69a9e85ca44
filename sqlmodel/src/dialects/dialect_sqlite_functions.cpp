/*
 * Gives an SQLite connection the functions that Oracle-style statements expect: case mapping,
 * regular expressions, date arithmetic, sequences and random numbers.
 * RegisterSqliteEngineFunctions installs them, and SQLite then calls them back with raw values
 * while a statement runs. The text and date functions answer NULL for a NULL argument and
 * otherwise work inside Guarded, which turns an exception into an SQL error. Dates arrive and
 * leave as storage-form text, so their path is parse, change the parts, format. Registration has
 * to come before a statement naming these functions is prepared on that connection.
 */
#include "sqlmodel/dialect_sqlite_functions.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "core/calendar.h"
#include "core/casefold.h"
#include "core/datetime.h"
#include "core/exceptions.h"
#include "core/regex.h"
#include "dataschema/schemaddl.h"
#include "dataschema/sqlitedb.h"

namespace stmtree {

namespace {

// The text is fetched before its length because sqlite3_value_text may convert the value, and
// sqlite3_value_bytes then measures the converted form. A NULL value gives an empty string.
std::string TextArg(sqlite3_value* v) {
  const unsigned char* t = sqlite3_value_text(v);
  return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_value_bytes(v))) : std::string();
}

// SQLITE_TRANSIENT makes SQLite take its own copy; callers pass temporaries that are gone when the
// function returns.
void ResultText(sqlite3_context* ctx, const std::string& s) {
  sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

bool AnyNull(int argc, sqlite3_value** argv) {
  for (int i = 0; i < argc; ++i)
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return true;
  return false;
}

// SQLite's C code calls these functions and cannot unwind a C++ exception, so the exception is
// caught here and fails the running statement with its message instead.
template <class Fn>
void Guarded(sqlite3_context* ctx, Fn fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    sqlite3_result_error(ctx, e.what(), -1);
  }
}

// Takes the place of SQLite's built-in UPPER, which maps ASCII letters only.
void UpperFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  Guarded(ctx, [&] { ResultText(ctx, core::UpperCase(TextArg(argv[0]))); });
}

void LowerFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  Guarded(ctx, [&] { ResultText(ctx, core::LowerCase(TextArg(argv[0]))); });
}

// Flags apply from left to right and the later one wins: "ic" ends case-sensitive, "ci"
// case-insensitive.
unsigned RegexFlags(const std::string& flags) {
  unsigned f = core::rfNone;
  for (char c : flags) {
    switch (c) {
      case 'i': f |= core::rfCaseInsensitive; break;
      case 'c': f &= ~static_cast<unsigned>(core::rfCaseInsensitive); break;
      case 'n': f |= core::rfDotAll; break;
      case 'm': f |= core::rfMultiLine; break;
      default: throw core::EError("REGEXP_LIKE: неизвестный флаг '" + std::string(1, c) + "'");
    }
  }
  return f;
}

// Whether the pattern of argument patternArg is found in text; the compiled pattern is
// kept by SQLite while the pattern argument is constant.
bool RegexSearch(sqlite3_context* ctx, sqlite3_value** argv, int patternArg, unsigned flags, const std::string& text) {
  if (auto* cached = static_cast<core::TRegex*>(sqlite3_get_auxdata(ctx, patternArg))) return cached->Search(text);
  auto regex = std::make_unique<core::TRegex>(TextArg(argv[patternArg]), flags);
  bool found = regex->Search(text);
  // The search comes before this call because SQLite may destroy the stored object at once, for
  // instance when the pattern is not constant. Until release() the unique_ptr frees the regex if
  // the search throws.
  sqlite3_set_auxdata(ctx, patternArg, regex.release(), [](void* p) { delete static_cast<core::TRegex*>(p); });
  return found;
}

// SQLite turns "x REGEXP y" into REGEXP(y, x), so the pattern is argument 0 here, while
// REGEXP_LIKE takes the text first.
void RegexpFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  Guarded(ctx, [&] { sqlite3_result_int(ctx, RegexSearch(ctx, argv, 0, core::rfNone, TextArg(argv[1])) ? 1 : 0); });
}

void RegexpLikeFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  Guarded(ctx, [&] {
    unsigned flags = argc > 2 ? RegexFlags(TextArg(argv[2])) : core::rfNone;
    sqlite3_result_int(ctx, RegexSearch(ctx, argv, 1, flags, TextArg(argv[0])) ? 1 : 0);
  });
}

core::DateParts ParseDate(sqlite3_value* v) { return core::DecodeDateTime(core::ParseStorageDateTime(TextArg(v))); }
std::string FormatDate(const core::DateParts& p) { return core::FormatStorageDateTime(core::EncodeDateTime(p)); }

void AddMonthsFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  Guarded(ctx, [&] {
    core::DateParts p = ParseDate(argv[0]);
    long long n = sqlite3_value_int64(argv[1]);
    // The last day of a month maps to the last day of the target month, as in Oracle: 2023-02-28
    // plus 1 month is 2023-03-31. Another day is only cut to the month's length: 2024-01-30 plus 1
    // is 2024-02-29.
    bool wasLastDay = p.day == core::DaysInMonth(p.year, p.month);
    long long months = static_cast<long long>(p.year) * 12 + (p.month - 1) + n;
    // Months are counted from year 0, and floor keeps the month in 1..12 even for a negative
    // total. 2024-01 minus 1 gives 24287, so year 2023 and month 24287 - 24276 + 1 = 12.
    p.year = static_cast<int>(std::floor(static_cast<double>(months) / 12));
    p.month = static_cast<int>(months - static_cast<long long>(p.year) * 12) + 1;
    int last = core::DaysInMonth(p.year, p.month);
    if (wasLastDay || p.day > last) p.day = last;
    ResultText(ctx, FormatDate(p));
  });
}

void TruncDateFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  Guarded(ctx, [&] {
    core::DateParts p = ParseDate(argv[0]);
    std::string fmt = core::UpperCaseLatin(TextArg(argv[1]));
    // Only the date fields are copied from p, which is how the time of day is dropped.
    core::DateParts r;
    r.year = p.year;
    r.month = p.month;
    r.day = p.day;
    if (fmt == "YYYY") {
      r.month = 1;
      r.day = 1;
    } else if (fmt == "Q") {
      // Integer division finds the quarter's first month: August gives 7 / 3 * 3 + 1 = 7.
      r.month = (p.month - 1) / 3 * 3 + 1;
      r.day = 1;
    } else if (fmt == "MM") {
      r.day = 1;
    } else if (fmt == "IW") {
      core::TDateTime d = core::EncodeDate(p.year, p.month, p.day);
      long long n = static_cast<long long>(d);
      // Day 0 gives 5, Saturday counted from Monday. The second "+ 7) % 7" serves dates before
      // 1899-12-30, where % can be negative: n = -6 gives -1, then 6, a Sunday.
      long long weekday = ((n + 5) % 7 + 7) % 7;  // 0 for Monday (1899-12-30 was a Saturday)
      ResultText(ctx, core::FormatStorageDateTime(static_cast<core::TDateTime>(n - weekday)));
      return;
    } else if (fmt != "DD") {
      throw core::EError("TRUNC_DATE: неизвестный формат '" + fmt + "'");
    }
    ResultText(ctx, FormatDate(r));
  });
}

void LastDayFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  Guarded(ctx, [&] {
    core::DateParts p = ParseDate(argv[0]);
    core::DateParts r;
    r.year = p.year;
    r.month = p.month;
    r.day = core::DaysInMonth(p.year, p.month);
    ResultText(ctx, FormatDate(r));
  });
}

// The next number of a sequence of the sequences table (dataschema/schemaddl.h), updated by
// a statement of its own on the caller's connection and so in the caller's transaction.
void NextvalFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  Guarded(ctx, [&] {
    if (AnyNull(argc, argv)) throw core::EError("nextval: не задано имя последовательности");
    const std::string name = TextArg(argv[0]);
    sqlite3* db = sqlite3_context_db_handle(ctx);
    // The table holds the next number to hand out. RETURNING sees the row after the update, hence
    // the "- 1": a stored 5 becomes 6 and the call returns 5.
    const std::string sql = std::string("UPDATE \"") + dataschema::kSequencesTable + "\" SET \"" +
                            dataschema::kSequenceNextValueColumn + "\" = \"" + dataschema::kSequenceNextValueColumn +
                            "\" + 1 WHERE \"" + dataschema::kSequenceNameColumn + "\" = ?1 RETURNING \"" +
                            dataschema::kSequenceNextValueColumn + "\" - 1";
    const std::string missing = "Последовательность \"" + name + "\" не найдена в базе данных";
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
      // A database made from a dictionary without sequences has no sequences table.
      const std::string message = sqlite3_errmsg(db);
      sqlite3_finalize(raw);
      throw core::EError(message.find("no such table") != std::string::npos ? missing
                                                                            : "nextval('" + name + "'): " + message);
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, &sqlite3_finalize);
    sqlite3_bind_text(raw, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(raw);
    if (rc == SQLITE_ROW) {
      const sqlite3_int64 value = sqlite3_column_int64(raw, 0);
      sqlite3_result_int64(ctx, value);
      return;
    }
    // Finishing without a row means the UPDATE matched no sequence of this name.
    if (rc == SQLITE_DONE) throw core::EError(missing);
    throw core::EError("nextval('" + name + "'): " + sqlite3_errmsg(db));
  });
}

// A number in [0, 1) from SQLite's random source: 53 random bits over 2^53.
void RandomValueFn(sqlite3_context* ctx, int, sqlite3_value**) {
  std::uint64_t bits = 0;
  sqlite3_randomness(sizeof bits, &bits);
  // The shift leaves 53 bits, which a double holds exactly, so the largest result is 1 - 2^-53 and
  // rounding never reaches 1.
  sqlite3_result_double(ctx, static_cast<double>(bits >> 11) * 0x1.0p-53);
}

// SQLITE_DETERMINISTIC lets SQLite compute a call with constant arguments once per statement. A
// function whose answer changes between calls must pass other flags, which replace this default.
void Register(sqlite3* db, const char* name, int args, void (*fn)(sqlite3_context*, int, sqlite3_value**),
              int flags = SQLITE_DETERMINISTIC) {
  int rc = sqlite3_create_function_v2(db, name, args, SQLITE_UTF8 | flags, nullptr, fn, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK)
    throw core::EError(std::string("Не удалось зарегистрировать функцию ") + name + ": " + sqlite3_errmsg(db));
}

}  // namespace

void RegisterSqliteEngineFunctions(sqlite3* db) {
  core::Contract(db != nullptr, "RegisterSqliteEngineFunctions: не задана база данных");
  Register(db, "UPPER", 1, &UpperFn);
  Register(db, "LOWER", 1, &LowerFn);
  Register(db, "REGEXP", 2, &RegexpFn);
  Register(db, "REGEXP_LIKE", 2, &RegexpLikeFn);
  Register(db, "REGEXP_LIKE", 3, &RegexpLikeFn);
  Register(db, "ADD_MONTHS", 2, &AddMonthsFn);
  Register(db, "TRUNC_DATE", 2, &TruncDateFn);
  Register(db, "LAST_DAY", 1, &LastDayFn);
  // Neither gives the same answer twice, and no schema object may call them.
  Register(db, "nextval", 1, &NextvalFn, SQLITE_DIRECTONLY);
  Register(db, "RANDOM_VALUE", 0, &RandomValueFn, SQLITE_DIRECTONLY);
  // Lets "SELECT ... FROM DUAL" run with its single row. A TEMP view belongs to this connection
  // and is not stored in the database file; IF NOT EXISTS allows a repeated registration.
  dataschema::ExecSql(db, "CREATE TEMP VIEW IF NOT EXISTS DUAL(DUMMY) AS SELECT 'X'");
}

}  // namespace stmtree
