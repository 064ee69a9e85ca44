// Reading 100 000 rows through the PostgreSQL engine (a session's read cursor fetched in
// batches of 100, every cell in the client's form) against libpq reading the same query
// from the same server through a server-side cursor in the same batches, in the same run.
// The benchmark starts its own PostgreSQL as the tests do; without the server binaries it
// prints a skip line and ends.
// After the table it prints "ratio: X.XX": the engine's median time over libpq's.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>

#include "appserver/engine.h"
#include "appserver/init.h"
#include "appserver/pg_dbinit.h"
#include "appserver/pg_engine.h"
#include "dataschema/builtin_schema.h"
#include "dataschema/schemahash.h"
#include "dataschema/schematext.h"
#include "median_reporter.h"
#include "pgtest/freshdb.h"
#include "pgtest/pgserver.h"

namespace {

constexpr int kRows = 100000;
constexpr int kBatch = 100;

const char* const kBenchTable = R"json(
 {"name": "BENCHROWS", "native": "BENCHROWS", "record_id": ["ID"], "fields": [
   {"name": "ID", "native": "ID", "type": "INTEGER"},
   {"name": "NAME", "native": "NAME", "type": "STRING", "size": 50},
   {"name": "NUM", "native": "NUM", "type": "FLOAT"},
   {"name": "BORN", "native": "BORN", "type": "DATETIME"}]})json";

const char* const kQuery =
    "SELECT \"b\".\"ID\", \"b\".\"NAME\", \"b\".\"NUM\", \"b\".\"BORN\" FROM \"BENCHROWS\" \"b\"";

struct TBench {
  std::string clientDir;
  pgtest::TServerInfo server;
  std::unique_ptr<pgtest::TFreshDatabase> db;
  std::unique_ptr<appserver::IEngine> engine;
  std::unique_ptr<appserver::IEngineSession> session;
  PGconn* raw = nullptr;
  std::atomic<bool> noCancel{false};

  explicit TBench(const std::string& binDir) {
    char pattern[] = "/tmp/nax_pgbench_XXXXXX";
    clientDir = mkdtemp(pattern);
    appserver::Initialize();
    server = pgtest::StartServer(binDir, clientDir);
    try {
      Fill();
    } catch (...) {
      Close();
      throw;
    }
  }
  ~TBench() { Close(); }

  void Fill() {
    db = std::make_unique<pgtest::TFreshDatabase>(server);
    nlohmann::json d = nlohmann::json::parse(dataschema::BuiltinSchemaText());
    d["tables"].push_back(nlohmann::json::parse(kBenchTable));
    dataschema::TProgramDictionary program;
    program.Schema = dataschema::LoadSchemaSpecFromText(d.dump());
    program.Hash = dataschema::SchemaSpecHash(*program.Schema);
    std::ostringstream out, err;
    if (appserver::InitializePostgresDatabase(db->ConnInfo(), out, err, program) != 0)
      throw std::runtime_error(err.str());
    raw = PQconnectdb(db->ConnInfo().c_str());
    PQclear(
        PQexec(raw, ("INSERT INTO \"BENCHROWS\"(\"ID\", \"NAME\", \"NUM\", \"BORN\") SELECT i, 'Строка номер ' || i, "
                     "i * 0.5, TIMESTAMP '2001-02-03 04:05:06' FROM generate_series(1, " +
                     std::to_string(kRows) + ") AS g(i); ANALYZE \"BENCHROWS\"")
                        .c_str()));
    appserver::TEngineSettings settings;
    settings.DatabasePath = db->ConnInfo();
    settings.ProgramDictionary = program.Schema;
    engine = appserver::CreateEngine(appserver::kPgEngineId, settings);
    session = engine->OpenSession();
  }

  void Close() {
    session.reset();
    engine.reset();
    appserver::Finalize();
    PQfinish(raw);
    raw = nullptr;
    db.reset();
    pgtest::StopServer(server);
    std::error_code ec;
    std::filesystem::remove_all(clientDir, ec);
  }

  long long ReadThroughEngine() {
    appserver::TEngineStatement statement;
    statement.Sql = kQuery;
    std::unique_ptr<appserver::IEngineCursor> cursor = session->OpenCursor(statement, noCancel);
    long long count = 0;
    bool finished = false;
    while (!finished) count += static_cast<long long>(cursor->Fetch(kBatch, finished, noCancel).size());
    return count;
  }

  // The same query read by libpq the way the engine reads it: a read-only snapshot and a
  // server-side cursor fetched in batches, every cell converted from its text. Reading the
  // whole result with one PQexec would make libpq hold all rows at once and flatter the engine.
  long long ReadRaw() {
    Exec("BEGIN TRANSACTION ISOLATION LEVEL REPEATABLE READ READ ONLY");
    Exec(std::string("DECLARE bench_cursor NO SCROLL CURSOR FOR ") + kQuery);
    const std::string fetch = "FETCH " + std::to_string(kBatch + 1) + " FROM bench_cursor";
    long long count = 0;
    double sink = 0;
    for (;;) {
      PGresult* r = PQexec(raw, fetch.c_str());
      const int rows = PQntuples(r), columns = PQnfields(r);
      for (int i = 0; i < rows; ++i) {
        sink += static_cast<double>(std::strtoll(PQgetvalue(r, i, 0), nullptr, 10));
        sink += static_cast<double>(PQgetlength(r, i, 1));
        sink += std::strtod(PQgetvalue(r, i, 2), nullptr);
        sink += static_cast<double>(PQgetlength(r, i, columns - 1));
      }
      PQclear(r);
      count += rows;
      if (rows <= kBatch) break;
    }
    Exec("CLOSE bench_cursor");
    Exec("COMMIT");
    benchmark::DoNotOptimize(sink);
    return count;
  }

  void Exec(const std::string& sql) {
    PGresult* r = PQexec(raw, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    if (!ok) throw std::runtime_error("libpq: " + sql + ": " + PQerrorMessage(raw));
  }
};

std::unique_ptr<TBench> g_bench;

void BM_PgEngineFetch(benchmark::State& state) {
  for (auto _ : state)
    if (g_bench->ReadThroughEngine() != kRows) {
      state.SkipWithError("the engine read another number of rows");
      break;
    }
}

void BM_LibpqRead(benchmark::State& state) {
  for (auto _ : state)
    if (g_bench->ReadRaw() != kRows) {
      state.SkipWithError("libpq read another number of rows");
      break;
    }
}

BENCHMARK(BM_PgEngineFetch)->Repetitions(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpqRead)->Repetitions(7)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const std::string bin = pgtest::FindServerBinaries();
  if (bin.empty()) {
    std::printf("skipped: PostgreSQL server binaries are missing (package %s)\n", pgtest::kServerPackage);
    return 0;
  }
  try {
    const int rc = naxbench::RunAndPrintRatio(
        argc, argv, [&] { g_bench = std::make_unique<TBench>(bin); }, "BM_PgEngineFetch", "BM_LibpqRead");
    g_bench.reset();
    return rc;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    g_bench.reset();
    return 1;
  }
}
