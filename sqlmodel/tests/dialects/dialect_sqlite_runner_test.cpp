// The settings of TSqliteTreeRunner: the time limit of its statements (a recursive WITH
// without end stops at the limit with ESqliteTimeLimit, and the connection goes on
// working) and the NULL convention of the parameter values it binds.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/clock.h"
#include "dataschema/sqlitedb.h"
#include "sqlmodel/dialect_sqlite.h"
#include "sqlmodel/dialect_sqlite_functions.h"
#include "sqlmodel/dialect_sqlite_runner.h"
#include "support/test_helpers.h"
#include "support/writer_fixtures.h"

using namespace writer_test;
using stmtree_test::MessageOf;

namespace {

// A clock whose monotonic tick moves one millisecond each time it is read, so a running
// statement sees time pass at a fixed pace whatever the machine's speed.
class SteppingClock : public core::FixedClock {
 public:
  SteppingClock() : core::FixedClock(core::EncodeDateTime({2024, 3, 31, 10, 20, 30})) {}
  std::uint64_t TickCount64() override {
    std::uint64_t tick = core::FixedClock::TickCount64();
    Advance(1);
    return tick;
  }
};

// WITH R(N) AS (SELECT 1 FROM DUAL d UNION ALL SELECT r.N+1 FROM R r) SELECT COUNT(*) FROM R r:
// R refers to itself and has no end.
std::unique_ptr<TSelect> EndlessWith() {
  auto seed = SelectFrom("DUAL", "d");
  AddColumn(seed.get(), Sql("1"));
  auto step = SelectFrom("R", "r");
  AddColumn(step.get(), Sql("??+1", Fld("r", "N")));
  seed->NewUnions()->Add(std::move(step), utUnionAll);
  auto item = std::make_unique<TCommonTableExpression>();
  item->SetAlias("R")->SetColumns({"N"});
  item->set_Select(std::move(seed));
  auto outer = SelectFrom("R", "r");
  AddColumn(outer.get(), Sql("COUNT(*)"));
  outer->NewWith()->InsertItem(std::move(item));
  return outer;
}

class SqliteRunnerTimeLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = dataschema::OpenDatabase(":memory:");
    RegisterSqliteEngineFunctions(db_.get());
    previousClock_ = core::SetClock(std::make_shared<SteppingClock>());
  }
  void TearDown() override { core::SetClock(previousClock_); }

  std::string OneValue(TSqliteTreeRunner& runner, const char* expression) {
    auto tree = std::make_unique<TSelect>();
    AddColumn(tree.get(), Sql(expression));
    return runner.Run(tree.get()).Rows.at(0).at(0).AsString();
  }

  dataschema::SqliteDb db_;
  std::shared_ptr<core::IClock> previousClock_;
};

TEST_F(SqliteRunnerTimeLimit, EndlessRecursiveWithStopsAtTheLimit) {
  TSqliteTreeRunner runner(db_.get(), 2000);
  auto endless = EndlessWith();
  const std::string sql = SqliteConvertorClass()->Convert(endless.get(), false);
  EXPECT_EQ(sql, "WITH R(N) AS (SELECT 1 FROM DUAL d UNION ALL SELECT r.N+1 FROM R r)SELECT COUNT(*) FROM R r");
  EXPECT_EQ(MessageOf<ESqliteTimeLimit>([&] { runner.Run(endless.get()); }),
            "Выполнение запроса прервано: превышен предел времени (2000 мс) [" + sql + "]");
  // The stopped statement is finalised and the connection answers the next one, also
  // through a runner without a limit (the handler of the stopped one is gone).
  EXPECT_EQ(sqlite3_next_stmt(db_.get(), nullptr), nullptr);
  EXPECT_EQ(OneValue(runner, "1+1"), "2");
  TSqliteTreeRunner unlimited(db_.get(), 0);
  EXPECT_EQ(OneValue(unlimited,
                     "(WITH C(N) AS (SELECT 1 UNION ALL SELECT N+1 FROM C WHERE N<200000) "
                     "SELECT COUNT(*) FROM C)"),
            "200000");
}

TEST_F(SqliteRunnerTimeLimit, LimitIsASettingWithADefault) {
  TSqliteTreeRunner runner(db_.get());
  EXPECT_EQ(runner.TimeLimitMs(), kDefaultStatementTimeLimitMs);
  EXPECT_EQ(runner.TimeLimitMs(), 600000u);
  runner.SetTimeLimitMs(500);
  EXPECT_EQ(runner.TimeLimitMs(), 500u);
  auto endless = EndlessWith();
  EXPECT_THROW(runner.Run(endless.get()), ESqliteTimeLimit);
  // A statement that ends within the limit is not touched by it.
  EXPECT_EQ(OneValue(runner,
                     "(WITH C(N) AS (SELECT 1 UNION ALL SELECT N+1 FROM C WHERE N<100) "
                     "SELECT SUM(N) FROM C)"),
            "5050");
}

// A stopped data change inside a transaction: the transaction is rolled back, and the
// connection takes a new one.
TEST_F(SqliteRunnerTimeLimit, StoppedChangeInsideATransaction) {
  dataschema::ExecSql(db_.get(), "CREATE TABLE T(N INTEGER)");
  TSqliteTreeRunner runner(db_.get(), 1000);
  dataschema::ExecSql(db_.get(), "BEGIN; INSERT INTO T VALUES (1)");
  auto insert = std::make_unique<TSqlQueryInsert>();
  insert->set_Table("T");
  auto endless = EndlessWith();
  insert->set_Select(std::move(endless));
  EXPECT_THROW(runner.Run(insert.get()), ESqliteTimeLimit);
  EXPECT_EQ(sqlite3_get_autocommit(db_.get()), 1);
  dataschema::ExecSql(db_.get(), "BEGIN; INSERT INTO T VALUES (2); COMMIT");
  EXPECT_EQ(OneValue(runner, "(SELECT GROUP_CONCAT(N) FROM T)"), "2");
}

// The values a parameter is bound with: the neutral empty values of the system's database,
// or, with standard NULLs, the value itself.
TEST(SqliteRunnerParameters, EmptyValuesFollowTheNullConvention) {
  auto db = dataschema::OpenDatabase(":memory:");
  struct Case {
    core::Variant value;
    bool standardNulls;
    const char* bound;
  };
  const Case cases[] = {
      {core::Variant(std::string()), false, "' '"},
      {core::Variant(std::string()), true, "''"},
      {core::Variant(), false, "' '"},
      {core::Variant(), true, "NULL"},
      {core::Variant(" "), true, "' '"},
      {core::Variant("x"), true, "'x'"},
  };
  for (const Case& c : cases) {
    auto tree = std::make_unique<TSelect>();
    AddColumn(tree.get(), Sql("QUOTE(:P)"));
    tree->NewParams()->AddQueryParam("P", c.value, "STRING", ptInput);
    TSqliteTreeRunner runner(db.get());
    EXPECT_FALSE(runner.UseStandartNulls());
    runner.SetUseStandartNulls(c.standardNulls);
    EXPECT_EQ(runner.Run(tree.get()).Rows.at(0).at(0).AsString(), c.bound)
        << c.value.AsString() << (c.standardNulls ? ", standard NULLs" : "");
  }
}

}  // namespace
