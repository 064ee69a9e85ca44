/*
 * Translates relative-date function tags with the Oracle and SQLite hooks and checks the outcome
 * against one shared table of columns. Trees are built with tags, the tags are replaced by native
 * text, and only then is the tree written or run. For SQLite the clock reaches the query as
 * parameters bound at run time, and the resulting values are compared; for Oracle the text relies
 * on SYSDATE, and the text itself is compared. The fixture fixes the clock and puts the earlier
 * one back after each test.
 */
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/exceptions.h"
#include "dataschema/sqlitedb.h"
#include "sqlmodel/dialect_ora.h"
#include "sqlmodel/dialect_sqlite.h"
#include "sqlmodel/dialect_sqlite_functions.h"
#include "sqlmodel/dialect_sqlite_runner.h"
#include "support/writer_fixtures.h"

using namespace writer_test;

namespace {

std::unique_ptr<TExpression> Tag(const std::string& name, const std::string& args,
                                 std::unique_ptr<TColumnExpression> child = nullptr) {
  auto e = std::make_unique<TExpression>("#B2EX505KE#" + name + "#ACW4SN50U#" + args + "#BRXPHD63Y#", false);
  if (child) e->InsertItem(std::move(child));
  return e;
}
std::unique_ptr<TExpression> Today() { return Tag("expr_reldate_today", ""); }
std::unique_ptr<TExpression> Period(const std::string& name, std::unique_ptr<TColumnExpression> date) {
  return Tag(name, "??", std::move(date));
}
// The offset travels as text behind its own separator and reaches the SQL unchanged, so "-1"
// quarters becomes 3*-1 in Oracle.
std::unique_ptr<TExpression> Offset(const std::string& scale, std::unique_ptr<TColumnExpression> date,
                                    const std::string& offset) {
  return Tag("expr_reldate_relative_offset_" + scale, "??#ACW19UGBL#" + offset, std::move(date));
}

// What distillation does with the tags: every expression node gets its native text.
void TranslateTags(TSqlQuery* root, const TStmtreeDBSupport& hooks) {
  // The nodes are collected before any is translated, so the walk does not run over a tree that is
  // being changed. Children are added before their parent, which means nested tags are translated
  // from the inside out.
  std::vector<TExpression*> found;
  std::function<void(TSqlObject*)> walk = [&](TSqlObject* n) {
    for (TSqlObject* c : n->get_SubItems()) walk(c);
    if (auto* e = dynamic_cast<TExpression*>(n)) found.push_back(e);
  };
  walk(root);
  for (TExpression* e : found) ReplaceFunctionTagsWithNativeFunctions(root, e, hooks);
}

// make is a factory because a tree owns its nodes, so every tree needs new ones. sqliteValue holds
// only for a clock at 2024-03-31 10:20:30.
struct Column {
  const char* alias;
  std::function<std::unique_ptr<TColumnExpression>()> make;
  const char* sqliteValue;
  const char* oraText;
};

// The date is a Sunday and the last day of both its month and its quarter, so those period ends
// fall on the day itself and the week starts on Monday, 03-25. Month arithmetic cuts to the last
// valid day: one month back from 03-31 is 2024-02-29, and a year on from there is 2025-02-28.
// Results are matched by position, so the order here is the order of the SELECT list.
const std::vector<Column>& Columns() {
  static const std::vector<Column> columns = {
      {"TD", [] { return Today(); }, "2024-03-31 00:00:00", "TRUNC(SYSDATE)"},
      {"MS", [] { return Period("expr_reldate_month_start", Today()); }, "2024-03-01 00:00:00",
       "TRUNC(TRUNC(SYSDATE),'MM')"},
      {"ME", [] { return Period("expr_reldate_month_end", Today()); }, "2024-03-31 00:00:00",
       "LAST_DAY(TRUNC(TRUNC(SYSDATE)))"},
      {"QS", [] { return Period("expr_reldate_quart_start", Today()); }, "2024-01-01 00:00:00",
       "TRUNC(TRUNC(SYSDATE),'Q')"},
      {"QE", [] { return Period("expr_reldate_quart_end", Today()); }, "2024-03-31 00:00:00",
       "(ADD_MONTHS(TRUNC(TRUNC(SYSDATE),'Q'),3)-1)"},
      {"YS", [] { return Period("expr_reldate_year_start", Today()); }, "2024-01-01 00:00:00",
       "TRUNC(TRUNC(SYSDATE),'YYYY')"},
      {"YE", [] { return Period("expr_reldate_year_end", Today()); }, "2024-12-31 00:00:00",
       "(ADD_MONTHS(TRUNC(TRUNC(SYSDATE),'YYYY'),12)-1)"},
      {"WS", [] { return Period("expr_reldate_week_start", Today()); }, "2024-03-25 00:00:00",
       "TRUNC(TRUNC(SYSDATE),'IW')"},
      {"WE", [] { return Period("expr_reldate_week_end", Today()); }, "2024-03-31 00:00:00",
       "(TRUNC(TRUNC(SYSDATE),'IW')+6)"},
      {"ND", [] { return Period("expr_reldate_next_day", Today()); }, "2024-04-01 00:00:00",
       "(TRUNC(TRUNC(SYSDATE))+1)"},
      {"M1", [] { return Offset("months", Today(), "-1"); }, "2024-02-29 00:00:00", "ADD_MONTHS(TRUNC(SYSDATE),-1)"},
      {"Y1", [] { return Offset("years", Offset("months", Today(), "-1"), "1"); }, "2025-02-28 00:00:00",
       "ADD_MONTHS(ADD_MONTHS(TRUNC(SYSDATE),-1),12*1)"},
      {"D1", [] { return Offset("days", Today(), "-1"); }, "2024-03-30 00:00:00", "(TRUNC(SYSDATE)+-1)"},
      {"W1", [] { return Offset("weeks", Today(), "1"); }, "2024-04-07 00:00:00", "(TRUNC(SYSDATE)+7*1)"},
      {"Q1", [] { return Offset("quarts", Today(), "-1"); }, "2023-12-31 00:00:00", "ADD_MONTHS(TRUNC(SYSDATE),3*-1)"},
      {"CT", [] { return Tag("EXPR_RELDATE_CURRENT_TIME", ""); }, "1872-01-01 10:20:30",
       "(TO_DATE('1872-01-01','YYYY-MM-DD')+(SYSDATE-TRUNC(SYSDATE)))"},
  };
  return columns;
}

std::unique_ptr<TSelect> RelativeDates() {
  auto s = std::make_unique<TSelect>();
  for (const Column& c : Columns()) AddColumn(s.get(), c.make(), c.alias);
  return s;
}

class WriterRelativeDate : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetClock returns the clock it replaces. A test may call it again and ignore the result,
    // since previous_ still holds the one from before the test.
    previous_ = core::SetClock(std::make_shared<core::FixedClock>(core::EncodeDateTime({2024, 3, 31, 10, 20, 30})));
  }
  void TearDown() override { core::SetClock(previous_); }
  std::shared_ptr<core::IClock> previous_;
};

}  // namespace

TEST_F(WriterRelativeDate, SqliteRunsWithTheClockAsParameters) {
  // Translation happens under a 2020 clock on purpose: if a value were fixed at that point, the
  // 2024 results below would not match.
  core::SetClock(std::make_shared<core::FixedClock>(core::EncodeDateTime({2020, 1, 1, 8, 0, 0})));
  auto s = RelativeDates();
  TranslateTags(s.get(), *SqliteDBSupportClass());
  // One parameter per clock value, however many tags use it.
  int clockParams = 0;
  for (TQueryParam* p : s->GetParams()->GetEnumerator()) {
    (void)p;
    // The first fifteen columns all rest on today's date and CT on the time of day, hence two
    // parameters for sixteen columns.
    ++clockParams;
  }
  EXPECT_EQ(clockParams, 2);
  EXPECT_NE(SqliteConvertorClass()->Convert(s.get(), false).find("ADD_MONTHS(:P_TODAY_BQ593EQE9,-1) M1"),
            std::string::npos);
  // The clock moves after translation: values are taken at bind time.
  core::SetClock(std::make_shared<core::FixedClock>(core::EncodeDateTime({2024, 3, 31, 10, 20, 30})));
  auto db = dataschema::OpenDatabase(":memory:");
  // Must come before the run, because the written SQL calls ADD_MONTHS, which SQLite does not have
  // built in.
  RegisterSqliteEngineFunctions(db.get());
  auto rows = TSqliteTreeRunner(db.get()).Run(s.get());
  ASSERT_EQ(rows.Rows.size(), 1u);
  for (size_t i = 0; i < Columns().size(); ++i)
    EXPECT_EQ(rows.Rows[0][i].AsString(), Columns()[i].sqliteValue) << Columns()[i].alias;
}

// Thirty years before 2024-03-31 is 1994-03-31, so B, born in 2001, passes and A, born in 1980,
// does not. BORN is text with year, month and day in fixed width, so it sorts as dates do.
TEST_F(WriterRelativeDate, FilterByRelativeDateOnSqlite) {
  auto db = dataschema::OpenDatabase(":memory:");
  RegisterSqliteEngineFunctions(db.get());
  dataschema::ExecSql(db.get(),
                      "CREATE TABLE PERSON(NAME TEXT NOT NULL, BORN TEXT NOT NULL);"
                      "INSERT INTO PERSON VALUES ('A','1980-05-17 00:00:00'),('B','2001-12-31 00:00:00');");
  auto s = SelectFrom("PERSON", "p");
  AddColumn(s.get(), Fld("p", "NAME"));
  Where(s.get(), Cmp(Fld("p", "BORN"), coGreatEqual, Offset("years", Today(), "-30")));
  // The tag sits in the WHERE condition this time, so the walk has to reach it through the
  // sub-items of the predicate.
  TranslateTags(s.get(), *SqliteDBSupportClass());
  auto rows = TSqliteTreeRunner(db.get()).Run(s.get());
  ASSERT_EQ(rows.Rows.size(), 1u);
  EXPECT_EQ(rows.Rows[0][0].AsString(), "B");
}

TEST_F(WriterRelativeDate, OraTexts) {
  auto s = RelativeDates();
  TranslateTags(s.get(), *OraDBSupportClass());
  TQueryParams* params = nullptr;
  EXPECT_FALSE(s->TryGetParams(params));  // the database's own clock
  std::string expected = "SELECT ";
  for (const Column& c : Columns()) {
    // "SELECT " is seven characters long, so the comma is left out before the first column only.
    if (expected.size() > 7) expected += ",";
    expected += std::string(c.oraText) + " " + c.alias;
  }
  // The tree has no source, and the Oracle writer supplies FROM DUAL itself.
  EXPECT_EQ(OraConvertorClass()->Convert(s.get(), false), expected + " FROM DUAL");
}

TEST_F(WriterRelativeDate, TagNamesAndUnknownTags) {
  auto e = Tag("EXPR_RELDATE_TODAY", "");
  // A null root is enough here because the Oracle text needs no parameter to be added to a query.
  EXPECT_TRUE(OraDBSupportClass()->RelativeDateSupport()->TryTranslate(nullptr, e.get(), "EXPR_RELDATE_TODAY", ""));
  EXPECT_EQ(e->get_Expr(), "TRUNC(SYSDATE)");
  auto u = Tag("expr_upper_dravo", "??");
  const std::string before = u->get_Expr();
  // For a name it does not know TryTranslate returns false and must leave the node's text
  // untouched, so the caller can still deal with it.
  EXPECT_FALSE(OraDBSupportClass()->RelativeDateSupport()->TryTranslate(nullptr, u.get(), "expr_upper_dravo", "??"));
  EXPECT_EQ(u->get_Expr(), before);
  // A name differing only in case from a general tag is not known either.
  auto other = Tag("EXPR_UPPER_DRAVO", "??");
  ReplaceFunctionTagsWithNativeFunctions(nullptr, other.get(), *OraDBSupportClass());
  EXPECT_FALSE(other->get_IsPureSql());
  // The relative-date hooks a dialect leaves out raise the abstract-method error.
  TStmtreeDBSupport_RelativeDate bare;
  auto y = Tag("expr_reldate_year_start", "??");
  EXPECT_THROW(bare.TryTranslate(nullptr, y.get(), "expr_reldate_year_start", "??"), core::EAbstractError);
}
