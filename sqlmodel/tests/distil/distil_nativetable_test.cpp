// Tables whose native name differs from their schema-level name: distillation writes the
// native name in FROM, keeps the alias the columns are qualified by, names the target of
// INSERT, UPDATE and DELETE by it, and the statement runs on a database made from the
// same dictionary. Native names that are no plain identifiers are written quoted.
#include <sqlite3.h>

#include "dataschema/schemabuilder.h"
#include "dataschema/schemaddl.h"
#include "dataschema/sqlitedb.h"
#include "support/distil_fixture.h"
#include "support/test_helpers.h"
#include "sqlmodel/dialect_sqlite_functions.h"
#include "sqlmodel/dialect_sqlite_runner.h"

using namespace distil_test;

namespace {

// SETTINGS is stored as NAX_SETTINGS; NOTES keeps its own name as native name.
dataschema::IDBSchemaSpecPtr NativeSchema() {
  // Native follows the field it renames and RecordId marks that same field as the key. The four
  // tables differ in their native names: another plain name, the same name, one with a blank and
  // Cyrillic letters, and one with double quotes inside.
  return dataschema::SchemaBuilder("NAX", "1.0.0")
      .Table("SETTINGS")
      .TableNative("NAX_SETTINGS")
      .Field("KEY", "STRING", 20)
      .Native("SKEY")
      .RecordId()
      .Field("VALUE", "STRING", 40)
      .Native("SVAL")
      .Table("NOTES")
      .TableNative("NOTES")
      .Field("ID", "INTEGER")
      .Native("ID")
      .RecordId()
      .Field("KEY", "STRING", 20)
      .Native("NKEY")
      .Table("JOURNAL")
      .TableNative("Журнал событий")
      .Field("ID", "INTEGER")
      .Native("Ид")
      .RecordId()
      .Field("TEXT", "STRING", 40)
      .Native("Текст записи")
      .Table("QUOTED")
      .TableNative("Q \"x\"")
      .Field("ID", "INTEGER")
      .Native("ID")
      .RecordId()
      .Field("V", "STRING", 10)
      .Native("v\"1")
      .Build();
}

// Written in native names, as plain SQL that does not pass through distillation. Inside a quoted
// identifier a double quote is doubled, so "Q ""x""" is the table Q "x". The NOTES keys b and c
// match SETTINGS while z matches nothing, which the join and sub-select cases rely on.
const char* const kNativeTableSeed = R"sql(
INSERT INTO NAX_SETTINGS(SKEY, SVAL) VALUES ('a', 'один'), ('b', 'два'), ('c', 'три');
INSERT INTO NOTES(ID, NKEY) VALUES (1, 'b'), (2, 'c'), (3, 'z');
INSERT INTO "Журнал событий"("Ид", "Текст записи") VALUES (1, 'начало'), (2, 'конец');
INSERT INTO "Q ""x"""(ID, "v""1") VALUES (1, 'q');
)sql";

// Runs distilled requests on an in-memory SQLite database created from the same dictionary, so
// that a wrong native name fails in the engine and not just in a text comparison. Rows reads the
// result of a distilled query, SqlRows inspects the native tables with plain SQL after a change,
// and OraText gives the Oracle wording of the same request. The schema, the database and the seed
// belong together: replacing schema_ calls for OpenSeeded again.
class DistilNativeTable : public DistilFixture {
 protected:
  void SetUp() override {
    DistilFixture::SetUp();
    // Replaces the dictionary the base class has set up, and must come before OpenSeeded, which
    // generates the tables from schema_.
    schema_ = NativeSchema();
    OpenSeeded();
  }

  void OpenSeeded() {
    // Opening ":memory:" gives a new empty database, and assigning it to db_ lets go of the
    // previous one with its changes.
    db_ = dataschema::OpenDatabase(":memory:");
    // SQLite functions belong to a connection, so they have to be registered again after each
    // opening.
    RegisterSqliteEngineFunctions(db_.get());
    // The tables must exist before the seed is executed, and the seed's names must match what the
    // dictionary generates.
    dataschema::ExecSql(db_.get(), dataschema::GenerateSqliteDdl(*schema_));
    dataschema::ExecSql(db_.get(), kNativeTableSeed);
  }

  // The rows of a plain SQL text, "|" between values.
  std::vector<std::string> SqlRows(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* stmt = nullptr;
    // A non-fatal check, because ASSERT macros cannot be used in a function that returns a value.
    // When preparation fails stmt stays null, the loop is skipped and sqlite3_finalize accepts the
    // null.
    EXPECT_EQ(sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
      std::string line;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const unsigned char* text = sqlite3_column_text(stmt, i);
        // The text is copied at once, since SQLite's pointer is valid only until the next step or
        // finalize. A null value is written as NULL, so it cannot be mistaken for an empty string.
        line += (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
      }
      out.push_back(line);
    }
    sqlite3_finalize(stmt);
    return out;
  }

  std::vector<std::string> Rows(TSqlQuery* tree) {
    std::vector<std::string> out;
    // Takes an already distilled tree and lets the runner produce the SQL, so names are resolved
    // by SQLite itself.
    for (const auto& row : TSqliteTreeRunner(db_.get()).Run(tree).Rows) {
      std::string line;
      for (const auto& v : row) line += (line.empty() ? "" : "|") + v.AsString();
      out.push_back(line);
    }
    return out;
  }

  std::string OraText(const TSqlQuery* q) const {
    // Distils the original request anew for Oracle; a tree already distilled for SQLite must not
    // be passed in.
    auto distilled = DistilateQuery(q, TDbcRec(schema_, "ora", false));
    return GetConvertor("ora")->Convert(distilled.get(), false);
  }

  dataschema::SqliteDb db_;
};

struct TNativeCase {
  const char* Name;
  // A plain function pointer, which the captureless lambdas below convert to. The request is thus
  // built when its case runs, not while the static table is initialised.
  ICursorSpecificationPtr (*Request)();
  std::vector<std::string> Rows;
  const char* Ora;
};

ICursorSpecificationPtr Ordered(ISelectPtr select, IColumnExpressionPtr by) {
  // Rows are compared as an exact sequence, so the cases need a fixed order.
  return Cursor()->SetSelect(select)->OrderBy(OrderItem(by, odAsc));
}

const TNativeCase kCases[] = {
    {"with an alias",
     [] {
       // Of the keys a, b and c the condition drops b. The alias s stays as the qualifier, and
       // only table and field names change.
       return Ordered(QuerySelect()
                          ->Column(QRName("s", "KEY"))
                          ->Column(QRName("s", "VALUE"))
                          ->From("SETTINGS", "s")
                          ->Where(Compare(QRName("s", "KEY"), coNotEqual, Value("b"))),
                      QRName("s", "KEY"));
     },
     {"a|один", "c|три"},
     "SELECT s.SKEY,s.SVAL FROM NAX_SETTINGS s WHERE s.SKEY<>'b' ORDER BY s.SKEY asc"},
    {"without an alias, fields bare and qualified by the table name",
     [] {
       // With no alias given, the schema-level name becomes one: NAX_SETTINGS SETTINGS. Columns
       // qualified by SETTINGS therefore stay valid, and the bare KEY is qualified in the same
       // way.
       return Ordered(QuerySelect()
                          ->Column(QRName("KEY"))
                          ->Column(QRName("SETTINGS", "VALUE"))
                          ->From("SETTINGS", "")
                          ->Where(Compare(QRName("SETTINGS", "KEY"), coEqual, Value("a"))),
                      QRName("KEY"));
     },
     {"a|один"},
     "SELECT SETTINGS.SKEY,SETTINGS.SVAL FROM NAX_SETTINGS SETTINGS WHERE SETTINGS.SKEY='a' ORDER BY SETTINGS.SKEY "
     "asc"},
    {"asterisk without an alias",
     [] { return Ordered(QuerySelect()->Column(SAsterisk(""))->From("SETTINGS", ""), QRName("KEY")); },
     {"a|один", "b|два", "c|три"},
     "SELECT SETTINGS.SKEY,SETTINGS.SVAL FROM NAX_SETTINGS SETTINGS ORDER BY SETTINGS.SKEY asc"},
    {"join with a table whose native name is its own, and a sub-select without alias",
     [] {
       // The inner SETTINGS hides the outer one of the same name, while n still refers to the
       // outer query. Note 3 has the key z and drops out in the join, leaving notes 1 and 2.
       return Ordered(QuerySelect()
                          ->Column(QRName("n", "ID"))
                          ->Column(QRName("SETTINGS", "VALUE"))
                          ->From("NOTES", "n")
                          ->InnerJoin("SETTINGS", "")
                          ->On(Compare(QRName("SETTINGS", "KEY"), coEqual, QRName("n", "KEY")))
                          ->Where(Exists(QuerySelect()
                                             ->Column(Expression("1"))
                                             ->From("SETTINGS", "")
                                             ->Where(Compare(QRName("SETTINGS", "KEY"), coEqual, QRName("n", "KEY"))))),
                      QRName("n", "ID"));
     },
     {"1|два", "2|три"},
     "SELECT n.ID,SETTINGS.SVAL FROM NOTES n inner JOIN NAX_SETTINGS SETTINGS ON SETTINGS.SKEY=n.NKEY WHERE EXISTS"
     "(SELECT 1 FROM NAX_SETTINGS SETTINGS WHERE SETTINGS.SKEY=n.NKEY) ORDER BY n.ID asc"},
};

TEST_F(DistilNativeTable, SchemaTablesAreWrittenUnderTheirNativeNames) {
  for (const TNativeCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    auto query = Built(c.Request());
    ASSERT_NE(query, nullptr);
    auto distilled = Distil(query.get());
    // The statement is executed first, and its text is added to the message so that a difference
    // in rows can be traced to the SQL.
    EXPECT_EQ(Rows(distilled.get()), c.Rows) << Sql(distilled.get());
    EXPECT_EQ(OraText(query.get()), c.Ora);
  }
}

TEST_F(DistilNativeTable, WithItemsAndDualStayAsWritten) {
  // A table inside a WITH item is renamed; the WITH item itself keeps its name.
  auto select = QuerySelect()->Column(QRName("w", "K"))->From("W", "w");
  // KEY is written as SKEY inside the item, but outside the column is known as K from the item's
  // column list, so w.K needs no renaming.
  select->With("W", {"K"})->As(QuerySelect()->Column(QRName("KEY"))->From("SETTINGS", ""));
  auto query = Built(Ordered(select, QRName("w", "K")));
  ASSERT_NE(query, nullptr);
  auto distilled = Distil(query.get());
  EXPECT_EQ(Rows(distilled.get()), (std::vector<std::string>{"a", "b", "c"})) << Sql(distilled.get());
  EXPECT_EQ(OraText(query.get()),
            "WITH W(K) AS (SELECT SETTINGS.SKEY FROM NAX_SETTINGS SETTINGS)SELECT w.K FROM W w ORDER BY w.K asc");

  // A WITH item named like the schema table hides it.
  auto shadow = QuerySelect()->Column(QRName("K"))->From("SETTINGS", "");
  // The item has the name of a schema table but reads NOTES. The rows b, c, z can only come from
  // there, as SETTINGS holds a, b, c; renaming the outer source to NAX_SETTINGS would bypass the
  // item.
  shadow->With("SETTINGS", {"K"})->As(QuerySelect()->Column(QRName("n", "KEY"))->From("NOTES", "n"));
  auto shadowQuery = Built(Ordered(shadow, QRName("K")));
  ASSERT_NE(shadowQuery, nullptr);
  auto shadowDistilled = Distil(shadowQuery.get());
  EXPECT_EQ(Rows(shadowDistilled.get()), (std::vector<std::string>{"b", "c", "z"})) << Sql(shadowDistilled.get());
  // The outer FROM keeps the plain SETTINGS with no alias added, because nothing was renamed
  // there.
  EXPECT_EQ(OraText(shadowQuery.get()),
            "WITH SETTINGS(K) AS (SELECT n.NKEY FROM NOTES n)SELECT SETTINGS.K FROM SETTINGS ORDER BY SETTINGS.K asc");

  // DUAL is not in the dictionary, and yet it is neither renamed nor reported as an undescribed
  // table. It is checked as Oracle text and not run on the SQLite database.
  auto dual = Built(Cursor()->SetSelect(QuerySelect()->Column(Expression("1"))->From("DUAL", "")));
  ASSERT_NE(dual, nullptr);
  EXPECT_EQ(OraText(dual.get()), "SELECT 1 FROM DUAL");
}

// INSERT, UPDATE and DELETE name their target by its native name. The statement has no
// alias: fields qualified by the schema-level name are qualified by the native one,
// also in a correlated sub-select, while a sub-select's own source of that name keeps it.
struct TDataChangeCase {
  const char* Name;
  ISqlObjectPtr (*Request)();
  const char* Ora;    // nullptr: Oracle cannot name the table
  const char* Check;  // SQL over the native table after the change
  std::vector<std::string> Rows;
};

const TDataChangeCase kDataChangeCases[] = {
    {"INSERT",
     [] {
       return ISqlObjectPtr(
           QueryInsertInto("SETTINGS")->FieldsR({"KEY", "VALUE"})->Values({Value("d"), Value("четыре")}));
     },
     "INSERT INTO NAX_SETTINGS(SKEY,SVAL) VALUES('d','четыре')",
     "SELECT SKEY, SVAL FROM NAX_SETTINGS ORDER BY SKEY",
     {"a|один", "b|два", "c|три", "d|четыре"}},
    {"UPDATE with a bare field in WHERE",
     [] {
       // The field has no qualifier in the request, and gets the native table name as one because
       // the statement has no alias to use.
       return ISqlObjectPtr(QueryUpdate("SETTINGS")
                                ->SetR("VALUE", Value("ДВА"))
                                ->Where(Compare(QRName("", "KEY"), coEqual, Value("b"))));
     },
     "UPDATE NAX_SETTINGS SET SVAL='ДВА' WHERE NAX_SETTINGS.SKEY='b'",
     "SELECT SKEY, SVAL FROM NAX_SETTINGS ORDER BY SKEY",
     {"a|один", "b|ДВА", "c|три"}},
    {"UPDATE with a correlated sub-select naming the target",
     [] {
       // SETTINGS.KEY inside the sub-select means the row being updated, so it must become
       // NAX_SETTINGS.SKEY. NOTES holds b and c but no a, hence the first row stays unchanged.
       return ISqlObjectPtr(
           QueryUpdate("SETTINGS")
               ->SetR("VALUE", Value("есть"))
               ->Where(Exists(QuerySelect()
                                  ->Column(Expression("1"))
                                  ->From("NOTES", "n")
                                  ->Where(Compare(QRName("n", "KEY"), coEqual, QRName("SETTINGS", "KEY"))))));
     },
     "UPDATE NAX_SETTINGS SET SVAL='есть' WHERE EXISTS(SELECT 1 FROM NOTES n WHERE n.NKEY=NAX_SETTINGS.SKEY)",
     "SELECT SKEY, SVAL FROM NAX_SETTINGS ORDER BY SKEY",
     {"a|один", "b|есть", "c|есть"}},
    {"DELETE whose sub-select has its own source of the target's name",
     [] {
       // The same name means two things: outside it is the target and becomes NAX_SETTINGS, inside
       // it is the sub-select's own source and stays SETTINGS. Row a exists, so EXISTS holds for
       // the whole table, and the first condition alone picks row c.
       return ISqlObjectPtr(
           QueryDeleteFrom("SETTINGS")
               ->Where(And({Compare(QRName("SETTINGS", "KEY"), coEqual, Value("c")),
                            Exists(QuerySelect()
                                       ->Column(Expression("1"))
                                       ->From("SETTINGS", "")
                                       ->Where(Compare(QRName("SETTINGS", "KEY"), coEqual, Value("a"))))})));
     },
     "DELETE FROM NAX_SETTINGS WHERE NAX_SETTINGS.SKEY='c' AND EXISTS(SELECT 1 FROM NAX_SETTINGS SETTINGS WHERE "
     "SETTINGS.SKEY='a')",
     "SELECT SKEY FROM NAX_SETTINGS ORDER BY SKEY",
     {"a", "b"}},
    {"INSERT into a table whose native names hold blanks and Cyrillic letters",
     [] {
       // Names that are no plain identifiers are quoted in the table as well as in the field list,
       // and keep their exact letters and blanks.
       return ISqlObjectPtr(QueryInsertInto("JOURNAL")->FieldsR({"ID", "TEXT"})->Values({Value(3), Value("ещё")}));
     },
     "INSERT INTO \"Журнал событий\"(\"Ид\",\"Текст записи\") VALUES(3,'ещё')",
     "SELECT \"Ид\", \"Текст записи\" FROM \"Журнал событий\" ORDER BY 1",
     {"1|начало", "2|конец", "3|ещё"}},
    {"UPDATE of that table",
     [] {
       // The qualifier and the field are quoted separately, with the dot between the two quoted
       // names; quoting them together would make one identifier.
       return ISqlObjectPtr(
           QueryUpdate("JOURNAL")->SetR("TEXT", Value("старт"))->Where(Compare(QRName("", "ID"), coEqual, Value(1))));
     },
     "UPDATE \"Журнал событий\" SET \"Текст записи\"='старт' WHERE \"Журнал событий\".\"Ид\"=1",
     "SELECT \"Ид\", \"Текст записи\" FROM \"Журнал событий\" ORDER BY 1",
     {"1|старт", "2|конец"}},
    {"DELETE from that table",
     [] {
       return ISqlObjectPtr(
           QueryDeleteFrom("JOURNAL")->Where(Compare(QRName("JOURNAL", "TEXT"), coEqual, Value("конец"))));
     },
     "DELETE FROM \"Журнал событий\" WHERE \"Журнал событий\".\"Текст записи\"='конец'",
     "SELECT \"Ид\" FROM \"Журнал событий\"",
     {"1"}},
    {"UPDATE of a table whose native names hold double quotes",
     [] {
       // SQLite can write such names by doubling the inner quotes, as the check text does. For
       // Oracle the expected text is null, which makes the test demand an exception instead.
       return ISqlObjectPtr(
           QueryUpdate("QUOTED")->SetR("V", Value("w"))->Where(Compare(QRName("", "V"), coEqual, Value("q"))));
     },
     nullptr,
     "SELECT ID, \"v\"\"1\" FROM \"Q \"\"x\"\"\"",
     {"1|w"}},
};

TEST_F(DistilNativeTable, DataChangeStatementsNameTheirNativeTable) {
  for (const TDataChangeCase& c : kDataChangeCases) {
    SCOPED_TRACE(c.Name);
    // The cases change data, so each starts from a new seed. Otherwise the row d inserted by the
    // first would turn up in the check of the second.
    OpenSeeded();
    auto query = Built(c.Request());
    ASSERT_NE(query, nullptr);
    auto distilled = Distil(query.get());
    // The statement returns nothing to compare; its effect is read back below through the native
    // table.
    TSqliteTreeRunner(db_.get()).Run(distilled.get());
    EXPECT_EQ(SqlRows(c.Check), c.Rows) << Sql(distilled.get());
    // The choice is made by the case table: with no expected text, conversion has to fail with
    // EStmtree.
    if (c.Ora)
      EXPECT_EQ(OraText(query.get()), c.Ora);
    else
      EXPECT_THROW(OraText(query.get()), EStmtree);
  }
}

TEST_F(DistilNativeTable, SubSelectSourceNamedLikeTheNativeTargetIsRefused) {
  auto query = Built(
      QueryDeleteFrom("SETTINGS")
          ->Where(Exists(QuerySelect()
                             ->Column(Expression("1"))
                             ->From("NOTES", "NAX_SETTINGS")
                             ->Where(Compare(QRName("NAX_SETTINGS", "KEY"), coEqual, QRName("SETTINGS", "KEY"))))));
  ASSERT_NE(query, nullptr);
  // SETTINGS.KEY would turn into NAX_SETTINGS.SKEY, but within the sub-select that qualifier
  // already means NOTES. The condition would silently compare against the wrong source, so
  // distillation stops with an error.
  EXPECT_EQ(Failure([&] { Distil(query.get()); }),
            "EError: Таблица \"SETTINGS\" записывается в базе как \"NAX_SETTINGS\", а во вложенном запросе так "
            "назван другой источник записей");
  // Without a field naming the target there, the sub-select's alias is harmless.
  auto harmless = Built(QueryDeleteFrom("SETTINGS")
                            ->Where(Exists(QuerySelect()
                                               ->Column(Expression("1"))
                                               ->From("NOTES", "NAX_SETTINGS")
                                               ->Where(Compare(QRName("NAX_SETTINGS", "KEY"), coEqual, Value("c"))))));
  ASSERT_NE(harmless, nullptr);
  // Here the sub-select has no reference to the target, so nothing can be captured by the alias:
  // NAX_SETTINGS.KEY is resolved through NOTES and becomes NKEY.
  EXPECT_EQ(OraText(harmless.get()),
            "DELETE FROM NAX_SETTINGS WHERE EXISTS(SELECT 1 FROM NOTES NAX_SETTINGS WHERE NAX_SETTINGS.NKEY='c')");
}

}  // namespace

namespace {

// A one-table dictionary whose table T and field F are stored under the given native names;
// withU adds a table U.
dataschema::IDBSchemaSpecPtr OneTableSchema(const std::string& table, const std::string& field, bool withU) {
  dataschema::SchemaBuilder b("NAX", "1.0.0");
  // T and F stay fixed while their native names vary, so one request can be distilled against many
  // dictionaries and the output tells which was used.
  b.Table("T").TableNative(table).Field("ID", "INTEGER").Native("ID").RecordId().Field("F", "STRING", 10).Native(field);
  // The native name of U is derived from that of T: for table "B_T" it is "U_B_T".
  if (withU) b.Table("U").TableNative("U_" + table).Field("ID", "INTEGER").Native("ID").RecordId();
  return b.Build();
}

std::string OraTextOf(const TSqlQuery* q, const dataschema::IDBSchemaSpecPtr& schema) {
  // The distilled tree is a temporary that lives until the end of this statement; the text
  // returned is a string of its own.
  return GetConvertor("ora")->Convert(DistilateQuery(q, TDbcRec(schema, "ora", false)).get(), false);
}

}  // namespace

// The tables a request names are found once per dictionary: another dictionary, or one made
// after the first was freed (perhaps at its very address), is distilled by its own tables.
TEST_F(DistilNativeTable, EachDictionaryIsDistilledByItsOwnTables) {
  // Built once and reused with each dictionary below. It holds schema-level names and is not
  // altered by distillation, so no native name can carry over through the request itself.
  auto query = Built(Cursor()->SetSelect(QuerySelect()->Column(QRName("t", "F"))->Column(SAsterisk("u"))
                                             ->From("T", "t")->InnerJoin("U", "u")
                                             ->On(Compare(QRName("u", "ID"), coEqual, QRName("t", "ID")))));
  ASSERT_NE(query, nullptr);
  auto bare = Built(Cursor()->SetSelect(QuerySelect()->Column(SAsterisk(""))->From("T", "")));
  ASSERT_NE(bare, nullptr);

  // A dictionary without U cannot expand "u.*"; the one that has U is not told so.
  auto withoutU = OneTableSchema("A_T", "A_F", false);
  // The dictionary is used successfully before the failure, so its tables are already known when
  // the request for U arrives.
  EXPECT_EQ(OraTextOf(bare.get(), withoutU), "SELECT T.ID,T.A_F FROM A_T T");
  // The missing U must be remembered for this dictionary at most; the same request succeeds with
  // the next one.
  EXPECT_EQ(stmtree_test::MessageOf<core::EContractFailed>([&] { OraTextOf(query.get(), withoutU); }),
            "Не удается разрешить колонку u.*");
  auto withU = OneTableSchema("B_T", "B_F", true);
  // U has the single field ID, so u.* expands to just u.ID.
  EXPECT_EQ(OraTextOf(query.get(), withU), "SELECT t.B_F,u.ID FROM B_T t inner JOIN U_B_T u ON u.ID=t.ID");
  // Going back to the first dictionary after using the second shows that the two are kept apart
  // and the later one does not replace the earlier.
  EXPECT_EQ(OraTextOf(bare.get(), withoutU), "SELECT T.ID,T.A_F FROM A_T T");
  EXPECT_EQ(OraTextOf(bare.get(), withU), "SELECT T.ID,T.B_F FROM B_T T");

  // Both are released so that the dictionaries made in the loop may be placed at the freed
  // addresses.
  withoutU.reset();
  withU.reset();
  // The dictionary of one round is freed before the next is made, which gives an address several
  // chances to be reused. Anything remembered by address alone would then show names of an earlier
  // round.
  for (int i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i);
    auto again = OneTableSchema("T" + n, "F" + n, true);
    // The names carry the round number: round 2 must give t.F2, T2 and U_T2, so a leftover from
    // round 1 is visible in the text at once.
    EXPECT_EQ(OraTextOf(query.get(), again),
              "SELECT t.F" + n + ",u.ID FROM T" + n + " t inner JOIN U_T" + n + " u ON u.ID=t.ID");
  }
}
