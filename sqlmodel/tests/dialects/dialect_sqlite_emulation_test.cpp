// What the "sqlite" writer and runner emulate of Oracle: WITH ... CYCLE, compound selects
// of more terms than SQLite takes, RETURNING ... INTO. Trees are built with the fluent
// API and run on an in-memory database; the expected rows are Oracle's, worked out by hand.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <set>

#include "core/datetime.h"
#include "core/exceptions.h"
#include "dataschema/sqlitedb.h"
#include "sqlmodel/dialect_ora.h"
#include "sqlmodel/dialect_sqlite.h"
#include "sqlmodel/dialect_sqlite_functions.h"
#include "sqlmodel/dialect_sqlite_runner.h"
#include "sqlmodel/fluent.h"
#include "support/test_helpers.h"

using namespace stmtree;
using stmtree_test::MessageOf;

namespace {

const char* const kSchema = R"sql(
CREATE TABLE G(SRC INTEGER NOT NULL, DST INTEGER NOT NULL);
INSERT INTO G VALUES (1, 2), (2, 3), (3, 1), (3, 4), (1, 5), (5, 3), (4, 4);
CREATE TABLE H(SRC INTEGER NOT NULL, DST INTEGER NOT NULL);
INSERT INTO H VALUES (1, 2), (2, 1);
CREATE TABLE TG(SRC TEXT NOT NULL, DST TEXT NOT NULL);
INSERT INTO TG VALUES ('/''''/', ''''), ('''', 'a/b'), ('a/b', 'b'), ('b', 'x%2Fy'), ('x%2Fy', 'x/y'),
                      ('x/y', '/''''/');
CREATE TABLE PERSON(ID INTEGER PRIMARY KEY, NAME TEXT NOT NULL DEFAULT ' ',
                    BORN TEXT NOT NULL DEFAULT '1872-01-01 00:00:00');
INSERT INTO PERSON VALUES (1, 'Иванов', '1980-05-17 00:00:00'), (2, 'Петров', '1990-01-02 00:00:00'),
                          (3, 'Сидоров', '2001-12-31 00:00:00');
)sql";

class SqliteEmulation : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = dataschema::OpenDatabase(":memory:");
    RegisterSqliteEngineFunctions(db_.get());
    dataschema::ExecSql(db_.get(), kSchema);
  }

  static std::unique_ptr<TSqlQuery> Built(const ISqlObjectPtr& builder) {
    std::unique_ptr<TSqlObject> node = builder->Build();
    auto* query = dynamic_cast<TSqlQuery*>(node.get());
    EXPECT_NE(query, nullptr);
    node.release();
    return std::unique_ptr<TSqlQuery>(query);
  }
  static std::string Text(TSqlObject* node) { return SqliteConvertorClass()->Convert(node, false); }

  // Each row as its values joined by "|".
  std::multiset<std::string> Rows(TSqlQuery* tree) {
    std::multiset<std::string> out;
    for (const auto& row : TSqliteTreeRunner(db_.get()).Run(tree).Rows) {
      std::string line;
      for (const auto& v : row) line += (line.empty() ? "" : "|") + (v.IsNull() ? std::string("NULL") : v.AsString());
      out.insert(line);
    }
    return out;
  }

  dataschema::SqliteDb db_;
};

// WITH R(ID,PARENT) AS (SELECT 1 ID,0 PARENT FROM DUAL d UNION ALL
//   SELECT g.DST,g.SRC FROM <graph> g,R r WHERE g.SRC=r.ID) CYCLE <columns> SET C TO 'Y' DEFAULT 'N'
// SELECT * FROM R r
ISelectPtr GraphWalk(const std::string& graph, const TStringArray& cycleColumns) {
  auto anchor = QuerySelect()->Column(Value(1), "ID")->Column(Value(0), "PARENT")->From("DUAL", "d");
  auto step = QuerySelect()
                  ->Columns("g", {"DST", "SRC"})
                  ->From(graph, "g")
                  ->From("R", "r")
                  ->Where(Compare(QName("g", "SRC"), coEqual, QName("r", "ID")));
  auto s = QuerySelect()->From("R", "r");
  s->With("R", {"ID", "PARENT"})->As(anchor->UnionAll(step), CTECycle(cycleColumns)->Set("C")->To("Y")->Default("N"));
  return s;
}

}  // namespace

TEST_F(SqliteEmulation, CycleMarksTheRowThatClosesALoopAndStopsThere) {
  // Oracle's rows: a row whose cycle columns repeat those of one of its ancestors comes
  // once with 'Y' and is not followed; the others come with 'N'.
  struct Case {
    const char* what;
    const char* graph;
    TStringArray cycleColumns;
    std::multiset<std::string> expected;
  };
  const Case cases[] = {
      // G: 1->2, 2->3, 3->1, 3->4, 1->5, 5->3, 4->4. Paths from 1: 1; 1,2; 1,5; 1,2,3;
      // 1,5,3 (3 again on another branch: no cycle); from either 3 the edge to 1 closes a
      // cycle and 4 goes on; from either 4 the loop 4->4 closes one.
      {"a loop, a diamond and a self-loop",
       "G",
       {"ID"},
       {"1|0|N", "2|1|N", "5|1|N", "3|2|N", "3|5|N", "1|3|Y", "4|3|N", "1|3|Y", "4|3|N", "4|4|Y", "4|4|Y"}},
      // H: 1->2, 2->1. On ID alone 1,2 then 1 again; on (ID, PARENT) the pair (1,2) is new
      // and only (2,1) repeats.
      {"one cycle column", "H", {"ID"}, {"1|0|N", "2|1|N", "1|2|Y"}},
      {"two cycle columns", "H", {"ID", "PARENT"}, {"1|0|N", "2|1|N", "1|2|N", "2|1|Y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto tree = Built(GraphWalk(c.graph, c.cycleColumns));
    EXPECT_EQ(Rows(tree.get()), c.expected);
    // The request sees the columns and the mark, not the path.
    auto result = TSqliteTreeRunner(db_.get()).Run(tree.get());
    EXPECT_EQ(result.Columns, (std::vector<std::string>{"ID", "PARENT", "C"}));
  }
}

TEST_F(SqliteEmulation, CycleTextCarriesTheHiddenPath) {
  auto tree = Built(GraphWalk("H", {"ID", "PARENT"}));
  EXPECT_EQ(
      Text(tree.get()),
      "WITH R$CYCLE(ID,PARENT,CYCLE$PATH) AS ("
      "SELECT 1 ID,0 PARENT,'/'||replace(replace(quote(1),'%','%25'),'/','%2F')||','||"
      "replace(replace(quote(0),'%','%25'),'/','%2F')||'/' FROM DUAL d UNION ALL "
      "SELECT g.DST,g.SRC,CASE WHEN instr(r.CYCLE$PATH,'/'||replace(replace(quote(g.DST),'%','%25'),'/','%2F')"
      "||','||replace(replace(quote(g.SRC),'%','%25'),'/','%2F')||'/')>0 THEN NULL ELSE r.CYCLE$PATH||"
      "replace(replace(quote(g.DST),'%','%25'),'/','%2F')||','||replace(replace(quote(g.SRC),'%','%25'),'/','%2F')"
      "||'/' END FROM H g,R$CYCLE r WHERE (g.SRC=r.ID) AND r.CYCLE$PATH IS NOT NULL),"
      "R(ID,PARENT,C) AS (SELECT ID,PARENT,CASE WHEN CYCLE$PATH IS NULL THEN 'Y' ELSE 'N' END FROM R$CYCLE)"
      "SELECT * FROM R r");
  // "ora" writes the clause as it stands.
  EXPECT_EQ(OraConvertorClass()->Convert(tree.get(), false),
            "WITH R(ID,PARENT) AS (SELECT 1 ID,0 PARENT FROM DUAL d UNION ALL SELECT g.DST,g.SRC FROM H g,R r "
            "WHERE g.SRC=r.ID)CYCLE ID, PARENT SET C TO 'Y' DEFAULT 'N' SELECT * FROM R r");
}

TEST_F(SqliteEmulation, CycleKeysOfTextCannotCollide) {
  // TG: /''/ -> ' -> a/b -> b -> x%2Fy -> x/y -> /''/. Without the escapes "/'''/" would
  // hold the key of "'", "/'a/b'/" that of "b", and x%2Fy would read as x/y.
  auto anchor = QuerySelect()->Column(Value("/''/"), "NAME")->From("DUAL", "d");
  auto step = QuerySelect()
                  ->Columns("g", {"DST"})
                  ->From("TG", "g")
                  ->InnerJoin("R", "r")
                  ->On(Compare(QName("g", "SRC"), coEqual, QName("r", "NAME")));
  auto s = QuerySelect()->Columns("r", {"NAME", "M"})->From("R", "r");
  s->With("R", {"NAME"})->As(anchor->UnionAll(step), CTECycle({"NAME"})->Set("M")->To("1")->Default("0"));
  auto tree = Built(s);
  EXPECT_EQ(Rows(tree.get()),
            (std::multiset<std::string>{"/''/|0", "'|0", "a/b|0", "b|0", "x%2Fy|0", "x/y|0", "/''/|1"}));
}

TEST_F(SqliteEmulation, CycleFormsSqliteCannotRunAreRefused) {
  auto walk = [](ICTECycleClausePtr cycle, ISelectPtr anchor = nullptr) {
    if (!anchor) anchor = QuerySelect()->Column(Value(1), "ID")->Column(Value(0), "PARENT")->From("DUAL", "d");
    auto step = QuerySelect()
                    ->Columns("g", {"DST", "SRC"})
                    ->From("G", "g")
                    ->From("R", "r")
                    ->Where(Compare(QName("g", "SRC"), coEqual, QName("r", "ID")));
    auto s = QuerySelect()->From("R", "r");
    s->With("R", {"ID", "PARENT"})->As(anchor->UnionAll(step), cycle);
    return Built(s);
  };
  struct Case {
    const char* what;
    std::unique_ptr<TSqlQuery> tree;
    const char* message;
  };
  Case cases[] = {
      {"a path column", walk(CTECycle({"ID"})->Set("C")->To("Y")->Default("N")->Using("P")),
       "CYCLE ... USING (столбец пути цикла): не поддерживается при работе с SQLite"},
      {"equal marks", walk(CTECycle({"ID"})->Set("C")->To("Y")->Default("'Y'")),
       "CYCLE: значение признака цикла 'Y' совпадает со значением по умолчанию"},
      {"a cycle column the item lacks", walk(CTECycle({"NODE"})->Set("C")->To("Y")->Default("N")),
       "CYCLE: столбца NODE нет среди столбцов R"},
      {"a member without its column list",
       walk(CTECycle({"ID"})->Set("C")->To("Y")->Default("N"), QuerySelect()->From("G", "a")),
       "CYCLE: каждый запрос элемента WITH R должен перечислить его столбцы (2)"},
      {"a nested set operation",
       walk(CTECycle({"ID"})->Set("C")->To("Y")->Default("N"),
            QuerySelect()
                ->Column(Value(1), "ID")
                ->Column(Value(0), "PARENT")
                ->From("DUAL", "d")
                ->UnionAll(QuerySelect()
                               ->Columns("h", {"DST", "SRC"})
                               ->From("H", "h")
                               ->Union(QuerySelect()->Columns("g", {"DST", "SRC"})->From("G", "g")))),
       "CYCLE над вложенной операцией над множествами в элементе WITH R: не поддерживается при работе с SQLite"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MessageOf<EStmtree>([&] { Text(c.tree.get()); }), c.message);
  }
}

TEST_F(SqliteEmulation, CompoundOfMoreTermsThanSqliteTakesIsSplit) {
  ASSERT_EQ(sqlite3_limit(db_.get(), SQLITE_LIMIT_COMPOUND_SELECT, -1), kSqliteMaxCompoundTerms);
  // 600 selects of i % 250, all UNION ALL but the 521st, a UNION. Set operations apply from
  // left to right: the UNION leaves one row of each of 0..249 for the first 521 selects,
  // and selects 522 to 600 add 21..99 once more.
  auto member = [](int i) { return QuerySelect()->Column(Value(i % 250), "V")->From("DUAL", "d"); };
  auto s = member(0);
  for (int i = 1; i < 600; ++i) s->UnionEx(i == 520 ? utUnion : utUnionAll, member(i));
  auto tree = Built(s);
  std::multiset<std::string> expected;
  for (int v = 0; v < 250; ++v) expected.insert(std::to_string(v));
  for (int v = 21; v < 100; ++v) expected.insert(std::to_string(v));
  EXPECT_EQ(Rows(tree.get()), expected);
  const std::string text = Text(tree.get());
  EXPECT_EQ(text.rfind("SELECT * FROM (SELECT 0 V FROM DUAL d UNION ALL SELECT 1 V FROM DUAL d", 0), 0u) << text;

  // A select of exactly the limit stays one compound.
  auto flat = member(0);
  for (int i = 1; i < kSqliteMaxCompoundTerms; ++i) flat->UnionAll(member(i));
  auto flatTree = Built(flat);
  EXPECT_EQ(Text(flatTree.get()).find("SELECT * FROM ("), std::string::npos);
  EXPECT_EQ(Rows(flatTree.get()).size(), static_cast<size_t>(kSqliteMaxCompoundTerms));
}

TEST_F(SqliteEmulation, ReturningIntoFillsTheOutParameters) {
  auto insert = Built(QueryInsertInto("PERSON")
                          ->Params(ParamOut("NEWID", "INTEGER")->ParamOut("NEWBORN", "DATE"))
                          ->Fields({"NAME", "BORN"})
                          ->Values({Value("Козлов"), Value("2010-07-08 00:00:00")})
                          ->Returning({QName("", "ID"), QName("", "BORN")})
                          ->IntoVariables({":NEWID", "NEWBORN"}));
  EXPECT_EQ(Text(insert.get()),
            "INSERT INTO PERSON(NAME,BORN) VALUES('Козлов','2010-07-08 00:00:00') RETURNING ID, BORN");
  EXPECT_EQ(
      OraConvertorClass()->Convert(insert.get(), false),
      "INSERT INTO PERSON(NAME,BORN) VALUES('Козлов','2010-07-08 00:00:00') RETURNING ID, BORN INTO :NEWID,NEWBORN");
  TSqliteTreeRunner(db_.get()).Run(insert.get());
  auto* params = insert->GetParams();
  auto* id = dynamic_cast<TParamWithValue*>(params->FindParam("NEWID"));
  auto* born = dynamic_cast<TParamWithValue*>(params->FindParam("NEWBORN"));
  ASSERT_TRUE(id && born);
  EXPECT_EQ(id->get_Value().AsInt64(), 4);
  EXPECT_EQ(born->get_Value().Type(), core::VarType::DateTime);
  EXPECT_EQ(core::FormatStorageDateTime(born->get_Value().AsDateTime()), "2010-07-08 00:00:00");

  // No row changed: the parameter becomes NULL.
  auto none = Built(QueryUpdate("PERSON")
                        ->Params(ParamOut("OLD", "STRING"))
                        ->Set("NAME", Value("x"))
                        ->Where(Compare(QName("", "ID"), coEqual, Value(99)))
                        ->Returning(QName("", "NAME"))
                        ->IntoVariable("OLD"));
  TSqliteTreeRunner(db_.get()).Run(none.get());
  EXPECT_TRUE(dynamic_cast<TParamWithValue*>(none->GetParams()->FindParam("OLD"))->get_Value().IsNull());
}

TEST_F(SqliteEmulation, ReturningIntoRefusals) {
  auto names = [&] {
    auto s = Built(QuerySelect()->Columns("p", {"NAME"})->From("PERSON", "p"));
    return Rows(s.get());
  };
  const std::multiset<std::string> before = names();
  auto update = [](IQueryParamsPtr params, const TStringArray& into) {
    return Built(QueryUpdate("PERSON")
                     ->Params(params)
                     ->Set("NAME", Value("x"))
                     ->Where(Compare(QName("", "ID"), coGreat, Value(1)))
                     ->Returning(QName("", "ID"))
                     ->IntoVariables(into));
  };
  struct Case {
    const char* what;
    std::unique_ptr<TSqlQuery> tree;
    std::string message;
  };
  Case cases[] = {
      {"two rows into one variable", update(ParamOut("X", "INTEGER"), {"X"}),
       "RETURNING ... INTO: запрос изменил строк: 2, а переменные принимают одну "
       "[UPDATE PERSON SET NAME='x' WHERE ID>1 RETURNING ID]"},
      {"more variables than values", update(ParamOut("X", "INTEGER")->ParamOut("Y", "INTEGER"), {"X", "Y"}),
       "RETURNING ... INTO: переменных INTO 2, а выражений RETURNING 1"},
      {"an undeclared variable", update(ParamOut("X", "INTEGER"), {"Z"}), "Параметр Z не объявлен в запросе"},
      {"an input parameter", update(ParamIn("X", 5), {"X"}),
       "RETURNING ... INTO: параметр X входной, в него нельзя записать значение"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MessageOf<core::EError>([&] { TSqliteTreeRunner(db_.get()).Run(c.tree.get()); }), c.message);
  }
  // The refused update changed nothing, and no transaction is left open.
  EXPECT_EQ(names(), before);
  EXPECT_NE(sqlite3_get_autocommit(db_.get()), 0);
}
