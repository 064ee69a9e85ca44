// End to end: merged requests distilled for "sqlite" and run return the rows that both
// (AND) or either (OR) of the requests return.
#include <set>

#include "dataschema/schemaddl.h"
#include "dataschema/sqlitedb.h"
#include "support/distil_fixture.h"
#include "sqlmodel/dialect_sqlite_functions.h"
#include "sqlmodel/dialect_sqlite_runner.h"
#include "sqlmodel/merge_requests.h"

using namespace distil_test;

namespace {

const char* const kMergeSqliteSeed = R"sql(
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
    DistilFixture::SetUp();
    db_ = dataschema::OpenDatabase(":memory:");
    RegisterSqliteEngineFunctions(db_.get());
    dataschema::ExecSql(db_.get(), dataschema::GenerateSqliteDdl(*schema_));
    dataschema::ExecSql(db_.get(), kMergeSqliteSeed);
  }

  // The distinct "year|number" rows of an abstract request.
  TRowSet Rows(const TSqlQuery* request) {
    auto distilled = Distil(request);
    TRowSet out;
    for (const auto& row : TSqliteTreeRunner(db_.get()).Run(distilled.get()).Rows)
      out.insert(row.at(0).AsString() + "|" + row.at(1).AsString());
    return out;
  }

  dataschema::SqliteDb db_;
};

IPredicatePtr CaseOfPerson(const std::string& person) {
  return And({Compare(QRName("a", "Год."), coEqual, QRName(person, "ГодДела.")),
              Compare(QRName("a", "Номер."), coEqual, QRName(person, "НомерДела."))});
}

ISelectPtr Cases() {
  return QuerySelect()->Column(QRName("a", "Год."))->Column(QRName("a", "Номер."))->From("DELA", "a");
}

// Cases with a sum above 250 (persons left-joined); both requests call their parameter P.
std::unique_ptr<TSqlQuery> BigSums() {
  return Built(Cases()
                   ->LeftJoin("LICA", "l")
                   ->On(CaseOfPerson("l"))
                   ->Where(Compare(QRName("a", "Сумма."), coGreat, Parameter("P")))
                   ->Params(ParamIn("P", 250)));
}

// Cases with a person named Анна (an inner join).
std::unique_ptr<TSqlQuery> CasesOfAnna() {
  return Built(Cursor()->SetSelect(Cases()
                                       ->InnerJoin("LICA", "l")
                                       ->On(CaseOfPerson("l"))
                                       ->Where(Compare(QRName("l", "Имя."), coEqual, Parameter("P")))
                                       ->Params(ParamIn("P", "Анна"))));
}

// Cases with a person of the name who does not belong to the case: a negated join
// condition, as an inner join (converted under OR) or a left join.
std::unique_ptr<TSqlQuery> CasesWithAnotherCasesPerson(const std::string& name, bool inner) {
  auto cases = Cases();
  auto join = inner ? cases->InnerJoin("LICA", "l") : cases->LeftJoin("LICA", "l");
  return Built(join->On(Not(CaseOfPerson("l")))
                   ->Where(Compare(QRName("l", "Имя."), coEqual, Parameter("P")))
                   ->Params(ParamIn("P", name)));
}

// Cases with a person of the name (a plain left join on the same condition).
std::unique_ptr<TSqlQuery> CasesWithPerson(const std::string& name) {
  return Built(Cases()
                   ->LeftJoin("LICA", "l")
                   ->On(CaseOfPerson("l"))
                   ->Where(Compare(QRName("l", "Имя."), coEqual, Parameter("P")))
                   ->Params(ParamIn("P", name)));
}

TRowSet Intersection(const TRowSet& a, const TRowSet& b) {
  TRowSet out;
  for (const std::string& row : a)
    if (b.count(row)) out.insert(row);
  return out;
}

TRowSet Union(TRowSet a, const TRowSet& b) {
  a.insert(b.begin(), b.end());
  return a;
}

}  // namespace

// Each pair's merge returns under AND the rows both requests return and under OR the rows
// either returns; the requests themselves are left as they were.
TEST_F(MergeSqliteTest, AndReturnsTheRowsBothReturnOrTheRowsEitherReturns) {
  struct Case {
    const char* name;
    std::unique_ptr<TSqlQuery> first, second;
    TRowSet firstRows, secondRows;
  };
  Case cases[] = {
      {"a left join and an inner join on the same condition",
       BigSums(),
       CasesOfAnna(),
       {"2023|3", "2024|1", "2024|2"},
       {"2023|1", "2023|3"}},
      // Олег belongs to 2023|2 only. Were the negated join taken for the plain one, AND
      // would ask one person to be both Анна and Олег and return nothing.
      {"a join and the same join negated",
       CasesWithPerson("Анна"),
       CasesWithAnotherCasesPerson("Олег", false),
       {"2023|1", "2023|3"},
       {"2023|1", "2023|3", "2024|1", "2024|2"}},
      {"an inner join on a negated condition",
       CasesWithPerson("Олег"),
       CasesWithAnotherCasesPerson("Ян", true),
       {"2023|2"},
       {"2023|1", "2023|2", "2023|3", "2024|1"}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.first, nullptr);
    ASSERT_NE(c.second, nullptr);
    const TRowSet first = Rows(c.first.get());
    const TRowSet second = Rows(c.second.get());
    EXPECT_EQ(first, c.firstRows);
    EXPECT_EQ(second, c.secondRows);

    std::vector<const TSqlQuery*> requests{c.first.get(), c.second.get()};
    auto both = BulkMergeRequests(requests, boAnd);
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(Rows(both.get()), Intersection(first, second)) << Sql(Distil(both.get()).get());
    auto either = BulkMergeRequests(requests, boOr);
    ASSERT_NE(either, nullptr);
    EXPECT_EQ(Rows(either.get()), Union(first, second)) << Sql(Distil(either.get()).get());

    EXPECT_EQ(Rows(c.first.get()), first);
    EXPECT_EQ(Rows(c.second.get()), second);
  }
}
