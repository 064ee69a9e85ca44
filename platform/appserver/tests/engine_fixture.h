// Shared by the application-server tests: a temporary WAL database of the system made
// through the dataschema API from the compiled-in dictionary plus fixture tables, the
// server settings for it (a cheap password hash), and call helpers of the in-process
// front.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "appserver/callargs.h"
#include "appserver/javacaller.h"
#include "appserver/server.h"
#include "dataschema/builtin_schema.h"
#include "dataschema/schemaddl.h"
#include "dataschema/schemastore.h"
#include "dataschema/schematext.h"
#include "dataschema/sqlitedb.h"
#include "dataschema/systemdb.h"

namespace appserver_test {

class TTempDatabase {
 public:
  // extraTables: a JSON array of tables in the dictionary's text form; version: the
  // stored dictionary version ("" keeps the compiled-in one).
  explicit TTempDatabase(const std::string& extraTables = "[]", const std::string& version = "") {
    char pattern[] = "/tmp/nax_engine_XXXXXX";
    dir_ = mkdtemp(pattern);
    path_ = dir_ + "/nax.db";
    nlohmann::json d = nlohmann::json::parse(dataschema::BuiltinSchemaText());
    for (const auto& t : nlohmann::json::parse(extraTables)) d["tables"].push_back(t);
    if (!version.empty()) d["version"] = version;
    dictionary_ = dataschema::LoadSchemaSpecFromText(d.dump());
    dataschema::SqliteDb db = dataschema::OpenDatabase(path_, dataschema::TOpenMode::Create);
    dataschema::ExecSql(db.get(), "BEGIN IMMEDIATE");
    dataschema::ExecSql(db.get(), dataschema::GenerateSqliteDdl(*dictionary_));
    dataschema::StoreSchemaSpec(db.get(), *dictionary_);
    dataschema::MarkSystemDatabase(db.get());
    dataschema::ExecSql(db.get(), "COMMIT");
  }
  ~TTempDatabase() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TTempDatabase(const TTempDatabase&) = delete;
  TTempDatabase& operator=(const TTempDatabase&) = delete;

  const std::string& Path() const { return path_; }
  const std::string& Dir() const { return dir_; }
  dataschema::IDBSchemaSpecPtr Dictionary() const { return dictionary_; }

  // Runs SQL on a connection of its own.
  void Exec(const std::string& sql) const {
    dataschema::SqliteDb db = dataschema::OpenDatabase(path_, dataschema::TOpenMode::Existing);
    dataschema::ExecSql(db.get(), sql);
  }

 private:
  std::string dir_, path_;
  dataschema::IDBSchemaSpecPtr dictionary_;
};

inline appserver::TAppServerSettings ServerSettings(const TTempDatabase& db) {
  appserver::TAppServerSettings s;
  s.Engine.DatabasePath = db.Path();
  s.Engine.ProgramDictionary = db.Dictionary();
  s.Passwords = appserver::CheapPasswordHashSettings();
  return s;
}

inline core::Variant Call(appserver::IJavaCaller& server, const std::string& func, const std::string& session,
                          std::vector<core::Variant> args, const std::string& requestId = "") {
  return server.ProcessRequest(func, appserver::MakeCallArgs(session, requestId, std::move(args)));
}

// The server's failure text of the call; "" when it succeeded.
inline std::string Failure(const std::function<void()>& call) {
  try {
    call();
  } catch (const appserver::EJavaSideError& e) {
    return e.what();
  }
  return "";
}

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace appserver_test
