// The refill step of an upgrade: every phonetic companion of the rows becomes the key of
// its field, in batches, and a second run changes nothing.
#include "dataschema/phoneticrefill.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "core/exceptions.h"
#include "dataschema/builtin_schema.h"
#include "dataschema/programdictionary.h"
#include "dataschema/schemabuilder.h"
#include "dataschema/schemaddl.h"
#include "dataschema/schemastore.h"
#include "dataschema/schemaupgrade.h"
#include "dataschema/sqlitedb.h"
#include "dataschema/systemdb.h"

namespace dataschema {
namespace {

// The builder is returned with ЛИЦА still the current table, so the Field calls a caller chains on
// add to that table.
SchemaBuilder Dictionary(const std::string& version) {
  SchemaBuilder b("NAX", version);
  b.Table("SETTINGS").Field("КлючНастр", "STRING", 100).Field("ЗначТекст", "STRING", 2000).Field("BinData", "BLOB");
  b.Table("ЛИЦА").Field("ID", "LARGEINT").RecordId();
  return b;
}

// Version 3: ЛИЦА got the companion ОСК of Фамилия at 2 (refilled), and the key's rules
// changed at 3 (refilled again).
IDBSchemaSpecPtr Program() {
  // The companion holds six characters, so the key ПИТРАВАТКИН of Петров-Водкин is stored as
  // ПИТРАВ.
  return Dictionary("3").Field("Фамилия", "STRING", 40).Phonetic("ОСК").Field("ОСК", "STRING", 6).Build();
}
// The last member of a step, when true, makes it a refill of the whole table. The order in the
// first upgrade matters: ОСК has to be added before there is a column to refill.
const TSchemaUpgrades kUpgrades = {
    {"1", "2", {{"ЛИЦА", "ОСК"}, {"ЛИЦА", "", "", "", "", true}}},
    {"2", "3", {{"ЛИЦА", "", "", "", "", true}}},
};

// Answers the first column of the first row as text. No row, a NULL and a failed prepare all give
// an empty text, which differs from a count of "0".
std::string Scalar(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  std::string out;
  if (s && sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0))
    out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  sqlite3_finalize(s);
  return out;
}

// A database of the version before path's start, with rows (more than two batches) whose
// companions, where it has them, are wrong.
SqliteDb MakeOlder(const std::string& version) {
  IDBSchemaSpecPtr program = Program();
  // The path from the given version to 3 is undone, so "1" yields a ЛИЦА without ОСК and "2" one
  // that already has it.
  IDBSchemaSpecPtr older = SchemaSpecBeforeUpgrades(*program, FindUpgradePath(kUpgrades, version, "3"));
  SqliteDb db = OpenDatabase(":memory:");
  ExecSql(db.get(), GenerateSqliteDdl(*older));
  StoreSchemaSpec(db.get(), *older);
  // Index 1 is ЛИЦА, as SETTINGS is declared first.
  const bool hasCompanion = older->Tables()[1]->FindField("ОСК") != nullptr;
  // The recursive query numbers the rows 1 to 1203. The remainder by 3 picks the name, so ID 3 is
  // Иванов, ID 1 is Петров-Водкин and ID 2 is blank. An existing companion starts with a text that
  // is the key of none of them, so a skipped row shows.
  ExecSql(db.get(), std::string("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1203) ") +
                        "INSERT INTO LITSA (ID, FAMILIYA" + (hasCompanion ? ", OSK" : "") + ") SELECT i, " +
                        "CASE i % 3 WHEN 0 THEN 'Иванов' WHEN 1 THEN 'Петров-Водкин' ELSE ' ' END" +
                        (hasCompanion ? ", 'ЛОЖЬ'" : "") + " FROM n");
  return db;
}

TEST(PhoneticRefill, UpgradeGivesEveryRowItsKeyAndASecondRunChangesNothing) {
  IDBSchemaSpecPtr program = Program();
  CheckSchemaUpgrades(*program, kUpgrades);
  // Starting at 1 runs the added column and both refills; starting at 2 runs just the last refill,
  // over companions that already hold a wrong text.
  for (const char* from : {"1", "2"}) {
    SCOPED_TRACE(from);
    SqliteDb db = MakeOlder(from);
    ExecSql(db.get(), "BEGIN IMMEDIATE");
    UpgradeDatabaseSchema(db.get(), *LoadSchemaSpecFromDatabase(db.get()), *program, kUpgrades);
    ExecSql(db.get(), "COMMIT");
    // The query counts rows that differ from the expected key, chosen by the same remainder as the
    // names, so "0" means no mismatch was found.
    EXPECT_EQ(Scalar(db.get(),
                     "SELECT count(*) FROM LITSA WHERE NOT (OSK = CASE ID % 3 WHEN 0 THEN 'ИВАНАФ' "
                     "WHEN 1 THEN 'ПИТРАВ' ELSE ' ' END)"),
              "0")
        << "every row, in every batch, holds its key cut to the companion's six characters";
    EXPECT_EQ(Scalar(db.get(), "SELECT count(*) FROM LITSA"), "1203");
    // The answer 0 tells that no row was left to change.
    EXPECT_EQ(RefillPhoneticCompanions(db.get(), *GetTableSpecByName(*program, "ЛИЦА")), 0);
  }
}

TEST(PhoneticRefill, TextWithoutKeyFailsTheUpgradeNamingTheRow) {
  IDBSchemaSpecPtr program = Program();
  SqliteDb db = MakeOlder("2");
  // The byte D0 opens a two-byte UTF-8 character and stands here without its second byte; the cast
  // stores it as text all the same. The ID lies outside 1 to 1203, so the number in the message
  // can come from this row alone.
  ExecSql(db.get(), "INSERT INTO LITSA (ID, FAMILIYA) VALUES (5000, CAST(X'D0' AS TEXT))");
  try {
    UpgradeDatabaseSchema(db.get(), *LoadSchemaSpecFromDatabase(db.get()), *program, kUpgrades);
    FAIL() << "a text that is not UTF-8 has no key";
  } catch (const core::EError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("фонетические ключи таблицы \"ЛИЦА\""), std::string::npos) << message;
    EXPECT_NE(message.find("строка 5000"), std::string::npos) << message;
    EXPECT_NE(message.find("UTF-8"), std::string::npos) << message;
  }
}

TEST(PhoneticRefill, StepTextFormAndChecks) {
  const TSchemaUpgrades read = LoadSchemaUpgradesFromText(
      R"([{"from": "1", "to": "2", "steps": [{"add_field": "ОСК", "table": "ЛИЦА"}, {"refill_phonetic": "ЛИЦА"}]}])");
  ASSERT_EQ(read[0].Steps.size(), 2u);
  EXPECT_TRUE(read[0].Steps[1].RefillPhonetic);
  EXPECT_EQ(read[0].Steps[1].Table, "ЛИЦА");
  EXPECT_FALSE(read[0].Steps[0].RefillPhonetic);
  // The comparison is between texts: writing, reading and writing again must give the same text,
  // which covers the refill step as well.
  EXPECT_EQ(SchemaUpgradesToText(LoadSchemaUpgradesFromText(SchemaUpgradesToText(read))), SchemaUpgradesToText(read));
  // The refill step already names its table as its own value, so a separate "table" key beside it
  // is refused.
  EXPECT_THROW(LoadSchemaUpgradesFromText(
                   R"([{"from": "1", "to": "2", "steps": [{"refill_phonetic": "ЛИЦА", "table": "ЛИЦА"}]}])"),
               core::EError);
  // A table without a companion has nothing to refill; an unknown table is named.
  IDBSchemaSpecPtr plain = Dictionary("2").Field("Фамилия", "STRING", 40).Build();
  // ЛИЦА exists in this dictionary but declares no companion; ДЕЛА is not in it at all.
  for (const char* table : {"ЛИЦА", "ДЕЛА"}) {
    SCOPED_TRACE(table);
    EXPECT_THROW(CheckSchemaUpgrades(*plain, {{"1", "2", {{table, "", "", "", "", true}}}}), core::EError);
  }
}

// The compiled-in dictionary: a database of the version before the companion of O_LICO
// came is upgraded, and the persons' companions hold their keys.
TEST(PhoneticRefill, PersonsOfTheEarlierDictionaryGetTheirKeys) {
  const TProgramDictionary& program = BuiltinProgramDictionary();
  // The path ends at whatever version the compiled-in schema has now, so later upgrades join this
  // test by themselves.
  const std::vector<TSchemaUpgrade> path = FindUpgradePath(program.Upgrades, "1.11.0", program.Schema->Version());
  ASSERT_FALSE(path.empty());
  IDBSchemaSpecPtr older = SchemaSpecBeforeUpgrades(*program.Schema, path);
  ITableSpecPtr persons = GetTableSpecByName(*program.Schema, "O_LICO");
  // Guards the premise: if the older schema already had the companion, the test would not show it
  // being added and filled.
  ASSERT_EQ(GetTableSpecByName(*older, "O_LICO")->FindField("ОСК"), nullptr);
  SqliteDb db = OpenDatabase(":memory:");
  ExecSql(db.get(), GenerateSqliteDdl(*older));
  StoreSchemaSpec(db.get(), *older);
  // Native names are asked of the dictionary, so the SQL below follows it if one is changed.
  const std::string surname = persons->FieldByName("Фамилия")->NativeName();
  const std::string key = persons->FieldByName("КодЛица")->NativeName();
  const std::string table = "\"" + persons->NativeName() + "\"";
  ExecSql(db.get(),
          "INSERT INTO " + table + " (" + key + ", " + surname + ") VALUES (1, 'Соловьёв'), (2, 'Ivanov'), (3, ' ')");
  ExecSql(db.get(), "BEGIN IMMEDIATE");
  // The starting schema is passed directly here, not read back from the database as in the tests
  // above.
  UpgradeDatabaseSchema(db.get(), *older, *program.Schema, program.Upgrades);
  ExecSql(db.get(), "COMMIT");
  const std::string osk = persons->FieldByName("ОСК")->NativeName();
  // The inner query sorts by the key before the values are joined, so the result lines up with
  // persons 1, 2 and 3. The Latin "Ivanov" gets the Cyrillic key, and the blank surname gets a
  // single space.
  EXPECT_EQ(Scalar(db.get(), "SELECT group_concat(" + osk + ", '|') FROM (SELECT " + osk + " FROM " + table +
                                 " ORDER BY " + key + ")"),
            "САЛАВИФ|ИВАНАФ| ");
  EXPECT_EQ(RefillPhoneticCompanions(db.get(), *persons), 0);
}

}  // namespace
}  // namespace dataschema
