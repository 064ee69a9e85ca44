// The two middleware-client fetch benchmarks: a 100 000-row table opened and read to its
// last record through the client connection and its dataset over a route (in process, or
// over the websocket), against SQLite stepping the same query on its own connection to the
// same file and reading every column. Each program supplies its route; this header builds
// the database and the server, runs both measurements and prints, after the table, the most
// rows one answer of the service carried and "ratio: X.XX".
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "appserverbridge/init.h"
#include "bench_server.h"
#include "dataschema/builtin_schema.h"
#include "dataschema/schematext.h"
#include "dataschema/sqlitedb.h"
#include "median_reporter.h"
#include "middleware/pool.h"
#include "mwclient/connection.h"
#include "mwclient/dataset.h"
#include "mwclient/init.h"

namespace naxbench {

inline constexpr int kClientBenchRows = 100000;

inline const char* const kClientBenchTable = R"json(
 {"name": "BENCHROWS", "native": "BENCHROWS", "record_id": ["ID"], "fields": [
   {"name": "ID", "native": "ID", "type": "INTEGER"},
   {"name": "NAME", "native": "NAME", "type": "STRING", "size": 50},
   {"name": "NUM", "native": "NUM", "type": "FLOAT"},
   {"name": "BORN", "native": "BORN", "type": "DATETIME"}]})json";

// The route the client reaches the bridge's services by.
class TClientRoute {
 public:
  virtual ~TClientRoute() = default;
  virtual mw::TkbmMWClientConnectionPool& Pool() = 0;
};

struct TClientBenchData {
  std::string dir, path;
  std::unique_ptr<appserver::TAppServer> server;
};

// A client dataset that notes the most rows one answer of the service brought.
class TPeakDataSet : public mwclient::TDravoDBkbmMW_DataSet {
 public:
  using mwclient::TDravoDBkbmMW_DataSet::TDravoDBkbmMW_DataSet;
  int peak = 0;

 protected:
  void PerformQuery() override {
    mwclient::TDravoDBkbmMW_DataSet::PerformQuery();
    peak = std::max(peak, StoredRecordCount());
  }
  int PerformFetchNextRecords(int count) override {
    const int rows = mwclient::TDravoDBkbmMW_DataSet::PerformFetchNextRecords(count);
    peak = std::max(peak, rows);
    return rows;
  }
};

class TClientBench {
 public:
  using TMakeRoute = std::function<std::unique_ptr<TClientRoute>(TClientBenchData&)>;

  explicit TClientBench(const TMakeRoute& makeRoute) {
    apsbridge::Initialize();
    mwclient::Initialize();
    char pattern[] = "/tmp/nax_mwclient_bench_XXXXXX";
    data_.dir = mkdtemp(pattern);
    data_.path = data_.dir + "/nax.db";
    nlohmann::json d = nlohmann::json::parse(dataschema::BuiltinSchemaText());
    d["tables"].push_back(nlohmann::json::parse(kClientBenchTable));
    data_.server = MakeBenchServer(data_.path, dataschema::LoadSchemaSpecFromText(d.dump()),
                                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                       std::to_string(kClientBenchRows) +
                                       ") INSERT INTO BENCHROWS(ID, NAME, NUM, BORN) "
                                       "SELECT i, 'Строка номер ' || i, i * 0.5, '2001-02-03 04:05:06' FROM n");
    route_ = makeRoute(data_);
    connection_ = std::make_unique<mwclient::TDravoDBkbmMW_Connection>();
    connection_->SetConnectionPool(&route_->Pool());
    connection_->SetDataServiceName("JAVADB");
    connection_->SetManagementServiceName("JAVA_SERVER_MANAGEMENT");
    connection_->set_Param("Schema", "NAX");
    connection_->GetAuthorization()->SetLoginAndPassword(kBenchLogin, kBenchPassword);
    connection_->Connect();
    raw_ = dataschema::OpenDatabase(data_.path, dataschema::TOpenMode::ReadOnly);
  }
  ~TClientBench() {
    raw_.reset();
    connection_.reset();
    route_.reset();
    data_.server.reset();
    mwclient::Finalize();
    apsbridge::Finalize();
    std::error_code ec;
    std::filesystem::remove_all(data_.dir, ec);
  }

  int Peak() const { return peak_; }

  // Opens the table through the client and goes to its last record; answers the records held.
  long long ReadThroughClient() {
    TPeakDataSet ds(connection_.get());
    ds.SetTableName("BENCHROWS");
    ds.Open();
    ds.Last();
    peak_ = std::max(peak_, ds.peak);
    const long long count = ds.RecordCount();
    ds.Close();
    return count;
  }

  // The same query stepped by SQLite, every column read in its stored kind.
  long long ReadRaw() {
    static const std::string sql = "SELECT t.ID, t.NAME, t.NUM, t.BORN FROM BENCHROWS t";
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(raw_.get(), sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK)
      return -1;
    long long count = 0;
    double sink = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        switch (sqlite3_column_type(stmt, i)) {
          case SQLITE_INTEGER: sink += static_cast<double>(sqlite3_column_int64(stmt, i)); break;
          case SQLITE_FLOAT: sink += sqlite3_column_double(stmt, i); break;
          case SQLITE_TEXT:
            sink += std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i))).size();
            break;
          default: break;
        }
      }
      ++count;
    }
    sqlite3_finalize(stmt);
    benchmark::DoNotOptimize(sink);
    return count;
  }

 private:
  TClientBenchData data_;
  std::unique_ptr<TClientRoute> route_;
  std::unique_ptr<mwclient::TDravoDBkbmMW_Connection> connection_;
  dataschema::SqliteDb raw_;
  int peak_ = 0;
};

inline std::unique_ptr<TClientBench>& ClientBenchInstance() {
  static std::unique_ptr<TClientBench> bench;
  return bench;
}

inline void BM_ClientFetch(benchmark::State& state) {
  for (auto _ : state)
    if (ClientBenchInstance()->ReadThroughClient() != kClientBenchRows) {
      state.SkipWithError("the client read another number of rows");
      break;
    }
}

inline void BM_SqliteStep(benchmark::State& state) {
  for (auto _ : state)
    if (ClientBenchInstance()->ReadRaw() != kClientBenchRows) {
      state.SkipWithError("SQLite read another number of rows");
      break;
    }
}

inline int RunClientFetchBench(int argc, char** argv, const TClientBench::TMakeRoute& makeRoute) {
  benchmark::RegisterBenchmark("BM_ClientFetch", BM_ClientFetch)->Repetitions(7)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_SqliteStep", BM_SqliteStep)->Repetitions(7)->Unit(benchmark::kMillisecond);
  const int rc = RunAndPrintRatio(
      argc, argv, [&] { ClientBenchInstance() = std::make_unique<TClientBench>(makeRoute); }, "BM_ClientFetch",
      "BM_SqliteStep", [] {
        if (ClientBenchInstance())
          std::printf("server rows in one answer, at most: %d\n", ClientBenchInstance()->Peak());
      });
  ClientBenchInstance().reset();
  return rc;
}

}  // namespace naxbench
