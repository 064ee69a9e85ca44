// The "sqlite" translator: tables with their access kinds, parameter names and values in
// the storage form.
#include "appserver/javatime.h"
#include "engine_fixture_trees.h"

namespace appserver_test {
namespace {

using namespace appserver;
using namespace stmtree;

std::vector<std::string> Uses(const TEngineStatement& s) {
  std::vector<std::string> out;
  for (const TTableUse& u : s.Tables) out.push_back(u.Table + ":" + std::to_string(static_cast<int>(u.Access)));
  return out;
}

TEST_F(EngineTrees, TranslatorListsTablesParametersAndValues) {
  const dataschema::IDBSchemaSpec& schema = *db_.Dictionary();
  TEngineStatement query = apsbridge::TranslateTreeForSqlite(
      Tree("WITH r (n) AS (SELECT s.ID FROM SECRETS s) SELECT p.ID FROM PERSONS p WHERE p.ID IN (SELECT r.n FROM r) "
           "AND p.NAME = :N"),
      {{"N", "Лицо 1", 12}}, schema);
  EXPECT_EQ(query.Kind, TStatementKind::Query);
  EXPECT_EQ(Uses(query), (std::vector<std::string>{"SECRETS:0", "PERSONS:0"})) << "the WITH item is left out";
  EXPECT_EQ(query.ParamNames, (std::vector<std::string>{"N"}));
  EXPECT_EQ(query.Values.at("N").AsString(), "Лицо 1");
  EXPECT_NE(query.Sql.find(":N"), std::string::npos) << query.Sql;

  const core::TDateTime born = core::EncodeDateTime({2020, 5, 6, 7, 8, 9, 0});
  TEngineStatement update = apsbridge::TranslateTreeForSqlite(
      Change(QueryUpdate("PERSONS")
                 ->Params(ParamIn("D", core::Variant::FromDateTime(0), "DATETIME")->ParamIn("K", "00", "CODE"))
                 ->SetR("BORN", Parameter("D"))
                 ->SetR("KOD", Parameter("K"))
                 ->Where(Exists(QuerySelect()->Column(Expression("1"))->From("SECRETS", "s")))),
      {{"D", static_cast<long long>(DateTimeToJavaMillis(born)), 93}, {"k", "0A1B", 12}}, schema);
  EXPECT_EQ(update.Kind, TStatementKind::DataChange);
  EXPECT_EQ(Uses(update), (std::vector<std::string>{"PERSONS:2", "SECRETS:0"}));
  EXPECT_EQ(update.Values.at("D").AsString(), "2020-05-06 07:08:09") << "Java milliseconds into the storage form";
  EXPECT_EQ(update.Values.at("K").AsString(), "0A1B") << "a client name matched without Latin case";

  TEngineStatement insert = apsbridge::TranslateTreeForSqlite(
      Change(QueryInsertInto("SECRETS")->FieldsR({"ID", "V"})->Values({Value(2), Value("y")})), {}, schema);
  EXPECT_EQ(Uses(insert), (std::vector<std::string>{"SECRETS:1"}));
  TEngineStatement remove = apsbridge::TranslateTreeForSqlite(
      Change(QueryDeleteFrom("SECRETS")->Where(Compare(QRName("", "ID"), coEqual, Value(1)))), {}, schema);
  EXPECT_EQ(Uses(remove), (std::vector<std::string>{"SECRETS:3"}));
}

}  // namespace
}  // namespace appserver_test
