// Requests parsed for finishing, distilled and run on SQLite give the rows SQLite gives.
#include <memory>
#include <string>
#include <vector>

#include "dataschema/schemabuilder.h"
#include "dataschema/schemaddl.h"
#include "dataschema/sqlitedb.h"
#include "sqlmodel/dialect_sqlite.h"
#include "sqlmodel/dialect_sqlite_runner.h"
#include "sqlmodel/distil.h"
#include "sqlmodel/distil_registry.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/init.h"
#include "support.h"

namespace parser_test {
namespace {

using namespace stmtree;

// T and U of the request, with native field names other than the request's names so that
// the rows prove the names were resolved through the dictionary.
dataschema::IDBSchemaSpecPtr Dictionary() {
  return dataschema::SchemaBuilder()
      .Table("T").TableNative("T")
      .Field("id", "INTEGER").Native("T_ID").RecordId()
      .Field("x", "STRING", 10).Native("T_X")
      .Field("y", "INTEGER").Native("T_Y")
      .Field("z", "STRING", 10).Native("T_Z")
      .Field("w", "INTEGER").Native("T_W")
      .Table("U").TableNative("U")
      .Field("id", "INTEGER").Native("U_ID").RecordId()
      .Field("tid", "INTEGER").Native("U_TID")
      .Field("v", "STRING", 10).Native("U_V")
      .Table("N").TableNative("N")
      .Field("id", "INTEGER").Native("N_ID").RecordId()
      .Field("a", "INTEGER").Native("N_A")
      .Field("b", "INTEGER").Native("N_B")
      .Field("c", "INTEGER").Native("N_C")
      .Build();
}

// w = 0 is the empty integer, which this system's databases read as NULL.
const char* const kSeed = R"sql(
INSERT INTO T(T_ID, T_X, T_Y, T_Z, T_W) VALUES
  (1, 'A', 10, 'p', 5), (2, 'A', 20, 'q', 0), (3, 'B', 30, 'p', 1), (4, 'B', 40, 'r', 7),
  (5, 'C', 50, 'p', 2), (6, 'D', 60, 'q', 9);
INSERT INTO U(U_ID, U_TID, U_V) VALUES (1, 1, 'p'), (2, 1, 's'), (3, 4, 'p'), (4, 2, 'p'), (5, 6, 's');
INSERT INTO N(N_ID, N_A, N_B, N_C) VALUES (1, 10, 4, 2);
)sql";

class SqliteRequests : public ParserTest {
 protected:
  void SetUp() override {
    stmtree::Initialize();
    stmtree::InitializeDistilation();
    ParserTest::SetUp();
    schema_ = Dictionary();
    db_ = dataschema::OpenDatabase(":memory:");
    dataschema::ExecSql(db_.get(), dataschema::GenerateSqliteDdl(*schema_));
    dataschema::ExecSql(db_.get(), kSeed);
  }
  void TearDown() override {
    db_.reset();
    ParserTest::TearDown();
    stmtree::FinalizeDistilation();
    stmtree::Finalize();
  }

  std::unique_ptr<TSqlQuery> Parsed(const std::string& text) {
    std::unique_ptr<TSqlObject> tree = Parse(text, stmtreeparser::cmForFinishing);
    auto* query = dynamic_cast<TSqlQuery*>(tree.get());
    if (!query) return nullptr;
    tree.release();
    return std::unique_ptr<TSqlQuery>(query);
  }
  std::unique_ptr<TSqlQuery> Distilled(const TSqlQuery* query) { return DistilateQuery(query, schema_, kSqliteDriverId, false); }
  std::vector<std::string> Rows(TSqlQuery* distilled) {
    std::vector<std::string> out;
    for (const auto& row : TSqliteTreeRunner(db_.get()).Run(distilled).Rows) {
      std::string line;
      for (const auto& v : row) line += (line.empty() ? "" : "|") + (v.IsNull() ? std::string("NULL") : v.AsString());
      out.push_back(line);
    }
    return out;
  }
  static std::string Sql(TSqlObject* node) { return SqliteConvertorClass()->Convert(node, false); }

  dataschema::IDBSchemaSpecPtr schema_;
  dataschema::SqliteDb db_;
};

const char* const kRequest =
    "SELECT DISTINCT a.x, SUM(a.y), COUNT(*) FROM T a LEFT JOIN U b ON a.id = b.tid "
    "WHERE (a.z = :P OR b.v = :P) AND (a.w > 1 OR a.w IS NULL) GROUP BY a.x ORDER BY a.x DESC";

ICursorSpecificationPtr FluentTwin() {
  auto select =
      QuerySelect()
          ->Distinct(true)
          ->Column(QRName("a", "x"))
          ->Column(Expression("SUM(??)", TListArgs{QRName("a", "y")}))
          ->Column(Expression("COUNT(*)"))
          ->From("T", "a")
          ->LeftJoin("U", "b")
          ->On(Compare(QRName("a", "id"), coEqual, QRName("b", "tid")))
          ->Where(And({Or({Compare(QRName("a", "z"), coEqual, Parameter("P")),
                           Compare(QRName("b", "v"), coEqual, Parameter("P"))}),
                       Or({Compare(QRName("a", "w"), coGreat, Value(1)), IsNull(QRName("a", "w"))})}))
          ->GroupBy(QRName("a", "x"))
          ->Params(ParamIn("P", core::Variant(std::string("p"))));
  return Cursor()->SetSelect(select)->OrderBy(OrderItem(QRName("a", "x"), odDesc));
}

TEST_F(SqliteRequests, ParsedRequestAnswersAsItsFluentTwin) {
  std::unique_ptr<TSqlQuery> parsed = Parsed(kRequest);
  ASSERT_NE(parsed, nullptr);

  // :P is used twice and declared once.
  TQueryParams* params = nullptr;
  ASSERT_TRUE(parsed->TryGetParams(params));
  ASSERT_EQ(params->get_ItemCount(), 1);
  auto* p = dynamic_cast<TParamWithValue*>(params->FindParam("P"));
  ASSERT_NE(p, nullptr);
  p->set_Value(core::Variant(std::string("p")));

  std::unique_ptr<TSqlQuery> distilled = Distilled(parsed.get());
  std::string sql = Sql(distilled.get());
  EXPECT_NE(sql.find(":P"), sql.rfind(":P")) << sql;
  TQueryParams* distilledParams = nullptr;
  ASSERT_TRUE(distilled->TryGetParams(distilledParams));
  EXPECT_EQ(distilledParams->get_ItemCount(), 1) << sql;

  std::unique_ptr<TSqlObject> fluentTree = FluentTwin()->Build();
  auto* fluent = dynamic_cast<TSqlQuery*>(fluentTree.get());
  ASSERT_NE(fluent, nullptr);
  std::unique_ptr<TSqlQuery> fluentDistilled = Distilled(fluent);

  // A: T1 twice through its two U rows and T2 (w = 0 is empty, so IS NULL holds); B: T4
  // only (T3 fails the w test); C: T5 with no U row; D: neither z nor v is 'p'.
  const std::vector<std::string> expected{"C|50|1", "B|40|1", "A|40|3"};
  EXPECT_EQ(Rows(distilled.get()), expected) << sql;
  EXPECT_EQ(Rows(fluentDistilled.get()), expected) << Sql(fluentDistilled.get());
}

// The grammar keeps explicit parentheses and groups * and / before + and -.
TEST_F(SqliteRequests, ArithmeticKeepsPrecedenceAndParentheses) {
  struct Case {
    const char* expr;
    const char* value;  // a = 10, b = 4, c = 2
  } cases[] = {
      {"n.a*(n.b+n.c)", "60"}, {"(n.a+n.b)*n.c", "28"}, {"(n.a-n.b)/n.c", "3"},
      {"n.a*n.b+n.c", "42"},   {"n.a+n.b*n.c", "18"},   {"n.a-n.b/n.c", "8"},
      {"n.a-n.b-n.c", "4"},    {"n.a-(n.b-n.c)", "8"},  {"-(n.a-n.b)*n.c", "-12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    std::unique_ptr<TSqlQuery> parsed = Parsed(std::string("SELECT ") + c.expr + " FROM N n");
    ASSERT_NE(parsed, nullptr);
    std::unique_ptr<TSqlQuery> distilled = Distilled(parsed.get());
    EXPECT_EQ(Rows(distilled.get()), std::vector<std::string>{c.value}) << Sql(distilled.get());
  }
}

}  // namespace
}  // namespace parser_test
