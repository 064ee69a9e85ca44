// The text path: request texts of the request language (joins, sub-selects, grouping, code
// comparisons, parameters) each parsed by the grammar, compiled, distilled and written
// (sqlite dialect), against SQLite compiling the SQL written for them (sqlite3_prepare_v2)
// on a database holding the same tables. One iteration of either row goes through the
// whole set. Our row carries the allocations and bytes allocated per set (operator new,
// counted for this thread). After the table it prints "ratio: X.XX": our median time over
// SQLite's.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "dataschema/schemabuilder.h"
#include "dataschema/schemaddl.h"
#include "dataschema/sqlitedb.h"
#include "median_reporter.h"
#include "queryparser/parser.h"
#include "queryparser/queryparser.h"
#include "sqlmodel/dialect_sqlite.h"
#include "sqlmodel/dialect_sqlite_functions.h"
#include "sqlmodel/distil.h"
#include "sqlmodel/init.h"
#include "sqlmodel/stmtree.h"

using namespace stmtree;

namespace {

// Both counters only grow and are never reset, so a reader takes a snapshot and works with the
// difference. Being thread_local, they miss work done on another thread.
thread_local std::size_t t_allocations = 0;
thread_local std::size_t t_allocatedBytes = 0;

}  // namespace

// The replacements pair malloc with free, which GCC cannot see through inlining.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  // Counts the size asked for, not the block size malloc really hands out. A zero-byte request
  // adds one allocation and no bytes.
  ++t_allocations;
  t_allocatedBytes += size;
  // malloc(0) may return null, which would look like exhausted memory here, while operator new has
  // to give a non-null pointer even for size 0. Hence at least one byte is requested.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

// Builds the tables behind both rows. The Russian names are the ones the request texts use, and
// the native names go into the DDL, so a table or field added to a text must be declared here too.
dataschema::IDBSchemaSpecPtr Schema() {
  dataschema::SchemaBuilder b("NAX", "1.0.0");
  b.Table("DELO")
      .TableNative("DELO")
      .Field("ИД", "INTEGER")
      .Native("ID")
      .RecordId()
      .Field("НомерДела", "STRING", 20)
      .Native("NDELA")
      .Field("КодСтатьи", "CODE", 3)
      .Native("KODST")
      .Field("ДатаРег", "DATE")
      .Native("DATAREG")
      .Field("Сумма", "INTEGER")
      .Native("SUMMA")
      .Field("Фамилия", "STRING", 40)
      .Native("FAM")
      .CaseInsensitive();
  // Gives DELO the fields Спр1 to Спр3 with native names REF1 to REF3, one for each of the SPR1 to
  // SPR3 tables built next.
  for (int i = 1; i <= 3; ++i) b.Field("Спр" + std::to_string(i), "INTEGER").Native("REF" + std::to_string(i));
  for (int i = 1; i <= 3; ++i)
    b.Table("SPR" + std::to_string(i))
        .TableNative("SPR" + std::to_string(i))
        .Field("ИД", "INTEGER")
        .Native("ID")
        .RecordId()
        .Field("Наим", "STRING", 60)
        .Native("NAME")
        .CaseInsensitive()
        .Field("Код", "CODE", 2)
        .Native("KOD")
        .Field("Знач", "INTEGER")
        .Native("VAL");
  return b.Build();
}

// Each entry must parse to a query, because the result is cast to TSqlQuery without a check.
const char* const kTexts[] = {
    // joins
    "SELECT d.НомерДела, d.Фамилия, s1.Наим, s2.Наим, s3.Наим FROM DELO d "
    "LEFT JOIN SPR1 s1 ON s1.ИД = d.Спр1 LEFT JOIN SPR2 s2 ON s2.ИД = d.Спр2 "
    "INNER JOIN SPR3 s3 ON s3.ИД = d.Спр3 "
    "WHERE d.ДатаРег BETWEEN :d1 AND :d2 AND d.Фамилия LIKE 'ИВ%' ORDER BY d.ДатаРег DESC",
    // sub-selects
    "SELECT d.НомерДела FROM DELO d WHERE d.Сумма > (SELECT MAX(x.Сумма) FROM DELO x "
    "WHERE x.КодСтатьи = d.КодСтатьи) AND EXISTS (SELECT s.ИД FROM SPR1 s WHERE s.ИД = d.Спр1 AND s.Знач > 0) "
    "AND d.Спр2 IN (SELECT s2.ИД FROM SPR2 s2 WHERE s2.Наим LIKE :n)",
    // grouping
    "SELECT d.КодСтатьи, COUNT(*), SUM(d.Сумма) FROM DELO d WHERE d.Сумма > 0 "
    "GROUP BY d.КодСтатьи HAVING SUM(d.Сумма) > 100 ORDER BY d.КодСтатьи",
    // code comparisons
    "SELECT d.НомерДела, s1.Код FROM DELO d LEFT JOIN SPR1 s1 ON s1.ИД = d.Спр1 "
    "WHERE d.КодСтатьи ПОДЧИНЕНО ИЛИ РАВНО CODE '0102' OR s1.Код ЛИСТ CODE '01' AND НЕ d.Сумма IS NULL",
    // parameters and expressions
    "SELECT d.НомерДела, d.Сумма * 2 + :k AS Итог, CASE WHEN d.Сумма > :m THEN 'много' ELSE 'мало' END AS Оценка "
    "FROM DELO d WHERE d.Фамилия = :f OR d.ДатаРег >= DATE '2024-01-01'",
};

struct TBench {
  dataschema::IDBSchemaSpecPtr schema;
  dataschema::SqliteDb db;
  std::vector<std::string> sql;

  // The order matters: the libraries and the dialect are set up before anything is converted, and
  // the schema exists before the DDL and the texts that need it. The engine functions are
  // registered on this connection because SQLite resolves function names while compiling, so an
  // unknown one would make prepare fail.
  TBench() {
    Initialize();
    stmtreeparser::Initialize();
    SetupSqliteDialect(true);
    schema = Schema();
    db = dataschema::OpenDatabase(":memory:");
    RegisterSqliteEngineFunctions(db.get());
    dataschema::ExecSql(db.get(), dataschema::GenerateSqliteDdl(*schema));
    for (const char* text : kTexts) sql.push_back(ParseCompileDistilWrite(text));
  }

  std::string ParseCompileDistilWrite(const std::string& text) const {
    std::unique_ptr<TSqlObject> tree =
        stmtreeparser::TRootRequestParser().Execute(text, {}, stmtreeparser::cmForFinishing);
    // Ownership moves from the general tree pointer to a query pointer, then into the
    // distillation, so no copy of the tree is made here to inflate the counts.
    std::unique_ptr<TSqlQuery> query(static_cast<TSqlQuery*>(tree.release()));
    std::unique_ptr<TSqlQuery> distilled =
        DistilateQuery(std::move(query), TDbcRec(schema, SqliteDBSupportClass(), false));
    return SqliteConvertorClass()->Convert(distilled.get(), false);
  }
};

TBench& Bench() {
  static TBench bench;
  return bench;
}

void BM_ParseCompileDistilWrite(benchmark::State& state) {
  TBench& b = Bench();
  // Taken after Bench() has returned, so that building the schema and database on a first call
  // stays out of the counts.
  const std::size_t allocations = t_allocations, bytes = t_allocatedBytes;
  for (auto _ : state)
    for (const char* text : kTexts) benchmark::DoNotOptimize(b.ParseCompileDistilWrite(text));
  // kAvgIterations divides the total by the iteration count: 500000 allocations over 200
  // iterations show as 2500 for one pass through the set.
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(t_allocations - allocations), benchmark::Counter::kAvgIterations);
  state.counters["bytes"] =
      benchmark::Counter(static_cast<double>(t_allocatedBytes - bytes), benchmark::Counter::kAvgIterations);
}

void BM_SqlitePrepare(benchmark::State& state) {
  TBench& b = Bench();
  for (auto _ : state)
    for (const std::string& sql : b.sql) {
      // SQLite leaves the statement null on an error, so the early return has nothing to finalize.
      // The statements are compiled but never stepped, so the tables can stay empty.
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(b.db.get(), sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(b.db.get()));
        return;
      }
      sqlite3_finalize(stmt);
    }
}

// With nine repetitions the median is the fifth fastest time, so a few disturbed runs do not move
// it. The function names registered here are repeated as strings in main and must be kept equal.
BENCHMARK(BM_ParseCompileDistilWrite)->Repetitions(9)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqlitePrepare)->Repetitions(9)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  const int rc = naxbench::RunAndPrintRatio(
      argc, argv, [] { Bench(); }, "BM_ParseCompileDistilWrite", "BM_SqlitePrepare");
  // Undoes the set-up of the TBench constructor in reverse order: dialect, parser, then the
  // statement library.
  SetupSqliteDialect(false);
  stmtreeparser::Finalize();
  Finalize();
  return rc;
}
