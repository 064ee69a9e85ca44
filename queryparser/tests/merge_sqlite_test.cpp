// Parsed requests merged, distilled and run on SQLite: AND returns the rows both requests
// return, OR the rows either returns. The parser writes a lone comparison as an inner
// join's condition, which the OR merge reads as a one-item AND group.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dataschema/schemabuilder.h"
#include "dataschema/schemaddl.h"
#include "dataschema/sqlitedb.h"
#include "sqlmodel/dialect_sqlite.h"
#include "sqlmodel/dialect_sqlite_runner.h"
#include "sqlmodel/distil.h"
#include "sqlmodel/distil_registry.h"
#include "sqlmodel/init.h"
#include "sqlmodel/merge_requests.h"
#include "support.h"

namespace parser_test {
namespace {

using namespace stmtree;
using TRowSet = std::set<std::string>;

// U holds at most one row per T row, so a join of U stands for one row whichever request
// makes it.
dataschema::IDBSchemaSpecPtr Dictionary() {
  return dataschema::SchemaBuilder()
      .Table("T")
      .TableNative("T")
      .Field("id", "INTEGER")
      .Native("T_ID")
      .RecordId()
      .Field("y", "INTEGER")
      .Native("T_Y")
      .Table("U")
      .TableNative("U")
      .Field("id", "INTEGER")
      .Native("U_ID")
      .RecordId()
      .Field("tid", "INTEGER")
      .Native("U_TID")
      .Field("v", "STRING", 10)
      .Native("U_V")
      .Build();
}

const char* const kSeed = R"sql(
INSERT INTO T(T_ID, T_Y) VALUES (1, 10), (2, 20), (3, 30), (4, 40), (5, 50), (6, 60);
INSERT INTO U(U_ID, U_TID, U_V) VALUES (1, 1, 'p'), (2, 2, 's'), (3, 4, 'p'), (4, 5, 's');
)sql";

class MergeParsedRequests : public SqliteParserTest {
 protected:
  dataschema::IDBSchemaSpecPtr MakeDictionary() const override { return Dictionary(); }
  const char* Seed() const override { return kSeed; }
  // The distinct ids of the T rows the request returns.
  TRowSet Rows(const TSqlQuery* query) {
    auto distilled = Distilled(query);
    TRowSet out;
    for (const auto& row : TSqliteTreeRunner(db_.get()).Run(distilled.get()).Rows) out.insert(row.at(0).AsString());
    return out;
  }
};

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

TEST_F(MergeParsedRequests, AndReturnsTheRowsBothReturnOrTheRowsEitherReturns) {
  const char* const withP = "SELECT a.id FROM T a INNER JOIN U b ON a.id = b.tid WHERE b.v = 'p'";
  struct Case {
    const char* first;
    const char* second;
    TRowSet firstRows, secondRows;
  } cases[] = {
      // The second request joins nothing: under OR, T6 (no U row) is still its row.
      {withP, "SELECT a.id FROM T a WHERE a.y > 30", {"1", "4"}, {"4", "5", "6"}},
      // The same inner join written the other way round stands once; T3 has no U row.
      {withP, "SELECT a.id FROM T a INNER JOIN U b ON b.tid = a.id WHERE a.y < 40", {"1", "4"}, {"1", "2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " / " + c.second);
    std::unique_ptr<TSqlQuery> first = Parsed(c.first);
    std::unique_ptr<TSqlQuery> second = Parsed(c.second);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Rows(first.get()), c.firstRows);
    EXPECT_EQ(Rows(second.get()), c.secondRows);

    std::vector<const TSqlQuery*> requests{first.get(), second.get()};
    auto both = BulkMergeRequests(requests, boAnd);
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(Rows(both.get()), Intersection(c.firstRows, c.secondRows)) << Sql(Distilled(both.get()).get());
    auto either = BulkMergeRequests(requests, boOr);
    ASSERT_NE(either, nullptr);
    EXPECT_EQ(Rows(either.get()), Union(c.firstRows, c.secondRows)) << Sql(Distilled(either.get()).get());
  }
}

}  // namespace
}  // namespace parser_test
