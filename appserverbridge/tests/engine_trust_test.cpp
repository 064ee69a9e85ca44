// The trust boundary: what the server refuses, each with a clear error and the database
// unchanged; the statement time limit; cancelling a running request by its id.
#include <sqlite3.h>

#include <chrono>
#include <future>
#include <thread>

#include "appserver/javaerrors.h"
#include "engine_fixture_trees.h"
#include "sqlmodel/dialect_sqlite_runner.h"

namespace appserver_test {
namespace {

using namespace appserver;
using namespace stmtree;
using nlohmann::json;

// Sets property key of every node of class cls (the factory's class name); the count of
// nodes changed.
int SetProperty(json& node, const std::string& cls, const std::string& key, const json& value) {
  int n = 0;
  if (node.is_object() && node.value("class", "") == cls) {
    node["properties"][key] = value;
    ++n;
  }
  if (node.is_object() && node.contains("children"))
    for (json& child : node["children"]) n += SetProperty(child, cls, key, value);
  return n;
}

std::string WithProperty(const std::string& tree, const std::string& cls, const std::string& key, const json& value) {
  json j = json::parse(tree);
  EXPECT_GT(SetProperty(j, cls, key, value), 0) << cls << " not in " << tree;
  return j.dump();
}

// The first field reference of the tree replaced by an expression node with the text.
bool ReplaceFirstField(json& node, const std::string& text, bool pureSql) {
  if (node.is_object() && node.value("class", "") == "TQualifiedFieldFactory") {
    json id = node["properties"].value("Id", json(""));
    node = json{{"class", "TExpressionFactory"}, {"properties", {{"Id", id}, {"Expr", text}, {"IsPureSql", pureSql}}}};
    return true;
  }
  if (node.is_object() && node.contains("children"))
    for (json& child : node["children"])
      if (ReplaceFirstField(child, text, pureSql)) return true;
  return false;
}

std::string WithExpression(const std::string& tree, const std::string& text, bool pureSql) {
  json j = json::parse(tree);
  EXPECT_TRUE(ReplaceFirstField(j, text, pureSql)) << tree;
  return j.dump();
}

TEST_F(EngineTrees, RefusedRequestsChangeNothing) {
  Server();
  server_->AddTableAccessRule([](const TSessionInfo& session, const dataschema::ITableSpec& table, TTableAccess) {
    return table.Name() != "SECRETS";
  });
  std::string session = Login();
  const std::string select = Tree("SELECT p.ID FROM PERSONS p WHERE p.ID = 1");
  const std::string update =
      Change(QueryUpdate("PERSONS")->SetR("NAME", Value("x"))->Where(Compare(QRName("", "ID"), coEqual, Value(1))));
  // The accepted forms of the trees below, so that only the change is refused.
  ASSERT_EQ(Open(session, select, 10).Rows.size(), 1u);
  ASSERT_EQ(Open(session, WithExpression(select, "upper('a') || '-' || 'x'", true), 10).Rows.size(), 1u);
  ASSERT_EQ(Open(session, WithExpression(select, "p.ID + 1", true), 10).Rows.size(), 1u);
  Call(*server_, "rollback", session, {});
  const std::string before = Snapshot();

  const std::string service = std::string(kJavaPackagePrefix) + ".service.ServiceException: ";
  const std::string tableMissing = SqlErrorText(kOraTableNotFound);
  const std::string noRights = SqlErrorText(kOraInsufficientPrivileges);
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string expected;     // the failure text starts with it
    std::string detail = "";  // and holds this
  };
  const std::vector<Case> cases = {
      {"SQL text", [&] { Open(session, "SELECT * FROM PERSONS", 10); }, service},
      {"SQL text as a command", [&] { Command(session, "DELETE FROM PERSONS"); }, service},
      {"a table outside the dictionary",
       [&] { Open(session, WithProperty(select, "TSource_TableFactory", "Table", "sqlite_master"), 10); },
       tableMissing},
      {"the accounts table",
       [&] { Open(session, WithProperty(select, "TSource_TableFactory", "Table", "NAX_ACCOUNTS"), 10); }, tableMissing},
      {"a data change of the accounts table",
       [&] { Command(session, WithProperty(update, "TSqlQueryUpdateFactory", "Table", "NAX_ACCOUNTS")); },
       tableMissing},
      {"another schema", [&] { Open(session, WithProperty(select, "TSource_TableFactory", "Schema", "temp"), 10); },
       tableMissing},
      {"a table a rule refuses", [&] { Open(session, Tree("SELECT s.ID FROM SECRETS s"), 10); }, noRights},
      {"a change a rule refuses",
       [&] {
         Command(session, Change(QueryDeleteFrom("SECRETS")->Where(Compare(QRName("", "ID"), coEqual, Value(1)))));
       },
       noRights},
      {"a parameter named P OR 1=1", [&] { Open(session, select, 10, Params({Param("P OR 1=1", 1, 4)})); }, service,
       "Недопустимое имя параметра"},
      {"a tree parameter named P OR 1=1",
       [&] {
         Open(session,
              WithProperty(Tree("SELECT p.ID FROM PERSONS p WHERE p.ID = :P"), "TParamStaticFactory", "ParameterName",
                           "P OR 1=1"),
              10);
       },
       service},
      {"a pure-SQL node reading sqlite_master",
       [&] { Open(session, WithExpression(select, "(SELECT count(*) FROM sqlite_master)", true), 10); }, service,
       "\"SELECT\""},
      {"an expression with ; DROP", [&] { Open(session, WithExpression(select, "1; DROP TABLE PERSONS", true), 10); },
       service, "\";\""},
      {"an expression with a comment", [&] { Open(session, WithExpression(select, "1 -- ", true), 10); }, service,
       "Комментарий"},
      {"an expression with a block comment", [&] { Open(session, WithExpression(select, "1 /* x */", true), 10); },
       service, "Комментарий"},
      {"an unknown function", [&] { Open(session, WithExpression(select, "load_extension('x')", true), 10); }, service,
       "\"load_extension\""},
      {"a sequence the dictionary does not hold",
       [&] { Open(session, WithExpression(select, "SEQ_NONE.NEXTVAL", false), 10); }, service,
       "Последовательность \"SEQ_NONE\" не описана в словаре данных"},
      {"a sequence behind an alias", [&] { Open(session, WithExpression(select, "p . SEQ_NONE . nextval", true), 10); },
       service, "Последовательность \"SEQ_NONE\""},
      {"an open quote", [&] { Open(session, WithExpression(select, "'abc", true), 10); }, service,
       "Незакрытая кавычка"},
      {"an alias that is not a name",
       [&] { Open(session, WithProperty(select, "TTableExpressionFactory", "Alias", "p; DROP"), 10); }, service,
       "Недопустимое имя"},
      {"an unregistered procedure",
       [&] {
         Call(*server_, "call-procedure", session, {"DROP_ALL", core::Variant::Null()});
       },
       service},
      {"malformed JSON", [&] { Open(session, "{\"class\": ", 10); }, service},
      {"a JSON text that is no tree", [&] { Open(session, "{\"class\": \"TNoSuchFactory\"}", 10); }, service},
      {"a query as a command", [&] { Command(session, select); }, service},
      {"a change as a query", [&] { Open(session, update, 10); }, service},
      {"a wrong argument array", [&] { Call(*server_, "execute-sql-with-params", session, {select}); }, service},
      {"arguments of the wrong kind",
       [&] {
         Call(*server_, "execute-sql-with-params", session, {select, "ten", core::Variant::Null()});
       },
       service},
      {"parameters that are no triples", [&] { Open(session, select, 10, Params({core::Variant("P")})); }, service},
      {"a session statement not allowed",
       [&] {
         Call(*server_, "execute-command", session,
              {"PRAGMA writable_schema=1", core::Variant::Null(), core::Variant::Null()});
       },
       service},
  };
  for (const Case& c : cases) {
    std::string text = Failure(c.call);
    EXPECT_EQ(text.rfind(c.expected, 0), 0u) << c.what << ": " << text;
    EXPECT_TRUE(Contains(text, c.detail)) << c.what << ": " << text;
  }
  Call(*server_, "commit", session, {});
  EXPECT_EQ(Snapshot(), before);
}

// Trees of the usual forms pass the checks and give the rows the SQL layer's own runner
// gives for them.
TEST_F(EngineTrees, AcceptedTreesGiveTheRunnersRows) {
  Server();
  std::string session = Login();
  const char* const requests[] = {
      "SELECT UPPER(p.NAME), COUNT(*) FROM PERSONS p WHERE p.NAME LIKE 'Лицо 1%' GROUP BY UPPER(p.NAME)",
      "SELECT CASE WHEN p.ID > 5 THEN 'a' ELSE 'b' END x, p.ID FROM PERSONS p WHERE p.ID BETWEEN 3 AND 8",
      "SELECT p.ID FROM PERSONS p WHERE p.ID IN (SELECT s.ID FROM SECRETS s) OR p.NUM = 1007",
      "WITH r (n) AS (SELECT p.ID FROM PERSONS p WHERE p.ID < 4) SELECT r.n FROM r",
      "SELECT p.ID, s.V FROM PERSONS p LEFT JOIN SECRETS s ON s.ID = p.ID WHERE p.ID < 3 ORDER BY p.ID",
      "SELECT MAX(p.BORN), MIN(p.KOD), SUM(p.NUM) / 2 FROM PERSONS p",
      "SELECT p.ID FROM PERSONS p WHERE p.ID = :P",
  };
  dataschema::SqliteDb db = dataschema::OpenDatabase(db_.Path(), dataschema::TOpenMode::ReadOnly);
  for (const char* text : requests) {
    std::unique_ptr<TSqlObject> parsed =
        stmtreeparser::TRootRequestParser().Execute(text, {}, stmtreeparser::cmForFinishing);
    std::unique_ptr<TSqlQuery> distilled =
        DistilateQuery(dynamic_cast<TSqlQuery*>(parsed.get()), db_.Dictionary(), "sqlite", false);
    if (TQueryParams* params = nullptr; distilled->TryGetParams(params))
      for (TQueryParam* p : params->GetEnumerator())
        if (auto* v = dynamic_cast<TParamWithValue*>(p)) v->set_Value(core::Variant(7));
    const size_t expected = TSqliteTreeRunner(db.get()).Run(distilled.get()).Rows.size();
    TOpened o = Open(session, SerializeToJson(distilled.get()), 0, Params({Param("P", 7, 4)}));
    EXPECT_EQ(o.Rows.size(), expected) << text;
    EXPECT_GT(expected, 0u) << text;
  }
}

TEST_F(EngineTrees, StatementStopsAtTheTimeLimit) {
  Server([](TAppServerSettings& s) { s.Engine.StatementTimeLimitMs = 300; });
  std::string session = Login();
  const std::string slow = Tree("SELECT COUNT(*) FROM PERSONS a, PERSONS b, PERSONS c, PERSONS d");
  const auto started = std::chrono::steady_clock::now();
  std::string text = Failure([&] { Open(session, slow, 10); });
  EXPECT_EQ(text.rfind("java.sql.SQLTimeoutException: ", 0), 0u) << text;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(Open(session, Tree("SELECT p.ID FROM PERSONS p WHERE p.ID = 1"), 10).Rows.size(), 1u)
      << "the session goes on";
}

TEST_F(EngineTrees, CancelStopsTheRunningRequestOfItsSessionOnly) {
  Server();
  std::string session = Login();
  std::string stranger = Login();
  const std::string slow = Tree("SELECT COUNT(*) FROM PERSONS a, PERSONS b, PERSONS c, PERSONS d");
  auto running = std::async(std::launch::async,
                            [&] { return Failure([&] { Open(session, slow, 10, core::Variant::Null(), "REQ-1"); }); });
  auto jobs = [&] { return Call(*server_, "get-job-count", "", {"", ""}).AsInt(); };
  for (int i = 0; i < 200 && jobs() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(jobs(), 1);
  Call(*server_, "cancel-request", stranger, {"REQ-1"});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(jobs(), 1) << "another session's cancel does not reach the request";
  Call(*server_, "cancel-request", session, {"REQ-1"});
  ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(running.get(), CancelledText());
  EXPECT_EQ(jobs(), 0);
  EXPECT_EQ(Open(session, Tree("SELECT p.ID FROM PERSONS p WHERE p.ID = 1"), 10).Rows.size(), 1u);
}

TEST_F(EngineTrees, SessionRequestsTakeTurnsButFetchesDoNotWait) {
  Server();
  std::string session = Login();
  TOpened cursor = Open(session, Tree("SELECT p.ID FROM PERSONS p ORDER BY p.ID"), 10);
  ASSERT_FALSE(cursor.CursorId.empty());
  const std::string slow = Tree("SELECT COUNT(*) FROM PERSONS a, PERSONS b, PERSONS c, PERSONS d");
  auto running = std::async(std::launch::async,
                            [&] { return Failure([&] { Open(session, slow, 10, core::Variant::Null(), "REQ-2"); }); });
  for (int i = 0; i < 200 && Call(*server_, "get-job-count", "", {"", ""}).AsInt() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto commit = std::async(std::launch::async, [&] { return Failure([&] { Call(*server_, "commit", session, {}); }); });
  EXPECT_EQ(commit.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
      << "the commit waits its turn";
  EXPECT_EQ(Call(*server_, "cursor-fetch", session, {cursor.CursorId, 10}).AsArray().size(), 10u)
      << "a fetch from a read-only cursor does not wait";
  Call(*server_, "cancel-request", session, {"REQ-2"});
  EXPECT_EQ(running.get(), CancelledText());
  EXPECT_EQ(commit.get(), "");
}

}  // namespace
}  // namespace appserver_test
