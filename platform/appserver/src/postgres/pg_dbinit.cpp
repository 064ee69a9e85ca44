/*
 * Brings a PostgreSQL database to the program's schema: creates it when the database is empty,
 * upgrades it when the stored version is older, and otherwise only checks and reports. The
 * connection string is parsed and refused before any connection is made. Schema work runs in one
 * transaction that starts by taking an advisory lock, so concurrent runs queue up and a failed run
 * leaves nothing behind. The version and description kept in the settings table choose the branch
 * taken. Statements go through a thin wrapper that turns server errors into exceptions and
 * remembers the SQLSTATE, which the index step needs later.
 */
#include "appserver/pg_dbinit.h"

#include <libpq-fe.h>

#include <memory>
#include <ostream>
#include <string_view>
#include <vector>

#include "core/exceptions.h"
#include "core/format.h"
#include "core/variant.h"
#include "dataschema/dbinit.h"
#include "dataschema/phoneticrefill.h"
#include "dataschema/schemaddl.h"
#include "dataschema/schemaddl_pg.h"
#include "dataschema/schemahash.h"
#include "dataschema/schemastore.h"
#include "dataschema/schematext.h"
#include "dataschema/schemaupgrade.h"

namespace appserver {

// Printed in place of the connection string, so that the password is not echoed to the error
// stream.
const char* const kPasswordInConnInfoRefusal =
    "Строка подключения содержит пароль: пароль в командной строке не допускается; укажите его в файле паролей "
    "(passfile, ~/.pgpass) или в файле настроек с правами 0600";

namespace {

// PQconnectdb returns an object for a failed connection too, and that object also has to go
// through PQfinish, so it is owned from before its status is tested.
struct TPgInitConnCloser {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct TPgInitResultCloser {
  void operator()(PGresult* r) const { PQclear(r); }
};
using TPgInitResult = std::unique_ptr<PGresult, TPgInitResultCloser>;

// The advisory lock key of the schema's creation.
constexpr long long kCreateLockKey = 0x4E41584442494E49LL;  // "NAXDBINI"

// Borrows the connection without owning it: the caller's unique_ptr must outlive this object.
class TPgInit {
 public:
  explicit TPgInit(PGconn* conn) : conn_(conn) {}

  // Runs text parameters through PQexecParams; raises core::EError with the server's message.
  TPgInitResult Exec(const std::string& sql, const std::vector<std::string>& params = {},
                     const std::vector<int>& binary = {}) {
    // These pointers lead into the strings of params, which the caller keeps alive for the whole
    // call. Copying the strings into a local that ends earlier would leave them dangling.
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (size_t i = 0; i < params.size(); ++i) {
      values.push_back(params[i].c_str());
      lengths.push_back(static_cast<int>(params[i].size()));
      // The binary list may be shorter than params; a parameter without an entry goes as text. For
      // example {0, 0, 1} sends the third parameter as raw bytes, which a bytea column takes
      // without escaping.
      formats.push_back(i < binary.size() ? binary[i] : 0);
    }
    // PQexec accepts several statements in one string, while PQexecParams takes a single one.
    // Generated scripts therefore have to be passed without parameters.
    TPgInitResult r(params.empty() ? PQexec(conn_, sql.c_str())
                                   : PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr,
                                                  values.data(), lengths.data(), formats.data(), 0));
    // A null result, as when memory runs out, reads as PGRES_FATAL_ERROR here and so takes the
    // error path as well.
    const ExecStatusType status = PQresultStatus(r.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
      // An error raised on the client side carries no SQLSTATE, and the empty value then replaces
      // an older code. A later success does not reset the field, so it should be read right after
      // a failure.
      lastState_ = state ? state : "";
      throw core::EError(core::Format("Ошибка PostgreSQL: %s", {std::string(PQerrorMessage(conn_))}));
    }
    return r;
  }
  // The SQLSTATE of the last statement that failed.
  const std::string& LastState() const { return lastState_; }
  // Gives the first column of the first row. No row and a NULL both come back as an empty string,
  // and callers take that to mean the value is missing.
  std::string One(const std::string& sql, const std::vector<std::string>& params = {}) {
    TPgInitResult r = Exec(sql, params);
    return PQntuples(r.get()) > 0 && !PQgetisnull(r.get(), 0, 0) ? PQgetvalue(r.get(), 0, 0) : std::string();
  }

 private:
  PGconn* conn_;
  std::string lastState_;
};

// Unquoted names are folded to lower case by PostgreSQL; the quotes keep the case of the schema's
// names.
std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// The order of the tests matters: a change that sets Replaced, Index or Field uses Table as well,
// so creating a plain table is right only after the others are ruled out. A phonetic refill has no
// DDL here and is handled by the caller.
std::string ChangeDdl(const dataschema::TUpgradeChange& c) {
  if (c.Replaced) return dataschema::ReplaceTableSql(c, dataschema::GeneratePostgresTableDdl(*c.Target, *c.Table));
  if (c.Sequence) return dataschema::GeneratePostgresSequenceDdl(*c.Sequence);
  if (c.Index) return dataschema::GeneratePostgresIndexDdl(*c.Table, *c.Index);
  if (c.Field) return dataschema::GeneratePostgresAddColumnDdl(*c.Table, *c.Field);
  return dataschema::GeneratePostgresTableDdl(*c.Target, *c.Table);
}

// The first key the rows repeat, named by the index's parts ("" when there is none).
std::string RepeatedIndexKey(TPgInit& db, const dataschema::ITableSpec& table, const dataschema::TIndexSpec& index) {
  // The columns of the result are the parts of the index key. Only the first row is used, since
  // one repeated key is enough for the message.
  TPgInitResult rows = db.Exec(dataschema::GeneratePostgresRepeatedIndexKeySql(table, index));
  if (PQntuples(rows.get()) == 0) return {};
  std::vector<std::string> values;
  for (int i = 0; i < PQnfields(rows.get()); ++i)
    values.push_back(PQgetisnull(rows.get(), 0, i) ? "NULL" : PQgetvalue(rows.get(), 0, i));
  return dataschema::IndexKeyText(index, values);
}

// PostgreSQL numbers parameters from 1, so PgParam(1) gives "$1".
std::string PgParam(int k) { return "$" + std::to_string(k); }

// The refill step of the upgrade: the rows are read through a cursor, which sees them as
// they stood when it was declared, so a row written meanwhile is never read again.
void RefillPhoneticCompanions(TPgInit& db, const dataschema::ITableSpec& table) {
  const std::vector<dataschema::TPhoneticPair> pairs = dataschema::PhoneticPairs(table);
  if (pairs.empty()) return;
  const std::string name = Quoted(table.NativeName());
  // Column 0 is the ctid, followed by two columns for each pair: with 3 pairs the text columns are
  // 1 to 6. The cursor lives only inside a transaction, so the caller must have begun one.
  db.Exec("DECLARE nax_refill_phonetic NO SCROLL CURSOR FOR SELECT ctid, " +
          dataschema::PhoneticRefillColumns(pairs) + " FROM " + name);
  // The new values come first, one for each pair, and the ctid last: with 3 pairs it is $4. The
  // ctid pushed onto the values below has to keep that place.
  const std::string update = "UPDATE " + name + " SET " + dataschema::PhoneticRefillAssignments(pairs, &PgParam) +
                             " WHERE ctid = " + PgParam(static_cast<int>(pairs.size()) + 1) + "::tid";
  const std::string fetch = "FETCH " + std::to_string(dataschema::kPhoneticRefillBatch) + " FROM nax_refill_phonetic";
  // The count starts at the batch size so that the first fetch runs, and a short batch ends the
  // loop. If a batch were 1000 rows, 2500 rows would come as 1000, 1000 and 500; exactly 2000
  // would take a third, empty fetch.
  for (int count = dataschema::kPhoneticRefillBatch; count == dataschema::kPhoneticRefillBatch;) {
    TPgInitResult rows = db.Exec(fetch);
    count = PQntuples(rows.get());
    for (int r = 0; r < count; ++r) {
      // The views point into the fetched result, which stays alive until the next turn of the
      // outer loop. The update below has a result of its own and does not disturb them.
      std::vector<std::string_view> texts;
      for (int c = 1; c <= static_cast<int>(2 * pairs.size()); ++c)
        texts.emplace_back(PQgetvalue(rows.get(), r, c), static_cast<std::size_t>(PQgetlength(rows.get(), r, c)));
      const std::string ctid = PQgetvalue(rows.get(), r, 0);
      // No value means that this row is left as it is and no UPDATE is sent for it.
      if (auto values = dataschema::PhoneticRefillValues(table, pairs, texts, ctid)) {
        values->push_back(ctid);
        db.Exec(update, *values);
      }
    }
  }
  // A plan can refill several tables in one transaction, and declaring the same cursor name again
  // would fail while this one is open.
  db.Exec("CLOSE nax_refill_phonetic");
}

}  // namespace

// Uses libpq's own parser, so the keyword form and the URI form are both understood. It reports
// only what the string itself sets; passwords from the environment or a password file do not
// count.
bool ConnInfoHoldsPassword(const std::string& conninfo) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  if (!options) {
    // libpq leaves the error null only when memory ran out. The text is copied before it is freed,
    // and its closing line breaks are cut because it goes into the middle of a message.
    std::string message = error ? error : "нехватка памяти";
    PQfreemem(error);
    while (!message.empty() && message.back() == '\n') message.pop_back();
    throw core::EError(core::Format("Неверная строка подключения: %s", {message}));
  }
  bool found = false;
  // The array ends with an entry whose keyword is null, and an option missing from the string has
  // a null val.
  for (PQconninfoOption* o = options; o->keyword; ++o)
    if (std::string(o->keyword) == "password" && o->val) found = true;
  PQconninfoFree(options);
  return found;
}

// Returns one of the kDbInit codes and reports failures on err instead of throwing core::EError.
// Success, whether created, upgraded or already current, is kDbInitOk with a line on out.
int InitializePostgresDatabase(const std::string& conninfo, std::ostream& out, std::ostream& err,
                               const dataschema::TProgramDictionary& program) {
  try {
    if (ConnInfoHoldsPassword(conninfo)) {
      err << kPasswordInConnInfoRefusal << "\n";
      return dataschema::kDbInitUsage;
    }
  } catch (const core::EError& e) {
    err << e.what() << "\n";
    return dataschema::kDbInitUsage;
  }
  std::unique_ptr<PGconn, TPgInitConnCloser> conn(PQconnectdb(conninfo.c_str()));
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    // No line break is added because libpq's message already ends with one.
    err << "Нет подключения к базе данных PostgreSQL: " << PQerrorMessage(conn.get());
    return dataschema::kDbInitFailed;
  }
  // Taken from the live connection, so it is right even when the string left the name to libpq's
  // defaults.
  const std::string name = PQdb(conn.get());
  TPgInit db(conn.get());
  const dataschema::IDBSchemaSpec& schema = *program.Schema;
  const std::string version = schema.Version();
  try {
    const std::string encoding = db.One("SHOW server_encoding");
    if (encoding != "UTF8") {
      err << core::Format("База данных PostgreSQL %s в кодировке %s, а не UTF8: такая база данных не поддерживается\n",
                          {name, encoding});
      return dataschema::kDbInitFailed;
    }
    if (db.One("SELECT count(*) FROM pg_collation WHERE collname = 'C.utf8'") == "0") {
      err << core::Format("В базе данных PostgreSQL %s нет правила сортировки \"C.utf8\"\n", {name});
      return dataschema::kDbInitFailed;
    }
    // Table and column names come from the program's description, the same source the generated
    // DDL uses, so both agree on the native names.
    dataschema::ITableSpecPtr settings = GetTableSpecByName(schema, dataschema::kSettingsTable);
    const std::string table = Quoted(settings->NativeName());
    const std::string key = Quoted(settings->FieldByName("КлючНастр")->NativeName());
    const std::string text = Quoted(settings->FieldByName("ЗначТекст")->NativeName());
    const std::string blob = Quoted(settings->FieldByName("BinData")->NativeName());

    db.Exec("BEGIN");
    // The lock is held until COMMIT or ROLLBACK. A second program waits here and runs the checks
    // below only after the first has finished, so it sees the tables the first one made.
    db.Exec("SELECT pg_advisory_xact_lock(" + std::to_string(kCreateLockKey) + ")");
    // to_regclass gives NULL for a missing table instead of an error, which would have aborted the
    // transaction. A boolean arrives as the text "t" or "f".
    const bool hasSettings = db.One("SELECT to_regclass('public." + table + "') IS NOT NULL") == "t";
    if (!hasSettings) {
      // Without the settings table, only a public schema with no tables at all counts as new; a
      // single table in it is enough to refuse.
      if (db.One("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'") != "0") {
        db.Exec("ROLLBACK");
        err << core::Format(
            "База данных PostgreSQL %s не является базой данных системы: в ней есть таблицы, но нет %s\n",
            {name, std::string(dataschema::kSettingsTable)});
        return dataschema::kDbInitFailed;
      }
      db.Exec(dataschema::GeneratePostgresDdl(schema));
      const std::string insert =
          "INSERT INTO " + table + "(" + key + ", " + text + ", " + blob + ") VALUES ($1, $2, $3)";
      // The description goes in as binary, and its version follows as a separate row. Both commit
      // together with the tables, so a later run finds either all of it or none.
      db.Exec(insert, {dataschema::kDictionarySettingKey, " ", dataschema::SchemaSpecToText(schema)}, {0, 0, 1});
      db.Exec("INSERT INTO " + table + "(" + key + ", " + text + ") VALUES ($1, $2)",
              {dataschema::kDictionaryVersionKey, version});
      db.Exec("COMMIT");
      out << core::Format("База данных PostgreSQL %s создана: версия описания %s\n", {name, version});
      return dataschema::kDbInitOk;
    }
    const std::string stored =
        db.One("SELECT " + text + " FROM " + table + " WHERE " + key + " = $1", {dataschema::kDictionaryVersionKey});
    // The description is stored as bytes, and convert_from turns them back into text.
    const std::string storedText =
        db.One("SELECT convert_from(" + blob + ", 'UTF8') FROM " + table + " WHERE " + key + " = $1",
               {dataschema::kDictionarySettingKey});
    if (stored.empty() || storedText.empty()) {
      db.Exec("ROLLBACK");
      err << core::Format(
          "База данных PostgreSQL %s повреждена: в таблице %s нет описания базы данных или его версии\n",
          {name, std::string(dataschema::kSettingsTable)});
      return dataschema::kDbInitFailed;
    }
    // Positive when the database is newer than the program, negative when it is older.
    const int cmp = dataschema::CompareSchemaVersions(stored, version);
    if (cmp > 0) {
      db.Exec("ROLLBACK");
      err << core::Format(
          "База данных %s новее программы: версия описания базы данных %s, программа работает с версией %s. "
          "Обновите программу.\n",
          {name, stored, version});
      return dataschema::kDbInitTooNew;
    }
    if (cmp < 0) {
      // The path is looked up before planning, so that a missing step gets its own exit code
      // instead of the general failure of the upgrade.
      if (dataschema::FindUpgradePath(program.Upgrades, stored, version).empty()) {
        db.Exec("ROLLBACK");
        err << core::Format(
            "База данных %s старше программы: версия описания базы данных %s, программа работает с версией %s. "
            "Шага обновления с версии %s нет; база данных не изменена.\n",
            {name, stored, version, stored});
        return dataschema::kDbInitTooOld;
      }
      // Under the creation's lock, so two programs upgrading at once do it once: the second
      // finds the database current.
      try {
        const dataschema::TUpgradePlan plan =
            dataschema::PlanSchemaUpgrade(*dataschema::LoadSchemaSpecFromText(storedText), schema, program.Upgrades);
        for (const dataschema::TUpgradeChange& c : plan.Changes) {
          // When key fields of the new table have no source in the old one, its rows cannot be
          // carried over, so the replacement goes ahead only if the old table is empty.
          if (c.Replaced && !dataschema::UncarriedKeyFields(*c.Replaced, *c.Table).empty()) {
            const std::string rows = db.One("SELECT count(*) FROM " + Quoted(c.Replaced->NativeName()));
            if (rows != "0") throw core::EError(dataschema::UncarriableRowsText(c, rows));
          }
          if (c.Replaced) {
            const std::string retyped = dataschema::RetypedValuesCountSql(*c.Replaced, *c.Table, &dataschema::PostgresEmptyDefault);
            // Empty SQL means that there are no values to count, which is treated as zero rows.
            const std::string rows = retyped.empty() ? std::string("0") : db.One(retyped);
            if (rows != "0") throw core::EError(dataschema::RetypedValuesText(c, rows));
          }
          // An index is made inside a savepoint, so that rows repeating its key can still be
          // read to name the key in the refusal.
          if (c.Index) db.Exec("SAVEPOINT nax_upgrade_index");
          // The savepoint is not released after success: a later one of the same name hides it,
          // and COMMIT ends them all.
          try {
            if (c.RefillPhonetic)
              RefillPhoneticCompanions(db, *c.Table);
            else
              db.Exec(ChangeDdl(c));
          } catch (const core::EError& e) {
            // 23505 is PostgreSQL's unique_violation. It is read before other statements run,
            // because another failure would overwrite it.
            const bool keyRepeated = db.LastState() == "23505";
            std::string message = e.what();
            if (keyRepeated && c.Index) {
              // After an error the server refuses further queries until the transaction goes back
              // to a savepoint. The earlier changes stay in place for the moment, so the search
              // below reads the table as they left it.
              db.Exec("ROLLBACK TO SAVEPOINT nax_upgrade_index");
              const std::string key = RepeatedIndexKey(db, *c.Table, *c.Index);
              if (!key.empty()) message = core::Format("повторяется %s; %s", {key, message});
            }
            throw core::EError(dataschema::UpgradeChangeFailureText(c, keyRepeated, message));
          }
        }
        // The functions of this program's version (one an older version lacked included); the
        // schema that is there already is no news.
        db.Exec("SET LOCAL client_min_messages = warning");
        db.Exec(dataschema::GeneratePostgresFunctionsDdl());
        // Description and version are written after the last change and in the same transaction,
        // so they do not run ahead of the tables.
        db.Exec("UPDATE " + table + " SET " + blob + " = $2 WHERE " + key + " = $1",
                {dataschema::kDictionarySettingKey, dataschema::SchemaSpecToText(schema)}, {0, 1});
        db.Exec("UPDATE " + table + " SET " + text + " = $2 WHERE " + key + " = $1",
                {dataschema::kDictionaryVersionKey, version});
        db.Exec("COMMIT");
      } catch (const std::exception& e) {
        // Called directly because Exec would throw from inside the handler. The outcome is
        // ignored: on a lost connection the server drops the transaction by itself.
        PQclear(PQexec(conn.get(), "ROLLBACK"));
        err << core::Format("Ошибка обновления базы данных PostgreSQL %s: %s; база данных не изменена\n",
                            {name, std::string(e.what())});
        return dataschema::kDbInitFailed;
      }
      out << core::Format("База данных PostgreSQL %s обновлена с версии описания %s до версии %s\n",
                          {name, stored, version});
      return dataschema::kDbInitOk;
    }
    // With equal versions there is nothing to write; this also releases the lock before the
    // comparison.
    db.Exec("ROLLBACK");
    // Two checks follow. This one takes the hash from the stored text and catches another
    // description under the same version; the next loads the text and computes the hash from the
    // result, which catches content that does not match.
    const std::optional<std::string> hash = dataschema::SchemaTextHash(storedText);
    if (!hash || *hash != program.Hash) {
      err << core::Format(
          "База данных %s создана по другому описанию той же версии %s (хеш %s, у программы %s): "
          "та же версия с другим описанием базы данных; база данных не изменена.\n",
          {name, version, hash.value_or(""), program.Hash});
      return dataschema::kDbInitFailed;
    }
    if (dataschema::SchemaSpecHash(*dataschema::LoadSchemaSpecFromText(storedText)) != program.Hash) {
      err << core::Format(
          "База данных PostgreSQL %s повреждена: сохранённое описание базы данных отличается от описания "
          "версии %s\n",
          {name, version});
      return dataschema::kDbInitFailed;
    }
    out << core::Format("База данных PostgreSQL %s актуальна: версия описания %s\n", {name, version});
    return dataschema::kDbInitOk;
  } catch (const std::exception& e) {
    // The failure may have come before BEGIN; a ROLLBACK outside a transaction only draws a
    // warning from the server.
    PQclear(PQexec(conn.get(), "ROLLBACK"));
    err << e.what() << "\n";
    return dataschema::kDbInitFailed;
  }
}

}  // namespace appserver
