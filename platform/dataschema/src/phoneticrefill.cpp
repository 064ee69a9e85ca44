/*
 * Recomputes the phonetic companion columns of a table and rewrites the rows whose stored keys
 * differ. The first three functions build column lists, assignments and new values without
 * touching a database, with the parameter style passed in as a function. RefillPhoneticCompanions
 * drives them on SQLite: it reads a batch in rowid order, computes keys, updates the differing
 * rows, and continues after the last rowid read. The order of pairs fixes the positions of
 * columns, parameters and values, so one list must serve all the steps.
 */
#include "dataschema/phoneticrefill.h"

#include <sqlite3.h>

#include <memory>
#include <utility>

#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/qualifiedname.h"
#include "dataschema/sqlitedb.h"

namespace dataschema {

// All source fields come first, then all companions in the same order. With two pairs, the texts
// are at 0 and 1 and their companions at 2 and 3, which is the layout PhoneticRefillValues
// expects.
std::string PhoneticRefillColumns(const std::vector<TPhoneticPair>& pairs) {
  std::string fields, companions;
  for (const TPhoneticPair& pair : pairs) {
    fields += (fields.empty() ? "" : ", ") + DoubleQuoteIdentifier(pair.Field->NativeName());
    companions += ", " + DoubleQuoteIdentifier(pair.Companion->NativeName());
  }
  return fields + companions;
}

// Parameters are numbered from 1 in pair order, leaving pairs.size() + 1 free for the row key.
std::string PhoneticRefillAssignments(const std::vector<TPhoneticPair>& pairs, std::string (*placeholder)(int)) {
  std::string out;
  for (std::size_t k = 0; k < pairs.size(); ++k)
    out += (k ? ", " : "") + DoubleQuoteIdentifier(pairs[k].Companion->NativeName()) + " = " +
           placeholder(static_cast<int>(k) + 1);
  return out;
}

// Needs 2 * pairs.size() texts. When one companion differs, the values of all pairs are returned,
// because the UPDATE assigns every companion; nullopt means the row needs no write.
std::optional<std::vector<std::string>> PhoneticRefillValues(const ITableSpec& table,
                                                             const std::vector<TPhoneticPair>& pairs,
                                                             const std::vector<std::string_view>& texts,
                                                             const std::string& rowText) {
  std::vector<std::string> values;
  bool differs = false;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    try {
      values.push_back(PhoneticCompanionValue(*pairs[k].Companion, texts[k]));
    } catch (const EPhoneticKeyText& e) {
      // Adds the table, row and field to the error, since the key computation knows only the text.
      throw core::EError(core::Format("таблица \"%s\", строка %s, поле \"%s\": %s",
                                      {table.Name(), rowText, pairs[k].Field->Name(), std::string(e.what())}));
    }
    const std::string_view held = texts[pairs.size() + k];
    // The empty value is stored as " "; a companion written as "" holds it too.
    const bool same = held == values.back() || (values.back() == " " && held.empty());
    differs = differs || !same;
  }
  if (!differs) return std::nullopt;
  return values;
}

namespace {

std::string SqliteParam(int k) { return "?" + std::to_string(k); }

struct TStatementCloser {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using TStatement = std::unique_ptr<sqlite3_stmt, TStatementCloser>;

TStatement Prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
    sqlite3_finalize(s);
    throw core::EError(sqlite3_errmsg(db));
  }
  return TStatement(s);
}

std::string_view ColumnText(sqlite3_stmt* s, int column) {
  // The text is fetched before its byte count, so the count refers to the UTF-8 form. SQL NULL
  // reads as an empty view. The view points into SQLite's memory and is valid only until the
  // statement is stepped or reset.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
  return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(s, column))) : std::string_view();
}

}  // namespace

// Returns the number of rows rewritten. The table must have a rowid. No transaction is opened
// here, so after an exception the earlier updates remain unless the caller's own transaction is
// rolled back.
long long RefillPhoneticCompanions(sqlite3* db, const ITableSpec& table) {
  const std::vector<TPhoneticPair> pairs = PhoneticPairs(table);
  if (pairs.empty()) return 0;
  const std::string name = DoubleQuoteIdentifier(table.NativeName());
  TStatement select = Prepare(db, "SELECT rowid, " + PhoneticRefillColumns(pairs) + " FROM " + name +
                                      " WHERE rowid > ?1 ORDER BY rowid LIMIT " + std::to_string(kPhoneticRefillBatch));
  const int rowParam = static_cast<int>(pairs.size()) + 1;
  TStatement update = Prepare(db, "UPDATE " + name + " SET " + PhoneticRefillAssignments(pairs, &SqliteParam) +
                                      " WHERE rowid = " + SqliteParam(rowParam));
  long long changed = 0;
  sqlite3_int64 after = 0;
  for (bool more = true; more;) {
    // The batch is read whole before it is written, so no write runs under the open read.
    std::vector<std::pair<sqlite3_int64, std::vector<std::string>>> batch;
    sqlite3_bind_int64(select.get(), 1, after);
    int rows = 0, rc = SQLITE_ROW;
    while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
      ++rows;
      // Moves on for unchanged rows too; otherwise a batch without differences would be read again
      // forever.
      after = sqlite3_column_int64(select.get(), 0);
      std::vector<std::string_view> texts;
      for (std::size_t c = 0; c < 2 * pairs.size(); ++c)
        texts.push_back(ColumnText(select.get(), 1 + static_cast<int>(c)));
      // The new values are computed before the next step, while the text views are still valid,
      // and are kept as owned strings.
      if (auto values = PhoneticRefillValues(table, pairs, texts, std::to_string(after)))
        batch.emplace_back(after, std::move(*values));
    }
    if (rc != SQLITE_DONE) throw core::EError(sqlite3_errmsg(db));
    // The statement must be reset before the next round can bind a new starting rowid.
    sqlite3_reset(select.get());
    for (const auto& [rowid, values] : batch) {
      for (std::size_t k = 0; k < values.size(); ++k)
        sqlite3_bind_text(update.get(), static_cast<int>(k) + 1, values[k].data(), static_cast<int>(values[k].size()),
                          SQLITE_TRANSIENT);
      sqlite3_bind_int64(update.get(), rowParam, rowid);
      if (sqlite3_step(update.get()) != SQLITE_DONE) {
        // Copied before the reset, because later SQLite calls may overwrite the text
        // sqlite3_errmsg points to.
        const std::string message = sqlite3_errmsg(db);
        sqlite3_reset(update.get());
        throw core::EError(message);
      }
      sqlite3_reset(update.get());
      ++changed;
    }
    // A short batch means the end was reached. When the row count is an exact multiple of the
    // batch size, one more read finds no rows and ends the loop.
    more = rows == kPhoneticRefillBatch;
  }
  return changed;
}

}  // namespace dataschema
