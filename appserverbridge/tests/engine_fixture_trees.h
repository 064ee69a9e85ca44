// The application server over a fixture database with the "sqlite" translator
// registered: PERSONS (250 rows; a unique NUM, a date-time and a code), SECRETS and
// PROTOCOLS (empty; a unique index over the year of a date for controlled rows and one over
// filled payment identifiers), and
// query trees made from request texts (parsed, distilled against the dictionary, in their
// JSON form).
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>

#include "appserver/init.h"
#include "appserver/server.h"
#include "appserverbridge/engine_sql_translation.h"
#include "engine_fixture.h"
#include "queryparser/compiler.h"
#include "queryparser/parser.h"
#include "queryparser/queryparser.h"
#include "sqlmodel/distil.h"
#include "sqlmodel/distil_registry.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/init.h"
#include "sqlmodel/stmtree.h"
#include "sqlmodel/store_json.h"

namespace appserver_test {

inline const char* const kFixtureTables = R"json([
 {"name": "PERSONS", "native": "PERSONS", "record_id": ["ID"], "fields": [
   {"name": "ID", "native": "ID", "type": "INTEGER"},
   {"name": "NAME", "native": "NAME", "type": "STRING", "size": 50},
   {"name": "NUM", "native": "NUM", "type": "INTEGER", "unique": true},
   {"name": "BORN", "native": "BORN", "type": "DATETIME"},
   {"name": "KOD", "native": "KOD", "type": "CODE", "size": 2}]},
 {"name": "SECRETS", "native": "SECRETS", "record_id": ["ID"], "fields": [
   {"name": "ID", "native": "ID", "type": "INTEGER"},
   {"name": "V", "native": "V", "type": "STRING", "size": 10}]},
 {"name": "PROTOCOLS", "native": "PROTOCOLS", "record_id": ["ID"], "fields": [
   {"name": "ID", "native": "ID", "type": "INTEGER"},
   {"name": "ORG", "native": "ORG", "type": "INTEGER"},
   {"name": "NUM", "native": "NUM", "type": "STRING", "size": 20},
   {"name": "DAT", "native": "DAT", "type": "DATETIME"},
   {"name": "CTRL", "native": "CTRL", "type": "BOOLEAN"},
   {"name": "UIN", "native": "UIN", "type": "STRING", "size": 25}],
  "indexes": [{"name": "PROTOCOLS_NUMBER_YEAR", "unique": true, "fields": ["ORG", "NUM", {"year": "DAT"}],
               "where": [{"field": "CTRL", "equals": true}]},
              {"name": "PROTOCOLS_UIN", "unique": true, "fields": ["UIN"], "where": [{"field": "UIN", "filled": true}]}]}
])json";

inline const char* const kFixtureSeed = R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250)
INSERT INTO PERSONS(ID, NAME, NUM, BORN, KOD)
  SELECT i, 'Лицо ' || i, 1000 + i, '2001-02-03 04:05:06', '0A1B' FROM n;
INSERT INTO SECRETS(ID, V) VALUES (1, 'x');
)sql";

constexpr const char* kUserPassword = "пароль-1";

class EngineTrees : public ::testing::Test {
 protected:
  EngineTrees() : db_(kFixtureTables) { db_.Exec(kFixtureSeed); }

  void SetUp() override {
    stmtree::Initialize();
    stmtree::InitializeDistilation();
    stmtreeparser::Initialize();
    appserver::Initialize();
    apsbridge::SetupEngineSqlTranslation(true);
  }
  void TearDown() override {
    server_.reset();
    apsbridge::SetupEngineSqlTranslation(false);
    appserver::Finalize();
    stmtreeparser::Finalize();
    stmtree::FinalizeDistilation();
    stmtree::Finalize();
  }

  appserver::TAppServer& Server(std::function<void(appserver::TAppServerSettings&)> adjust = nullptr) {
    appserver::TAppServerSettings s = ServerSettings(db_);
    if (adjust) adjust(s);
    server_ = std::make_unique<appserver::TAppServer>(s);
    appserver::AddAccount(server_->Engine(), "user", kUserPassword, 1, 1000);
    return *server_;
  }
  std::string Login() {
    return Call(*server_, "auth-with-options", "", {"user", kUserPassword, "NAX", "{}"}).AsString();
  }

  // The JSON form of the distilled request.
  std::string Tree(const std::string& text) {
    std::unique_ptr<stmtree::TSqlObject> parsed =
        stmtreeparser::TRootRequestParser().Execute(text, {}, stmtreeparser::cmForFinishing);
    auto* query = dynamic_cast<stmtree::TSqlQuery*>(parsed.get());
    EXPECT_NE(query, nullptr) << text;
    if (!query) return "";
    std::unique_ptr<stmtree::TSqlQuery> distilled = stmtree::DistilateQuery(query, db_.Dictionary(), "sqlite", false);
    return stmtree::SerializeToJson(distilled.get());
  }

  // The JSON form of a data change built with the fluent API (the request text grammar
  // reads queries only), distilled.
  std::string Change(stmtree::ISqlObjectPtr request) {
    std::unique_ptr<stmtree::TSqlObject> built = request->Build();
    auto* query = dynamic_cast<stmtree::TSqlQuery*>(built.get());
    EXPECT_NE(query, nullptr);
    if (!query) return "";
    std::unique_ptr<stmtree::TSqlQuery> distilled = stmtree::DistilateQuery(query, db_.Dictionary(), "sqlite", false);
    return stmtree::SerializeToJson(distilled.get());
  }

  // execute-sql-with-params: {cursor id, columns, rows}.
  struct TOpened {
    std::string CursorId;
    std::vector<core::Variant> Columns;
    std::vector<core::Variant> Rows;
  };
  TOpened Open(const std::string& session, const std::string& tree, int limit,
               core::Variant params = core::Variant::Null(), const std::string& requestId = "") {
    core::Variant r = Call(*server_, "execute-sql-with-params", session, {tree, limit, params}, requestId);
    TOpened o;
    const auto& description = r.AsArray().at(0).AsArray();
    o.CursorId = description.at(0).AsString();
    o.Columns = description.at(1).AsArray();
    if (!r.AsArray().at(1).IsNull()) o.Rows = r.AsArray().at(1).AsArray();
    return o;
  }
  long long Command(const std::string& session, const std::string& tree, core::Variant params = core::Variant::Null()) {
    core::Variant r = Call(*server_, "execute-command", session, {tree, params, core::Variant::Null()});
    return r.AsArray().back().AsInt64();
  }
  // Everything a refused request could have changed: the tables and the schema.
  std::string Snapshot() {
    dataschema::SqliteDb db = dataschema::OpenDatabase(db_.Path(), dataschema::TOpenMode::ReadOnly);
    std::string all;
    for (const char* sql :
         {"SELECT group_concat(ID || NAME || NUM || BORN || KOD, ';') FROM PERSONS",
          "SELECT group_concat(ID || V, ';') FROM SECRETS", "SELECT group_concat(name || sql, ';') FROM sqlite_master",
          "SELECT group_concat(LOGIN || PASSWORD_HASH, ';') FROM NAX_ACCOUNTS"}) {
      sqlite3_stmt* s = nullptr;
      sqlite3_prepare_v2(db.get(), sql, -1, &s, nullptr);
      if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0))
        all += reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
      sqlite3_finalize(s);
      all += "\n";
    }
    return all;
  }

  TTempDatabase db_;
  std::unique_ptr<appserver::TAppServer> server_;
};

inline core::Variant Params(std::vector<core::Variant> triples) { return core::Variant(std::move(triples)); }
inline core::Variant Param(const std::string& name, core::Variant value, int sqlType) {
  return core::Variant(std::vector<core::Variant>{name, std::move(value), sqlType});
}

}  // namespace appserver_test
