// Tables sharing one store: what one writes the other reads after a resync, the delta
// belongs to the store, and the store's lock keeps two threads' loads and posts apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "memtable_fixture.h"

using namespace memtable;
using namespace memtable_test;

namespace {

TRowSource Rows(const std::string& prefix, int batches, int perBatch) {
  auto next = std::make_shared<int>(0);
  return [=] {
    core::VariantArray rows;
    if (*next >= batches) return rows;
    for (int i = 0; i < perBatch; ++i) rows.push_back(Pair(*next * perBatch + i, prefix));
    ++*next;
    return rows;
  };
}

TEST(SharedData, TablesOfOneStoreSeeEachOthersRecordsAndShareTheDelta) {
  TMemConnection c;
  TkbmMemTable master(&c);
  master.SetFieldDefs(TwoFields());
  master.LoadAll(Rows("m", 1, 3));
  master.Open();
  TkbmMemTable other(&c);
  other.AttachTo(master);
  EXPECT_TRUE(other.SharesDataWith(master));
  other.Open();
  EXPECT_EQ(other.FieldCount(), 2);  // the store's field definitions
  EXPECT_EQ(Dump(other), "1:0=m 2:1=m 3:2=m");

  master.SetEnableVersioning(true);
  EXPECT_TRUE(other.EnableVersioning());
  other.Append();
  other.FieldByName("ID").set_Value(3);
  other.FieldByName("Имя").set_Value("o");
  other.Post();
  other.First();
  other.Delete();
  EXPECT_EQ(master.RecordCount(), 3);  // held before the other table wrote
  EXPECT_EQ(Dump(master), "2:1=m 3:2=m 4:3=o");
  EXPECT_EQ(master.Delta().size(), 2u);

  master.Rollback();  // undoes what the other table did
  EXPECT_EQ(Dump(master), "1:0=m 2:1=m 3:2=m");
  EXPECT_EQ(Dump(other), "1:0=m 2:1=m 3:2=m");

  // A record the other table deleted is refused, not written, by a table still holding it.
  master.SetEnableVersioning(false);
  other.Delete();
  master.Edit();
  master.FieldByName("Имя").set_Value("late");
  EXPECT_EQ(MessageOf<EMemTableError>([&] { master.Post(); }), "Запись таблицы в памяти удалена другим набором данных");
  EXPECT_EQ(master.State(), ui::dsEdit);
  master.Cancel();
  EXPECT_EQ(Dump(master), "2:1=m 3:2=m");
}

TEST(SharedData, TwoThreadsLoadAndPostThroughTheirOwnTablesOfOneStore) {
  TMemConnection setup;
  TkbmMemTable master(&setup);
  master.SetFieldDefs(TwoFields());
  constexpr int kBatches = 20, kPerBatch = 50, kPosts = 100;

  auto work = [&](const std::string& prefix) {
    TMemConnection c;  // a connection serves one thread
    TkbmMemTable table(&c);
    table.AttachTo(master);
    table.Open();
    int lastSeen = 0;
    for (int round = 0; round < 2; ++round) {
      table.LoadAll(Rows(prefix, kBatches, kPerBatch));
      for (int i = 0; i < kPosts / 2; ++i) {
        table.Append();
        table.FieldByName("ID").set_Value(-1);
        table.FieldByName("Имя").set_Value(prefix);
        table.Post();
        const int seen = table.StoredRecordCount();
        EXPECT_GE(seen, lastSeen);  // a read under the lock never sees records vanish
        lastSeen = seen;
      }
    }
  };
  std::thread a(work, "a");
  std::thread b(work, "b");
  a.join();
  b.join();

  EXPECT_EQ(master.StoredRecordCount(), 2 * (2 * kBatches * kPerBatch + kPosts));
  master.Open();
  master.Last();
  EXPECT_EQ(master.RecordCount(), master.StoredRecordCount());
  std::set<std::int64_t> ids;
  std::string owners;  // one letter per record of a load, in store order
  for (master.First(); !master.Eof(); master.Next()) {
    ids.insert(master.RecordID());
    if (master.FieldByName("ID").AsInteger() >= 0) owners += master.FieldByName("Имя").AsString();
  }
  EXPECT_EQ(static_cast<int>(ids.size()), master.RecordCount());  // no id given twice
  // Each load held the lock throughout: its rows stand together.
  const std::string run(kBatches * kPerBatch, 'a');
  size_t runs = 0;
  for (size_t at = 0; (at = owners.find(run, at)) != std::string::npos; at += run.size()) ++runs;
  EXPECT_EQ(runs, 2u);
  EXPECT_EQ(std::count(owners.begin(), owners.end(), 'b'), 2 * kBatches * kPerBatch);
}

TEST(SharedData, AHeldLockKeepsAnotherThreadsLoadWaiting) {
  TMemConnection c;
  TkbmMemTable master(&c);
  master.SetFieldDefs(TwoFields());
  TkbmMemTable other(&c);
  other.AttachTo(master);
  std::atomic<bool> started = false, loaded = false;
  std::thread loader;
  {
    TSharedDataLock lock = master.LockSharedData();
    loader = std::thread([&] {
      started = true;
      other.LoadAll(Rows("x", 1, 10));
      loaded = true;
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(loaded);
    EXPECT_EQ(master.StoredRecordCount(), 0);  // the holder's own reads go on
  }
  loader.join();
  EXPECT_TRUE(loaded);
  EXPECT_EQ(master.StoredRecordCount(), 10);
}

}  // namespace
