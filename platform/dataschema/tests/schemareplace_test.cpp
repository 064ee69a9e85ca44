// A new layout of a released table: the fields that fit carry the rows over, rows that
// cannot give the new key refuse the upgrade, and the build-time checks of such a step.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/exceptions.h"
#include "dataschema/schemabuilder.h"
#include "dataschema/schemaddl.h"
#include "dataschema/schemahash.h"
#include "dataschema/schemastore.h"
#include "dataschema/schemaupgrade.h"
#include "dataschema/sqlitedb.h"

namespace dataschema {
namespace {

// Version 1 of ЦВЕТА, as its table file would hold it.
const char* const kColoursBefore = R"({"name": "ЦВЕТА", "record_id": ["ID"], "fields": [
    {"name": "ID", "type": "LARGEINT"}, {"name": "Имя", "type": "STRING", "size": 20},
    {"name": "Код", "type": "INTEGER"}, {"name": "Старое", "type": "STRING", "size": 10}]})";

// Adds the SETTINGS table and returns the same builder, so that the caller goes on with its own
// Table call. Old and new dictionaries both get the table from here, which keeps it identical on
// both sides of an upgrade: the steps then need to account for "ЦВЕТА" alone.
SchemaBuilder& Settings(SchemaBuilder& b) {
  return b.Table("SETTINGS")
      .Field("КлючНастр", "STRING", 100)
      .Field("ЗначТекст", "STRING", 2000)
      .Field("BinData", "BLOB");
}

// Has to describe "ЦВЕТА" just as kColoursBefore does, with the same fields, types and sizes. The
// two are written separately, and the first test compares them by hash, so a change to one needs
// the same change to the other.
IDBSchemaSpecPtr Version1() {
  SchemaBuilder b("NAX", "1");
  Settings(b)
      .Table("ЦВЕТА")
      .Field("ID", "LARGEINT")
      .RecordId()
      .Field("Имя", "STRING", 20)
      .Field("Код", "INTEGER")
      .Field("Старое", "STRING", 10);
  return b.Build();
}

// The layouts of version 2.
enum class TLayout {
  Carried,  // the same key, "Имя" longer, "Код" a code now, "Старое" gone, "Метка" new
  NewKey,   // keyed by the new field "Цвет"
  NameKey,  // keyed by the carried "Имя"
};

// RecordId marks the field added just before it, so its place in the chain decides the key: after
// "ID" for Carried, after "Цвет" for NewKey, after "Имя" for NameKey.
IDBSchemaSpecPtr Version2(TLayout layout) {
  SchemaBuilder b("NAX", "2");
  Settings(b).Table("ЦВЕТА");
  switch (layout) {
    case TLayout::Carried:
      b.Field("ID", "LARGEINT").RecordId().Field("Имя", "STRING", 40).Field("Код", "CODE", 2).Field("Метка", "BOOLEAN");
      break;
    case TLayout::NewKey: b.Field("Цвет", "INTEGER").RecordId().Field("Имя", "STRING", 40); break;
    case TLayout::NameKey: b.Field("Имя", "STRING", 40).RecordId().Field("Код", "INTEGER"); break;
  }
  return b.Build();
}

// Fills the step by position: table, field, index, sequence, then the former description of the
// table as JSON. The three empty strings in the middle are what makes this a replacement and not
// an added field, index or sequence.
TUpgradeStep Replace(const std::string& table, const std::string& before) { return {table, "", "", "", before}; }

// One list serves all three layouts, because the step holds only the table's former description.
// The new one is taken from the version 2 dictionary that is passed along with the list.
const TSchemaUpgrades kReplaceUpgrades = {{"1", "2", {Replace("ЦВЕТА", kColoursBefore)}}};

// Each object opens its own in-memory database, so cases do not see each other's tables or rows.
struct ReplaceDb {
  SqliteDb db = OpenDatabase(":memory:");
  // Returns the result as text, with "|" between columns and a line feed after each row, for
  // example "1|0\n2|6\n" for two rows of two columns. An SQL null is written as NULL. A statement
  // that does not compile is recorded as a test failure and gives an empty string.
  std::string Rows(const std::string& sql) const {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db.get());
    std::string out;
    while (s && sqlite3_step(s) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(s); ++i) {
        // The pointer belongs to SQLite and lasts only until the statement is stepped or
        // finalized, so the value is copied into a string at once. It is null for an SQL null.
        const unsigned char* t = sqlite3_column_text(s, i);
        out += (i ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "NULL");
      }
      out += "\n";
    }
    sqlite3_finalize(s);
    return out;
  }
  // A snapshot for coming back to after a refused upgrade: the SQL of the objects in the database
  // and the rows of SETTINGS. The rows of TSVETA are not part of it, which is why the tests query
  // them separately.
  std::string Schema() const {
    return Rows("SELECT type, name, sql FROM sqlite_master ORDER BY name") + Rows("SELECT * FROM SETTINGS ORDER BY 1");
  }
};

// Creates the tables and then stores the dictionary, because Upgrade reads the older dictionary
// back from the database. The SQL uses the database names: "ЦВЕТА" is the table TSVETA, "Имя" the
// column IMYA.
void MakeVersion1(const ReplaceDb& db, bool withRows) {
  ExecSql(db.db.get(), GenerateSqliteDdl(*Version1()));
  StoreSchemaSpec(db.db.get(), *Version1());
  if (withRows)
    ExecSql(db.db.get(),
            "INSERT INTO TSVETA (ID, IMYA, KOD, STAROE) VALUES (1, 'красный', 5, 'x'), (2, 'синий', 6, 'y')");
}

// The message the upgrade raised ("" when it upgraded); the caller's transaction is
// committed on success and rolled back on failure.
std::string Upgrade(const ReplaceDb& db, TLayout layout) {
  // The write lock is taken before the dictionary is read, and the reading and the upgrade share
  // one transaction. A failure halfway can therefore be undone as a whole.
  ExecSql(db.db.get(), "BEGIN IMMEDIATE");
  try {
    UpgradeDatabaseSchema(db.db.get(), *LoadSchemaSpecFromDatabase(db.db.get()), *Version2(layout), kReplaceUpgrades);
  } catch (const core::EError& e) {
    // Rolled back before returning, so that the caller's next queries see the database as it stood
    // before the upgrade and outside a transaction.
    ExecSql(db.db.get(), "ROLLBACK");
    return e.what();
  }
  ExecSql(db.db.get(), "COMMIT");
  return "";
}

TEST(SchemaReplace, TheOlderDictionaryHoldsTheLayoutBefore) {
  for (TLayout layout : {TLayout::Carried, TLayout::NewKey, TLayout::NameKey}) {
    CheckSchemaUpgrades(*Version2(layout), kReplaceUpgrades);
    // Undoing the step puts the former description in place of whatever version 2 says about the
    // table. Three different layouts must therefore lead back to one and the same version 1 hash.
    EXPECT_EQ(SchemaSpecHash(*SchemaSpecBeforeUpgrades(*Version2(layout), kReplaceUpgrades)), SchemaSpecHash(*Version1()));
  }
}

TEST(SchemaReplace, FieldsThatFitCarryTheRows) {
  ReplaceDb db;
  MakeVersion1(db, true);
  // "Код" changes its type: only rows whose "Код" is empty can go over.
  ExecSql(db.db.get(), "UPDATE TSVETA SET KOD = 0");
  ASSERT_EQ(Upgrade(db, TLayout::Carried), "");
  EXPECT_EQ(db.Rows("SELECT name FROM pragma_table_info('TSVETA') ORDER BY cid"), "ID\nIMYA\nKOD\nMETKA\n");
  // "Имя" is carried into its longer field; "Код" takes the empty value of its new type.
  EXPECT_EQ(db.Rows("SELECT ID, IMYA, KOD, METKA FROM TSVETA ORDER BY ID"), "1|красный|00|0\n2|синий|00|0\n");
  EXPECT_EQ(db.Rows("SELECT count(*) FROM sqlite_master WHERE name LIKE '%BEFORE%'"), "0\n") << "the copy is dropped";
  // The stored dictionary has to move on together with the table, or the next start would compare
  // the database with the old layout.
  EXPECT_EQ(SchemaSpecHash(*LoadSchemaSpecFromDatabase(db.db.get())), SchemaSpecHash(*Version2(TLayout::Carried)));
  ExecSql(db.db.get(), "INSERT INTO TSVETA (ID, IMYA, KOD) VALUES (3, 'зелёный', '0A')");
  // ID 3 was taken by the insert just above, so this one can fail only if the rebuilt table still
  // has its record key.
  EXPECT_THROW(ExecSql(db.db.get(), "INSERT INTO TSVETA (ID, IMYA) VALUES (3, 'ещё')"), core::EError) << "key kept";
}

TEST(SchemaReplace, RowsThatCannotBeCarriedRefuseTheUpgradeAndChangeNothing) {
  struct Case {
    TLayout layout;
    bool withRows;
    const char* message;  // a part of it; "" when upgraded
  } cases[] = {
      {TLayout::NewKey, true,
       "таблица \"ЦВЕТА\" получает новое описание, а её строки (2) в него перенести нельзя: в прежнем описании нет "
       "значений поля ключа \"Цвет\""},
      {TLayout::NewKey, false, ""},
      {TLayout::NameKey, false, ""},
  };
  // NewKey with two rows is refused, since "Цвет" has no earlier values to fill the key from, and
  // the message counts both rows. With an empty table there is nothing to fill, so the same layout
  // goes through.
  for (const Case& c : cases) {
    ReplaceDb db;
    MakeVersion1(db, c.withRows);
    const std::string before = db.Schema();
    const std::string message = Upgrade(db, c.layout);
    if (*c.message) {
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
      EXPECT_EQ(db.Schema(), before);
      EXPECT_EQ(db.Rows("SELECT count(*) FROM TSVETA"), "2\n");
    } else {
      EXPECT_EQ(message, "");
      EXPECT_EQ(SchemaSpecHash(*LoadSchemaSpecFromDatabase(db.db.get())), SchemaSpecHash(*Version2(c.layout)));
    }
  }
  // A retyped field's values would be lost: rows holding one refuse the upgrade, naming the
  // field; a dropped field ("Старое") is the layout's own choice and does not.
  {
    ReplaceDb db;
    MakeVersion1(db, true);
    // Row 1 now has an empty "Код" and row 2 still holds 6, so exactly one row would lose a value.
    // That is the (1) expected in the message.
    ExecSql(db.db.get(), "UPDATE TSVETA SET KOD = 0 WHERE ID = 1");
    const std::string before = db.Schema();
    const std::string message = Upgrade(db, TLayout::Carried);
    EXPECT_NE(message.find("таблица \"ЦВЕТА\" получает новое описание, в котором значения полей \"Код\" строк (1) "
                           "сохранить нельзя"),
              std::string::npos)
        << message;
    EXPECT_EQ(db.Schema(), before);
    EXPECT_EQ(db.Rows("SELECT ID, KOD FROM TSVETA ORDER BY ID"), "1|0\n2|6\n");
  }
  // Keyed by a carried field, rows that repeat it cannot all be written: the failure names
  // the table and the caller's rollback keeps the rows.
  ReplaceDb db;
  MakeVersion1(db, true);
  // Repeats the "Имя" of row 1. Under version 1 this is allowed, as the key is ID, but NameKey
  // makes "Имя" the key and the two rows collide when they are written into the new table.
  ExecSql(db.db.get(), "INSERT INTO TSVETA (ID, IMYA) VALUES (3, 'красный')");
  const std::string before = db.Schema();
  const std::string message = Upgrade(db, TLayout::NameKey);
  EXPECT_NE(message.find("Шаг обновления не выполнен: новое описание таблицы \"ЦВЕТА\""), std::string::npos) << message;
  EXPECT_EQ(db.Schema(), before);
  EXPECT_EQ(db.Rows("SELECT count(*) FROM TSVETA"), "3\n");
}

TEST(SchemaReplace, CarriedFieldsKeepTheirTypeAndDoNotShrink) {
  SchemaBuilder b("NAX", "1");
  Settings(b)
      .Table("A")
      .Field("ID", "LARGEINT")
      .RecordId()
      .Field("S", "STRING", 20)
      .Field("N", "INTEGER")
      .Field("C", "CODE", 3)
      .Table("B")
      .Field("ID", "LARGEINT")
      .RecordId()
      .Field("S", "STRING", 10)
      .Field("N", "LARGEINT")
      .Field("C", "CODE", 4)
      .Field("New", "DATE");
  IDBSchemaSpecPtr schema = b.Build();
  const ITableSpecPtr a = GetTableSpecByName(*schema, "A"), bTable = GetTableSpecByName(*schema, "B");
  auto names = [](const std::vector<std::pair<IFieldSpecPtr, IFieldSpecPtr>>& carried) {
    std::string out;
    for (const auto& pair : carried) out += pair.second->Name() + " ";
    return out;
  };
  // Going from A to B, ID is the same, S falls from 20 to 10, N turns from INTEGER into LARGEINT,
  // and C grows from 3 to 4. "New" has no counterpart in A and is not listed.
  EXPECT_EQ(names(CarriedFields(*a, *bTable)), "ID C ") << "S would shrink, N changes its type";
  // The other way round S grows from 10 to 20 and is carried, while C falls from 4 to 3 and is
  // not. N is left out in both directions: even a change to a wider integer type counts as a
  // change of type.
  EXPECT_EQ(names(CarriedFields(*bTable, *a)), "ID S ") << "C would shrink";
  EXPECT_TRUE(UncarriedKeyFields(*a, *bTable).empty());
}

TEST(SchemaReplace, BuildTimeChecksAndTextForm) {
  // A version 2 in which another table points at the replaced one. Its case adds "ВЕЩИ" in the
  // same upgrade, and the replacement of "ЦВЕТА" is refused all the same because of the foreign
  // key.
  IDBSchemaSpecPtr referenced = [] {
    SchemaBuilder b("NAX", "2");
    Settings(b)
        .Table("ЦВЕТА")
        .Field("ID", "LARGEINT")
        .RecordId()
        .Field("Имя", "STRING", 40)
        .Table("ВЕЩИ")
        .Field("ID", "LARGEINT")
        .RecordId()
        .Field("Цвет", "LARGEINT")
        .ForeignKey("FK_VESHCHI_TSVETA", {"Цвет"}, "ЦВЕТА");
    return b.Build();
  }();
  struct Case {
    IDBSchemaSpecPtr program;
    TSchemaUpgrades upgrades;
    const char* message;
  } cases[] = {
      {Version2(TLayout::Carried),
       {{"1", "2", {Replace("ЦВЕТА", kColoursBefore), {"ЦВЕТА", "Метка"}}}},
       "новое описание таблицы \"ЦВЕТА\": то же обновление не может менять таблицу другим шагом"},
      {referenced,
       {{"1", "2", {Replace("ЦВЕТА", kColoursBefore), {"ВЕЩИ", ""}}}},
       "на таблицу указывает внешний ключ \"FK_VESHCHI_TSVETA\" таблицы \"ВЕЩИ\""},
      {Version2(TLayout::Carried), {{"1", "2", {Replace("НЕТ", kColoursBefore)}}}, "в описании нет такой таблицы"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Stands until an exception replaces it. If the check raises nothing, the search below fails
    // and prints this text instead of an empty message.
    std::string message = "<no exception>";
    try {
      CheckSchemaUpgrades(*c.program, c.upgrades);
    } catch (const core::EError& e) {
      message = e.what();
    }
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }

  const std::string text = SchemaUpgradesToText(kReplaceUpgrades);
  const TSchemaUpgrades read = LoadSchemaUpgradesFromText(text);
  ASSERT_EQ(read[0].Steps.size(), 1u);
  EXPECT_EQ(read[0].Steps[0].Table, "ЦВЕТА");
  EXPECT_FALSE(read[0].Steps[0].Replaced.empty());
  // Writing what was read must give the same text again, which covers the whole former
  // description, not just the two members looked at above.
  EXPECT_EQ(SchemaUpgradesToText(read), text);
  // A replacement needs the former description under "was". The three texts leave it out, give one
  // that names another table, and give a number in place of an object.
  for (const char* bad :
       {R"([{"from": "1", "to": "2", "steps": [{"replace_table": "ЦВЕТА"}]}])",
        R"([{"from": "1", "to": "2", "steps": [{"replace_table": "ЦВЕТА", "was": {"name": "ДРУГАЯ"}}]}])",
        R"([{"from": "1", "to": "2", "steps": [{"replace_table": "ЦВЕТА", "was": 1}]}])"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(LoadSchemaUpgradesFromText(bad), core::EError);
  }
}

}  // namespace
}  // namespace dataschema
