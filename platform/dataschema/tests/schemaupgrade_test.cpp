// Forward upgrade steps: their build-time checks and the upgrade of a database of an older
// dictionary version, rows kept.
#include "dataschema/schemaupgrade.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/exceptions.h"
#include "dataschema/schemabuilder.h"
#include "dataschema/schemaddl.h"
#include "dataschema/schemahash.h"
#include "dataschema/schemastore.h"
#include "dataschema/sqlitedb.h"

namespace dataschema {
namespace {

// Adds SETTINGS and hands the same builder back for the caller's tables. The steps in this file
// never mention SETTINGS, so it has to be the same in the older and newer dictionaries; sharing
// this function sees to that.
SchemaBuilder& UpgradeSettings(SchemaBuilder& b) {
  return b.Table("SETTINGS")
      .Field("КлючНастр", "STRING", 100)
      .Field("ЗначТекст", "STRING", 2000)
      .Field("BinData", "BLOB");
}

// Version 3: ДЕЛА got "Сумма" and the table ЛИЦА at 2, ЛИЦА got "Имя" at 3.
IDBSchemaSpecPtr UpgradeProgram() {
  // Only the newest dictionary carries types, sizes and keys. The steps name what was added, and
  // the older versions are worked out by taking those things away again, so a field listed here
  // without a step counts as present from the start.
  SchemaBuilder b("NAX", "3");
  UpgradeSettings(b)
      .Table("ДЕЛА")
      .Field("ID", "LARGEINT")
      .RecordId()
      .Field("Номер", "STRING", 20)
      .Field("Сумма", "FLOAT")
      .Table("ЛИЦА")
      .Field("ID", "LARGEINT")
      .RecordId()
      .Field("Дело", "LARGEINT")
      .Field("Имя", "STRING", 40)
      .ForeignKey("FK_LITSA_DELA", {"Дело"}, "ДЕЛА");
  return b.Build();
}

// A step with an empty field adds the whole table, one with a field adds that field. "ЛИЦА" comes
// at 2 without "Имя", because the step to 3 adds the field later; the table must not be created
// with it already.
const TSchemaUpgrades kUpgradeSteps = {
    {"1", "2", {{"ДЕЛА", "Сумма"}, {"ЛИЦА", ""}}},
    {"2", "3", {{"ЛИЦА", "Имя"}}},
};

// Version 1, written out by hand rather than derived, so the derivation is checked too.
IDBSchemaSpecPtr UpgradeVersion1() {
  SchemaBuilder b("NAX", "1");
  UpgradeSettings(b).Table("ДЕЛА").Field("ID", "LARGEINT").RecordId().Field("Номер", "STRING", 20);
  return b.Build();
}

// Each object owns a separate in-memory database that goes away with it, so a test can hold two
// versions side by side.
struct UpgradeDb {
  SqliteDb db = OpenDatabase(":memory:");
  sqlite3* get() const { return db.get(); }
  // Gives the rows as text for comparison: columns joined by "|", a line feed after each row, NULL
  // for an SQL null. If the statement does not compile, the failure is recorded and the result is
  // empty.
  std::string Rows(const std::string& sql) const {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db.get());
    std::string out;
    // After a failed prepare the statement is null. The check skips the loop, and finalizing a
    // null statement does nothing.
    while (s && sqlite3_step(s) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(s); ++i) {
        const unsigned char* t = sqlite3_column_text(s, i);
        out += (i ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "NULL");
      }
      out += "\n";
    }
    sqlite3_finalize(s);
    return out;
  }
};

// Tables come from the DDL and the dictionary is stored beside them, since the tests load it back
// as the starting point. The number 'А-1' of row 1 is used again by the tests of the unique index.
void MakeUpgradeVersion1(const UpgradeDb& db) {
  ExecSql(db.get(), GenerateSqliteDdl(*UpgradeVersion1()));
  StoreSchemaSpec(db.get(), *UpgradeVersion1());
  ExecSql(db.get(), "INSERT INTO DELA (ID, NOMER) VALUES (1, 'А-1'), (2, 'Б-2')");
}

TEST(SchemaUpgrade, OlderDatabaseIsUpgradedAndKeepsItsRows) {
  IDBSchemaSpecPtr program = UpgradeProgram();
  CheckSchemaUpgrades(*program, kUpgradeSteps);
  // Undoing the step to 3 takes "Имя" away, and undoing the step to 2 takes away "ЛИЦА" and
  // "Сумма". What is left must have the hash of the version 1 written by hand.
  EXPECT_EQ(SchemaSpecHash(*SchemaSpecBeforeUpgrades(*program, FindUpgradePath(kUpgradeSteps, "1", "3"))),
            SchemaSpecHash(*UpgradeVersion1()));
  UpgradeDb db;
  MakeUpgradeVersion1(db);
  // The transaction is the test's own: opened here, committed after the upgrade. The tests of
  // refusals rely on the same arrangement to roll everything back.
  ExecSql(db.get(), "BEGIN IMMEDIATE");
  UpgradeDatabaseSchema(db.get(), *LoadSchemaSpecFromDatabase(db.get()), *program, kUpgradeSteps);
  ExecSql(db.get(), "COMMIT");

  // The rows are kept; the added field holds its empty value.
  EXPECT_EQ(db.Rows("SELECT ID, NOMER, SUMMA FROM DELA ORDER BY ID"), "1|А-1|0.0\n2|Б-2|0.0\n");
  // The table added at 2 got its field of 3 once, by the later step; its key works.
  EXPECT_EQ(db.Rows("SELECT name FROM pragma_table_info('LITSA') ORDER BY cid"), "ID\nDELO\nIMYA\n");
  // "Имя" is left out on purpose, so that the column's default shows. Case 2 exists in DELA, so
  // the foreign key is satisfied.
  ExecSql(db.get(), "INSERT INTO LITSA (ID, DELO) VALUES (7, 2)");
  // The empty value of a STRING field is a single space, neither NULL nor a string of no
  // characters.
  EXPECT_EQ(db.Rows("SELECT IMYA FROM LITSA"), " \n");
  // ID 8 is free and DELA has no row 99, so the foreign key is the one thing that can refuse this
  // row.
  EXPECT_THROW(ExecSql(db.get(), "INSERT INTO LITSA (ID, DELO) VALUES (8, 99)"), core::EError);
  // The program's dictionary is stored, under its version.
  EXPECT_EQ(ReadStoredSchemaVersion(db.get()), std::optional<std::string>("3"));
  EXPECT_EQ(ReadStoredSchemaHash(db.get()), std::optional<std::string>(SchemaSpecHash(*program)));
  EXPECT_EQ(SchemaSpecHash(*LoadSchemaSpecFromDatabase(db.get())), SchemaSpecHash(*program));

  // A database of version 2 takes only the second step.
  UpgradeDb two;
  // Undoes only the step from 2 to 3, which gives a version 2 with "ЛИЦА" and "Сумма" but without
  // "Имя". If the upgrade ran the first step as well, it would try to add things that are already
  // there.
  IDBSchemaSpecPtr version2 = SchemaSpecBeforeUpgrades(*program, FindUpgradePath(kUpgradeSteps, "2", "3"));
  ExecSql(two.get(), GenerateSqliteDdl(*version2));
  StoreSchemaSpec(two.get(), *version2);
  UpgradeDatabaseSchema(two.get(), *version2, *program, kUpgradeSteps);
  EXPECT_EQ(two.Rows("SELECT name FROM pragma_table_info('LITSA') ORDER BY cid"), "ID\nDELO\nIMYA\n");
}

// No path from the stored version, or a stored dictionary the path does not start from:
// refused, and the caller's rollback leaves the database as it was.
TEST(SchemaUpgrade, DatabaseNoStepLeadsFromIsRefusedUnchanged) {
  IDBSchemaSpecPtr program = UpgradeProgram();
  struct Case {
    IDBSchemaSpecPtr stored;
    std::string message;
  } cases[] = {
      {SchemaBuilder("NAX", "0.9")
           .Table("SETTINGS")
           .Field("КлючНастр", "STRING", 100)
           .Field("ЗначТекст", "STRING", 2000)
           .Field("BinData", "BLOB")
           .Table("ДЕЛА")
           .Field("ID", "LARGEINT")
           .RecordId()
           .Field("Номер", "STRING", 20)
           .Build(),
       "Шага обновления с версии 0.9 на версию 3 нет"},
      // version 1 by its number, but ДЕЛА without "Номер"
      {SchemaBuilder("NAX", "1")
           .Table("SETTINGS")
           .Field("КлючНастр", "STRING", 100)
           .Field("ЗначТекст", "STRING", 2000)
           .Field("BinData", "BLOB")
           .Table("ДЕЛА")
           .Field("ID", "LARGEINT")
           .RecordId()
           .Build(),
       "Сохранённое описание базы данных версии 1 отличается от того, с которого начинаются шаги обновления"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    UpgradeDb db;
    MakeUpgradeVersion1(db);
    // The snapshot covers the SQL of the objects, the rows of SETTINGS, where it would show a
    // changed dictionary, and the rows of DELA.
    const std::string before = db.Rows("SELECT type, name, sql FROM sqlite_master ORDER BY name") +
                               db.Rows("SELECT * FROM SETTINGS ORDER BY 1") + db.Rows("SELECT * FROM DELA");
    ExecSql(db.get(), "BEGIN IMMEDIATE");
    try {
      // The database is a proper version 1 in both cases; only the dictionary passed as the stored
      // one differs. The refusal must therefore come from comparing dictionaries, first by version
      // number and then by content.
      UpgradeDatabaseSchema(db.get(), *c.stored, *program, kUpgradeSteps);
      ADD_FAILURE() << "upgraded";
    } catch (const core::EError& e) {
      // Compared in full, while most other tests here look for a part of the message.
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    ExecSql(db.get(), "ROLLBACK");
    EXPECT_EQ(db.Rows("SELECT type, name, sql FROM sqlite_master ORDER BY name") +
                  db.Rows("SELECT * FROM SETTINGS ORDER BY 1") + db.Rows("SELECT * FROM DELA"),
              before);
  }
}

TEST(SchemaUpgrade, BuildTimeChecks) {
  IDBSchemaSpecPtr program = UpgradeProgram();
  // A table with one field for each role that matters to an added field: ID is the record key, U
  // is unique, X is in an index, C is a code with the companion S, and K has no role at all.
  IDBSchemaSpecPtr keyed = [] {
    SchemaBuilder b("NAX", "2");
    UpgradeSettings(b)
        .Table("T")
        .Field("ID", "INTEGER")
        .RecordId()
        .Field("U", "INTEGER")
        .Unique()
        .Field("K", "INTEGER")
        .Field("X", "INTEGER")
        .Index("", {"X"})
        .Field("C", "CODE", 2)
        .Code("S")
        .Field("S", "BYTE");
    return b.Build();
  }();
  // The first cases concern the version chain against a program at version 3: "3" to "3" does not
  // grow, "1" to "4" goes past the program, "1" to "2" alone stops short of it, and two upgrades
  // from "1" leave the path ambiguous. The later ones concern what a step names and whether the
  // older dictionary still holds together without it.
  struct Case {
    IDBSchemaSpecPtr program;
    TSchemaUpgrades upgrades;
    const char* message;  // a part of it
  } cases[] = {
      {program, {{"3", "3", {}}}, "с версии 3 на 3: версия должна расти"},
      {program, {{"1", "4", {}}}, "версия 4 новее версии описания 3"},
      {program, {{"1", "2", {}}, {"1", "3", {}}}, "с версии 1 описано два обновления"},
      {program, {{"1", "2", {}}}, "от версии 2 нет пути к версии описания 3"},
      {program, {{"2", "x", {}}}, "Неверный номер версии \"x\""},
      {program, {{"2", "3", {{"НЕТ", ""}}}}, "таблица \"НЕТ\": в описании нет такой таблицы"},
      {program, {{"2", "3", {{"ДЕЛА", "Нет"}}}}, "поле \"ДЕЛА.Нет\": в описании нет такого поля"},
      {program,
       {{"2", "3", {{"ЛИЦА", ""}, {"ЛИЦА", "Имя"}}}},
       "добавлено в таблицу, которую добавляет то же обновление"},
      {program, {{"1", "2", {{"ЛИЦА", "Имя"}}}, {"2", "3", {{"ЛИЦА", ""}}}}, "в версии 2 таблицы нет"},
      {program, {{"1", "2", {{"ДЕЛА", ""}}}, {"2", "3", {}}}, "FK_LITSA_DELA"},  // ЛИЦА refers to a table not there yet
      {keyed,
       {{"1", "2", {{"T", "ID"}}}},
       "поле \"T.ID\" уникально или входит в идентификатор записи, ключ или индекс"},
      {keyed, {{"1", "2", {{"T", "U"}}}}, "поле \"T.U\" уникально"},
      {keyed, {{"1", "2", {{"T", "X"}}}}, "поле \"T.X\" уникально"},
      {keyed, {{"1", "2", {{"T", "S"}}}}, "неизвестное поле-спутник кода"},  // C keeps its companion
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Keeps a case that raises nothing from passing: none of the expected parts occurs in this
    // text.
    std::string message = "<no exception>";
    try {
      CheckSchemaUpgrades(*c.program, c.upgrades);
    } catch (const core::EError& e) {
      message = e.what();
    }
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
  // The allowed counterpart of the refused cases. K is in no key or index, and C comes together
  // with its companion S, so the older dictionary has neither. Adding S alone is refused above,
  // because C would then refer to a field that is not there.
  CheckSchemaUpgrades(*keyed, {{"1", "2", {{"T", "K"}, {"T", "C"}, {"T", "S"}}}});
}

// Version 4: ДЕЛА got a unique index over its filled numbers, ЛИЦА a plain index over the
// field it got at 3, and the sequence SEQ_DELA came.
IDBSchemaSpecPtr ProgramV4(bool withSequence = true) {
  SchemaBuilder b("NAX", "4");
  UpgradeSettings(b)
      .Table("ДЕЛА")
      .Field("ID", "LARGEINT")
      .RecordId()
      .Field("Номер", "STRING", 20)
      .Field("Сумма", "FLOAT")
      .Index({"UX_DELA_NOMER", {"Номер"}, {}, true, {{"Номер", TIndexConditionKind::Filled, {}}}})
      .Table("ЛИЦА")
      .Field("ID", "LARGEINT")
      .RecordId()
      .Field("Дело", "LARGEINT")
      .Field("Имя", "STRING", 40)
      .ForeignKey("FK_LITSA_DELA", {"Дело"}, "ДЕЛА")
      .Index("IX_LITSA_IMYA", {"Имя"});
  // The second argument is the start value. A database that gets the sequence by an upgrade must
  // show 100 as its next value.
  if (withSequence) b.Sequence("SEQ_DELA", 100);
  return b.Build();
}

// The members go by position: table, field, index, sequence. An index step needs its table as
// well, since the index is looked up within that table, while a sequence belongs to no table and
// leaves the other three empty.
TUpgradeStep AddIndex(const std::string& table, const std::string& index) { return {table, "", index, ""}; }
TUpgradeStep AddSequence(const std::string& sequence) { return {"", "", "", sequence}; }

// Extends a copy of the shared steps, so the chain runs 1, 2, 3, 4. Without the sequence step, a
// sequence in the program's dictionary is taken to have been there in all the older versions too.
TSchemaUpgrades UpgradesV4(bool withSequence = true) {
  TSchemaUpgrades upgrades = kUpgradeSteps;
  upgrades.push_back({"3", "4", {AddIndex("ДЕЛА", "UX_DELA_NOMER"), AddIndex("ЛИЦА", "IX_LITSA_IMYA")}});
  if (withSequence) upgrades.back().Steps.push_back(AddSequence("SEQ_DELA"));
  return upgrades;
}

TEST(SchemaUpgrade, StepsAddIndexesAndSequences) {
  IDBSchemaSpecPtr program = ProgramV4();
  const TSchemaUpgrades upgrades = UpgradesV4();
  CheckSchemaUpgrades(*program, upgrades);
  // The older dictionary lacks what the steps add.
  IDBSchemaSpecPtr version3 = SchemaSpecBeforeUpgrades(*program, FindUpgradePath(upgrades, "3", "4"));
  EXPECT_EQ(version3->FindSequence("SEQ_DELA"), nullptr);
  EXPECT_EQ(GetTableSpecByName(*version3, "ДЕЛА")->FindIndex("UX_DELA_NOMER"), nullptr);
  EXPECT_EQ(GetTableSpecByName(*version3, "ЛИЦА")->FindIndex("IX_LITSA_IMYA"), nullptr);
  // The whole chain undone from 4 must still end at the same version 1: the index and sequence
  // steps leave no trace in the older dictionaries.
  EXPECT_EQ(SchemaSpecHash(*SchemaSpecBeforeUpgrades(*program, FindUpgradePath(upgrades, "1", "4"))),
            SchemaSpecHash(*UpgradeVersion1()));

  UpgradeDb db;
  MakeUpgradeVersion1(db);
  // Two rows with a blank number. The index covers only rows whose "Номер" is filled, so these
  // repeat no key and must not stop the upgrade.
  ExecSql(db.get(), "INSERT INTO DELA (ID, NOMER) VALUES (3, ' '), (4, ' ')");
  ExecSql(db.get(), "BEGIN IMMEDIATE");
  UpgradeDatabaseSchema(db.get(), *LoadSchemaSpecFromDatabase(db.get()), *program, upgrades);
  ExecSql(db.get(), "COMMIT");
  EXPECT_EQ(SchemaSpecHash(*LoadSchemaSpecFromDatabase(db.get())), SchemaSpecHash(*program));
  // Origin 'c' picks indexes made by CREATE INDEX and leaves out those SQLite makes for keys. The
  // two ones after the name say that the index is unique and that it is partial.
  EXPECT_EQ(db.Rows("SELECT name, \"unique\", partial FROM pragma_index_list('DELA') WHERE origin = 'c'"),
            "UX_DELA_NOMER|1|1\n");
  EXPECT_EQ(db.Rows("SELECT name FROM pragma_index_list('LITSA') WHERE origin = 'c'"), "IX_LITSA_IMYA\n");
  // The database had no sequences: the table came with the first, at its start value.
  EXPECT_EQ(db.Rows("SELECT NAME, NEXT_VALUE FROM NAX_SEQUENCES"), "SEQ_DELA|100\n");
  // Row 1 already has the number 'А-1', so the new index refuses it. The next insert takes the
  // same ID 5 with a blank number and succeeds, which shows that ID was not the reason here.
  EXPECT_THROW(ExecSql(db.get(), "INSERT INTO DELA (ID, NOMER) VALUES (5, 'А-1')"), core::EError);
  ExecSql(db.get(), "INSERT INTO DELA (ID, NOMER) VALUES (5, ' ')");
}

// Rows that already repeat the key of an added unique index fail the upgrade, naming the
// index; the caller's rollback leaves the database as it was.
TEST(SchemaUpgrade, AddedUniqueIndexOverRepeatedRowsIsRefused) {
  UpgradeDb db;
  MakeUpgradeVersion1(db);
  // Version 1 has no unique index on the number, so this second 'А-1' is accepted now and gets in
  // the way only when the step to 4 builds the index.
  ExecSql(db.get(), "INSERT INTO DELA (ID, NOMER) VALUES (3, 'А-1')");
  const std::string before =
      db.Rows("SELECT type, name, sql FROM sqlite_master ORDER BY name") + db.Rows("SELECT * FROM SETTINGS ORDER BY 1");
  ExecSql(db.get(), "BEGIN IMMEDIATE");
  try {
    UpgradeDatabaseSchema(db.get(), *LoadSchemaSpecFromDatabase(db.get()), *ProgramV4(), UpgradesV4());
    ADD_FAILURE() << "upgraded";
  } catch (const core::EError& e) {
    EXPECT_NE(std::string(e.what()).find("уникальный индекс \"UX_DELA_NOMER\" таблицы \"ДЕЛА\" не создан: в таблице "
                                         "уже есть строки с одинаковым значением его ключа"),
              std::string::npos)
        << e.what();
    // The refusal names the repeated key, so that the rows can be found and mended.
    EXPECT_NE(std::string(e.what()).find("повторяется "), std::string::npos) << e.what();
    // The message has to show the repeated value itself, here the number shared by rows 1 and 3.
    EXPECT_NE(std::string(e.what()).find(" = А-1"), std::string::npos) << e.what();
  }
  ExecSql(db.get(), "ROLLBACK");
  EXPECT_EQ(
      db.Rows("SELECT type, name, sql FROM sqlite_master ORDER BY name") + db.Rows("SELECT * FROM SETTINGS ORDER BY 1"),
      before);
}

// A sequence added to the dictionary without a step belongs to the older dictionaries the
// steps imply, which the database's is not: its upgrade is refused, naming the sequence.
TEST(SchemaUpgrade, SequenceWithoutStepIsNamedWhenTheUpgradeIsRefused) {
  UpgradeDb db;
  MakeUpgradeVersion1(db);
  try {
    // The program has SEQ_DELA but the steps do not add it. Undoing them back to version 1 leaves
    // the sequence in the implied dictionary, while the stored version 1 has none, and that
    // difference is what the message names.
    UpgradeDatabaseSchema(db.get(), *LoadSchemaSpecFromDatabase(db.get()), *ProgramV4(), UpgradesV4(false));
    ADD_FAILURE() << "upgraded";
  } catch (const core::EError& e) {
    EXPECT_NE(
        std::string(e.what()).find("в базе данных нет последовательности \"SEQ_DELA\": её добавляет не шаг обновления"),
        std::string::npos)
        << e.what();
  }
}

TEST(SchemaUpgrade, IndexAndSequenceStepChecks) {
  IDBSchemaSpecPtr program = ProgramV4();
  TSchemaUpgrades base = kUpgradeSteps;
  // Builds the chain with a last upgrade from 3 to 4 that holds the given steps. The step for
  // IX_LITSA_IMYA always goes first: without it the index would count as older than its field
  // "Имя", and the case would stop on that error instead of its own, as the last case below does.
  auto with = [&](std::vector<TUpgradeStep> steps) {
    TSchemaUpgrades u = base;
    steps.insert(steps.begin(), AddIndex("ЛИЦА", "IX_LITSA_IMYA"));
    u.push_back({"3", "4", std::move(steps)});
    return u;
  };
  // The sequence added twice fails because it can be taken out of the dictionary only once. The
  // handwritten chains at the end put the index over "Имя" with the new table, then one version
  // before the field, then in no step at all; each gives a different message.
  struct Case {
    TSchemaUpgrades upgrades;
    const char* message;  // a part of it
  } cases[] = {
      {with({AddSequence("SEQ_NONE")}), "последовательность \"SEQ_NONE\": в описании нет такой последовательности"},
      {with({AddIndex("ДЕЛА", "IX_NONE")}), "индекс \"IX_NONE\" таблицы \"ДЕЛА\": в описании нет такого индекса"},
      {with({AddIndex("НЕТ", "IX_NONE")}), "в описании нет такой таблицы"},
      {with({AddSequence("SEQ_DELA"), AddSequence("SEQ_DELA")}), "в версии 4 последовательности нет"},
      // The index over "Имя" cannot come before the field.
      {{{"1", "2", {{"ДЕЛА", "Сумма"}, {"ЛИЦА", ""}, AddIndex("ЛИЦА", "IX_LITSA_IMYA")}},
        {"2", "3", {{"ЛИЦА", "Имя"}}},
        {"3", "4", {AddIndex("ДЕЛА", "UX_DELA_NOMER"), AddSequence("SEQ_DELA")}}},
       "добавлено в таблицу, которую добавляет то же обновление"},
      {{{"1", "2", {{"ДЕЛА", "Сумма"}, {"ЛИЦА", ""}}},
        {"2", "3", {AddIndex("ЛИЦА", "IX_LITSA_IMYA")}},
        {"3", "4", {{"ЛИЦА", "Имя"}, AddIndex("ДЕЛА", "UX_DELA_NOMER"), AddSequence("SEQ_DELA")}}},
       "неизвестное поле \"Имя\""},
      // Without its index step, "Имя" is a field of an index the table has before the field.
      {{{"1", "2", {{"ДЕЛА", "Сумма"}, {"ЛИЦА", ""}}},
        {"2", "3", {{"ЛИЦА", "Имя"}}},
        {"3", "4", {AddIndex("ДЕЛА", "UX_DELA_NOMER"), AddSequence("SEQ_DELA")}}},
       "поле \"ЛИЦА.Имя\" уникально или входит в идентификатор записи, ключ или индекс"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::string message = "<no exception>";
    try {
      CheckSchemaUpgrades(*program, c.upgrades);
    } catch (const core::EError& e) {
      message = e.what();
    }
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

TEST(SchemaUpgrade, TextForm) {
  TSchemaUpgrades read = LoadSchemaUpgradesFromText(SchemaUpgradesToText(kUpgradeSteps));
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].From, "1");
  EXPECT_EQ(read[0].Steps[0].Table, "ДЕЛА");
  EXPECT_EQ(read[0].Steps[0].Field, "Сумма");
  // An empty field must survive writing and reading, as it is what tells an added table from an
  // added field.
  EXPECT_EQ(read[0].Steps[1].Field, "");
  EXPECT_EQ(SchemaUpgradesToText(read), SchemaUpgradesToText(kUpgradeSteps));
  const TSchemaUpgrades added = LoadSchemaUpgradesFromText(
      R"([{"from": "1", "to": "2", "steps": [{"add_index": "UX_A", "table": "ДЕЛА"}, {"add_sequence": "SEQ_A"}]}])");
  // Stops the test here if the count is wrong, since the lines below index into the steps.
  ASSERT_EQ(added[0].Steps.size(), 2u);
  EXPECT_EQ(added[0].Steps[0].Table, "ДЕЛА");
  EXPECT_EQ(added[0].Steps[0].Index, "UX_A");
  EXPECT_EQ(added[0].Steps[0].Field, "");
  EXPECT_EQ(added[0].Steps[1].Sequence, "SEQ_A");
  // The added steps start from a handwritten text, so they are written and read once more to show
  // that the writer knows the index and sequence forms too.
  EXPECT_EQ(SchemaUpgradesToText(LoadSchemaUpgradesFromText(SchemaUpgradesToText(added))), SchemaUpgradesToText(added));
  // Refused are an object where the list should be, a table step with an extra "table", an unknown
  // member "note", an upgrade without "steps", an index step without its table, and a sequence
  // step with one. An empty "steps" list is not the mistake in the third text: the build-time
  // cases above use empty lists as well.
  for (const char* bad :
       {R"({"from": "1"})", R"([{"from": "1", "to": "2", "steps": [{"add_table": "T", "table": "T"}]}])",
        R"([{"from": "1", "to": "2", "steps": [], "note": ""}])", R"([{"from": "1", "to": "2"}])",
        R"([{"from": "1", "to": "2", "steps": [{"add_index": "I"}]}])",
        R"([{"from": "1", "to": "2", "steps": [{"add_sequence": "S", "table": "T"}]}])"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(LoadSchemaUpgradesFromText(bad), core::EError);
  }
}

}  // namespace
}  // namespace dataschema
