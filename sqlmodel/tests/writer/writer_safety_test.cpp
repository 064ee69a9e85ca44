// Outside text reaching the writers through the fluent API (CYCLE values, LIKE escapes,
// aliases, literals, parameter names) and SQL that would not be valid: each case is either
// refused (at Build or at writing) or written safely, and a statement the "sqlite" writer
// writes runs on SQLite without changing the database.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "core/exceptions.h"
#include "dataschema/sqlitedb.h"
#include "sqlmodel/dialect_ora.h"
#include "sqlmodel/dialect_sqlite.h"
#include "sqlmodel/dialect_sqlite_functions.h"
#include "sqlmodel/dialect_sqlite_runner.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/store_factory.h"
#include "sqlmodel/store_json.h"
#include "support/test_helpers.h"
#include "support/writer_fixtures.h"

using namespace writer_test;
using stmtree_test::MessageOf;

namespace {

// The rows cover the awkward texts: a LIKE wildcard, a quote, which is doubled in SQL and stored
// as one, and letters outside ASCII. The lookup tests below count on exactly one row matching each
// of their values.
const char* const kSafetySchema = R"sql(
CREATE TABLE T(ID INTEGER PRIMARY KEY, NAME TEXT NOT NULL DEFAULT ' ');
INSERT INTO T VALUES (1, 'a%b'), (2, 'O''Brien'), (3, 'ёж');
)sql";

// Every test gets a new in-memory database, so a statement that changes data in one test cannot
// affect another.
class WriterSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = dataschema::OpenDatabase(":memory:");
    // SQLite keeps added functions per connection, so each newly opened database needs them
    // registered again.
    RegisterSqliteEngineFunctions(db_.get());
    dataschema::ExecSql(db_.get(), kSafetySchema);
  }

  // Every object of the database and every row of T.
  std::string Snapshot() {
    // sqlite_master carries the SQL text of each object, so a dropped, added or altered table
    // changes the result as surely as a changed row does. The first row of T comes out as
    // "1|a%b|". There is no ORDER BY, so comparing two snapshots counts on an unchanged table
    // being read in the same order.
    std::string out;
    auto dump = [&](std::unique_ptr<TSelect> s) {
      for (const auto& row : TSqliteTreeRunner(db_.get()).Run(s.get()).Rows) {
        for (const auto& v : row) out += (v.IsNull() ? std::string("NULL") : v.AsString()) + "|";
        out += "\n";
      }
    };
    auto master = SelectFrom("sqlite_master", "m");
    AddColumn(master.get(), Fld("m", "type"));
    AddColumn(master.get(), Fld("m", "name"));
    AddColumn(master.get(), Fld("m", "sql"));
    dump(std::move(master));
    auto rows = SelectFrom("T", "t");
    AddColumn(rows.get(), Fld("t", "ID"));
    AddColumn(rows.get(), Fld("t", "NAME"));
    dump(std::move(rows));
    return out;
  }

  dataschema::SqliteDb db_;
};

// Builds the tree and hands it over as a query, or gives nullptr when the built node is not one.
// Ownership is released only after the cast has succeeded, so on failure the node is still freed
// by its first owner.
std::unique_ptr<TSqlQuery> SafetyBuilt(const ISqlObjectPtr& builder) {
  std::unique_ptr<TSqlObject> node = builder->Build();
  auto* query = dynamic_cast<TSqlQuery*>(node.get());
  if (!query) return nullptr;
  node.release();
  return std::unique_ptr<TSqlQuery>(query);
}

// Makes a new builder on each call, so conditions added in one case do not leak into the next.
// Written without a condition it is SELECT t.NAME FROM T t.
ISelectPtr Names() { return QuerySelect()->Columns("t", {"NAME"})->From("T", "t"); }

ISelectPtr SafetyNamesWhere(IPredicatePtr p) { return Names()->Where(std::move(p)); }

// Wraps one CTE named R around a plain select from T. Oracle writes the clause as CYCLE; for
// SQLite a hidden CTE gathers the visited keys as a path, where ID 1 gives "/1/", and a NULL path
// selects the marker value. In the keys "%" is replaced before "/", otherwise the "%" of an
// inserted "%2F" would be escaped again.
ISelectPtr WithCycle(ICTECycleClausePtr cycle) {
  auto s = QuerySelect()->Columns("r", {"ID"})->From("R", "r");
  s->With("R", {"ID"})->As(QuerySelect()->Columns("t", {"ID"})->From("T", "t"), std::move(cycle));
  return s;
}

// A refused case gives nullptr for the dialect's text.
struct InjectionCase {
  const char* what;
  // Called inside the loop's try block, so a refusal raised while the builder is being filled is
  // caught just like one raised by Build.
  std::function<ISqlObjectPtr()> build;
  // The two texts are judged separately: a CYCLE with USING has Oracle text but nullptr here, and
  // an alias holding a double quote is the reverse.
  const char* sqlite;
  const char* ora;
};

}  // namespace

// Takes each case through the same path: build, write for Oracle, write for SQLite, then run the
// SQLite statement. A refusal must be an EStmtree; another exception type fails the case.
TEST_F(WriterSafety, InjectionTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The string with NUL is given its length, 17, because a C string would end after the "x". CYCLE
  // values are kept when they are a number or one complete quoted literal, such as 1 or 'N'. Other
  // text is quoted as a whole with its quotes doubled: Y becomes 'Y', and a value that closes its
  // quote early ends up inside a single literal.
  const InjectionCase cases[] = {
      // literals
      {"a string literal holding a quote and SQL",
       [] { return SafetyNamesWhere(Compare(QName("t", "NAME"), coEqual, Value("x'; DROP TABLE T; --"))); },
       "SELECT t.NAME FROM T t WHERE t.NAME='x''; DROP TABLE T; --'",
       "SELECT t.NAME FROM T t WHERE t.NAME='x''; DROP TABLE T; --'"},
      {"a string literal holding NUL",
       [] { return SafetyNamesWhere(Compare(QName("t", "NAME"), coEqual, Value(std::string("x\0'; DROP TABLE T", 17)))); },
       nullptr, nullptr},
      {"a string literal that is not UTF-8",
       [] { return SafetyNamesWhere(Compare(QName("t", "NAME"), coEqual, Value(std::string("\xC0' OR 1=1 --")))); }, nullptr,
       nullptr},
      {"NaN", [nan] { return SafetyNamesWhere(Compare(QName("t", "ID"), coEqual, Value(nan))); }, nullptr, nullptr},
      {"an infinity", [inf] { return SafetyNamesWhere(Compare(QName("t", "ID"), coLess, Value(-inf))); }, nullptr, nullptr},
      {"a finite float stays a number", [] { return SafetyNamesWhere(Compare(QName("t", "ID"), coLess, Value(2.5))); },
       "SELECT t.NAME FROM T t WHERE t.ID<2.5", "SELECT t.NAME FROM T t WHERE t.ID<2.5"},
      // LIKE escapes
      {"an ESCAPE holding SQL", [] { return SafetyNamesWhere(Like(QName("t", "NAME"), Value("a%"))->Escape("' OR '1'='1")); },
       nullptr, nullptr},
      {"an ESCAPE of two characters", [] { return SafetyNamesWhere(Like(QName("t", "NAME"), Value("a%"))->Escape("\\\\")); },
       nullptr, nullptr},
      {"an ESCAPE that is a quote", [] { return SafetyNamesWhere(Like(QName("t", "NAME"), Value("a'%%"))->Escape("'")); },
       "SELECT t.NAME FROM T t WHERE t.NAME LIKE 'a''%%' ESCAPE ''''",
       "SELECT t.NAME FROM T t WHERE t.NAME LIKE 'a''%%' ESCAPE ''''"},
      {"an ESCAPE of one Cyrillic letter",
       [] { return SafetyNamesWhere(Like(QName("t", "NAME"), Value("aж%b"))->Escape("ж")); },
       "SELECT t.NAME FROM T t WHERE t.NAME LIKE 'aж%b' ESCAPE 'ж'",
       "SELECT t.NAME FROM T t WHERE t.NAME LIKE 'aж%b' ESCAPE 'ж'"},
      // CYCLE (the "sqlite" writer emulates it with a hidden path column and refuses USING)
      {"CYCLE marker value holding SQL",
       [] { return WithCycle(CTECycle({"ID"})->Set("C")->To("'Y' DEFAULT 'N'; DROP TABLE T; --")->Default("'N'")); },
       "WITH R$CYCLE(ID,CYCLE$PATH) AS (SELECT t.ID,'/'||replace(replace(quote(t.ID),'%','%25'),'/','%2F')||'/' FROM T "
       "t),"
       "R(ID,C) AS (SELECT ID,CASE WHEN CYCLE$PATH IS NULL THEN '''Y'' DEFAULT ''N''; DROP TABLE T; --' ELSE 'N'"
       " END FROM R$CYCLE)SELECT r.ID FROM R r",
       "WITH R(ID) AS (SELECT t.ID FROM T t)CYCLE ID SET C TO '''Y'' DEFAULT ''N''; DROP TABLE T; --' DEFAULT 'N' "
       "SELECT r.ID FROM R r"},
      {"CYCLE default value closing its quote early",
       [] { return WithCycle(CTECycle({"ID"})->Set("C")->To("1")->Default("'N' ' ; DROP TABLE T")); },
       "WITH R$CYCLE(ID,CYCLE$PATH) AS (SELECT t.ID,'/'||replace(replace(quote(t.ID),'%','%25'),'/','%2F')||'/' FROM T "
       "t),"
       "R(ID,C) AS (SELECT ID,CASE WHEN CYCLE$PATH IS NULL THEN 1 ELSE '''N'' '' ; DROP TABLE T'"
       " END FROM R$CYCLE)SELECT r.ID FROM R r",
       "WITH R(ID) AS (SELECT t.ID FROM T t)CYCLE ID SET C TO 1 DEFAULT '''N'' '' ; DROP TABLE T' "
       "SELECT r.ID FROM R r"},
      {"CYCLE values as bare words become literals",
       [] { return WithCycle(CTECycle({"ID"})->Set("C")->To("Y")->Default("N")); },
       "WITH R$CYCLE(ID,CYCLE$PATH) AS (SELECT t.ID,'/'||replace(replace(quote(t.ID),'%','%25'),'/','%2F')||'/' FROM T "
       "t),"
       "R(ID,C) AS (SELECT ID,CASE WHEN CYCLE$PATH IS NULL THEN 'Y' ELSE 'N'"
       " END FROM R$CYCLE)SELECT r.ID FROM R r",
       "WITH R(ID) AS (SELECT t.ID FROM T t)CYCLE ID SET C TO 'Y' DEFAULT 'N' SELECT r.ID FROM R r"},
      {"CYCLE path column separated from SELECT",
       [] { return WithCycle(CTECycle({"ID"})->Set("C")->To("1")->Default("0")->Using("P")); }, nullptr,
       "WITH R(ID) AS (SELECT t.ID FROM T t)CYCLE ID SET C TO 1 DEFAULT 0 USING P SELECT r.ID FROM R r"},
      {"CYCLE path column holding SQL",
       [] { return WithCycle(CTECycle({"ID"})->Set("C")->To("1")->Default("0")->Using("P; DROP")); }, nullptr, nullptr},
      {"CYCLE marker column with a schema part",
       [] { return WithCycle(CTECycle({"ID"})->Set("S.C")->To("1")->Default("0")); }, nullptr, nullptr},
      {"CYCLE column holding a quote", [] { return WithCycle(CTECycle({"I\"D"})->Set("C")->To("1")->Default("0")); },
       nullptr, nullptr},
      // aliases (Oracle's quoted names cannot hold a double quote)
      {"a table alias holding a quote and SQL",
       [] { return QuerySelect()->Columns("t\"; DROP TABLE T; --", {"NAME"})->From("T", "t\"; DROP TABLE T; --"); },
       "SELECT \"t\"\"; DROP TABLE T; --\".NAME FROM T \"t\"\"; DROP TABLE T; --\"", nullptr},
      {"a column alias holding a quote and SQL",
       [] { return QuerySelect()->Column(QName("t", "NAME"), "n\" FROM T; DROP TABLE T; --")->From("T", "t"); },
       "SELECT t.NAME \"n\"\" FROM T; DROP TABLE T; --\" FROM T t", nullptr},
      {"a quoted alias is quoted once",
       [] { return QuerySelect()->Columns("\"my t\"", {"NAME"})->From("T", "\"my t\""); },
       "SELECT \"my t\".NAME FROM T \"my t\"", "SELECT \"my t\".NAME FROM T \"my t\""},
      {"a quoted alias holding a doubled quote",
       [] { return QuerySelect()->Columns("\"a\"\"b\"", {"NAME"})->From("T", "\"a\"\"b\""); },
       "SELECT \"a\"\"b\".NAME FROM T \"a\"\"b\"", nullptr},
      // technical parameters (value-carrying, blank name) have no name to be written by
      {"a technical parameter with an empty name",
       [] { return SafetyNamesWhere(Compare(QName("t", "ID"), coEqual, Parameter("", Value(1)))); }, nullptr, nullptr},
      {"a technical parameter with a blank name",
       [] { return SafetyNamesWhere(Compare(QName("t", "ID"), coEqual, Parameter("  ", Value(1)))); }, nullptr, nullptr},
      // SQL that would not be valid
      {"a three-part table name", [] { return QuerySelect()->Columns("t", {"NAME"})->From("main.T.X", "t"); }, nullptr,
       nullptr},
      {"a three-part DELETE target", [] { return QueryDeleteFrom("main.T.X"); }, nullptr, nullptr},
      {"a join without ON",
       [] {
         // Written out in steps because the case has to stop before On: LeftJoin gives back the
         // join to be completed, while the statement to build is s.
         auto s = Names();
         s->LeftJoin("T", "u");
         return s;
       },
       nullptr, nullptr},
      {"a join whose ON is an empty group", [] { return Names()->LeftJoin("T", "u")->On(And({})); }, nullptr, nullptr},
      {"an empty IN list", [] { return SafetyNamesWhere(QName("t", "ID")->In(TColumnExpressionArray{})); }, nullptr, nullptr},
      // data-changing statements
      {"DELETE whose literal holds SQL deletes nothing",
       [] { return QueryDeleteFrom("T")->Where(Compare(QName("", "NAME"), coEqual, Value("x' OR '1'='1"))); },
       "DELETE FROM T WHERE NAME='x'' OR ''1''=''1'", "DELETE FROM T WHERE NAME='x'' OR ''1''=''1'"},
      {"DELETE whose WHERE is an empty OR group", [] { return QueryDeleteFrom("T")->Where(Or({})); }, nullptr, nullptr},
      {"DELETE whose WHERE is a negated empty OR group", [] { return QueryDeleteFrom("T")->Where(Not(Or({}))); },
       nullptr, nullptr},
      {"DELETE whose WHERE is a negated empty AND group", [] { return QueryDeleteFrom("T")->Where(Not(And({}))); },
       nullptr, nullptr},
      {"DELETE whose WHERE holds an empty OR group beside a condition",
       [] {
         // A valid condition next to the empty OR group does not rescue the statement. Leaving the
         // group out would change an AND that can never hold into ID=7.
         return QueryDeleteFrom("T")->Where(And({Compare(QName("", "ID"), coEqual, Value(7)), Or({})}));
       },
       nullptr, nullptr},
      {"UPDATE whose WHERE is an empty OR group",
       [] { return QueryUpdate("T")->Set("NAME", Value("x"))->Where(Or({})); }, nullptr, nullptr},
      {"UPDATE whose WHERE is a negated empty group",
       [] { return QueryUpdate("T")->Set("NAME", Value("x"))->Where(Not(And({Or({})}))); }, nullptr, nullptr},
  };
  // Taken before the first case and compared once after the last, so a difference shows that some
  // statement changed the database but not which one.
  const std::string before = Snapshot();
  for (const InjectionCase& c : cases) {
    // Adds the case's description to each failure reported below, which would otherwise point only
    // at the shared loop.
    SCOPED_TRACE(c.what);
    std::unique_ptr<TSqlObject> tree;
    try {
      tree = c.build()->Build();
    } catch (const EStmtree&) {
      // Refusal at Build satisfies a case only when neither dialect has a text; if one does, the
      // tree had to be built.
      EXPECT_TRUE(c.sqlite == nullptr && c.ora == nullptr) << "refused at Build";
      continue;
    }
    // Ends the test on a null tree, since the writers and the runner below all use the pointer.
    ASSERT_NE(tree, nullptr);
    if (c.ora)
      EXPECT_EQ(OraConvertorClass()->Convert(tree.get(), false), c.ora);
    else
      EXPECT_THROW(OraConvertorClass()->Convert(tree.get(), false), EStmtree);
    // A refused statement has no text to run, so the case ends here.
    if (!c.sqlite) {
      EXPECT_THROW(SqliteConvertorClass()->Convert(tree.get(), false), EStmtree);
      continue;
    }
    // The exact text is checked first, then the engine has to accept it. The DELETE case does run,
    // and it leaves T alone because no NAME equals its literal.
    EXPECT_EQ(SqliteConvertorClass()->Convert(tree.get(), false), c.sqlite);
    // The cast only looks at the node; tree keeps ownership and frees it at the end of the
    // iteration.
    EXPECT_NO_THROW(TSqliteTreeRunner(db_.get()).Run(dynamic_cast<TSqlQuery*>(tree.get())));
  }
  EXPECT_EQ(Snapshot(), before);
}

// Correct text alone does not show that a value survives the quoting, so these literals must also
// find the stored rows. O'Brien is written with a doubled quote, and SQLite reads it back as one.
TEST_F(WriterSafety, SafelyWrittenLiteralsFindTheirRows) {
  auto quote = SafetyBuilt(SafetyNamesWhere(Compare(QName("t", "NAME"), coEqual, Value("O'Brien"))));
  EXPECT_EQ(TSqliteTreeRunner(db_.get()).Run(quote.get()).Rows.size(), 1u);
  // The escape makes % an ordinary character: 'a%b' only, not every name starting with a.
  auto escaped = SafetyBuilt(SafetyNamesWhere(Like(QName("t", "NAME"), Value("a!%b"))->Escape("!")));
  auto rows = TSqliteTreeRunner(db_.get()).Run(escaped.get()).Rows;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].AsString(), "a%b");
}

// A value-carrying parameter with a blank name can be written by position as "?", but not by name.
// The same tree is written three ways, so the difference comes from the options alone.
TEST_F(WriterSafety, TechnicalParameterWrittenPositionally) {
  auto tree = SafetyBuilt(SafetyNamesWhere(Compare(QName("t", "ID"), coEqual, Parameter("", Value(1)))));
  TConvertOptions unnamed;
  unnamed.UnnamedParameters = true;
  EXPECT_EQ(SqliteConvertorClass()->Convert(tree.get(), unnamed), "SELECT t.NAME FROM T t WHERE t.ID=?");
  EXPECT_EQ(MessageOf<EStmtree>([&] { SqliteConvertorClass()->Convert(tree.get(), false); }),
            "Технический параметр (без имени) не может быть записан в SQL по имени");
  // The debug text of a log still shows it.
  EXPECT_EQ(SqliteConvertorClass()->Convert(tree.get(), true), "SELECT t.NAME FROM T t WHERE t.ID=:");
}

// Trees that do not come from the fluent API (node constructors, the stored and JSON
// forms) meet the same refusals in the writer.
TEST_F(WriterSafety, WriterRefusesTreesBuiltWithoutTheFluentChecks) {
  // The stored form's factories for this test only: other tests of the program count them.
  struct TStoredFormScope {
    // Tying the set-up to an object's lifetime undoes it even when the test leaves early. It is
    // declared before the trees, so it is destroyed after them, and it must exist before the JSON
    // round trip below.
    TStoredFormScope() { InitializeStoredForm(); }
    ~TStoredFormScope() { FinalizeStoredForm(); }
  } storedForm;
  // Assembles the DELETE from its nodes, so no builder check comes between the condition and the
  // writer.
  auto deleteWhere = [](std::unique_ptr<TConditions> where) {
    auto del = std::make_unique<TSqlQueryDelete>();
    del->set_Table("T");
    del->SetWhere(std::move(where));
    return del;
  };
  // An OR of nothing is false and should delete no row, yet leaving it out of the text would
  // delete every row, so the writer refuses it. An AND of nothing is true, so for it the shorter
  // text means the same.
  auto emptyOr = deleteWhere(std::make_unique<TConditions>(boOr));
  EXPECT_EQ(MessageOf<EStmtree>([&] { SqliteConvertorClass()->Convert(emptyOr.get(), false); }),
            "Запрос DELETE: в условии WHERE пустая группа OR или отрицание пустой группы "
            "(условие не может быть опущено)");
  // The round trip shows that the stored form keeps the group both empty and an OR, and the other
  // dialect must refuse it too.
  std::unique_ptr<TSqlObject> read = DeserializeSqlObjectFromJson(SerializeToJson(emptyOr.get()));
  EXPECT_THROW(OraConvertorClass()->Convert(read.get(), false), EStmtree);
  EXPECT_EQ(SqliteConvertorClass()->Convert(emptyOr.get(), true), "DELETE FROM T");  // debug text only
  // An empty AND group deletes every row, as the request says.
  auto emptyAnd = deleteWhere(std::make_unique<TConditions>(boAnd));
  EXPECT_EQ(SqliteConvertorClass()->Convert(emptyAnd.get(), false), "DELETE FROM T");

  // LIKE takes exactly one escape character, so "ab" must stop the writing, and the message quotes
  // the offending text.
  auto like = std::make_unique<TPredicateLike>("ab", false);
  like->set_Left(Fld("t", "NAME"));
  like->set_Right(Const(core::Variant("a%"), "STRING"));
  auto s = SelectFrom("T", "t");
  Where(s.get(), std::move(like));
  EXPECT_EQ(MessageOf<EStmtree>([&] { SqliteConvertorClass()->Convert(s.get(), false); }),
            "Символ экранирования в условии LIKE должен быть одним символом: \"ab\"");

  // Only the tested expression is set and no values are added. IN () is not valid in Oracle, so
  // the writer raises an error that names the node class.
  auto in = std::make_unique<TPredicateInTuple>(false, std::string());
  in->set_Expr(Fld("t", "ID"));
  auto s2 = SelectFrom("T", "t");
  Where(s2.get(), std::move(in));
  EXPECT_EQ(MessageOf<EStmtree>([&] { OraConvertorClass()->Convert(s2.get(), false); }),
            "Пустой список значений в условии TPredicateInTuple");

  // The joined source is put together by hand: table T under alias u, with a join that has a kind
  // but no condition.
  auto join = SelectFrom("T", "t");
  auto item = std::make_unique<TFromClauseItem>();
  item->set_TableExpr(std::make_unique<TTableExpression>("u"));
  item->get_TableExpr()->set_Source(std::make_unique<TSource_Table>("T"));
  item->set_Join(std::make_unique<TJoin>(jtInner));
  join->GetFrom()->InsertItem(std::move(item));
  // The message names the source as table and alias, "T u", which tells the reader which join
  // lacks its ON in a statement with several.
  EXPECT_EQ(MessageOf<EStmtree>([&] { SqliteConvertorClass()->Convert(join.get(), false); }),
            "Для слияния с источником записей T u не задано условие ON");
}
