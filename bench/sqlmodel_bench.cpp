// Building, distilling and writing (sqlite dialect) a realistic request with ten joins, a
// WITH item, code and date conditions, against SQLite compiling the written text
// (sqlite3_prepare_v2) on a database that holds the same tables and indexes. Our rows
// carry the allocations and bytes allocated per request (operator new, counted here on a
// request run apart from the timed ones; a block reused from the nodes' block cache is no
// allocation) and distil_peak, the most bytes live at once while the request is
// built and distilled, beyond those live before. After the table it prints "ratio: X.XX": our median time over
// SQLite's.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <malloc.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>

#include "median_reporter.h"
#include "core/blockcache.h"
#include "core/datetime.h"
#include "core/variant.h"
#include "dataschema/schemabuilder.h"
#include "dataschema/schemaddl.h"
#include "dataschema/sqlitedb.h"
#include "sqlmodel/dialect_sqlite.h"
#include "sqlmodel/dialect_sqlite_functions.h"
#include "sqlmodel/distil.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/init.h"
#include "sqlmodel/stmtree.h"

using namespace stmtree;

namespace {

// Allocations through operator new on this thread (the benchmark runs on one thread), and
// the bytes live at once with their high-water mark, measured by the allocator's own block
// sizes. Counted only while t_counting is set: the timed loops run without the bookkeeping
// (two block-size look-ups per allocation), which SQLite's allocations never pay, and the
// counters come from requests run apart from them.
thread_local bool t_counting = false;
thread_local std::size_t t_allocations = 0;
thread_local std::size_t t_allocatedBytes = 0;
// Signed: a block allocated before counting started and freed while counting takes the
// live bytes below their start.
thread_local std::ptrdiff_t t_liveBytes = 0;
thread_local std::ptrdiff_t t_peakLiveBytes = 0;

}  // namespace

// The replacements pair malloc with free, which GCC cannot see through inlining.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  if (t_counting) {
    ++t_allocations;
    t_allocatedBytes += size;
    t_liveBytes += static_cast<std::ptrdiff_t>(malloc_usable_size(p));
    if (t_liveBytes > t_peakLiveBytes) t_peakLiveBytes = t_liveBytes;
  }
  return p;
}
void operator delete(void* p) noexcept {
  if (p && t_counting) t_liveBytes -= static_cast<std::ptrdiff_t>(malloc_usable_size(p));
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

namespace {

constexpr int kJoins = 10;

std::string Spr(int i) { return "SPR" + std::to_string(i); }
std::string Alias(int i) { return "s" + std::to_string(i); }
std::string RefField(int i) { return "Спр" + std::to_string(i) + "."; }

dataschema::IDBSchemaSpecPtr Schema() {
  dataschema::SchemaBuilder b("NAX", "1.0.0");
  b.Table("DELO")
      .TableNative("DELO")
      .Field("ИД.", "INTEGER")
      .Native("ID")
      .RecordId()
      .Field("НомерДела.", "STRING", 20)
      .Native("NDELA")
      .Field("КодСтатьи.", "CODE", 3)
      .Native("KODST")
      .Code("СтрКод.")
      .Field("СтрКод.", "BYTE")
      .Native("STRKOD")
      .Field("ДатаРег.", "DATE")
      .Native("DATAREG")
      .Field("Сумма.", "INTEGER")
      .Native("SUMMA")
      .Field("Фамилия.", "STRING", 40)
      .Native("FAM")
      .CaseInsensitive();
  for (int i = 1; i <= kJoins; ++i) b.Field(RefField(i), "INTEGER").Native("REF" + std::to_string(i));
  for (int i = 1; i <= kJoins; ++i)
    b.Table(Spr(i))
        .TableNative(Spr(i))
        .Field("ИД.", "INTEGER")
        .Native("ID")
        .RecordId()
        .Field("Наим.", "STRING", 60)
        .Native("NAME")
        .CaseInsensitive()
        .Field("Код.", "CODE", 2)
        .Native("KOD")
        .Field("Дата.", "DATE")
        .Native("DATA")
        .Field("Знач.", "INTEGER")
        .Native("VAL");
  return b.Build();
}

ICursorSpecificationPtr Request() {
  auto select = QuerySelect()
                    ->Column(QRName("d", "НомерДела."))
                    ->Column(QRName("d", "Фамилия."))
                    ->Column(QRName("d", "ДатаРег."))
                    ->Column(QRName("d", "Сумма."))
                    ->Column(RecordId("d"))
                    ->Column(QRName("w", "NAME"));
  for (int i = 1; i <= kJoins; ++i) select->Column(QRName(Alias(i), "Наим."), "N" + std::to_string(i));
  select->From("DELO", "d");
  for (int i = 1; i <= kJoins; ++i)
    select =
        select->LeftJoin(Spr(i), Alias(i))->On(Compare(QRName(Alias(i), "ИД."), coEqual, QRName("d", RefField(i))));
  select = select->InnerJoin("W", "w")->On(Compare(QRName("w", "ID"), coEqual, QRName("d", RefField(1))));
  select
      ->Where(And({CompareCode(QRName("d", "КодСтатьи."), ccoRootAll, Parameter("k")),
                   Between(QRName("d", "ДатаРег."), Parameter("d1"), Parameter("d2")),
                   CompareCode(QRName(Alias(3), "Код."), ccoCodeAll, ValueCode("01")),
                   Like(QRName("d", "Фамилия."), Value("ИВ%"))}))
      ->Params(ParamIn("k", ValueCode("0102"))
                   ->ParamIn("d1", core::Variant::FromDateTime(core::EncodeDate(2024, 1, 1)))
                   ->ParamIn("d2", core::Variant::FromDateTime(core::EncodeDate(2024, 12, 31))));
  select->With("W", {"ID", "NAME"})
      ->As(QuerySelect()
               ->Column(QRName("x", "ИД."))
               ->Column(QRName("x", "Наим."))
               ->From(Spr(1), "x")
               ->Where(Compare(QRName("x", "Знач."), coGreat, Value(0))));
  return Cursor()->SetSelect(select)->OrderBy(OrderItem(QRName("d", "ДатаРег."), odDesc))->FetchFirst(100);
}

// Counts allocations for its lifetime.
struct TCounting {
  TCounting() { t_counting = true; }
  ~TCounting() { t_counting = false; }
};

struct TBench {
  dataschema::IDBSchemaSpecPtr schema;
  dataschema::SqliteDb db;
  std::string sql;

  TBench() {
    Initialize();
    SetupSqliteDialect(true);
    schema = Schema();
    db = dataschema::OpenDatabase(":memory:");
    RegisterSqliteEngineFunctions(db.get());
    dataschema::ExecSql(db.get(), dataschema::GenerateSqliteDdl(*schema));
    std::string indexes;
    for (int i = 1; i <= kJoins; ++i)
      indexes += "CREATE INDEX DELO_REF" + std::to_string(i) + " ON DELO(REF" + std::to_string(i) + ");";
    indexes += "CREATE INDEX DELO_KODST ON DELO(KODST); CREATE INDEX DELO_DATAREG ON DELO(DATAREG);";
    dataschema::ExecSql(db.get(), indexes);
    sql = BuildDistilWrite();
  }

  // The most bytes live at once while the request is built and distilled (the tree, the
  // builders and the distillation's own), over those live before.
  std::ptrdiff_t DistilPeakBytes() const {
    // Nodes taken from the thread's block cache would not show here: the cache starts
    // empty, and a node freed meanwhile still counts as live while its block is cached.
    core::ReleaseCachedBlocks();
    TCounting counting;
    const std::ptrdiff_t before = t_liveBytes;
    t_peakLiveBytes = before;
    std::unique_ptr<TSqlQuery> built(static_cast<TSqlQuery*>(Request()->Build().release()));
    std::unique_ptr<TSqlQuery> distilled =
        DistilateQuery(std::move(built), TDbcRec(schema, SqliteDBSupportClass(), false));
    return t_peakLiveBytes - before;
  }

  // Allocations and bytes allocated by one whole request (build, distil, write). Out of
  // line, so that a profile tells this counted request from the timed ones.
  [[gnu::noinline]] std::pair<std::size_t, std::size_t> AllocationsPerRequest() const {
    TCounting counting;
    const std::size_t allocations = t_allocations, bytes = t_allocatedBytes;
    benchmark::DoNotOptimize(BuildDistilWrite());
    return {t_allocations - allocations, t_allocatedBytes - bytes};
  }

  // Out of line as well: a profile reads one request's instructions off its calls.
  [[gnu::noinline]] std::string BuildDistilWrite() const {
    // The built tree is handed over: distillation works on it in place.
    std::unique_ptr<TSqlQuery> built(static_cast<TSqlQuery*>(Request()->Build().release()));
    std::unique_ptr<TSqlQuery> distilled =
        DistilateQuery(std::move(built), TDbcRec(schema, SqliteDBSupportClass(), false));
    return SqliteConvertorClass()->Convert(distilled.get(), false);
  }
};

TBench& Bench() {
  static TBench bench;
  return bench;
}

void BM_BuildDistilWrite(benchmark::State& state) {
  TBench& b = Bench();
  for (auto _ : state) benchmark::DoNotOptimize(b.BuildDistilWrite());
  const auto [allocations, bytes] = b.AllocationsPerRequest();
  state.counters["allocs"] = static_cast<double>(allocations);
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["distil_peak"] = static_cast<double>(b.DistilPeakBytes());
}

void BM_SqlitePrepare(benchmark::State& state) {
  TBench& b = Bench();
  for (auto _ : state) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(b.db.get(), b.sql.c_str(), static_cast<int>(b.sql.size()), &stmt, nullptr) != SQLITE_OK) {
      state.SkipWithError(sqlite3_errmsg(b.db.get()));
      break;
    }
    sqlite3_finalize(stmt);
  }
}

BENCHMARK(BM_BuildDistilWrite)->Repetitions(9)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqlitePrepare)->Repetitions(9)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  const int rc = naxbench::RunAndPrintRatio(
      argc, argv, [] { Bench(); }, "BM_BuildDistilWrite", "BM_SqlitePrepare");
  SetupSqliteDialect(false);
  Finalize();
  return rc;
}
