// Reading 100 000 rows through the whole in-process route (a pooled middleware client,
// RequestJavaServer, the "JavaService" service, the application server's cursor in
// batches of 100) against SQLite stepping the same SQL on its own connection to the same
// WAL file, in the same run. After the table it prints "ratio: X.XX": the route's median
// time over SQLite's.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "bench_server.h"
#include "median_reporter.h"
#include "appserver/callargs.h"
#include "appserver/server.h"
#include "appserverbridge/init.h"
#include "appserverbridge/javafunctions.h"
#include "appserverbridge/javaservice.h"
#include "dataschema/builtin_schema.h"
#include "dataschema/schemaddl.h"
#include "dataschema/schemastore.h"
#include "dataschema/schematext.h"
#include "dataschema/sqlitedb.h"
#include "dataschema/systemdb.h"
#include "middleware/pool.h"
#include "middleware/server.h"
#include "middleware/transport.h"
#include "sqlmodel/distil.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/stmtree.h"
#include "sqlmodel/store_json.h"

namespace {

// Both benchmarks share one lazily built fixture that owns the temporary directory, the server,
// the middleware and a separate SQLite connection. Its constructor fills the table, logs the
// client in and has the server turn one query tree into SQL, so the two readers run the same
// query. Each benchmark checks the number of rows read against kRows and reports an error on a
// mismatch. main has the fixture built before the benchmarks run and destroys it before returning.
constexpr int kRows = 100000;
constexpr int kBatch = 100;

// Added to the built-in dictionary before the database is made; the INSERT and the query in TBench
// name these same four columns.
const char* const kBenchTable = R"json(
 {"name": "BENCHROWS", "native": "BENCHROWS", "record_id": ["ID"], "fields": [
   {"name": "ID", "native": "ID", "type": "INTEGER"},
   {"name": "NAME", "native": "NAME", "type": "STRING", "size": 50},
   {"name": "NUM", "native": "NUM", "type": "FLOAT"},
   {"name": "BORN", "native": "BORN", "type": "DATETIME"}]})json";

struct TBench {
  std::string dir, path;
  dataschema::IDBSchemaSpecPtr dictionary;
  std::unique_ptr<appserver::TAppServer> server;
  std::unique_ptr<mw::TkbmMWServer> mwServer;
  std::unique_ptr<mw::TkbmMWLocalServerTransport> serverTransport;
  std::unique_ptr<mw::TkbmMWClientConnectionPool> pool;
  std::unique_ptr<mw::TkbmMWPooledSimpleClient> client;
  std::string tree, sql;
  dataschema::SqliteDb raw;

  TBench() {
    apsbridge::Initialize();
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/nax_bench_XXXXXX";
    dir = mkdtemp(pattern);
    path = dir + "/nax.db";
    nlohmann::json d = nlohmann::json::parse(dataschema::BuiltinSchemaText());
    d["tables"].push_back(nlohmann::json::parse(kBenchTable));
    dictionary = dataschema::LoadSchemaSpecFromText(d.dump());
    // The recursion starts at 1 and stops adding once i reaches kRows, so the IDs run from 1 to
    // 100000; row 3, for example, gets NUM 1.5.
    server = naxbench::MakeBenchServer(path, dictionary,
                                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                           std::to_string(kRows) +
                                           ") INSERT INTO BENCHROWS(ID, NAME, NUM, BORN) "
                                           "SELECT i, 'Строка номер ' || i, i * 0.5, '2001-02-03 04:05:06' FROM n");

    mwServer = std::make_unique<mw::TkbmMWServer>();
    serverTransport = std::make_unique<mw::TkbmMWLocalServerTransport>(*mwServer);
    // The shared_ptr is built from an empty owner, so it points at the server without owning it.
    // The unique_ptr stays the sole owner and must outlive mwServer.
    apsbridge::RegisterJavaDBService(*mwServer, "first", "second", "lib",
                                     std::shared_ptr<appserver::IJavaCaller>(std::shared_ptr<void>(), server.get()));
    mwServer->SetActive(true);
    pool = std::make_unique<mw::TkbmMWClientConnectionPool>();
    pool->SetTransportTemplate(std::make_unique<mw::TkbmMWLocalClientTransport>(*serverTransport));
    pool->SetActive(true);
    client = std::make_unique<mw::TkbmMWPooledSimpleClient>(pool.get());
    apsbridge::ConnectToJavaServer(*client, naxbench::kBenchLogin, naxbench::kBenchPassword, "NAX");

    using namespace stmtree;
    std::unique_ptr<TSqlObject> built = QuerySelect()
                                            ->Column(QRName("b", "ID"))
                                            ->Column(QRName("b", "NAME"))
                                            ->Column(QRName("b", "NUM"))
                                            ->Column(QRName("b", "BORN"))
                                            ->From("BENCHROWS", "b")
                                            ->Build();
    std::unique_ptr<TSqlQuery> distilled =
        DistilateQuery(dynamic_cast<TSqlQuery*>(built.get()), dictionary, "sqlite", false);
    tree = SerializeToJson(distilled.get());
    // The server itself translates the tree, so ReadRaw steps the server's own SQL text and not a
    // handwritten copy.
    sql = server->ProcessRequest("convert-to-sql", appserver::MakeCallArgs("", "", {tree})).AsString();
    raw = dataschema::OpenDatabase(path, dataschema::TOpenMode::ReadOnly);
  }

  // Users go before what they use: the client before its pool, the pool before the transport, and
  // the middleware before the server it points to without owning. The directory goes last, and the
  // error_code overload keeps a failed removal from throwing out of the destructor.
  ~TBench() {
    raw.reset();
    client.reset();
    pool->SetActive(false);
    mwServer->SetActive(false);
    pool.reset();
    serverTransport.reset();
    mwServer.reset();
    server.reset();
    apsbridge::Finalize();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // The rows of the request, read through the route in batches.
  long long ReadThroughRoute() {
    core::Variant rows;
    mwhost::TJavaDBCursorDescription description;
    // Opening already delivers the first batch in rows; an empty cursor name means there is
    // nothing further to fetch.
    const std::string cursor =
        apsbridge::OpenJavaDBQuery(*client, tree, kBatch, core::Variant::Null(), rows, description);
    long long count = rows.IsEmptyOrNull() ? 0 : static_cast<long long>(rows.AsArray().size());
    if (cursor.empty()) return count;
    // Since 100000 is a multiple of 100, full batches alone can make up the table. The short-batch
    // test then stops the loop only on an empty array; otherwise a false answer ends it.
    while (apsbridge::FetchJavaDBCursor(*client, cursor, kBatch, rows)) {
      const auto n = rows.AsArray().size();
      count += static_cast<long long>(n);
      if (n < static_cast<size_t>(kBatch)) break;
    }
    return count;
  }

  // The same SQL stepped by SQLite, every column read in its stored kind.
  long long ReadRaw() {
    sqlite3_stmt* stmt = nullptr;
    // The -1 can never equal kRows, so a failed prepare surfaces as a benchmark error.
    if (sqlite3_prepare_v2(raw.get(), sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK)
      return -1;
    long long count = 0;
    double sink = 0;
    // Any result but a row ends the loop, an error included, so a read that breaks off shows as
    // too low a count.
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const int columns = sqlite3_column_count(stmt);
      for (int i = 0; i < columns; ++i) {
        switch (sqlite3_column_type(stmt, i)) {
          case SQLITE_INTEGER: sink += static_cast<double>(sqlite3_column_int64(stmt, i)); break;
          case SQLITE_FLOAT: sink += sqlite3_column_double(stmt, i); break;
          // Text is copied into a string, so that cost is part of the reference time.
          case SQLITE_TEXT:
            sink += std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i))).size();
            break;
          default: break;
        }
      }
      ++count;
    }
    sqlite3_finalize(stmt);
    // Makes the summed values count as used, so the compiler can't drop the work of reading them.
    benchmark::DoNotOptimize(sink);
    return count;
  }
};

std::unique_ptr<TBench> g_bench;

TBench& Bench() {
  if (!g_bench) g_bench = std::make_unique<TBench>();
  return *g_bench;
}

void BM_RequestJavaServer(benchmark::State& state) {
  // Fetched outside the loop, so building the fixture is never timed.
  TBench& b = Bench();
  for (auto _ : state)
    if (b.ReadThroughRoute() != kRows) {
      state.SkipWithError("the route read another number of rows");
      break;
    }
}

void BM_SqliteStep(benchmark::State& state) {
  TBench& b = Bench();
  for (auto _ : state)
    if (b.ReadRaw() != kRows) {
      state.SkipWithError("SQLite read another number of rows");
      break;
    }
}

// Repetitions make the library report aggregates, among them the median that the ratio is computed
// from.
BENCHMARK(BM_RequestJavaServer)->Repetitions(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteStep)->Repetitions(7)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The two strings must match the registered function names, or no ratio is printed. Medians of
  // 300 ms and 60 ms would give "ratio: 5.00".
  const int rc = naxbench::RunAndPrintRatio(
      argc, argv, [] { Bench(); }, "BM_RequestJavaServer", "BM_SqliteStep");
  // Does nothing if unknown options ended the run before the fixture was built.
  g_bench.reset();
  return rc;
}
