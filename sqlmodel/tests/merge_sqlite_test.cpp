// End to end: merged requests distilled for "sqlite" and run return the rows that both
// (AND) or either (OR) of the requests return.
#include <set>

#include "dataschema/schemaddl.h"
#include "dataschema/sqlitedb.h"
#include "distil_fixture.h"
#include "sqlmodel/dialect_sqlite_functions.h"
#include "sqlmodel/dialect_sqlite_runner.h"
#include "sqlmodel/merge_requests.h"

using namespace distil_test;

namespace {

// Each DELA case has exactly one LICA person, linked by GODD and NOMD. Sums above 250 occur in
// 2023|3, 2024|1 and 2024|2, and Анна in 2023|1 and 2023|3, so the two requests overlap in one
// case.
const char* const kSeed = R"sql(
INSERT INTO DELA(GOD, NOMER, FAM, SUMMA) VALUES
  (2023, 1, 'Иванов', 100), (2023, 2, 'Петров', 200), (2023, 3, 'Сидоров', 300),
  (2024, 1, 'Иванова', 400), (2024, 2, 'Иванько', 500);
INSERT INTO LICA(ID, GODD, NOMD, IMYA, FAM) VALUES
  (1, 2023, 1, 'Анна', 'Иванов'), (2, 2023, 2, 'Олег', 'Петров'), (3, 2024, 1, 'Ира', 'Иванова'),
  (4, 2024, 2, 'Ян', 'Иванько'), (5, 2023, 3, 'Анна', 'Сидоров');
)sql";

using TRowSet = std::set<std::string>;

class MergeSqliteTest : public DistilFixture {
 protected:
  void SetUp() override {
    // The base goes first, since the DDL is generated from schema_, which this class doesn't set.
    // The tables must then exist before the seed rows are inserted.
    DistilFixture::SetUp();
    db_ = dataschema::OpenDatabase(":memory:");
    RegisterSqliteEngineFunctions(db_.get());
    dataschema::ExecSql(db_.get(), dataschema::GenerateSqliteDdl(*schema_));
    dataschema::ExecSql(db_.get(), kSeed);
  }

  // The distinct "year|number" rows of an abstract request.
  TRowSet Rows(const TSqlQuery* request) {
    auto distilled = Distil(request);
    // A set, so row order and repeated rows don't affect the comparisons.
    TRowSet out;
    for (const auto& row : TSqliteTreeRunner(db_.get()).Run(distilled.get()).Rows)
      out.insert(row.at(0).AsString() + "|" + row.at(1).AsString());
    return out;
  }

  dataschema::SqliteDb db_;
};

IPredicatePtr CaseOfPerson(const std::string& person) {
  // Both parts are needed: number 1 exists in 2023 and in 2024, so the number alone would attach
  // persons to the wrong year.
  return And({Compare(QRName("a", "Год."), coEqual, QRName(person, "ГодДела.")),
              Compare(QRName("a", "Номер."), coEqual, QRName(person, "НомерДела."))});
}

ISelectPtr Cases() { return QuerySelect()->Column(QRName("a", "Год."))->Column(QRName("a", "Номер."))->From("DELA", "a"); }

// Cases with a sum above 250 (persons left-joined); both requests call their parameter P.
std::unique_ptr<TSqlQuery> BigSums() {
  // Here P is the number 250 and in CasesOfAnna it is a name, so the merged query has to keep two
  // separate values.
  return Built(Cases()
                   ->LeftJoin("LICA", "l")
                   ->On(CaseOfPerson("l"))
                   ->Where(Compare(QRName("a", "Сумма."), coGreat, Parameter("P")))
                   ->Params(ParamIn("P", 250)));
}

// Cases with a person named Анна (an inner join).
std::unique_ptr<TSqlQuery> CasesOfAnna() {
  // Wrapped in a cursor, unlike BigSums, so the merged pair mixes both forms of request.
  return Built(Cursor()->SetSelect(Cases()
                                       ->InnerJoin("LICA", "l")
                                       ->On(CaseOfPerson("l"))
                                       ->Where(Compare(QRName("l", "Имя."), coEqual, Parameter("P")))
                                       ->Params(ParamIn("P", "Анна"))));
}

}  // namespace

TEST_F(MergeSqliteTest, AndReturnsTheRowsBothReturnOrTheRowsEitherReturns) {
  auto bigSums = BigSums();
  auto anna = CasesOfAnna();
  ASSERT_NE(bigSums, nullptr);
  ASSERT_NE(anna, nullptr);
  const TRowSet first = Rows(bigSums.get());
  const TRowSet second = Rows(anna.get());
  EXPECT_EQ(first, (TRowSet{"2023|3", "2024|1", "2024|2"}));
  EXPECT_EQ(second, (TRowSet{"2023|1", "2023|3"}));

  std::vector<const TSqlQuery*> requests{bigSums.get(), anna.get()};
  auto both = BulkMergeRequests(requests, boAnd);
  ASSERT_NE(both, nullptr);
  // 2023|3 alone has both a sum above 250 (300) and a person named Анна.
  EXPECT_EQ(Rows(both.get()), (TRowSet{"2023|3"})) << Sql(Distil(both.get()).get());

  auto either = BulkMergeRequests(requests, boOr);
  ASSERT_NE(either, nullptr);
  // 2023|1 has a sum of only 100 and comes in through Анна. 2023|2, with 200 and Олег, satisfies
  // neither request and stays out.
  EXPECT_EQ(Rows(either.get()), (TRowSet{"2023|1", "2023|3", "2024|1", "2024|2"})) << Sql(Distil(either.get()).get());

  // The requests themselves still run as before.
  EXPECT_EQ(Rows(bigSums.get()), first);
  // Compared with the rows read before the merges, so a request altered by either merge would show
  // up here.
  EXPECT_EQ(Rows(anna.get()), second);
}
