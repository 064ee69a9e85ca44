// The versioning delta: inserts, edits and deletes (also of the same record) as a resolver
// reads them, their rollback and commit, and a post or delete that fails after its write.
#include <gtest/gtest.h>

#include <functional>

#include "core/events.h"
#include "memtable_fixture.h"

using namespace memtable;
using namespace memtable_test;

namespace {

// "I4:>4,d" for an insert of record id 4, "M2:2,b>2,B" for an edit, "D2:2,b>" for a delete.
std::string DeltaText(const TDelta& delta) {
  auto values = [](const core::VariantArray& list) {
    std::string text;
    for (const auto& v : list) text += (text.empty() ? "" : ",") + v.AsString();
    return text;
  };
  std::string text;
  for (const TDeltaEntry& e : delta) {
    if (!text.empty()) text += " ";
    text += e.Kind == TChangeKind::Inserted ? "I" : e.Kind == TChangeKind::Modified ? "M" : "D";
    // The number in front is the store's record id, which can differ from the ID field: inserting
    // ID 9 after three loaded rows gives I4:>9,z.
    text += std::to_string(e.RecordID) + ":" + values(e.OldValues) + ">" + values(e.NewValues);
  }
  return text;
}

void Add(TkbmMemTable& t, bool append, int id, const std::string& name) {
  // Append adds after the last record; Insert puts the new one before the current record.
  append ? t.Append() : t.Insert();
  t.FieldByName("ID").set_Value(id);
  t.FieldByName("Имя").set_Value(name);
  t.Post();
}

void Rename(TkbmMemTable& t, const std::string& name) {
  t.Edit();
  t.FieldByName("Имя").set_Value(name);
  t.Post();
}

// Walks from the first record. A failed ASSERT_EQ leaves only this helper, so the calling test
// goes on after it.
void GoTo(TkbmMemTable& t, std::int64_t recordId) {
  for (t.First(); !t.Eof() && t.RecordID() != recordId; t.Next()) {
  }
  ASSERT_EQ(t.RecordID(), recordId);
}

// The three rows that Table() loads, in the form Dump gives: record id, ID value, name.
const char* const kCommitted = "1:1=a 2:2=b 3:3=c";

class Delta : public ::testing::Test {
 protected:
  std::unique_ptr<TkbmMemTable> Table() {
    auto t = std::make_unique<TkbmMemTable>(&c_);
    t->SetFieldDefs(TwoFields());
    // LoadAll asks for batches until it gets an empty one, so the rows are given on the first call
    // only.
    bool given = false;
    t->LoadAll([&] {
      core::VariantArray rows;
      if (!given) rows = {Pair(1, "a"), Pair(2, "b"), Pair(3, "c")};
      given = true;
      return rows;
    });
    t->Open();
    // Turned on after the load, so the three rows count as committed and each case starts with an
    // empty delta.
    t->SetEnableVersioning(true);
    return t;
  }

  TMemConnection c_;
};

struct TDeltaCase {
  const char* name;
  std::function<void(TkbmMemTable&)> changes;
  const char* delta;
  const char* after;
};

// Runs each case twice on a new table, once ended by Commit and once by Rollback. Both runs check
// the delta text and the records before that end. Commit must leave the records as changed,
// Rollback must bring back the three loaded rows, and either must empty the delta.
TEST_F(Delta, KeepsEveryChangeUntilCommitOrRollbackAndBothAreExact) {
  const std::vector<TDeltaCase> cases = {
      {"insert", [](TkbmMemTable& t) { Add(t, true, 4, "d"); }, "I4:>4,d", "1:1=a 2:2=b 3:3=c 4:4=d"},
      {"edit",
       [](TkbmMemTable& t) {
         GoTo(t, 2);
         Rename(t, "B");
       },
       "M2:2,b>2,B", "1:1=a 2:2=B 3:3=c"},
      {"delete",
       [](TkbmMemTable& t) {
         GoTo(t, 2);
         t.Delete();
       },
       "D2:2,b>", "1:1=a 3:3=c"},
      {"insert, then edit the same record",
       [](TkbmMemTable& t) {
         Add(t, true, 4, "d");
         Rename(t, "D");
       },
       "I4:>4,d M4:4,d>4,D", "1:1=a 2:2=b 3:3=c 4:4=D"},
      {"insert, then delete the same record",
       [](TkbmMemTable& t) {
         Add(t, true, 4, "d");
         t.Delete();
       },
       "I4:>4,d D4:4,d>", kCommitted},
      {"edit twice, then delete the same record",
       [](TkbmMemTable& t) {
         GoTo(t, 2);
         Rename(t, "x");
         Rename(t, "y");
         t.Delete();
       },
       "M2:2,b>2,x M2:2,x>2,y D2:2,y>", "1:1=a 3:3=c"},
      {"delete the first record, insert in its place",
       [](TkbmMemTable& t) {
         t.First();
         t.Delete();
         // With record 1 gone, record 2 is current and the insert lands before it. Record id 1 is
         // not reused, so the row with ID 9 gets record id 4.
         Add(t, false, 9, "z");
       },
       "D1:1,a> I4:>9,z", "4:9=z 2:2=b 3:3=c"},
      {"edit the last, delete the middle, insert before the first",
       [](TkbmMemTable& t) {
         GoTo(t, 3);
         Rename(t, "C");
         GoTo(t, 2);
         t.Delete();
         t.First();
         Add(t, false, 0, "first");
       },
       "M3:3,c>3,C D2:2,b> I4:>0,first", "4:0=first 1:1=a 3:3=C"},
      {"delete every record",
       [](TkbmMemTable& t) {
         // No Next is needed: after a delete the following record becomes current, so the loop
         // runs until the table is empty.
         for (t.First(); !t.IsEmpty();) t.Delete();
       },
       "D1:1,a> D2:2,b> D3:3,c>", ""},
  };
  for (const TDeltaCase& test : cases) {
    SCOPED_TRACE(test.name);
    for (bool commit : {false, true}) {
      SCOPED_TRACE(commit ? "commit" : "rollback");
      auto t = Table();
      EXPECT_TRUE(t->Delta().empty());
      test.changes(*t);
      EXPECT_EQ(DeltaText(t->Delta()), test.delta);
      EXPECT_EQ(Dump(*t), test.after);
      if (commit) {
        t->Commit();
        EXPECT_EQ(Dump(*t), test.after);
        t->Rollback();  // nothing left to undo
        EXPECT_EQ(Dump(*t), test.after);
      } else {
        t->Rollback();
        EXPECT_EQ(Dump(*t), kCommitted);
        t->Close();  // the store itself is as committed, not only what the table held
        t->Open();
        EXPECT_EQ(Dump(*t), kCommitted);
      }
      EXPECT_TRUE(t->Delta().empty());
    }
  }
}

TEST_F(Delta, RollbackCancelsAnEditAndKeepsIdsNewWithoutVersioningNothingIsKept) {
  auto t = Table();
  Add(*t, true, 4, "d");
  GoTo(*t, 1);
  t->Edit();
  t->FieldByName("Имя").set_Value("unposted");
  t->Rollback();
  EXPECT_EQ(t->State(), ui::dsBrowse);
  EXPECT_EQ(Dump(*t), kCommitted);
  Add(*t, true, 5, "e");
  EXPECT_EQ(DeltaText(t->Delta()), "I5:>5,e");  // record id 4 is not given again

  t->Commit();
  t->SetEnableVersioning(false);
  GoTo(*t, 1);
  Rename(*t, "A");
  t->Delete();
  EXPECT_TRUE(t->Delta().empty());
  // The delta is empty, so there is nothing to take back: the rename and the delete of record 1
  // stay.
  t->Rollback();
  EXPECT_EQ(Dump(*t), "2:2=b 3:3=c 5:5=e");
}

struct TFailCase {
  const char* name;
  std::function<void(TkbmMemTable&)> change;
  // An insert, append or edit that fails stays open in its state; a failed delete leaves the table
  // in browse.
  ui::TDataSetState stateAfter;
};

TEST_F(Delta, APostOrDeleteThatFailsAfterItsWriteLeavesRecordsAndDeltaAsTheyWere) {
  bool fail = false;
  // The handler passes the event on before it throws, so the failure comes after the write and the
  // change has to be undone. It stays registered for every case, and fail, captured by reference,
  // decides when it throws.
  c_.Triggers().RegisterAllTablesTrigger(core::TEventHandler([&](core::TComEvent& e) {
    core::PassEvent(e);
    if (fail) throw core::EError("триггер отказал");
  }));
  const std::vector<TFailCase> cases = {
      {"insert", [](TkbmMemTable& t) { Add(t, false, 7, "g"); }, ui::dsInsert},
      {"append", [](TkbmMemTable& t) { Add(t, true, 7, "g"); }, ui::dsInsert},
      {"edit", [](TkbmMemTable& t) { Rename(t, "G"); }, ui::dsEdit},
      {"delete", [](TkbmMemTable& t) { t.Delete(); }, ui::dsBrowse},
  };
  for (const TFailCase& test : cases) {
    SCOPED_TRACE(test.name);
    auto t = Table();
    GoTo(*t, 2);
    Rename(*t, "B");  // an earlier change stays in the delta
    // The connection is shared by the cases, so the count is compared with its value just before
    // the change.
    const int rollbacks = c_.Rollbacks();
    fail = true;
    EXPECT_EQ(MessageOf<core::EError>([&] { test.change(*t); }), "триггер отказал");
    fail = false;
    EXPECT_EQ(c_.Rollbacks(), rollbacks + 1);
    EXPECT_EQ(t->State(), test.stateAfter);
    EXPECT_EQ(DeltaText(t->Delta()), "M2:2,b>2,B");
    t->Cancel();
    EXPECT_EQ(Dump(*t), "1:1=a 2:2=B 3:3=c");
    // The table goes on: the same change now succeeds.
    GoTo(*t, 2);
    test.change(*t);
    // The earlier edit of record 2 plus the repeated change; the failed attempt left no entry.
    EXPECT_EQ(t->Delta().size(), 2u);
  }
}

}  // namespace
