/*
 * Decides whether a person whose age was noted as text on a known date can now be within given age
 * bounds, and offers that test to SQL. The note is parsed into a range, the range is moved by the
 * whole years passed since the description, and the result is tested for overlap with the bounds.
 * The SQLite callback converts its arguments and hands over to the same function that C++ code can
 * call. Installing takes two registrations, the engine function on connections and the package
 * name in SQL, and removing undoes them in reverse order.
 */
#include <sqlite3.h>

#include <cctype>
#include <string>

#include "core/casefold.h"
#include "core/datetime.h"
#include "dataschema/sqlitedb.h"
#include "qel/audit/identrequest.h"
#include "sqlmodel/dialect_sqlite_packages.h"

namespace qel {

const char* const kApproximateAgeFunction = "identification_toolkit.ApproximateAgeBetween";

namespace {

const char* const kApproximateAgeEngineFunction = "nax_approximate_age_between";
const char* const kAboutWord = "около";
// "около N" stands for N - 3 .. N + 3.
constexpr int kAboutSpread = 3;
// Ages have at most three digits: longer numbers are not ages and could overflow.
constexpr std::size_t kMaxAgeDigits = 3;

std::string Trimmed(const std::string& text) {
  // Keeps the half-open range from first to last. A text of spaces alone makes the two meet and
  // gives an empty string.
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
  return text.substr(first, last - first);
}

// Accepts one to three digits and nothing else, so a sign, a space or a letter gives no number.
// With the length limited and each character checked, std::stoi below can neither fail nor
// overflow.
std::optional<int> WholeNumber(const std::string& text) {
  if (text.empty() || text.size() > kMaxAgeDigits) return std::nullopt;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  return std::stoi(text);
}

// Whole years from one date to a later one, as an age is counted.
int WholeYearsBetween(double from, double to) {
  // The year difference is one too high until the anniversary is reached. From 15.06.2000 to
  // 14.06.2020 it is 20 and is lowered to 19; on 15.06.2020 it stays 20.
  const core::DateParts a = core::DecodeDateTime(from);
  const core::DateParts b = core::DecodeDateTime(to);
  int years = b.year - a.year;
  if (b.month < a.month || (b.month == a.month && b.day < a.day)) --years;
  return years;
}

std::string TextArg(sqlite3_value* v) {
  // The text is requested before its length, because sqlite3_value_bytes then counts the bytes of
  // that UTF-8 form. SQL NULL gives a null pointer and so an empty string.
  const unsigned char* t = sqlite3_value_text(v);
  return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_value_bytes(v)))
           : std::string();
}

// SQL NULL becomes "no bound", which is not the same as a bound of 0.
std::optional<int> IntArg(sqlite3_value* v) {
  if (sqlite3_value_type(v) == SQLITE_NULL) return std::nullopt;
  return sqlite3_value_int(v);
}

// Arguments in order: note, description date, lower bound, upper bound, today. A NULL note or date
// gives 0, so such a row does not match, while a NULL bound leaves that side open. Exceptions are
// turned into an SQL error because they must not pass through SQLite's C code.
void ApproximateAgeBetweenFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  try {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL ||
        sqlite3_value_type(argv[4]) == SQLITE_NULL)
      return sqlite3_result_int(ctx, 0);
    const double describedOn = core::ParseStorageDateTime(TextArg(argv[1]));
    const double today = core::ParseStorageDateTime(TextArg(argv[4]));
    sqlite3_result_int(ctx,
                       ApproximateAgeBetween(TextArg(argv[0]), describedOn, IntArg(argv[2]), IntArg(argv[3]), today));
  } catch (const std::exception& e) {
    sqlite3_result_error(ctx, e.what(), -1);
  }
}

void RegisterOnConnection(sqlite3* db) {
  // The function may be declared deterministic because today's date arrives as an argument and is
  // not read from the clock.
  sqlite3_create_function_v2(db, kApproximateAgeEngineFunction, 5, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                             ApproximateAgeBetweenFn, nullptr, nullptr, nullptr);
}

}  // namespace

// Tries a single number, then a range, then "около". "35" gives 35 to 35, "30-40" gives 30 to 40,
// and "около 2" gives 0 to 5 because the lower end is held at zero. A text with a dash is decided
// in its own branch, so a reversed range such as "40-30" gives nothing.
std::optional<TAgeRange> ParseApproximateAge(const std::string& note) {
  const std::string text = Trimmed(note);
  if (const std::optional<int> age = WholeNumber(text)) return TAgeRange{*age, *age};
  const std::size_t dash = text.find('-');
  if (dash != std::string::npos) {
    const std::optional<int> from = WholeNumber(text.substr(0, dash));
    const std::optional<int> to = WholeNumber(text.substr(dash + 1));
    if (from && to && *from <= *to) return TAgeRange{*from, *to};
    return std::nullopt;
  }
  const std::string about = kAboutWord;
  const std::size_t space = text.find(' ');
  if (space != std::string::npos && core::LowerCase(text.substr(0, space)) == about) {
    if (const std::optional<int> age = WholeNumber(Trimmed(text.substr(space + 1))))
      return TAgeRange{std::max(0, *age - kAboutSpread), *age + kAboutSpread};
  }
  return std::nullopt;
}

// Answers 1 when the aged range and the bounds share at least one year. A note "30-35" written
// five years ago counts as 35 to 40 today: a lower bound of 38 matches, since 40 reaches it, and
// an upper bound of 34 does not, since 35 is above it.
int ApproximateAgeBetween(const std::string& note, double describedOn, const std::optional<int>& from,
                          const std::optional<int>& to, double today) {
  const std::optional<TAgeRange> range = ParseApproximateAge(note);
  // A note that cannot be placed in time (no description date) cannot be aged either.
  if (!range || describedOn <= core::SDateNulInDate) return 0;
  // A description dated after today would give negative years; it leaves the range where it is
  // instead of making the person younger.
  const int moved = std::max(0, WholeYearsBetween(describedOn, today));
  if (from && range->To + moved < *from) return 0;
  if (to && range->From + moved > *to) return 0;
  return 1;
}

void InstallIdentificationEngineFunctions(bool install) {
  if (install) {
    // The engine function is registered before the package name is mapped to it, and the name is
    // withdrawn first on removal, so the mapping does not outlast what it points to.
    dataschema::AddSqliteConnectionInitializer(&RegisterOnConnection);
    stmtree::RegisterSqlitePackageFunction(kApproximateAgeFunction, kApproximateAgeEngineFunction);
  } else {
    stmtree::UnregisterSqlitePackageFunction(kApproximateAgeFunction);
    dataschema::RemoveSqliteConnectionInitializer(&RegisterOnConnection);
  }
}

}  // namespace qel
