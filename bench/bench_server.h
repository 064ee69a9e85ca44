// The application server the benchmarks run against: a database made from a dictionary
// (with the benchmark's own rows written in the same transaction) and a server on it
// that knows one account.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "appserver/server.h"
#include "dataschema/schemaddl.h"
#include "dataschema/schemastore.h"
#include "dataschema/sqlitedb.h"
#include "dataschema/systemdb.h"

namespace naxbench {

inline constexpr const char* kBenchLogin = "bench";
inline constexpr const char* kBenchPassword = "bench-password";

// Makes the database at path from dictionary, runs fillSql ("" for none) before the
// commit, and starts a server on it with the account kBenchLogin (level 1).
// adjust, when given, changes the server's settings first.
inline std::unique_ptr<appserver::TAppServer> MakeBenchServer(
    const std::string& path, const dataschema::IDBSchemaSpecPtr& dictionary, const std::string& fillSql,
    const std::function<void(appserver::TAppServerSettings&)>& adjust = {}) {
  {
    dataschema::SqliteDb db = dataschema::OpenDatabase(path, dataschema::TOpenMode::Create);
    dataschema::ExecSql(db.get(), "BEGIN IMMEDIATE");
    dataschema::ExecSql(db.get(), dataschema::GenerateSqliteDdl(*dictionary));
    dataschema::StoreSchemaSpec(db.get(), *dictionary);
    dataschema::MarkSystemDatabase(db.get());
    if (!fillSql.empty()) dataschema::ExecSql(db.get(), fillSql);
    dataschema::ExecSql(db.get(), "COMMIT");
  }
  appserver::TAppServerSettings s;
  s.Engine.DatabasePath = path;
  s.Engine.ProgramDictionary = dictionary;
  s.Passwords = appserver::CheapPasswordHashSettings();  // a benchmark measures requests, not the password hash
  if (adjust) adjust(s);
  auto server = std::make_unique<appserver::TAppServer>(s);
  appserver::AddAccount(server->Engine(), kBenchLogin, kBenchPassword, 1, 1000);
  return server;
}

}  // namespace naxbench
