// End to end: an abstract request distilled for "sqlite", written and run on a database
// made from the same dictionary.
#include <sqlite3.h>

#include <algorithm>

#include "core/clock.h"
#include "dataschema/schemaddl.h"
#include "dataschema/sqlitedb.h"
#include "support/distil_fixture.h"
#include "sqlmodel/dialect_sqlite_functions.h"
#include "sqlmodel/dialect_sqlite_runner.h"

using namespace distil_test;

namespace {

const char* const kDistilSqliteSeed = R"sql(
INSERT INTO DELA(GOD, NOMER, FAM, KODST, KODRN, DATA, SUMMA) VALUES
  (2023, 1, 'Иванов', '01', '0A', '2023-01-10 00:00:00', 100),
  (2023, 2, 'Петров', '0101', '0A', '2023-02-10 00:00:00', 200),
  (2023, 3, 'Сидоров', '02', '0B', '2023-03-10 00:00:00', 300),
  (2024, 1, 'иванова', '010101', '0B', '2024-01-10 00:00:00', 400),
  (2024, 2, 'Иванько', '03', '0B', '2024-02-10 00:00:00', 500);
INSERT INTO LICA(ID, GODD, NOMD, IMYA, FAM) VALUES
  (1, 2023, 1, 'Анна', 'Иванов'), (2, 2023, 2, 'Олег', 'Петров'), (3, 2024, 1, 'Ира', 'Иванова'),
  (4, 2024, 2, 'Ян', 'Иванько');
)sql";

class DistilSqlite : public DistilFixture {
 protected:
  void SetUp() override {
    DistilFixture::SetUp();
    db_ = dataschema::OpenDatabase(":memory:");
    RegisterSqliteEngineFunctions(db_.get());
    dataschema::ExecSql(db_.get(), dataschema::GenerateSqliteDdl(*schema_));
    dataschema::ExecSql(db_.get(), kDistilSqliteSeed);
  }

  std::vector<std::string> Rows(TSqlQuery* tree) {
    std::vector<std::string> out;
    for (const auto& row : TSqliteTreeRunner(db_.get()).Run(tree).Rows) {
      std::string line;
      for (const auto& v : row) line += (line.empty() ? "" : "|") + v.AsString();
      out.push_back(line);
    }
    return out;
  }

  dataschema::SqliteDb db_;
};

// Cases whose article code is 01 or below it, whose name starts with "ИВАН" in any case,
// with the first name of the person of the case (WITH item) and the sum of the case (a
// sub-query over "*" in FROM).
ICursorSpecificationPtr Request() {
  auto select = QuerySelect()
                    ->Column(QRName("a", "Фамилия."))
                    ->Column(RecordId("a"))
                    ->Column(QRName("w", "IMYA"))
                    ->Column(QRName("s", "Сумма."))
                    ->From("DELA", "a")
                    ->InnerJoin("W", "w")
                    ->On(And({Compare(QRName("w", "G"), coEqual, QRName("a", "Год.")),
                              Compare(QRName("w", "N"), coEqual, QRName("a", "Номер."))}))
                    ->LeftJoin(QuerySelect()->Column(SAsterisk("d"))->From("DELA", "d"), "s")
                    ->On(And({Compare(QRName("s", "Год."), coEqual, QRName("a", "Год.")),
                              Compare(QRName("s", "Номер."), coEqual, QRName("a", "Номер."))}))
                    ->Where(And({CompareCode(QRName("a", "КодСтатьи."), ccoRootAll, Parameter("k")),
                                 Like(QRName("a", "Фамилия."), Parameter("f"))}))
                    ->Params(ParamIn("k", ValueCode("01"))->ParamIn("f", "ИВАН%"));
  select->With("W", {"G", "N", "IMYA"})
      ->As(QuerySelect()
               ->Column(QRName("b", "ГодДела."))
               ->Column(QRName("b", "НомерДела."))
               ->Column(QRName("b", "Имя."))
               ->From("LICA", "b"));
  return Cursor()->SetSelect(select)->OrderBy(OrderItem(QRName("a", "Год."), odAsc));
}

}  // namespace

TEST_F(DistilSqlite, AbstractRequestRunsAndLeavesTheCallersTreeUnchanged) {
  auto query = Built(Request());
  ASSERT_NE(query, nullptr);
  std::unique_ptr<TSqlObject> before = query->GetClone();
  auto distilled = Distil(query.get());
  EXPECT_TRUE(SqlObjectsEqual(query.get(), before.get()));
  std::vector<std::string> rows = Rows(distilled.get());
  EXPECT_EQ(rows, (std::vector<std::string>{"Иванов|2023|1|Анна|100", "иванова|2024|1|Ира|400"}))
      << Sql(distilled.get());
}

TEST_F(DistilSqlite, RecordIdParameterAndEmptyValuesOnTheDatabase) {
  // a.RecId = :id over the two-field key; IS NULL on the memo and on the text.
  auto byId = Built(QuerySelect()
                        ->Column(QRName("a", "Фамилия."))
                        ->From("DELA", "a")
                        ->Where(Compare(RecordId("a"), coEqual, Parameter("id")))
                        ->Params(ParamIn("id", ValueRecId(RecId({2023, 2})))));
  EXPECT_EQ(Rows(Distil(byId.get()).get()), std::vector<std::string>{"Петров"});

  auto notMemo =
      Built(QuerySelect()
                ->Column(QRName("a", "Номер."))
                ->From("DELA", "a")
                ->Where(And({Compare(QRName("a", "Год."), coEqual, Value(2023)), IsNull(QRName("a", "Примечание."))})));
  std::unique_ptr<TSqlQuery> distilled;
  std::string failure = Failure([&] { distilled = Distil(notMemo.get()); });
  ASSERT_EQ(failure, "<no exception>");
  EXPECT_EQ(Rows(distilled.get()).size(), 3u) << Sql(distilled.get());
}

// IS NULL on a field of an outer-joined table: a row the join did not find has NULL there,
// not the empty value. The anti-join (and its negation, the rows that were found) gives
// what SQLite gives for the same question written by hand.
TEST_F(DistilSqlite, OuterJoinNullTestAnswersAsSqlite) {
  auto handWritten = [&](const char* sql) {
    std::vector<std::string> out;
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_.get(), sql, -1, &stmt, nullptr), SQLITE_OK) << sql;
    while (sqlite3_step(stmt) == SQLITE_ROW)
      out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    std::sort(out.begin(), out.end());
    return out;
  };
  auto distilled = [&](IPredicatePtr where) {
    auto query = Built(QuerySelect()
                           ->Column(QRName("a", "Фамилия."))
                           ->From("DELA", "a")
                           ->LeftJoin("LICA", "b")
                           ->On(And({Compare(QRName("b", "ГодДела."), coEqual, QRName("a", "Год.")),
                                     Compare(QRName("b", "НомерДела."), coEqual, QRName("a", "Номер."))}))
                           ->Where(std::move(where)));
    std::vector<std::string> rows = Rows(Distil(query.get()).get());
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  const std::vector<std::string> missing = handWritten(
      "SELECT a.FAM FROM DELA a WHERE NOT EXISTS (SELECT 1 FROM LICA b WHERE b.GODD=a.GOD AND b.NOMD=a.NOMER)");
  const std::vector<std::string> found =
      handWritten("SELECT a.FAM FROM DELA a WHERE EXISTS (SELECT 1 FROM LICA b WHERE b.GODD=a.GOD AND b.NOMD=a.NOMER)");
  ASSERT_EQ(missing, std::vector<std::string>{"Сидоров"});
  ASSERT_EQ(found.size(), 4u);
  // A text field, the key field and an integer field of the joined table.
  for (const char* field : {"Имя.", "ИД.", "ГодДела."}) {
    SCOPED_TRACE(field);
    EXPECT_EQ(distilled(IsNull(QRName("b", field))), missing);
    EXPECT_EQ(distilled(Not(IsNull(QRName("b", field)))), found);
  }
}
