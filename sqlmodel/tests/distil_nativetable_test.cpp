// Tables whose native name differs from their schema-level name: distillation writes the
// native name in FROM, keeps the alias the columns are qualified by, and the statement
// runs on a database made from the same dictionary.
#include "dataschema/schemabuilder.h"
#include "dataschema/schemaddl.h"
#include "dataschema/sqlitedb.h"
#include "distil_fixture.h"
#include "sqlmodel/dialect_sqlite_functions.h"
#include "sqlmodel/dialect_sqlite_runner.h"

using namespace distil_test;

namespace {

// SETTINGS is stored as NAX_SETTINGS; NOTES keeps its own name as native name.
dataschema::IDBSchemaSpecPtr NativeSchema() {
  // Both tables have a KEY field, but with different native names, SKEY and NKEY. A column
  // resolved against the wrong table therefore shows up in the generated text, and the SQLite run
  // fails on an unknown column.
  return dataschema::SchemaBuilder("NAX", "1.0.0")
      .Table("SETTINGS").TableNative("NAX_SETTINGS")
        .Field("KEY", "STRING", 20).Native("SKEY").RecordId()
        .Field("VALUE", "STRING", 40).Native("SVAL")
      .Table("NOTES").TableNative("NOTES")
        .Field("ID", "INTEGER").Native("ID").RecordId()
        .Field("KEY", "STRING", 20).Native("NKEY")
      .Build();
}

// The inserts use native names because the DDL creates the tables and columns under those. Note 3
// has the key 'z', which no setting has, so an inner join on the key must drop it.
const char* const kSeed = R"sql(
INSERT INTO NAX_SETTINGS(SKEY, SVAL) VALUES ('a', 'один'), ('b', 'два'), ('c', 'три');
INSERT INTO NOTES(ID, NKEY) VALUES (1, 'b'), (2, 'c'), (3, 'z');
)sql";

class DistilNativeTable : public DistilFixture {
 protected:
  // The order matters: the DDL is generated from schema_, which the base fixture owns and which is
  // replaced here, and the seed needs the tables that the DDL creates. The engine functions are
  // registered on this connection before any statement runs on it.
  void SetUp() override {
    DistilFixture::SetUp();
    schema_ = NativeSchema();
    db_ = dataschema::OpenDatabase(":memory:");
    RegisterSqliteEngineFunctions(db_.get());
    dataschema::ExecSql(db_.get(), dataschema::GenerateSqliteDdl(*schema_));
    dataschema::ExecSql(db_.get(), kSeed);
  }

  // Runs the tree on SQLite and turns each row into one string, so the values 'a' and 'один'
  // become "a|один". Rows stay in the order the database returns them, so a query compared through
  // this method needs an ORDER BY.
  std::vector<std::string> Rows(TSqlQuery* tree) {
    std::vector<std::string> out;
    for (const auto& row : TSqliteTreeRunner(db_.get()).Run(tree).Rows) {
      std::string line;
      for (const auto& v : row) line += (line.empty() ? "" : "|") + v.AsString();
      out.push_back(line);
    }
    return out;
  }

  // Distils the query again with the Oracle dialect instead of converting the tree made for
  // SQLite. It takes the undistilled query, so a test can pass the same one to Distil and to this
  // method.
  std::string OraText(const TSqlQuery* q) const {
    auto distilled = DistilateQuery(q, TDbcRec(schema_, "ora", false));
    return GetConvertor("ora")->Convert(distilled.get(), false);
  }

  // An in-memory database lives as long as its connection, so each test starts with just the
  // seeded rows.
  dataschema::SqliteDb db_;
};

// Request is a plain function pointer, so the lambdas in the table cannot capture anything. Rows
// must list the results in the order of the query's sort.
struct TNativeCase {
  const char* Name;
  ICursorSpecificationPtr (*Request)();
  std::vector<std::string> Rows;
  const char* Ora;
};

// Sorting gives the rows a fixed order, without which comparing them as a vector could fail at
// random.
ICursorSpecificationPtr Ordered(ISelectPtr select, IColumnExpressionPtr by) {
  return Cursor()->SetSelect(select)->OrderBy(OrderItem(by, odAsc));
}

const TNativeCase kCases[] = {
    {"with an alias",
     [] {
       // The filter drops 'b' from the three seeded settings, which leaves a and c.
       return Ordered(QuerySelect()->Column(QRName("s", "KEY"))->Column(QRName("s", "VALUE"))->From("SETTINGS", "s")
                          ->Where(Compare(QRName("s", "KEY"), coNotEqual, Value("b"))),
                      QRName("s", "KEY"));
     },
     {"a|один", "c|три"},
     "SELECT s.SKEY,s.SVAL FROM NAX_SETTINGS s WHERE s.SKEY<>'b' ORDER BY s.SKEY asc"},
    {"without an alias, fields bare and qualified by the table name",
     [] {
       // With an empty alias the schema-level name becomes the alias in FROM, so both the bare KEY
       // and SETTINGS.VALUE end up qualified by SETTINGS while the table itself is NAX_SETTINGS.
       return Ordered(QuerySelect()->Column(QRName("KEY"))->Column(QRName("SETTINGS", "VALUE"))->From("SETTINGS", "")
                          ->Where(Compare(QRName("SETTINGS", "KEY"), coEqual, Value("a"))),
                      QRName("KEY"));
     },
     {"a|один"},
     "SELECT SETTINGS.SKEY,SETTINGS.SVAL FROM NAX_SETTINGS SETTINGS WHERE SETTINGS.SKEY='a' ORDER BY SETTINGS.SKEY asc"},
    {"asterisk without an alias",
     [] { return Ordered(QuerySelect()->Column(SAsterisk(""))->From("SETTINGS", ""), QRName("KEY")); },
     {"a|один", "b|два", "c|три"},
     "SELECT SETTINGS.SKEY,SETTINGS.SVAL FROM NAX_SETTINGS SETTINGS ORDER BY SETTINGS.SKEY asc"},
    {"join with a table whose native name is its own, and a sub-select without alias",
     [] {
       // Note 1 has key b and note 2 has key c, so they pick up два and три. Inside EXISTS the
       // name SETTINGS means the inner table, while n still refers to the outer NOTES.
       return Ordered(
           QuerySelect()->Column(QRName("n", "ID"))->Column(QRName("SETTINGS", "VALUE"))->From("NOTES", "n")
               ->InnerJoin("SETTINGS", "")->On(Compare(QRName("SETTINGS", "KEY"), coEqual, QRName("n", "KEY")))
               ->Where(Exists(QuerySelect()->Column(Expression("1"))->From("SETTINGS", "")
                                  ->Where(Compare(QRName("SETTINGS", "KEY"), coEqual, QRName("n", "KEY"))))),
           QRName("n", "ID"));
     },
     {"1|два", "2|три"},
     "SELECT n.ID,SETTINGS.SVAL FROM NOTES n inner JOIN NAX_SETTINGS SETTINGS ON SETTINGS.SKEY=n.NKEY WHERE EXISTS"
     "(SELECT 1 FROM NAX_SETTINGS SETTINGS WHERE SETTINGS.SKEY=n.NKEY) ORDER BY n.ID asc"},
};

TEST_F(DistilNativeTable, SchemaTablesAreWrittenUnderTheirNativeNames) {
  for (const TNativeCase& c : kCases) {
    // The trace names the failing case, since all cases share the same assertions. A query that
    // fails to build ends the whole test, so the cases after it do not run.
    SCOPED_TRACE(c.Name);
    auto query = Built(c.Request());
    ASSERT_NE(query, nullptr);
    auto distilled = Distil(query.get());
    EXPECT_EQ(Rows(distilled.get()), c.Rows) << Sql(distilled.get());
    EXPECT_EQ(OraText(query.get()), c.Ora);
  }
}

TEST_F(DistilNativeTable, WithItemsAndDualStayAsWritten) {
  // A table inside a WITH item is renamed; the WITH item itself keeps its name.
  auto select = QuerySelect()->Column(QRName("w", "K"))->From("W", "w");
  // Two names are resolved differently here: SETTINGS in the body is found in the schema and
  // becomes NAX_SETTINGS, while W in the outer FROM refers to the WITH item.
  select->With("W", {"K"})->As(QuerySelect()->Column(QRName("KEY"))->From("SETTINGS", ""));
  auto query = Built(Ordered(select, QRName("w", "K")));
  ASSERT_NE(query, nullptr);
  auto distilled = Distil(query.get());
  EXPECT_EQ(Rows(distilled.get()), (std::vector<std::string>{"a", "b", "c"})) << Sql(distilled.get());
  EXPECT_EQ(OraText(query.get()),
            "WITH W(K) AS (SELECT SETTINGS.SKEY FROM NAX_SETTINGS SETTINGS)SELECT w.K FROM W w ORDER BY w.K asc");

  // A WITH item named like the schema table hides it.
  auto shadow = QuerySelect()->Column(QRName("K"))->From("SETTINGS", "");
  // The data tells the two sources apart: NOTES has the keys b, c and z, while the stored settings
  // have a, b and c. Getting z and no a proves that the outer FROM reads the WITH item.
  shadow->With("SETTINGS", {"K"})->As(QuerySelect()->Column(QRName("n", "KEY"))->From("NOTES", "n"));
  auto shadowQuery = Built(Ordered(shadow, QRName("K")));
  ASSERT_NE(shadowQuery, nullptr);
  auto shadowDistilled = Distil(shadowQuery.get());
  EXPECT_EQ(Rows(shadowDistilled.get()), (std::vector<std::string>{"b", "c", "z"})) << Sql(shadowDistilled.get());
  EXPECT_EQ(OraText(shadowQuery.get()),
            "WITH SETTINGS(K) AS (SELECT n.NKEY FROM NOTES n)SELECT SETTINGS.K FROM SETTINGS ORDER BY SETTINGS.K asc");

  // The schema declares no DUAL, so the name passes through and gets no alias. Only the text is
  // compared, because the SQLite database has no such table.
  auto dual = Built(Cursor()->SetSelect(QuerySelect()->Column(Expression("1"))->From("DUAL", "")));
  ASSERT_NE(dual, nullptr);
  EXPECT_EQ(OraText(dual.get()), "SELECT 1 FROM DUAL");
}

}  // namespace
