// A field's default: read from and written to the dictionary's text form, part of its hash,
// written as the column DEFAULT on both engines, and given to rows an upgrade step's added
// column meets; a default the type cannot hold is refused.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/exceptions.h"
#include "dataschema/schemabuilder.h"
#include "dataschema/schemaddl.h"
#include "dataschema/schemaddl_pg.h"
#include "dataschema/schemahash.h"
#include "dataschema/schemastore.h"
#include "dataschema/schematext.h"
#include "dataschema/schemaupgrade.h"
#include "dataschema/sqlitedb.h"

namespace dataschema {
namespace {

// The argument is spliced in right after the type of "Выбирать", so it must be empty or begin with
// a comma, as in `, "default": true`. The other defaults are fixed: 7 for "Вес", and for "Метка" a
// text with an apostrophe, which makes the DDL tests cover SQL quoting.
std::string DefaultSchemaText(const std::string& choosable) {
  return R"({"schema": "NAX", "version": "2", "tables": [
    {"name": "SETTINGS", "fields": [{"name": "КлючНастр", "type": "STRING", "size": 100},
      {"name": "ЗначТекст", "type": "STRING", "size": 2000}, {"name": "BinData", "type": "BLOB"}]},
    {"name": "ТИПЫ", "native": "TIPY", "record_id": ["Тип"], "fields": [{"name": "Тип", "native": "TIP", "type": "INTEGER"},
      {"name": "Выбирать", "native": "VYB", "type": "BOOLEAN")" +
         choosable + R"(},
      {"name": "Вес", "native": "VES", "type": "INTEGER", "default": 7},
      {"name": "Метка", "native": "METKA", "type": "STRING", "size": 5, "default": "о'к"}]}]})";
}

// The local pointer goes away on return, so the reference depends on the schema that holds the
// table: the caller must keep that schema alive while using it.
const ITableSpec& DefaultTable(const IDBSchemaSpec& schema) {
  ITableSpecPtr table;
  EXPECT_TRUE(schema.TryGetTableSpec("ТИПЫ", table));
  return *table;
}

// Columns are joined with "|" and a row ends with a newline, so rows (1, 1) and (2, 1) come back
// as "1|1\n2|1\n". If the statement does not prepare, it stays null, the loop is skipped,
// finalizing null does nothing and the result is empty.
std::string DefaultRows(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  std::string out;
  while (s && sqlite3_step(s) == SQLITE_ROW) {
    for (int i = 0; i < sqlite3_column_count(s); ++i) {
      const unsigned char* t = sqlite3_column_text(s, i);
      // SQLite answers a null pointer for SQL NULL, and a std::string cannot be made from that,
      // hence the word in its place.
      out += (i ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "NULL");
    }
    out += "\n";
  }
  sqlite3_finalize(s);
  return out;
}

TEST(FieldDefault, TextFormHashAndDdlOfBothEnginesCarryIt) {
  IDBSchemaSpecPtr schema = LoadSchemaSpecFromText(DefaultSchemaText(R"(, "default": true)"));
  const ITableSpec& table = DefaultTable(*schema);
  // The default is held as text whatever the field's type: JSON true becomes "1" and 7 becomes
  // "7". A field that declares none answers an empty text.
  EXPECT_EQ(table.FieldByName("Выбирать")->DefaultValue(), "1");
  EXPECT_EQ(table.FieldByName("Вес")->DefaultValue(), "7");
  EXPECT_EQ(table.FieldByName("Тип")->DefaultValue(), "");

  // The text form keeps it, typed as written.
  IDBSchemaSpecPtr again = LoadSchemaSpecFromText(SchemaSpecToText(*schema));
  EXPECT_EQ(DefaultTable(*again).FieldByName("Выбирать")->DefaultValue(), "1");
  EXPECT_EQ(DefaultTable(*again).FieldByName("Метка")->DefaultValue(), "о'к");
  // Equal hashes show that the trip through text lost nothing the hash covers, beyond the two
  // defaults compared above.
  EXPECT_EQ(SchemaSpecHash(*again), SchemaSpecHash(*schema));
  // A database made without the default is another database.
  EXPECT_NE(SchemaSpecHash(*LoadSchemaSpecFromText(DefaultSchemaText(""))), SchemaSpecHash(*schema));
  // The value counts as well as its presence: a default of false must not hash like a default of
  // true.
  EXPECT_NE(SchemaSpecHash(*LoadSchemaSpecFromText(DefaultSchemaText(R"(, "default": false)"))),
            SchemaSpecHash(*schema));

  const std::string sqlite = GenerateSqliteTableDdl(*schema, table);
  // A BOOLEAN is an INTEGER column here, so its default is the literal 1 and not TRUE.
  EXPECT_NE(sqlite.find("\"VYB\" INTEGER NOT NULL DEFAULT 1"), std::string::npos) << sqlite;
  // The apostrophe is doubled inside the SQL literal; written singly it would end the literal
  // after the first letter and break the statement.
  EXPECT_NE(sqlite.find("\"METKA\" TEXT NOT NULL DEFAULT 'о''к'"), std::string::npos) << sqlite;
  const std::string pg = GeneratePostgresTableDdl(*schema, table);
  EXPECT_NE(pg.find("\"VYB\""), std::string::npos) << pg;
  // The default stands before the CHECK and is one of the two numbers the CHECK admits.
  EXPECT_NE(pg.find("NOT NULL DEFAULT 1 CHECK(\"VYB\" IN (0, 1))"), std::string::npos) << pg;
  EXPECT_NE(pg.find("DEFAULT 'о''к'"), std::string::npos) << pg;

  SqliteDb db = OpenDatabase(":memory:");
  ExecSql(db.get(), GenerateSqliteDdl(*schema));
  // Just the key is given, so the other three columns, two of them checked above as NOT NULL, must
  // be filled by the DDL's own DEFAULT clauses.
  ExecSql(db.get(), "INSERT INTO TIPY (TIP) VALUES (1)");
  EXPECT_EQ(DefaultRows(db.get(), "SELECT VYB, VES, METKA FROM TIPY"), "1|7|о'к\n");
}

TEST(FieldDefault, AnAddedColumnGivesTheDefaultToTheRowsAlreadyStored) {
  IDBSchemaSpecPtr program = LoadSchemaSpecFromText(DefaultSchemaText(R"(, "default": true)"));
  const TSchemaUpgrades upgrades = {{"1", "2", {{"ТИПЫ", "Выбирать"}}}};
  CheckSchemaUpgrades(*program, upgrades);
  // The older schema is derived by taking the path's steps back out of the current one, so there
  // is no second dictionary text to keep in step: "Выбирать" is absent from it.
  IDBSchemaSpecPtr before = SchemaSpecBeforeUpgrades(*program, FindUpgradePath(upgrades, "1", "2"));
  SqliteDb db = OpenDatabase(":memory:");
  ExecSql(db.get(), GenerateSqliteDdl(*before));
  // The dictionary has to be stored in the database, since the upgrade below reads the starting
  // schema back from there.
  StoreSchemaSpec(db.get(), *before);
  // These rows go in before the column exists; they are the ones that must receive its default.
  ExecSql(db.get(), "INSERT INTO TIPY (TIP) VALUES (1), (2)");
  // The caller opens and commits the transaction around the upgrade. IMMEDIATE takes the write
  // lock at once instead of at the first write.
  ExecSql(db.get(), "BEGIN IMMEDIATE");
  UpgradeDatabaseSchema(db.get(), *LoadSchemaSpecFromDatabase(db.get()), *program, upgrades);
  ExecSql(db.get(), "COMMIT");
  EXPECT_EQ(DefaultRows(db.get(), "SELECT TIP, VYB FROM TIPY ORDER BY 1"), "1|1\n2|1\n");
}

TEST(FieldDefault, ADefaultTheTypeCannotHoldIsRefused) {
  // Each pair holds a field's JSON and a fragment of the expected message. Two refusals are told
  // apart: a value that does not fit the type, such as six characters for a STRING of size 2, and
  // an empty text or null, which is rejected with another message before fit to the type is
  // reported.
  const std::vector<std::pair<const char*, const char*>> cases{
      {R"({"name": "Ф", "type": "BOOLEAN", "default": 2})", "\"2\" не подходит к типу BOOLEAN"},
      {R"({"name": "Ф", "type": "INTEGER", "default": "семь"})", "\"семь\" не подходит к типу INTEGER"},
      {R"({"name": "Ф", "type": "STRING", "size": 2, "default": "длинно"})", "не подходит к типу STRING"},
      {R"({"name": "Ф", "type": "DATE", "default": "2020-01-01"})", "не подходит к типу DATE"},
      {R"({"name": "Ф", "type": "STRING", "size": 2, "default": ""})", "должно быть логическим"},
      {R"({"name": "Ф", "type": "INTEGER", "default": null})", "должно быть логическим"},
  };
  for (const auto& [field, message] : cases) {
    const std::string text = std::string(R"({"schema": "NAX", "version": "1", "tables": [{"name": "Т", "fields": [)") +
                             field + "]}]}";
    try {
      LoadSchemaSpecFromText(text);
      // A non-fatal failure, so the remaining cases still run after one default is wrongly
      // accepted.
      ADD_FAILURE() << field << " was taken";
    } catch (const core::EError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << field << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace dataschema
