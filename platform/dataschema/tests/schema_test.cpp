/*
 * Builds database dictionaries with SchemaBuilder or from JSON text and follows them through the
 * steps that use them: text form, content hash, SQLite DDL, and storage inside the database they
 * describe. Most database tests open a fresh in-memory connection, run the generated DDL and then
 * check what SQLite itself accepts or answers. The DDL has to run before a dictionary is stored,
 * because the copy is kept in the SETTINGS table. Refusals of malformed dictionaries are checked
 * for both the builder and the text loader.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sstream>

#include "core/exceptions.h"
#include "dictionary_v110.h"
#include "dataschema/builtin_schema.h"
#include "dataschema/schemabuilder.h"
#include "dataschema/schemaddl.h"
#include "dataschema/directorytable.h"
#include "dataschema/schemahash.h"
#include "dataschema/schemastore.h"
#include "dataschema/schematext.h"
#include "dataschema/sqlitedb.h"

namespace dataschema {
namespace {

// An attribute key used as a marker. It is written in upper case here and asked for in lower case
// after loading, which checks that attribute lookup ignores letter case.
const char* kAuditGuid = "{66E4D5BC-F5B9-40C6-880A-45B053E256D0}";

// The shared dictionary. Builder calls apply to the table or field named last, so moving a line
// moves its mark to another field. NADZORLC has a field of nearly every type, names with blanks, a
// hyphen and a final point, two companion fields, and a record id made of two fields that are not
// adjacent. NADZ_ITEM refers to it with an empty reference field list, which means the record id.
IDBSchemaSpecPtr TestSchema(const std::string& version = "2.1") {
  return SchemaBuilder("NAX", version)
      .Table("SETTINGS")
      .Field("КлючНастр", "STRING", 100)
      .Field("ЗначТекст", "STRING", 2000)
      .Field("BinData", "BLOB")
      .Table("NADZORLC")
      .TableCaption("Надзор")
      .TableAttribute(kAuditGuid)
      .Field("ID", "LARGEINT")
      .RecordId()
      .Field("N дела", "STRING", 20)
      .Caption("Номер дела")
      .Unique()
      .Field("КодАдмНар.", "CODE", 3)
      .Code("СтрКод")
      .Field("СтрКод", "BYTE")
      .Field("Ном", "INTEGER")
      .RecordId()
      .Field("Фамилия", "STRING", 40)
      .CaseInsensitive()
      .Phonetic("ОСК")
      .FullTextIndex("fts_fam")
      .Field("ОСК", "STRING", 40)
      .Field("Сумма", "FLOAT")
      .Money()
      .Decimals(2)
      .Field("Дата", "DATE")
      .Field("Время", "TIME")
      .Field("Момент", "DATETIME")
      .Field("Флаг", "BOOLEAN")
      .Field("Кол-во", "WORD")
      .Field("Текст", "MEMO")
      .Field("Фото", "BLOB")
      .UniqueKey("ADSH9K371", {"Фамилия", "Дата"})
      .Table("NADZ_ITEM")
      .Field("Код", "LARGEINT")
      .RecordId()
      .Field("Надзор", "LARGEINT")
      .Field("НомНадзор", "INTEGER")
      .ForeignKey("FK_ITEM_NADZ", {"Надзор", "НомНадзор"}, "NADZORLC", {}, TDeleteAction::Cascade)
      .Build();
}

// Everything a dictionary says but its version, member by member, so two dictionaries
// compare without going through the text form under test.
std::string Describe(const IDBSchemaSpec& s) {
  std::ostringstream o;
  // Ends every item with a comma and the list with a semicolon, so neighbouring lists cannot run
  // together: {"a", "b"} gives "a,b,;" and an empty list gives ";".
  auto list = [&](const std::vector<std::string>& items) {
    for (const std::string& i : items) o << i << ",";
    o << ";";
  };
  // Generic because tables and fields are different types that offer the same two attribute calls.
  // The value is printed beside the key, so a lost value shows as well as a lost mark.
  auto attributes = [&](const auto& owner) {
    for (const std::string& g : owner.AttributeGuids()) o << g << "=" << owner.AttributeValue(g) << ",";
    o << ";";
  };
  o << s.SchemaName() << "|" << FullTextEngineName(s.FullTextEngine()) << "\n";
  // Tables, fields, keys and indexes are printed in the order the dictionary gives them, so a
  // changed order counts as a difference too.
  for (const ITableSpecPtr& t : s.Tables()) {
    o << "table " << t->Name() << "|" << t->NativeName() << "|" << t->Caption() << "|" << t->IsTemporary() << "|";
    list(t->RecordIdFieldNames());
    attributes(*t);
    o << "\n";
    for (const IFieldSpecPtr& f : t->Fields()) {
      o << "  " << f->Name() << "|" << f->NativeName() << "|" << f->TypeId() << "|" << f->Size() << "|" << f->Caption()
        << "|" << f->CaseSensitive() << "|" << f->CodeCompanion() << "|" << f->IsUnique() << "|"
        << f->FullTextFunction() << "|" << f->IsMoney() << "|" << f->Domain() << "|" << f->DataType().Decimals() << "|"
        << f->PhoneticCompanion() << "|" << f->IsRequired() << "|" << f->IsRecordId() << "|";
      attributes(*f);
      o << "\n";
    }
    for (const TForeignKeySpec& k : t->ForeignKeys()) {
      o << "  fk " << k.Name << "|" << k.RefTable << "|" << DeleteActionName(k.OnDelete) << "|";
      list(k.Fields);
      list(k.RefFields);
      o << "\n";
    }
    for (const TUniqueKeySpec& k : t->UniqueKeys()) {
      o << "  uk " << k.Name << "|";
      list(k.Fields);
      o << "\n";
    }
    for (const TIndexSpec& k : t->Indexes()) {
      o << "  ix " << k.Name << "|";
      list(k.Fields);
      o << "\n";
    }
  }
  for (const TSequenceSpec& q : s.Sequences()) o << "seq " << q.Name << "|" << q.StartValue << "\n";
  return o.str();
}

// An in-memory database that lives as long as the object. Every instance is separate and empty, so
// tests cannot see each other's rows.
struct Db {
  SqliteDb db = OpenDatabase(":memory:");
  sqlite3* get() const { return db.get(); }
  // Returns SQLite's result code instead of asserting, since many callers expect the statement to
  // be refused.
  int Exec(const std::string& sql) const { return sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, nullptr); }
  // The first column of the first row as text ("<null>" for NULL).
  std::string One(const std::string& sql) const {
    // Stays null if the statement cannot be prepared. The check on s below then skips the step,
    // and sqlite3_finalize accepts a null pointer, so a bad statement gives a test failure and not
    // a crash.
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
    // Kept when the query gives no row, which keeps that case apart from a row holding NULL.
    std::string out = "<none>";
    if (s && sqlite3_step(s) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(s, 0);
      // The text belongs to the statement and is gone after sqlite3_finalize, so it is copied into
      // out first.
      out = t ? reinterpret_cast<const char*>(t) : "<null>";
    }
    sqlite3_finalize(s);
    return out;
  }
};

TEST(SqliteDb, ConnectionSettings) {
  Db db;
  // SQLite leaves foreign keys off by default on a connection unless built otherwise, so the
  // cascade tests below depend on OpenDatabase turning them on.
  EXPECT_EQ(db.One("PRAGMA foreign_keys"), "1");
  // By default SQLite's LIKE ignores case for ASCII letters and would answer 1 here.
  EXPECT_EQ(db.One("SELECT 'a' LIKE 'A'"), "0");             // LIKE respects case
  EXPECT_NE(db.Exec("SELECT \"not a column\""), SQLITE_OK);  // no double-quoted literals
}

namespace {
// File-level because the initializer is a plain function pointer and cannot carry a counter of its
// own.
int g_initializerCalls = 0;
void CountingInitializer(sqlite3* db) {
  ++g_initializerCalls;
  // Registers an SQL function on the connection it was given. Such functions belong to one
  // connection, so a successful call to nax_probe proves that the initializer ran on that very
  // connection.
  sqlite3_create_function(
      db, "nax_probe", 0, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
      [](sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_int(ctx, 42); }, nullptr, nullptr);
}
}  // namespace

TEST(SqliteDb, RegisteredInitializersRunOnEveryNewConnectionOnce) {
  // Starts from zero so that the counts below hold even if the test is repeated in one process.
  g_initializerCalls = 0;
  dataschema::AddSqliteConnectionInitializer(&CountingInitializer);
  dataschema::AddSqliteConnectionInitializer(&CountingInitializer);  // kept once
  {
    dataschema::SqliteDb db = dataschema::OpenDatabase(":memory:");
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.get(), "SELECT nax_probe()", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 42);
    sqlite3_finalize(stmt);
  }
  // One call for one opened connection, although the same function was added twice.
  EXPECT_EQ(g_initializerCalls, 1);
  // The list of initializers outlives the test, so leaving this one in would run it on connections
  // opened by later tests. The second connection confirms the removal: the count stays 1.
  dataschema::RemoveSqliteConnectionInitializer(&CountingInitializer);
  dataschema::SqliteDb other = dataschema::OpenDatabase(":memory:");
  EXPECT_EQ(g_initializerCalls, 1);
}

TEST(SchemaDdl, DictionaryWithPointsAndBlanksCreatesTablesSqliteAccepts) {
  IDBSchemaSpecPtr schema = TestSchema();
  Db db;
  ExecSql(db.get(), GenerateSqliteDdl(*schema));
  ITableSpecPtr t = GetTableSpecByName(*schema, "NADZORLC");
  // Native names are derived from the dictionary names: Cyrillic is written in Latin capitals, the
  // blank becomes an underscore and the final point is dropped.
  EXPECT_EQ(t->FieldByName("N дела")->NativeName(), "N_DELA");
  EXPECT_EQ(t->FieldByName("КодАдмНар.")->NativeName(), "KODADMNAR");
  EXPECT_EQ(db.One("SELECT count(*) FROM NADZORLC"), "0");
}

TEST(SchemaDdl, RowWithoutValuesReadsBackTheEmptyValues) {
  Db db;
  ExecSql(db.get(), GenerateSqliteDdl(*TestSchema()));
  // Gives values for the two record id fields alone, so every other column shows the default
  // written by the DDL.
  ASSERT_EQ(db.Exec("INSERT INTO NADZORLC (ID, NOM) VALUES (1, 1)"), SQLITE_OK) << sqlite3_errmsg(db.get());
  // An empty value is a real value for most types: a single blank for strings, zero for numbers
  // and flags, and 1872-01-01 for dates and times alike. An empty three-byte code is "00". Only
  // the MEMO and BLOB columns are left NULL.
  const std::pair<const char*, const char*> expected[] = {
      {"N_DELA", " "},
      {"KODADMNAR", "00"},
      {"STRKOD", "0"},
      {"FAMILIYA", " "},
      {"OSK", " "},
      {"SUMMA", "0.0"},
      {"DATA", "1872-01-01 00:00:00"},
      {"VREMYA", "1872-01-01 00:00:00"},
      {"MOMENT", "1872-01-01 00:00:00"},
      {"FLAG", "0"},
      {"KOL_VO", "0"},
      {"TEKST", "<null>"},
      {"FOTO", "<null>"},
  };
  // The column name is quoted, and since double-quoted literals are off, a misspelt name is an
  // error and not returned as text.
  for (const auto& [column, value] : expected)
    EXPECT_EQ(db.One(std::string("SELECT \"") + column + "\" FROM NADZORLC"), value) << column;
}

TEST(SchemaDdl, ConstraintsHold) {
  Db db;
  ExecSql(db.get(), GenerateSqliteDdl(*TestSchema()));
  // Sizes count characters: 20 Cyrillic letters fit, 21 do not.
  std::string twenty;
  // Each "Ж" takes two bytes in UTF-8, so the value is 20 characters but 40 bytes; a limit counted
  // in bytes would refuse it.
  for (int i = 0; i < 20; ++i) twenty += "Ж";
  EXPECT_EQ(db.Exec("INSERT INTO NADZORLC (ID, NOM, N_DELA) VALUES (1, 1, '" + twenty + "')"), SQLITE_OK);
  // The low byte of an SQLite result is the primary code, so the mask accepts any kind of
  // constraint error. For example SQLITE_CONSTRAINT_UNIQUE is 2067, and 2067 & 0xFF is 19, which
  // is SQLITE_CONSTRAINT.
  EXPECT_EQ(db.Exec("INSERT INTO NADZORLC (ID, NOM, N_DELA) VALUES (2, 1, '" + twenty + "Ж')") & 0xFF,
            SQLITE_CONSTRAINT);
  // Unique field, compound unique key by its own index name, record id.
  EXPECT_EQ(db.Exec("INSERT INTO NADZORLC (ID, NOM, N_DELA) VALUES (3, 1, '" + twenty + "')") & 0xFF,
            SQLITE_CONSTRAINT);
  // No DATA value is given, so the row takes the default date. The next insert has another ID and
  // N_DELA but the same surname and default date, and therefore breaks the compound key.
  EXPECT_EQ(db.Exec("INSERT INTO NADZORLC (ID, NOM, N_DELA, FAMILIYA) VALUES (4, 1, 'a', 'Иванов')"), SQLITE_OK);
  EXPECT_EQ(db.Exec("INSERT INTO NADZORLC (ID, NOM, N_DELA, FAMILIYA) VALUES (5, 1, 'b', 'Иванов')") & 0xFF,
            SQLITE_CONSTRAINT);
  // Shows which constraint was hit: the message names a column of the compound key. It has to be
  // read before another statement replaces the connection's last error.
  EXPECT_NE(std::string(sqlite3_errmsg(db.get())).find("FAMILIYA"), std::string::npos);
  // The unique key is made as an index under the name from the dictionary, so it can be found by
  // that name.
  EXPECT_EQ(db.One("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'ADSH9K371'"), "1");
  EXPECT_EQ(db.Exec("INSERT INTO NADZORLC (ID, NOM, N_DELA) VALUES (4, 1, 'c')") & 0xFF, SQLITE_CONSTRAINT);
  EXPECT_EQ(db.Exec("INSERT INTO NADZORLC (ID, NOM, FLAG) VALUES (6, 1, 2)") & 0xFF, SQLITE_CONSTRAINT);
  EXPECT_EQ(db.Exec("INSERT INTO NADZORLC (ID, NOM, KODADMNAR) VALUES (7, 1, '01020304')") & 0xFF, SQLITE_CONSTRAINT);
  // Foreign key with cascade; a child row may leave the reference empty.
  EXPECT_EQ(db.Exec("INSERT INTO NADZ_ITEM (KOD, NADZOR, NOMNADZOR) VALUES (1, 4, 1)"), SQLITE_OK);
  // The two reference columns are left NULL, and SQLite does not check a foreign key that has a
  // NULL in it.
  EXPECT_EQ(db.Exec("INSERT INTO NADZ_ITEM (KOD) VALUES (2)"), SQLITE_OK);
  EXPECT_EQ(db.Exec("INSERT INTO NADZ_ITEM (KOD, NADZOR, NOMNADZOR) VALUES (3, 99, 1)") & 0xFF, SQLITE_CONSTRAINT);
  // The cascade removes item 1, which pointed at (4, 1). Item 3 was refused earlier, so item 2
  // with its empty reference is the one row left.
  EXPECT_EQ(db.Exec("DELETE FROM NADZORLC WHERE ID = 4"), SQLITE_OK);
  EXPECT_EQ(db.One("SELECT count(*) FROM NADZ_ITEM"), "1");
}

TEST(SchemaStore, StoredDictionaryReadsBackByteForByte) {
  IDBSchemaSpecPtr schema = TestSchema("2.1");
  Db db;
  ExecSql(db.get(), GenerateSqliteDdl(*schema));
  // Needs the SETTINGS table made by the DDL above, where the dictionary's content and its version
  // are kept as rows.
  StoreSchemaSpec(db.get(), *schema);
  EXPECT_EQ(ReadStoredSchemaVersion(db.get()), std::optional<std::string>("2.1"));

  IDBSchemaSpecPtr back = LoadSchemaSpecFromDatabase(db.get());
  EXPECT_EQ(back->Version(), "2.1");
  // The text forms are compared whole, so anything the text carries must survive; the checks below
  // then look at single members of the loaded objects.
  EXPECT_EQ(SchemaSpecToText(*back), SchemaSpecToText(*schema));
  ITableSpecPtr t = GetTableSpecByName(*back, "nadzorlc");
  EXPECT_EQ(t->Caption(), "Надзор");
  EXPECT_TRUE(t->HasAttribute("{66e4d5bc-f5b9-40c6-880a-45b053e256d0}"));
  std::vector<std::string> names;
  for (const IFieldSpecPtr& f : t->Fields()) names.push_back(f->Name());
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[1], "N дела");
  EXPECT_EQ(names[2], "КодАдмНар.");
  // The record id lists its fields in dictionary order, although "Ном" stands several fields after
  // "ID".
  EXPECT_EQ(t->RecordIdFieldNames(), (std::vector<std::string>{"ID", "Ном"}));
  IFieldSpecArray ids = GetRecordIdFieldSpecs(*t);
  ASSERT_EQ(ids.size(), 2u);
  // GetRecordIdFieldSpecs gives the field objects in the same order as the names, so the second
  // one is "Ном" with its native name.
  EXPECT_EQ(ids[1]->NativeName(), "NOM");
  IFieldSpecPtr code = t->FieldByName("КОДАДМНАР.");  // lookup ignores case
  EXPECT_EQ(code->Name(), "КодАдмНар.");
  EXPECT_EQ(code->CodeCompanion(), "СтрКод");
  EXPECT_EQ(code->BytesForCode(), 3);
  EXPECT_TRUE(code->DataType().IsCodeType());
  IFieldSpecPtr fam = t->FieldByName("Фамилия");
  EXPECT_FALSE(fam->CaseSensitive());
  EXPECT_EQ(fam->PhoneticCompanion(), "ОСК");
  EXPECT_EQ(fam->FullTextFunction(), "fts_fam");
  EXPECT_TRUE(t->FieldByName("Сумма")->IsMoney());
  EXPECT_EQ(t->FieldByName("N дела")->Caption(), "Номер дела");
  EXPECT_TRUE(t->FieldByName("N дела")->IsUnique());
  ASSERT_EQ(GetTableSpecByName(*back, "NADZ_ITEM")->ForeignKeys().size(), 1u);
  EXPECT_EQ(GetTableSpecByName(*back, "NADZ_ITEM")->ForeignKeys()[0].OnDelete, TDeleteAction::Cascade);
}

TEST(SchemaStore, MissingOrCorruptDictionaryIsRefused) {
  Db db;
  // A database without a SETTINGS table has no stored version, which is an ordinary answer and not
  // an error. Loading the dictionary from the same database does throw.
  EXPECT_FALSE(ReadStoredSchemaVersion(db.get()).has_value());
  EXPECT_THROW(LoadSchemaSpecFromDatabase(db.get()), core::EError);
  ExecSql(db.get(), GenerateSqliteDdl(*TestSchema()));
  // The table exists now but has no dictionary row, which is refused just like a missing table.
  EXPECT_THROW(LoadSchemaSpecFromDatabase(db.get()), core::EError);
  // Two bytes that do not make a complete dictionary text. With a version row beside them the
  // loader gets past a missing version, so the content itself must be refused.
  db.Exec("INSERT INTO SETTINGS (KLYUCHNASTR, BINDATA) VALUES ('dbd', X'7B22')");
  db.Exec("INSERT INTO SETTINGS (KLYUCHNASTR, ZNACHTEKST) VALUES ('general.dbd.version', '2.1')");
  EXPECT_THROW(LoadSchemaSpecFromDatabase(db.get()), core::EError);
}

TEST(SchemaSpec, AsteriskLeavesOutCompanionFields) {
  ITableSpecPtr t = GetTableSpecByName(*TestSchema(), "NADZORLC");
  IFieldSpecArray all = GetTableFieldSpecs(*t, false);
  IFieldSpecArray star = GetTableFieldSpecs(*t, true);
  // The difference of 2 is the phonetic companion "ОСК" and the code companion "СтрКод", the
  // fields that another field of the table names as its companion.
  EXPECT_EQ(all.size(), star.size() + 2);
  for (const IFieldSpecPtr& f : star) {
    EXPECT_NE(f->Name(), "ОСК");
    EXPECT_NE(f->Name(), "СтрКод");
  }
  // Leaving fields out does not disturb the order of those that remain.
  EXPECT_EQ(star[0]->Name(), "ID");
  EXPECT_EQ(star[1]->Name(), "N дела");
}

TEST(SchemaSpec, NameLookupsIgnoreCaseAndFindNothingElse) {
  IDBSchemaSpecPtr schema = TestSchema();
  ITableSpecPtr t = GetTableSpecByName(*schema, "nadzorlc");
  ASSERT_EQ(t->Name(), "NADZORLC");
  // Asked name first, stored name second. The letters change case in both directions and in both
  // alphabets, and the answer carries the spelling from the dictionary.
  const std::pair<const char*, const char*> found[] = {
      {"N дела", "N дела"},   {"n ДЕЛА", "N дела"}, {"кодадмнар.", "КодАдмНар."}, {"КОДАДМНАР.", "КодАдмНар."},
      {"фАМИЛИЯ", "Фамилия"}, {"осК", "ОСК"},       {"кол-ВО", "Кол-во"},         {"id", "ID"},
  };
  for (const auto& [asked, name] : found) {
    IFieldSpecPtr f = t->FindField(asked);
    ASSERT_NE(f, nullptr) << asked;
    EXPECT_EQ(f->Name(), name) << asked;
  }
  // Nothing but letter case is forgiven: a doubled blank, a missing or extra final point, a
  // trailing blank, another last letter and a longer name all fail to match.
  const char* absent[] = {"", "N  дела", "КодАдмНар", "Фамилия ", "Фамилиё", "IDX", "ID."};
  for (const char* asked : absent) EXPECT_EQ(t->FindField(asked), nullptr) << asked;
  ITableSpecPtr settings;
  for (const char* asked : {"SETTINGS", "Settings", "settings"}) {
    EXPECT_TRUE(schema->TryGetTableSpec(asked, settings)) << asked;
    EXPECT_EQ(settings->Name(), "SETTINGS");
  }
  // The loop above left settings pointing at a table, so the null check that follows proves that a
  // failed lookup clears the result instead of leaving the old one.
  EXPECT_FALSE(schema->TryGetTableSpec("SETTING", settings));
  EXPECT_EQ(settings, nullptr);
}

TEST(SchemaSpec, LookupsAndRefusals) {
  IDBSchemaSpecPtr schema = TestSchema();
  ITableSpecPtr t;
  EXPECT_TRUE(schema->TryGetTableSpec("settings", t));
  EXPECT_FALSE(schema->TryGetTableSpec("NOPE", t));
  EXPECT_THROW(GetTableSpecByName(*schema, "NOPE"), core::EError);
  // A name with the schema in front is accepted as well as the bare table name.
  EXPECT_EQ(GetTableSpecByName(*schema, "NAX.SETTINGS")->Name(), "SETTINGS");
  EXPECT_THROW(GetFieldSpecByTableNameAndFieldName(*schema, "SETTINGS", "Нет"), core::EError);

  // Takes the builder by value, which lets it call Build on a named object. Callers wrap the chain
  // in std::move so that the temporary builder is moved into the parameter.
  auto refuses = [](SchemaBuilder b) { EXPECT_THROW(b.Build(), core::EError); };
  refuses(std::move(SchemaBuilder().Table("T").Field("A", "NUMBER")));
  refuses(std::move(SchemaBuilder().Table("T").Field("A", "STRING")));  // no size
  // Field names that differ only in letter case count as the same name, since lookups could not
  // tell them apart.
  refuses(std::move(SchemaBuilder().Table("T").Field("A", "INTEGER").Field("a", "INTEGER")));
  // The code companion "B" is not a field of the table. The next two lines do the same for a
  // missing referenced table and a missing record id field.
  refuses(std::move(SchemaBuilder().Table("T").Field("A", "CODE", 2).Code("B")));
  refuses(std::move(SchemaBuilder().Table("T").Field("A", "INTEGER").ForeignKey("F", {"A"}, "U")));
  refuses(std::move(SchemaBuilder().Table("T").Field("A", "INTEGER").RecordIdFields({"B"})));
  // A reference to fields that are no key of the other table.
  refuses(std::move(SchemaBuilder()
                        .Table("U")
                        .Field("K", "INTEGER")
                        .RecordId()
                        .Field("X", "INTEGER")
                        .Table("T")
                        .Field("A", "INTEGER")
                        .ForeignKey("F", {"A"}, "U", {"X"})));
  // The same dictionary as the one just refused, except that X is marked unique. That alone makes
  // it a valid target, so the refusal was about the missing key and not about pointing outside the
  // record id.
  EXPECT_NO_THROW(SchemaBuilder()
                      .Table("U")
                      .Field("K", "INTEGER")
                      .RecordId()
                      .Field("X", "INTEGER")
                      .Unique()
                      .Table("T")
                      .Field("A", "INTEGER")
                      .ForeignKey("F", {"A"}, "U", {"X"})
                      .Build());
  refuses(std::move(SchemaBuilder().Table("T").Table("t")));
  // The text stops before its closing brace, so it fails as JSON before any dictionary rule
  // applies.
  EXPECT_THROW(LoadSchemaSpecFromText("{\"schema\": \"NAX\""), core::EError);
  const char* badTexts[] = {
      // a misspelt mark
      R"({"schema": "NAX", "version": "1", "tables": [{"name": "T", "fields": [{"name": "A", "type": "INTEGER", "uniqe": true}]}]})",
      // a native name holding NUL, which no quoting keeps whole
      R"({"schema": "NAX", "version": "1", "tables": [{"name": "T", "fields": [{"name": "A", "type": "INTEGER", "native": "A\u0000B"}]}]})",
      R"({"schema": "NAX", "version": "1", "tables": [{"name": "T", "native": "T\u0000", "fields": []}]})",
      // a version that is no dotted number
      R"({"schema": "NAX", "version": "1.x", "tables": []})",
      // a member of the wrong kind
      R"({"schema": "NAX", "version": "1", "tables": [{"name": "T", "fields": [{"name": "A", "type": "STRING", "size": "big"}]}]})",
  };
  for (const char* text : badTexts) EXPECT_THROW(LoadSchemaSpecFromText(text), core::EError) << text;
  // The "fields" member has to be there; leaving it out is an error in itself.
  EXPECT_THROW(LoadSchemaSpecFromText("{\"schema\": \"NAX\", \"version\": \"1\", \"tables\": [{\"name\": \"T\"}]}"),
               core::EError);

  // Any other native name is kept as given: the writers quote it.
  IDBSchemaSpecPtr quoted = LoadSchemaSpecFromText(
      R"({"schema": "NAX", "version": "1", "tables": [{"name": "T", "native": "Мои \"дела\"", "fields": [)"
      R"({"name": "A", "type": "INTEGER", "native": "A\"; DROP"}, {"name": "B", "type": "INTEGER", "native": "N дела"}]}]})");
  ITableSpecPtr quotedTable = GetTableSpecByName(*quoted, "T");
  EXPECT_EQ(quotedTable->NativeName(), "Мои \"дела\"");
  EXPECT_EQ(quotedTable->FieldByName("A")->NativeName(), "A\"; DROP");
  EXPECT_EQ(quotedTable->FieldByName("B")->NativeName(), "N дела");
  Db db;
  // The native names hold quotes, a semicolon and a blank. They work only if the DDL quotes every
  // identifier and doubles the quotes inside it, as the INSERT below does by hand.
  ExecSql(db.get(), GenerateSqliteDdl(*quoted));
  EXPECT_EQ(db.Exec("INSERT INTO \"Мои \"\"дела\"\"\" (\"A\"\"; DROP\", \"N дела\") VALUES (1, 2)"), SQLITE_OK);
  // Text that is not UTF-8 cannot come through a dictionary text; the builder refuses it too.
  refuses(std::move(SchemaBuilder().Table("T").TableNative("T\xff")));
  // The length of 3 is passed explicitly; built from the literal alone, the string would end at
  // the NUL and hold just a valid "A".
  refuses(std::move(SchemaBuilder().Table("T").Field("A", "INTEGER").Native(std::string("A\0B", 3))));
  // The first byte of a two-byte UTF-8 character without the second, so the text is cut in the
  // middle of a letter.
  refuses(std::move(SchemaBuilder().Table("T").Field("A", "INTEGER").Native("\xd0")));
}

// The dictionary's sequences: read from the text (start 1 when not given), written back,
// stored, and made into the sequences table holding each start value.
TEST(SchemaSequences, TextStoreAndTable) {
  // Three sequences for three cases: a start of its own, no start at all, and a negative start.
  // The SETTINGS table is there because the dictionary is stored further down.
  const char* text = R"({"schema": "NAX", "version": "1", "tables": [
      {"name": "SETTINGS", "fields": [{"name": "КлючНастр", "type": "STRING", "size": 100},
        {"name": "ЗначТекст", "type": "STRING", "size": 2000}, {"name": "BinData", "type": "BLOB"}]}],
    "sequences": [{"name": "SEQ_DELA", "start": 100}, {"name": "seq_lica"}, {"name": "SEQ_NEG", "start": -5}]})";
  IDBSchemaSpecPtr schema = LoadSchemaSpecFromText(text);
  ASSERT_EQ(schema->Sequences().size(), 3u);
  EXPECT_EQ(schema->Sequences()[0].Name, "SEQ_DELA");
  EXPECT_EQ(schema->Sequences()[0].StartValue, 100);
  EXPECT_EQ(schema->Sequences()[1].StartValue, 1);
  EXPECT_EQ(schema->Sequences()[2].StartValue, -5);
  const std::string written = SchemaSpecToText(*schema);
  // The start of "seq_lica" is left out of the written text because 1 is what the loader fills in;
  // 100 is written.
  EXPECT_NE(written.find(R"("sequences":[{"name":"SEQ_DELA","start":100},{"name":"seq_lica"},)"), std::string::npos)
      << written;
  // Writing what was just loaded gives the same text again, so the written form is stable and can
  // be compared as a string.
  EXPECT_EQ(SchemaSpecToText(*LoadSchemaSpecFromText(written)), written);
  // A dictionary without sequences leaves the list out.
  EXPECT_EQ(SchemaSpecToText(*TestSchema()).find("sequences"), std::string::npos);

  Db db;
  ExecSql(db.get(), GenerateSqliteDdl(*schema));
  StoreSchemaSpec(db.get(), *schema);
  EXPECT_EQ(SchemaSpecToText(*LoadSchemaSpecFromDatabase(db.get())), written);
  // The inner query sorts by value so that the joined text comes in a known order: -5, 1, 100.
  EXPECT_EQ(db.One("SELECT group_concat(NAME || '=' || NEXT_VALUE, ',') FROM "
                   "(SELECT * FROM NAX_SEQUENCES ORDER BY NEXT_VALUE)"),
            "SEQ_NEG=-5,seq_lica=1,SEQ_DELA=100");
  // Names are found without regard to letter case, and each is there once.
  EXPECT_EQ(db.One("SELECT NEXT_VALUE FROM NAX_SEQUENCES WHERE NAME = 'SEQ_LICA'"), "1");
  // "SEQ_DELA" is there already, and the name column is unique without regard to letter case.
  EXPECT_NE(db.Exec("INSERT INTO NAX_SEQUENCES (NAME, NEXT_VALUE) VALUES ('seq_dela', 1)"), SQLITE_OK);
  // Without sequences there is no sequences table.
  Db plain;
  ExecSql(plain.get(), GenerateSqliteDdl(*TestSchema()));
  EXPECT_EQ(plain.One("SELECT count(*) FROM sqlite_master WHERE name = 'NAX_SEQUENCES'"), "0");
}

TEST(SchemaSequences, Refusals) {
  // The sequences member as raw JSON and the exact message expected for it. Names are limited to
  // identifier characters, repeats are found in any letter case, and members the loader does not
  // know are refused by name.
  struct Case {
    const char* sequences;
    const char* message;
  } cases[] = {
      {R"([{"name": "SEQ A"}])", "Ошибка в описании базы данных: недопустимое имя последовательности \"SEQ A\""},
      {R"([{"name": "S'); DROP"}])",
       "Ошибка в описании базы данных: недопустимое имя последовательности \"S'); DROP\""},
      {R"([{"name": "SEQ_A"}, {"name": "seq_a", "start": 5}])",
       "Ошибка в описании базы данных: последовательность \"seq_a\" описана дважды"},
      {R"([{"name": "SEQ_A", "start": 1.5}])",
       "Ошибка в описании базы данных: начальное значение последовательности \"SEQ_A\" должно быть целым числом"},
      {R"([{"name": "SEQ_A", "step": 2}])",
       "Ошибка в описании базы данных: неизвестный элемент \"step\" (последовательность)"},
  };
  for (const Case& c : cases) {
    // Adds the JSON of the current case to any failure, since the loop uses the same lines for
    // every case.
    SCOPED_TRACE(c.sequences);
    // Puts the case into a dictionary that is otherwise valid, so that the sequences are the one
    // possible cause of the error.
    const std::string text =
        std::string(R"({"schema": "NAX", "version": "1", "tables": [], "sequences": )") + c.sequences + "}";
    // Set beforehand so that a load which succeeds fails the comparison below with a readable
    // text, without a separate branch.
    std::string message = "<no exception>";
    try {
      LoadSchemaSpecFromText(text);
    } catch (const core::EError& e) {
      message = e.what();
    }
    EXPECT_EQ(message, c.message);
  }
  // A start value that is no number at all is a corrupt dictionary.
  EXPECT_THROW(LoadSchemaSpecFromText(R"({"schema": "NAX", "version": "1", "tables": [],
                                          "sequences": [{"name": "SEQ_A", "start": "1"}]})"),
               core::EError);
}

// The stored copy leaves out what the loader fills in: the dictionary of version 1.1.0 is
// stored smaller today than that version stored it, and both texts load to the same
// dictionary; today's dictionary is stored the same way.
TEST(SchemaText, StoredCopyLeavesDefaultsOut) {
  // A dictionary text as stored by version 1.1.0, with defaults written out. It stands for
  // databases that already hold such a copy, so the loader must go on reading it.
  const std::string before = test_support::kStoredDictionaryV110;
  IDBSchemaSpecPtr v110 = LoadSchemaSpecFromText(before);
  const std::string now = SchemaSpecToText(*v110);
  EXPECT_LT(now.size(), before.size()) << now;
  // Today's dictionary has money fields, sequences and field marks of its own; the other
  // members stay at their defaults in both.
  for (const char* member : {"\"money\"", "\"sequences\"", "\"attributes\""})
    EXPECT_EQ(now.find(member), std::string::npos) << member;
  for (const std::string& text : {now, std::string(BuiltinSchemaText())}) {
    for (const char* member : {"\"decimals\"", "\"foreign_keys\""})
      EXPECT_EQ(text.find(member), std::string::npos) << member;
    EXPECT_NE(text.find("\"native\":\"KLYUCHNASTR\""), std::string::npos) << "native names are always written";
  }
  // Describe compares the loaded objects member by member. Comparing two texts would not do here,
  // because a member the writer drops by mistake would be missing from both.
  EXPECT_EQ(Describe(*LoadSchemaSpecFromText(now)), Describe(*v110));
  EXPECT_EQ(SchemaSpecHash(*LoadSchemaSpecFromText(now)), SchemaSpecHash(*v110));

  // Every member away from its default survives the round trip, and the text carries the hash.
  IDBSchemaSpecPtr rich = SchemaBuilder("NAX", "2.1")
                              .FullText(TFullTextEngine::SqliteFts)
                              .Table("T")
                              .TableNative("T_NATIVE")
                              .TableCaption("Т")
                              .Temporary()
                              .TableAttribute(kAuditGuid, "v")
                              .Field("ID", "LARGEINT")
                              .RecordId()
                              .Required()
                              .FieldAttribute(kAuditGuid)
                              .Field("K", "CODE", 2)
                              .Code("S")
                              .Domain("Коды")
                              .Field("S", "BYTE")
                              .Native("S_BYTE")
                              .Field("F", "STRING", 10)
                              .CaseInsensitive()
                              .FullTextIndex("fts")
                              .Phonetic("P")
                              .Unique()
                              .Field("P", "STRING", 10)
                              .Field("M", "FLOAT")
                              .Money()
                              .Decimals(2)
                              .UniqueKey("", {"K", "S"})
                              .Index("IX_T_M", {"M"})
                              .Index("", {"P", "F"})
                              .Table("U")
                              .Field("ID", "LARGEINT")
                              .RecordId()
                              .Field("T", "LARGEINT")
                              .ForeignKey("FK_U_T", {"T"}, "T", {"ID"}, TDeleteAction::SetNull)
                              .Sequence("SEQ_A", 5)
                              .Sequence("SEQ_B")
                              .Build();
  // Every mark set above differs from its default, so a member the writer leaves out or the loader
  // ignores shows up in the Describe comparison that follows.
  const std::string text = SchemaSpecToText(*rich);
  IDBSchemaSpecPtr back = LoadSchemaSpecFromText(text);
  EXPECT_EQ(Describe(*back), Describe(*rich));
  // Checked separately because Describe leaves the version out.
  EXPECT_EQ(back->Version(), "2.1");
  // The hash can be read from the text and equals the one computed from the dictionary. The 1.1.0
  // text carries none, which is answered with nullopt below.
  EXPECT_EQ(SchemaTextHash(text), std::optional<std::string>(SchemaSpecHash(*rich)));
  // The index was given no name, so one is formed from the native names: "IX_", then table
  // T_NATIVE, then fields P and F in the order of the index.
  EXPECT_EQ(GetTableSpecByName(*back, "T")->Indexes()[1].Name, "IX_T_NATIVE_P_F");
  EXPECT_EQ(SchemaTextHash(before), std::nullopt);
  // The loader still refuses a member it does not know, also where defaults are left out.
  EXPECT_THROW(LoadSchemaSpecFromText(R"({"schema": "NAX", "version": "1", "tables": [{"name": "T",
      "fields": [{"name": "A", "type": "INTEGER", "nullable": true}]}]})"),
               core::EError);
  EXPECT_THROW(LoadSchemaSpecFromText(R"({"schema": "NAX", "version": "1", "tables": [{"name": "T", "fields": [],
      "indexes": [{"fields": ["A"], "method": "hash"}]}]})"),
               core::EError);
}

// Plain indexes: made by the DDL, named from the native names when the dictionary gives no
// name, and refused when they name a field the table lacks.
TEST(SchemaDdl, PlainIndexes) {
  // The first index lists its fields in the opposite order to the table, which makes it visible
  // whether the order of the index or that of the table reaches the database.
  IDBSchemaSpecPtr schema = SchemaBuilder()
                                .Table("ДЕЛА")
                                .Field("Номер", "INTEGER")
                                .Field("Дата", "DATE")
                                .Index("", {"Дата", "Номер"})
                                .Index("IX_NOMER", {"Номер"})
                                .Build();
  Db db;
  ExecSql(db.get(), GenerateSqliteDdl(*schema));
  // The 0 after each name says that the index is not unique. SQLite lists the index created last
  // first, so IX_NOMER comes before the one declared ahead of it.
  EXPECT_EQ(db.One("SELECT group_concat(name || ':' || \"unique\", ',') FROM pragma_index_list('DELA')"),
            "IX_NOMER:0,IX_DELA_DATA_NOMER:0");
  // The columns stand in the order given to Index, date before number; the order decides which
  // queries the index can serve.
  EXPECT_EQ(db.One("SELECT group_concat(name, ',') FROM pragma_index_info('IX_DELA_DATA_NOMER')"), "DATA,NOMER");
  EXPECT_THROW(SchemaBuilder().Table("T").Field("A", "INTEGER").Index("", {"B"}).Build(), core::EError);
  // An index must name at least one field.
  EXPECT_THROW(SchemaBuilder().Table("T").Field("A", "INTEGER").Index("", {}).Build(), core::EError);
}

TEST(BuiltinSchema, SettingsTableAndDdl) {
  IDBSchemaSpecPtr schema = BuiltinSchemaSpec();
  // The version is available both from the parsed dictionary and from a function of its own, and
  // the two have to agree.
  EXPECT_EQ(schema->Version(), BuiltinSchemaVersion());
  ITableSpecPtr settings = GetTableSpecByName(*schema, "SETTINGS");
  EXPECT_EQ(settings->FieldByName("КлючНастр")->NativeName(), "KLYUCHNASTR");
  EXPECT_EQ(settings->FieldByName("ЗначТекст")->NativeName(), "ZNACHTEKST");
  EXPECT_EQ(settings->FieldByName("BinData")->TypeId(), "BLOB");
  Db db;
  ExecSql(db.get(), BuiltinSchemaDdl());
  StoreSchemaSpec(db.get(), *schema);
  // Storing and loading must give back the built-in text exactly, so that text has to be in the
  // form SchemaSpecToText writes. A hand edit with other spacing or with defaults spelled out
  // would fail here.
  EXPECT_EQ(SchemaSpecToText(*LoadSchemaSpecFromDatabase(db.get())), BuiltinSchemaText());
  // One row per setting key: a second "dbd" row would make the stored dictionary ambiguous.
  EXPECT_TRUE(settings->FieldByName("КлючНастр")->IsUnique());
  // StoreSchemaSpec has already put a "dbd" row in the table, so this insert meets the unique key.
  // The next one shows that other keys are still accepted.
  EXPECT_EQ(db.Exec("INSERT INTO SETTINGS (KLYUCHNASTR) VALUES ('dbd')") & 0xFF, SQLITE_CONSTRAINT);
  EXPECT_EQ(db.Exec("INSERT INTO SETTINGS (KLYUCHNASTR) VALUES ('another')"), SQLITE_OK);
}

}  // namespace
}  // namespace dataschema

namespace {
using namespace dataschema;

// The directory mark says how a table is used and makes no other database: it is read
// back, and the content hash is the same with or without it.
TEST(SchemaSpec, DirectoryMarkStaysOutOfTheHash) {
  // Makes the same two tables each time. The directory argument adds the mark to both, and other
  // changes the value of an ordinary attribute on U, so the hash can be tested against one change
  // at a time.
  auto build = [](bool directory, const char* other = "x") {
    SchemaBuilder b("NAX", "1.0");
    // The builder is a named variable here because the mark is added conditionally between calls;
    // TableAttribute applies to the table begun last, so the order of these statements matters.
    b.Table("T").Field("ID", "INTEGER").RecordId();
    if (directory) b.TableAttribute(kTableAttrDirectory, "1");
    b.Table("U").Field("ID", "INTEGER").RecordId().TableAttribute("{5B0B4D3C-0000-4000-8000-000000000001}", other);
    if (directory) b.TableAttribute(kTableAttrDirectory, "1");
    return b.Build();
  };
  IDBSchemaSpecPtr marked = build(true);
  IDBSchemaSpecPtr plain = build(false);
  // Goes through the text form first, because the mark must be kept when the dictionary is stored
  // even though the hash ignores it.
  IDBSchemaSpecPtr back = LoadSchemaSpecFromText(SchemaSpecToText(*marked));
  EXPECT_TRUE(IsDirectoryTable(*GetTableSpecByName(*back, "T")));
  EXPECT_TRUE(IsDirectoryTable(*GetTableSpecByName(*back, "U")));
  EXPECT_FALSE(IsDirectoryTable(*GetTableSpecByName(*plain, "T")));
  // If the mark entered the hash, adding it to a table would make an unchanged database look like
  // a different one.
  EXPECT_EQ(SchemaSpecHash(*marked), SchemaSpecHash(*plain));
  // Other attributes still count.
  EXPECT_NE(SchemaSpecHash(*build(false, "y")), SchemaSpecHash(*plain));
}

}  // namespace

TEST(SchemaText, APropertyReferenceMarkIsKeptAndItsKeyIsChecked) {
  // Builds a dictionary in which table T refers to U. The fields argument is raw JSON for the
  // key's field list, so a test can pass a wrong name or an empty list, and marked adds the
  // property reference member.
  auto text = [](const std::string& fields, bool marked) {
    return std::string(R"({"schema": "NAX", "version": "1.0.0", "tables": [
      {"name": "U", "record_id": ["K"], "fields": [{"name": "K", "type": "INTEGER"},
                                                   {"name": "КодОМ", "type": "CODE", "size": 6}]},
      {"name": "T", "record_id": ["A"], "fields": [{"name": "A", "type": "INTEGER"}, {"name": "R", "type": "INTEGER"}],
       "foreign_keys": [{"name": "F", "fields": )") +
           fields + R"(, "ref_table": "U")" + (marked ? R"(, "property_reference": true)" : "") + "}]}]}";
  };
  IDBSchemaSpecPtr marked = LoadSchemaSpecFromText(text(R"(["R"])", true));
  ASSERT_EQ(GetTableSpecByName(*marked, "T")->ForeignKeys().size(), 1u);
  EXPECT_TRUE(GetTableSpecByName(*marked, "T")->ForeignKeys()[0].PropertyReference);
  // The mark is checked in the written text and again after loading that text, so neither the
  // writer nor the loader can drop it unnoticed.
  const std::string stored = SchemaSpecToText(*marked);
  EXPECT_NE(stored.find("\"property_reference\":true"), std::string::npos) << stored;
  EXPECT_TRUE(GetTableSpecByName(*LoadSchemaSpecFromText(stored), "T")->ForeignKeys()[0].PropertyReference);
  // Unmarked keys stay as they were: the member is left out, so the stored text and its hash
  // do not change.
  IDBSchemaSpecPtr plain = LoadSchemaSpecFromText(text(R"(["R"])", false));
  EXPECT_FALSE(GetTableSpecByName(*plain, "T")->ForeignKeys()[0].PropertyReference);
  // An unmarked key writes no member at all, not a false one; otherwise the text of dictionaries
  // without the mark would change.
  EXPECT_EQ(SchemaSpecToText(*plain).find("property_reference"), std::string::npos);
  EXPECT_NE(SchemaSpecToText(*plain), stored);
  // A mark on a key that names no field of its table is refused with the dictionary.
  EXPECT_THROW(LoadSchemaSpecFromText(text(R"(["Нет"])", true)), core::EError);
  // A foreign key with an empty field list is refused as well, even though the name of the other
  // table is valid.
  EXPECT_THROW(LoadSchemaSpecFromText(text(R"([])", true)), core::EError);
}
