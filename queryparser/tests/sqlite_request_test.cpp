// Requests parsed for finishing, distilled and run on SQLite give the rows SQLite gives.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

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
dataschema::IDBSchemaSpecPtr RequestDictionary() {
  return dataschema::SchemaBuilder()
      .Table("T")
      .TableNative("T")
      .Field("id", "INTEGER")
      .Native("T_ID")
      .RecordId()
      .Field("x", "STRING", 10)
      .Native("T_X")
      .Field("y", "INTEGER")
      .Native("T_Y")
      .Field("z", "STRING", 10)
      .Native("T_Z")
      .Field("w", "INTEGER")
      .Native("T_W")
      .Table("U")
      .TableNative("U")
      .Field("id", "INTEGER")
      .Native("U_ID")
      .RecordId()
      .Field("tid", "INTEGER")
      .Native("U_TID")
      .Field("v", "STRING", 10)
      .Native("U_V")
      .Table("N")
      .TableNative("N")
      .Field("id", "INTEGER")
      .Native("N_ID")
      .RecordId()
      .Field("a", "INTEGER")
      .Native("N_A")
      .Field("b", "INTEGER")
      .Native("N_B")
      .Field("c", "INTEGER")
      .Native("N_C")
      .Field("d", "DATETIME")
      .Native("N_D")
      .Build();
}

// w = 0 is the empty integer, which this system's databases read as NULL.
const char* const kRequestSeed = R"sql(
INSERT INTO T(T_ID, T_X, T_Y, T_Z, T_W) VALUES
  (1, 'A', 10, 'p', 5), (2, 'A', 20, 'q', 0), (3, 'B', 30, 'p', 1), (4, 'B', 40, 'r', 7),
  (5, 'C', 50, 'p', 2), (6, 'D', 60, 'q', 9);
INSERT INTO U(U_ID, U_TID, U_V) VALUES (1, 1, 'p'), (2, 1, 's'), (3, 4, 'p'), (4, 2, 'p'), (5, 6, 's');
INSERT INTO N(N_ID, N_A, N_B, N_C, N_D) VALUES (1, 10, 4, 2, '2024-03-05 07:08:09');
)sql";

class SqliteRequests : public SqliteParserTest {
 protected:
  dataschema::IDBSchemaSpecPtr MakeDictionary() const override { return RequestDictionary(); }
  const char* Seed() const override { return kRequestSeed; }
  std::vector<std::string> Rows(TSqlQuery* distilled) {
    std::vector<std::string> out;
    for (const auto& row : TSqliteTreeRunner(db_.get()).Run(distilled).Rows) {
      std::string line;
      for (const auto& v : row) line += (line.empty() ? "" : "|") + (v.IsNull() ? std::string("NULL") : v.AsString());
      out.push_back(line);
    }
    return out;
  }
  // The rows SQLite itself gives for SQL written by hand, in the form Rows gives them.
  std::vector<std::string> HandRows(const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_.get());
      return {};
    }
    std::vector<std::string> out;
    while (sqlite3_step(raw) == SQLITE_ROW) {
      std::string line;
      for (int c = 0; c < sqlite3_column_count(raw); ++c) {
        core::Variant v;
        switch (sqlite3_column_type(raw, c)) {
          case SQLITE_INTEGER: v = core::Variant(static_cast<long long>(sqlite3_column_int64(raw, c))); break;
          case SQLITE_FLOAT: v = core::Variant(sqlite3_column_double(raw, c)); break;
          case SQLITE_NULL: v = core::Variant::Null(); break;
          default: v = core::Variant(std::string(reinterpret_cast<const char*>(sqlite3_column_text(raw, c))));
        }
        line += (c ? "|" : "") + (v.IsNull() ? std::string("NULL") : v.AsString());
      }
      out.push_back(line);
    }
    sqlite3_finalize(raw);
    return out;
  }
  // The request parsed, its parameter P (when it has one) given the value as stmtree-query
  // gives it, distilled; nullptr after a failure, which is reported.
  std::unique_ptr<TSqlQuery> ParsedAndDistilled(const std::string& text, const core::Variant& p) {
    std::unique_ptr<TSqlQuery> parsed = Parsed(text);
    if (!parsed) {
      ADD_FAILURE() << "not a request: " << text;
      return nullptr;
    }
    TQueryParams* params = nullptr;
    TQueryParam* declared = nullptr;
    if (parsed->TryGetParams(params) && params->TryFindParam("P", declared))
      dynamic_cast<TParamWithValue&>(*declared).set_Value(p);
    return Distilled(parsed.get());
  }
};

const char* const kRequest =
    "SELECT DISTINCT a.x, SUM(a.y), COUNT(*) FROM T a LEFT JOIN U b ON a.id = b.tid "
    "WHERE (a.z = :P OR b.v = :P) AND (a.w > 1 OR a.w IS NULL) GROUP BY a.x ORDER BY a.x DESC";

ICursorSpecificationPtr FluentTwin() {
  auto select = QuerySelect()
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

// The grammar keeps explicit parentheses and groups * and / before + and -. A quotient of
// integers is Oracle's, never cut to an integer.
TEST_F(SqliteRequests, ArithmeticKeepsPrecedenceAndParentheses) {
  struct Case {
    const char* expr;
    const char* value;  // a = 10, b = 4, c = 2
  } cases[] = {
      {"n.a*(n.b+n.c)", "60"},      {"(n.a+n.b)*n.c", "28"}, {"(n.a-n.b)/n.c", "3"}, {"n.a*n.b+n.c", "42"},
      {"n.a+n.b*n.c", "18"},        {"n.a-n.b/n.c", "8"},    {"n.a-n.b-n.c", "4"},   {"n.a-(n.b-n.c)", "8"},
      {"-(n.a-n.b)*n.c", "-12"},    {"n.a/n.b", "2.5"},      {"n.b/n.a*n.c", "0.8"}, {"n.c/(n.a-n.b)*3", "1"},
      {"(n.a+n.c)/n.b/n.c", "1.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    std::unique_ptr<TSqlQuery> parsed = Parsed(std::string("SELECT ") + c.expr + " FROM N n");
    ASSERT_NE(parsed, nullptr);
    std::unique_ptr<TSqlQuery> distilled = Distilled(parsed.get());
    EXPECT_EQ(Rows(distilled.get()), std::vector<std::string>{c.value}) << Sql(distilled.get());
  }
}

// EXTRACT reads each part of the stored date form as an integer.
TEST_F(SqliteRequests, ExtractReadsThePartsOfAStoredDate) {
  const std::pair<const char*, const char*> cases[] = {
      {"YEAR", "2024"}, {"MONTH", "3"}, {"DAY", "5"}, {"HOUR", "7"}, {"MINUTE", "8"}, {"SECOND", "9"},
  };
  for (const auto& [part, value] : cases) {
    SCOPED_TRACE(part);
    std::unique_ptr<TSqlQuery> distilled = ParsedAndDistilled(
        std::string("SELECT EXTRACT(") + part + " FROM n.d) * 10 FROM N n WHERE EXTRACT(YEAR FROM n.d) = 2024",
        core::Variant());
    ASSERT_NE(distilled, nullptr);
    EXPECT_EQ(Rows(distilled.get()), std::vector<std::string>{std::string(value) + "0"}) << Sql(distilled.get());
  }
}

// Literals and parameters with no column between them: a literal keeps its own type and
// the parameter takes the literal's, on either side, so each request answers as SQLite
// answers the same condition with P's value written in. P goes in as text, as
// stmtree-query gives it (also with a leading zero, which only a number ignores), and as
// a number.
TEST_F(SqliteRequests, LiteralsAndParametersAreTypedWhateverTheirOrder) {
  struct Case {
    const char* condition;
    const char* hand;  // the same condition with P = 2 written in, on native names
  } cases[] = {
      {"5 >= :P", "5 >= 2"},
      {":P <= 5", "2 <= 5"},
      {":P >= 5", "2 >= 5"},
      {"5 <= :P", "5 <= 2"},
      {":P = 2", "2 = 2"},
      {"2 <> :P", "2 <> 2"},
      {":P IN (1, 2)", "2 IN (1, 2)"},
      {":P IN (3, 4)", "2 IN (3, 4)"},
      {"2 IN (:P, 7)", "2 IN (2, 7)"},
      {"3 IN (:P, 7)", "3 IN (2, 7)"},
      {":P BETWEEN 1 AND 3", "2 BETWEEN 1 AND 3"},
      {":P BETWEEN 3 AND 30", "2 BETWEEN 3 AND 30"},
      {"1 BETWEEN :P AND 4", "1 BETWEEN 2 AND 4"},
      {"3 BETWEEN :P AND 4", "3 BETWEEN 2 AND 4"},
      {":P IN (SELECT 2 FROM N n)", "2 IN (SELECT 2 FROM N)"},
      {":P IN (SELECT 3 FROM N n)", "2 IN (SELECT 3 FROM N)"},
      // Two literals keep their own types: a number is never equal to a text.
      {"5 = '5'", "5 = '5'"},
      {"'5' = 5", "'5' = 5"},
      // Against a column both take the column's type.
      {":P < a.w", "2 < T_W"},
      {"a.w > :P", "T_W > 2"},
      {"a.w IN (:P, 7)", "T_W IN (2, 7)"},
      {"a.w BETWEEN :P AND 5", "T_W BETWEEN 2 AND 5"},
  };
  for (const core::Variant& p : {core::Variant(std::string("2")), core::Variant(std::string("02")), core::Variant(2)})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.condition) + " with P = " + p.DebugString());
      const std::string text = std::string("SELECT a.id FROM T a WHERE ") + c.condition + " ORDER BY a.id";
      std::unique_ptr<TSqlQuery> distilled = ParsedAndDistilled(text, p);
      ASSERT_NE(distilled, nullptr);
      EXPECT_EQ(Rows(distilled.get()), HandRows(std::string("SELECT T_ID FROM T WHERE ") + c.hand + " ORDER BY T_ID"))
          << Sql(distilled.get());
    }
}

// A real literal in one branch of a CASE stays real; with integer branches only the quotient
// is still Oracle's, so the hand text divides by a real.
TEST_F(SqliteRequests, RealCaseBranchStaysReal) {
  struct Case {
    const char* request;
    const char* hand;
  } cases[] = {
      {"SELECT CASE WHEN n.a > 50 THEN n.a ELSE 1e3 END / 3 FROM N n",
       "SELECT CASE WHEN N_A > 50 THEN N_A ELSE 1e3 END / 3 FROM N"},
      {"SELECT CASE WHEN n.a > 5 THEN 1e3 ELSE n.a END / 3 FROM N n",
       "SELECT CASE WHEN N_A > 5 THEN 1e3 ELSE N_A END / 3 FROM N"},
      {"SELECT CASE WHEN n.a > 5 THEN 2.5 WHEN n.a > 1 THEN n.b ELSE 1 END * 2 FROM N n",
       "SELECT CASE WHEN N_A > 5 THEN 2.5 WHEN N_A > 1 THEN N_B ELSE 1 END * 2 FROM N"},
      {"SELECT CASE WHEN n.a > 50 THEN n.a ELSE 1000 END / 3 FROM N n",
       "SELECT CASE WHEN N_A > 50 THEN N_A ELSE 1000 END / 3.0 FROM N"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    std::unique_ptr<TSqlQuery> distilled = ParsedAndDistilled(c.request, core::Variant());
    ASSERT_NE(distilled, nullptr);
    EXPECT_EQ(Rows(distilled.get()), HandRows(c.hand)) << Sql(distilled.get());
  }
}

// HAVING written without GROUP BY is refused rather than dropped; with GROUP BY it runs.
// A long flat request (3000 terms in its sum and 3000 in its condition) parses, distils and
// writes (SQLite itself refuses expressions that deep, so it is not run).
TEST_F(SqliteRequests, LongFlatRequestWrites) {
  std::string sum = "t.y", condition = "t.y = 0";
  for (int i = 1; i < 3000; ++i) {
    sum += " + t.y";
    condition += " OR t.y = " + std::to_string(i * 10);
  }
  std::unique_ptr<TSqlQuery> parsed = Parsed("SELECT " + sum + " FROM T t WHERE " + condition + " ORDER BY t.id");
  ASSERT_NE(parsed, nullptr);
  std::unique_ptr<TSqlQuery> distilled = Distilled(parsed.get());
  const std::string sql = Sql(distilled.get());
  std::size_t fields = 0;
  for (std::size_t at = sql.find("t.T_Y"); at != std::string::npos; at = sql.find("t.T_Y", at + 1)) ++fields;
  EXPECT_EQ(fields, 6000u);
  EXPECT_EQ(sql.rfind("t.T_Y=29990 ORDER BY t.T_ID asc"), sql.size() - 31);
}

// Two threads parse, distil and write the same texts at once and get what one thread gets.
TEST_F(SqliteRequests, TwoThreadsParseAtOnce) {
  const std::vector<std::string> texts{
      kRequest, "SELECT n.a * (n.b + n.c) AS v FROM N n WHERE n.d >= DATE '2024-01-01'",
      "SELECT a.x FROM T a WHERE a.y IN (SELECT u.tid FROM U u WHERE u.v = 'p') AND a.w IS NOT NULL",
      "SELECT a.x, COUNT(*) FROM T a GROUP BY a.x HAVING COUNT(*) > 1"};
  auto sqlOf = [this](const std::string& text) {
    std::unique_ptr<TSqlQuery> parsed = Parsed(text);
    return parsed ? Sql(Distilled(parsed.get()).get()) : std::string("<not a request>");
  };
  std::vector<std::string> expected;
  for (const std::string& text : texts) expected.push_back(sqlOf(text));
  std::vector<std::vector<std::string>> got(2);
  std::vector<std::string> failures(2);
  auto work = [&](int t) {
    try {
      for (int round = 0; round < 25; ++round)
        for (const std::string& text : texts) got[t].push_back(sqlOf(text));
    } catch (const std::exception& e) {
      failures[t] = e.what();
    }
  };
  std::thread first(work, 0), second(work, 1);
  first.join();
  second.join();
  for (int t = 0; t < 2; ++t) {
    EXPECT_EQ(failures[t], "");
    ASSERT_EQ(got[t].size(), 25 * texts.size());
    for (std::size_t i = 0; i < got[t].size(); ++i) EXPECT_EQ(got[t][i], expected[i % texts.size()]);
  }
}

TEST_F(SqliteRequests, HavingWithoutGroupByIsRefused) {
  EXPECT_EQ(
      MessageOf<stmtreeparser::ECompileTextError>([&] { Parsed("SELECT COUNT(*) FROM T a HAVING COUNT(*) > 100"); }),
      "Условие HAVING задано без выражений GROUP BY");
  std::unique_ptr<TSqlQuery> grouped = ParsedAndDistilled(
      "SELECT a.x, COUNT(*) FROM T a GROUP BY a.x HAVING COUNT(*) > 1 ORDER BY a.x", core::Variant());
  ASSERT_NE(grouped, nullptr);
  EXPECT_EQ(Rows(grouped.get()), HandRows("SELECT T_X, COUNT(*) FROM T GROUP BY T_X HAVING COUNT(*) > 1 ORDER BY T_X"));
}

// Values an integer field cannot hold are refused naming the field, literal or parameter.
TEST_F(SqliteRequests, ValueTheFieldCannotHoldNamesTheField) {
  struct Case {
    const char* request;
    core::Variant p;
    const char* message;
  } cases[] = {
      {"SELECT a.id FROM T a WHERE a.y = 2.5", core::Variant(),
       "Значение \"2.5\" не может быть приведено к типу \"INTEGER\" поля a.y"},
      {"SELECT a.id FROM T a WHERE 2.5 < a.y", core::Variant(),
       "Значение \"2.5\" не может быть приведено к типу \"INTEGER\" поля a.y"},
      {"SELECT a.id FROM T a WHERE a.y = :P", core::Variant(std::string("2.5")),
       "Значение \"2.5\" параметра \"P\" не может быть приведено к типу \"INTEGER\" поля a.y"},
      // Met by a literal only, the parameter is refused by its own name.
      {"SELECT a.id FROM T a WHERE :P < 5", core::Variant(std::string("пять")),
       "Значение \"пять\" параметра \"P\" не может быть приведено к типу \"INTEGER\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(MessageOf<core::EError>([&] { ParsedAndDistilled(c.request, c.p); }), c.message);
  }
}

}  // namespace
}  // namespace parser_test
