// server_load_bench: the application server under load through its websocket front on
// loopback: writers (8, then 50), each on its own connection and session, insert a row and
// commit in a loop for a bounded time while 8 readers read one row in a loop. Each run
// prints commits and reads per second, errors, the process's peak memory and descriptors;
// its time is that of one commit (the run's length over its commits). After the table,
// "ratio: X.XX": the 50 writers' time per commit over the 8 writers' (the 8-writer
// throughput over the 50-writer one).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "appserver/server.h"
#include "appserver/wsfront.h"
#include "appserverbridge/init.h"
#include "appserverbridge/wscommands.h"
#include "appserverbridge/wscontainer.h"
#include "bench_server.h"
#include "dataschema/builtin_schema.h"
#include "dataschema/fieldtypes.h"
#include "dataschema/schematext.h"
#include "median_reporter.h"
#include "sqlmodel/distil.h"
#include "sqlmodel/distil_registry.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/init.h"
#include "sqlmodel/stmtree.h"
#include "sqlmodel/store_json.h"

namespace {

using TClock = std::chrono::steady_clock;
// Length of one load run. Two benchmarks with three repetitions each make at least 30 seconds in
// all.
constexpr auto kRunTime = std::chrono::seconds(5);
constexpr int kReaders = 8;
// The key's place in the insert tree, replaced by each row's own key (no escaping needed).
constexpr const char* kKeyMark = "KEY-MARK";

// Turns a built tree into the JSON text that the commands carry. The distilled query is a
// temporary that lives until the end of the return statement, long enough for the serializer to
// use its pointer.
std::string JsonTree(std::unique_ptr<stmtree::TSqlObject> built, const dataschema::IDBSchemaSpecPtr& dictionary) {
  auto* query = dynamic_cast<stmtree::TSqlQuery*>(built.get());
  core::Contract(query != nullptr, "server_load_bench: the tree is not a query");
  return stmtree::SerializeToJson(stmtree::DistilateQuery(query, dictionary, "sqlite", false).get());
}

struct TBench {
  std::string dir, path;
  dataschema::IDBSchemaSpecPtr dictionary;
  std::unique_ptr<appserver::TAppServer> server;
  std::unique_ptr<appserver::TWebSocketFront> front;
  std::string insertTree, readTree;
  // Shared by all writers and kept across runs on the same database, so no two inserts get the
  // same key.
  std::atomic<long long> serial{0};

  TBench() {
    stmtree::Initialize();
    stmtree::InitializeDistilation();
    apsbridge::Initialize();
    char pattern[] = "/tmp/nax_load_bench_XXXXXX";
    dir = mkdtemp(pattern);
    path = dir + "/nax.db";
    dictionary = dataschema::LoadSchemaSpecFromText(dataschema::BuiltinSchemaText());
    // Seeds the one row, r001, that the readers' query looks up.
    server = naxbench::MakeBenchServer(
        path, dictionary, "INSERT INTO SETTINGS(KLYUCHNASTR, ZNACHTEKST) VALUES('r001', 'v001')",
        [](appserver::TAppServerSettings& s) {
          // Every client here is the one account.
          s.MaxRequestsPerAccount = 1000;
          // The larger run holds 50 + 8 = 58 sessions open at once.
          s.MaxSessionsPerAccount = 1000;
        });
    appserver::TWebSocketFrontSettings fs;
    front = std::make_unique<appserver::TWebSocketFront>(*server, fs);
    using namespace stmtree;
    // The tree is built, distilled and serialized once. Writers then change only the key in the
    // text, which keeps tree building out of the load loop.
    insertTree = JsonTree(QueryInsertInto("SETTINGS")
                              ->FieldR("КлючНастр")
                              ->Value(Value(kKeyMark, dataschema::kFieldTypeString))
                              ->FieldR("ЗначТекст")
                              ->Value(Value("записано", dataschema::kFieldTypeString))
                              ->Build(),
                          dictionary);
    // Without the mark, find would return npos and replace would throw in every writer round, so a
    // run would show nothing but errors.
    core::Contract(insertTree.find(kKeyMark) != std::string::npos, "server_load_bench: no key in the insert tree");
    readTree = JsonTree(Cursor()
                            ->SetSelect(QuerySelect()
                                            ->ColumnsR("s", {"ЗначТекст"})
                                            ->From("SETTINGS", "s")
                                            ->Where(Compare(QRName("s", "КлючНастр"), coEqual, Value("r001"))))
                            ->Build(),
                        dictionary);
  }
  // The front goes before the server it refers to, and the libraries are finalized in the reverse
  // of their set-up order, after the objects that use them.
  ~TBench() {
    front.reset();
    server.reset();
    apsbridge::Finalize();
    stmtree::FinalizeDistilation();
    stmtree::Finalize();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // Opens a connection with a session of its own. The container is returned and the session
  // identifier goes out through the parameter; RunLoad needs both for each call.
  std::unique_ptr<apsbridge::TWebSocketContainer> Client(std::string& session) {
    auto c = std::make_unique<apsbridge::TWebSocketContainer>("127.0.0.1", std::to_string(front->Port()), "/ws", "",
                                                              8192, 60000, false);
    session = apsbridge::ConnectToAppServer(*c, naxbench::kBenchLogin, naxbench::kBenchPassword, "NAX");
    return c;
  }
};

std::unique_ptr<TBench> g_bench;
TBench& Bench() {
  if (!g_bench) g_bench = std::make_unique<TBench>();
  return *g_bench;
}

long long ProcStatus(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  // Looks for the line that starts with the key. atoll skips the blanks after it and stops at the
  // unit, so "VmHWM:  20480 kB" gives 20480. A key that is not there gives 0.
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + std::string(key).size());
  return 0;
}

// Listing the directory takes a descriptor too, so the count includes that one.
long long OpenDescriptors() {
  long long n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

void RunLoad(benchmark::State& state, int writers) {
  TBench& b = Bench();
  for (auto _ : state) {
    // All connections are made before the clock starts. Each thread uses its own container,
    // writers first and readers after them.
    std::vector<std::unique_ptr<apsbridge::TWebSocketContainer>> clients(writers + kReaders);
    std::vector<std::string> sessions(clients.size());
    for (std::size_t i = 0; i < clients.size(); ++i) clients[i] = b.Client(sessions[i]);
    std::atomic<long long> commits{0}, reads{0}, errors{0}, busy{0};
    std::atomic<long long> peakDescriptors{OpenDescriptors()};
    const auto until = TClock::now() + kRunTime;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
      threads.emplace_back([&, w] {
        // The deadline is checked between rounds, so an insert and commit already begun are
        // completed and the run may last a little over its limit.
        while (TClock::now() < until) {
          try {
            std::int64_t affected = 0;
            std::string tree = b.insertTree;
            tree.replace(tree.find(kKeyMark), std::strlen(kKeyMark), "w" + std::to_string(++b.serial));
            apsbridge::wsExecuteCommand(*clients[w], sessions[w], tree, "", core::Variant::Null(), affected);
            apsbridge::wsExecuteCommand(*clients[w], sessions[w], "commit", "", core::Variant::Null(), affected);
            // Reached when both calls have succeeded. An exception from the insert skips the
            // commit and counts as an error.
            ++commits;
          } catch (const std::exception& e) {
            ++errors;
            // busy is a part of errors, not a separate total: a failure with this code raises
            // both.
            if (std::string(e.what()).find("ORA-00054") != std::string::npos) ++busy;
          }
        }
      });
    for (int r = 0; r < kReaders; ++r)
      threads.emplace_back([&, r] {
        // Readers' clients follow the writers': with 50 writers they are numbers 50 to 57.
        const std::size_t i = static_cast<std::size_t>(writers + r);
        while (TClock::now() < until) {
          try {
            core::Variant rows;
            mwhost::TJavaDBCursorDescription description;
            apsbridge::wsOpenJavaDBQuery(*clients[i], sessions[i], b.readTree, "", 10,
                                         core::Variant(core::VariantArray{}), rows, description);
            ++reads;
          } catch (const std::exception&) {
            ++errors;
          }
          // One reader samples the descriptors, which spares the others the cost of listing the
          // directory.
          if (r == 0) {
            long long now = OpenDescriptors(), seen = peakDescriptors;
            // Raises the peak and never lowers it: with 120 stored, 130 replaces it and 110 does
            // not. The weak exchange may fail without cause; it then reloads seen and the loop
            // tries again.
            while (now > seen && !peakDescriptors.compare_exchange_weak(seen, now)) {
            }
          }
        }
      });
    const auto start = TClock::now();
    for (std::thread& t : threads) t.join();
    // Measured up to the last join, so the time for finishing the final requests is included in
    // the rates.
    const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
    for (std::size_t i = 0; i < clients.size(); ++i) apsbridge::wsCloseSession(*clients[i], sessions[i]);
    // 2000 commits in 5 seconds give 0.0025 s, shown as 2500 microseconds. With no commits the
    // whole run length is reported, which avoids dividing by zero.
    state.SetIterationTime(commits > 0 ? seconds / static_cast<double>(commits) : seconds);
    state.counters["commits/s"] = static_cast<double>(commits) / seconds;
    state.counters["reads/s"] = static_cast<double>(reads) / seconds;
    state.counters["errors"] = static_cast<double>(errors);
    state.counters["busy"] = static_cast<double>(busy);
    // The kernel gives this in kB, hence the division. It covers server and clients, which share
    // the process, and is a peak since the process started, so a later run cannot show less than
    // an earlier one.
    state.counters["peakRSS_MiB"] = static_cast<double>(ProcStatus("VmHWM:")) / 1024.0;
    state.counters["descriptors"] = static_cast<double>(peakDescriptors);
  }
}

void BM_Writers8(benchmark::State& state) { RunLoad(state, 8); }
void BM_Writers50(benchmark::State& state) { RunLoad(state, 50); }

// One iteration is a whole load run, so the count is fixed at 1. UseManualTime makes the table use
// the value from SetIterationTime instead of the elapsed time.
BENCHMARK(BM_Writers8)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Writers50)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  const int rc = naxbench::RunAndPrintRatio(
      argc, argv, [] { Bench(); }, "BM_Writers50", "BM_Writers8");
  // Stops the server and removes the temporary directory before main returns, not during static
  // destruction.
  g_bench.reset();
  return rc;
}
