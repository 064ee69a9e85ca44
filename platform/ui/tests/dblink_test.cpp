// The DB link of a connection and what hangs on it: the link's life from connect to
// disconnect, per-link objects, sequence values reported to the link, and the table's
// binary-data cache.
#include <gtest/gtest.h>

#include "core/events.h"
#include "core/format.h"
#include "dataschema/sqlitedb.h"
#include "test_main_env.h"
#include "testconnection.h"
#include "ui/dblink.h"
#include "ui/tablebindatacache.h"
#include "ui/transaction.h"

using namespace ui;
using namespace ui_test;

namespace {

// An application or object event handler installed for the test's lifetime.
class TScopedHandler {
 public:
  // Keeps the very handler it installs, because taking one off needs the same object again. A null
  // object puts the handler on the application, where it hears events from anything alive during
  // the test.
  TScopedHandler(core::TWBaseClass* object, std::string id, std::function<void(core::TComEvent&)> fn)
      : object_(object), id_(std::move(id)), handler_(std::move(fn)) {
    core::InstallEventHandler(object_, id_, handler_);
  }
  // Only an application handler is taken off here, since the application outlives the test. One
  // installed on an object is left in place, so raise no more events on that object once the
  // handler's captured locals are gone.
  ~TScopedHandler() {
    if (!object_) core::RemoveAppEventHandler(id_, handler_);
  }

 private:
  core::TWBaseClass* object_;
  std::string id_;
  core::TEventHandler handler_;
};

// A per-link object that tells when it is freed.
class TProbe : public core::TWBaseClass {
 public:
  explicit TProbe(int* freed) : freed_(freed) {}
  // Counting in the destructor lets a test see that an object was really destroyed, which a null
  // lookup alone would not show.
  ~TProbe() override { ++*freed_; }

 private:
  int* freed_;
};

// Follows one connection through connect, disconnect and connect again, then adds a second
// connection. The counters are cumulative, so each expected number includes the steps before it.
TEST(DBLink, IsMadeOnConnectAndFreedWithItsObjectsOnDisconnect) {
  // These pointers are not owned. After a disconnect the old ones dangle, so from then on only the
  // vector's size may be read.
  std::vector<TDBLink*> created;
  TScopedHandler onLink(nullptr, evDBLinkCreated, [&](core::TComEvent& e) {
    auto* link = e.DataAs<TDBLink>();
    // The link comes before the session, so the session's handlers may use it.
    EXPECT_EQ(link->Connection().DBSession(), nullptr);
    created.push_back(link);
  });
  TTestConnection c;
  EXPECT_EQ(c.DBLink(), nullptr);
  // The two ways to ask differ without a link: the method answers null, the free function raises.
  EXPECT_THROW(GetDBLink(&c), EConnectionError);
  c.Connect();
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0], c.DBLink());
  EXPECT_EQ(GetDBLink(&c), c.DBLink());
  EXPECT_EQ(&c.DBLink()->Connection(), &c);

  int freed = 0;
  int made = 0;
  // LinkObject calls this factory only when the link has nothing under the name, so made counts
  // creations and not requests.
  auto make = [&] {
    ++made;
    return std::make_unique<TProbe>(&freed);
  };
  TProbe& first = LinkObject<TProbe>(*GetDBLink(&c), "ENONZQZ9I", make);
  TProbe& again = LinkObject<TProbe>(*GetDBLink(&c), "ENONZQZ9I", make);
  EXPECT_EQ(&first, &again);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(FindLinkObject<TProbe>(*c.DBLink(), "ENONZQZ9I"), &first);
  // A lookup under an unused name answers null and creates nothing.
  EXPECT_EQ(FindLinkObject<TProbe>(*c.DBLink(), "CGKDQ4I0W"), nullptr);

  c.Disconnect();
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(c.DBLink(), nullptr);
  EXPECT_THROW(GetDBLink(&c), EConnectionError);

  // Opening again makes a new link, announced once more; destroying the connection frees it.
  c.Connect();
  ASSERT_EQ(created.size(), 2u);
  // The name is free again on the new link, so the factory runs a second time and made goes from 1
  // to 2.
  LinkObject<TProbe>(*c.DBLink(), "ENONZQZ9I", make);
  EXPECT_EQ(made, 2);
  {
    // The application handler hears this connection too, giving the third link. Its link has its
    // own objects, so the name used on c does not clash. When the block ends, freed goes from 1 to
    // 2 while the probe on c still lives.
    TTestConnection other;
    other.Connect();
    EXPECT_EQ(created.size(), 3u);
    LinkObject<TProbe>(*other.DBLink(), "ENONZQZ9I", make);
  }
  EXPECT_EQ(freed, 2) << "the destroyed connection's link freed its object";
}

// The event is raised inside Connect, so the handler's exception comes out of Connect itself. The
// connection must then look as if it had never been opened: no link, no session.
TEST(DBLink, AHandlerThatRaisesOnTheNewLinkFailsTheOpen) {
  TScopedHandler onLink(nullptr, evDBLinkCreated, [](core::TComEvent&) { throw core::EError("связь отвергнута"); });
  TTestConnection c;
  EXPECT_THROW(c.Connect(), core::EError);
  EXPECT_FALSE(c.Connected());
  EXPECT_EQ(c.DBLink(), nullptr);
  EXPECT_EQ(c.DBSession(), nullptr);
}

// ---- sequences ------------------------------------------------------------------------

struct TSeenValue {
  // Holds what a handler saw, taken out of the event data so that it can be checked after the
  // event is over.
  TDravoConnection* connection;
  std::string table;
  std::int64_t value;
};

TEST(Sequences, ValuesReachTheLinkWithTheirTableBeforeTheCaller) {
  TTestConnection c;
  c.Connect();
  std::vector<TSeenValue> seen;
  // The handler sits on the link, so it can be installed only after Connect and hears nothing from
  // other connections.
  TScopedHandler onValue(c.DBLink(), evSequenceValueObtained, [&](core::TComEvent& e) {
    auto* data = e.DataAs<TSequenceValueObtainedData>();
    seen.push_back({data->Connection, data->TableName, data->Value});
  });
  EXPECT_EQ(c.GetNextSequenceValue("SEQ_PERSONS", "PERSONS"), 100);
  // By the table: the dialect names the table's sequence; names without regard to case.
  EXPECT_EQ(c.GetNextTableSequenceValue("PERSONS"), 101);
  // The lower-case name draws from the same counter and gets 102. The table argument does not
  // choose the sequence here; it is passed on to the handlers as given.
  EXPECT_EQ(c.GetNextSequenceValue("seq_persons", "JOURNAL"), 102);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].connection, &c);
  EXPECT_EQ(seen[0].table, "PERSONS");
  EXPECT_EQ(seen[0].value, 100);
  EXPECT_EQ(seen[1].value, 101);
  EXPECT_EQ(seen[2].table, "JOURNAL");
  EXPECT_EQ(seen[2].value, 102);
  // Taken outside a transaction, each number was committed in a transaction of its own.
  EXPECT_FALSE(c.InTransaction());
  // The stored number is the next one to hand out, not the last one given: after 100, 101 and 102
  // it is 103.
  EXPECT_EQ(c.Scalar("SELECT NEXT_VALUE FROM NAX_SEQUENCES"), "103");
}

TEST(Sequences, ARaisingHandlerKeepsTheValueFromTheCaller) {
  TTestConnection c;
  c.Connect();
  std::vector<std::int64_t> checked;
  TScopedHandler onValue(c.DBLink(), evSequenceValueObtained, [&](core::TComEvent& e) {
    auto* data = e.DataAs<TSequenceValueObtainedData>();
    // Noted before the throw, so the refused 100 appears in the list as well.
    checked.push_back(data->Value);
    if (data->Value == 100) throw core::EError("значение вне диапазона");
  });
  EXPECT_EQ(MessageOf<core::EError>([&] { c.GetNextSequenceValue("SEQ_PERSONS", "PERSONS"); }),
            "значение вне диапазона");
  // The refused number is spent: the next caller gets the one after it.
  EXPECT_EQ(c.GetNextSequenceValue("SEQ_PERSONS", "PERSONS"), 101);
  EXPECT_EQ(checked, (std::vector<std::int64_t>{100, 101}));
}

// The counter is changed inside the caller's transaction when there is one, so it shares that
// transaction's fate. Rolling back returns it to 100 and the next call gives 100 again; after that
// 101 is committed by the caller and 102 follows.
TEST(Sequences, ANumberOfARolledBackTransactionMayComeAgainACommittedOneNever) {
  TTestConnection c;
  c.Connect();
  c.BeginTransaction();
  EXPECT_EQ(c.GetNextSequenceValue("SEQ_PERSONS", "PERSONS"), 100);
  EXPECT_EQ(c.TransactionLevel(), 1) << "taken inside the caller's transaction";
  c.RollbackTransaction();
  EXPECT_EQ(c.GetNextSequenceValue("SEQ_PERSONS", "PERSONS"), 100);
  c.BeginTransaction();
  EXPECT_EQ(c.GetNextSequenceValue("SEQ_PERSONS", "PERSONS"), 101);
  c.CommitTransaction();
  EXPECT_EQ(c.GetNextSequenceValue("SEQ_PERSONS", "PERSONS"), 102);
}

TEST(Sequences, UnknownNamesAreRefusedNamingThemAndTakeNothing) {
  TTestConnection c;
  // Without a connection the error is about the connection, before any name is looked up.
  EXPECT_THROW(c.GetNextSequenceValue("SEQ_PERSONS", "PERSONS"), EConnectionError);
  c.Connect();
  int reported = 0;
  TScopedHandler onValue(c.DBLink(), evSequenceValueObtained, [&](core::TComEvent&) { ++reported; });
  struct Case {
    std::function<void()> call;
    std::string message;
  };
  // The second case passes an SQL expression as the name: it is looked up whole and refused like
  // any unknown name. The fourth shows that a table may be known while the sequence named after it
  // is not.
  const std::vector<Case> cases = {
      {[&] { c.GetNextSequenceValue("SEQ_NONE", "PERSONS"); },
       "Последовательность \"SEQ_NONE\" не описана в словаре данных"},
      {[&] { c.GetNextSequenceValue("SEQ_PERSONS.NEXTVAL + SEQ_PERSONS", "PERSONS"); },
       "Последовательность \"SEQ_PERSONS.NEXTVAL + SEQ_PERSONS\" не описана в словаре данных"},
      {[&] { c.GetNextSequenceValue("SEQ_PERSONS", "NO_TABLE"); }, "Таблица \"NO_TABLE\" не описана в словаре данных"},
      // JOURNAL is a table, but the dictionary has no sequence of its own for it.
      {[&] { c.GetNextTableSequenceValue("JOURNAL"); },
       "Последовательность \"SEQ_JOURNAL\" не описана в словаре данных"},
      {[&] { c.GetNextTableSequenceValue("NO_TABLE"); }, "Таблица \"NO_TABLE\" не описана в словаре данных"},
  };
  // The whole message is compared, so a change of wording in the product must be made here too.
  for (const Case& k : cases) EXPECT_EQ(MessageOf<ESequenceError>(k.call), k.message);
  EXPECT_EQ(reported, 0);
  EXPECT_FALSE(c.InTransaction());
  EXPECT_EQ(c.Scalar("SELECT NEXT_VALUE FROM NAX_SEQUENCES"), "100") << "no number was taken";
}

// ---- the table's binary-data cache -----------------------------------------------------------

class BinDataCache : public ::testing::Test {
 protected:
  // Connects first, because Put writes through the open connection. The SQL needs native names,
  // while the cache is asked by dictionary names, so the native ones are looked up here.
  void SetUp() override {
    c_.Connect();
    dataschema::ITableSpecPtr settings;
    ASSERT_TRUE(TestSchema()->TryGetTableSpec("SETTINGS", settings));
    table_ = settings->NativeName();
    key_ = settings->FieldByName("КлючНастр")->NativeName();
    data_ = settings->FieldByName("BinData")->NativeName();
    Put("форма.A", "X'3C613E'");  // "<a>"
    Put("форма.B", "NULL");
  }
  // The key is put between quotes, but the blob is pasted as it stands so that it can be a hex
  // literal or NULL. A key with an apostrophe would break the statement.
  void Put(const std::string& key, const std::string& blob) {
    c_.Exec(core::Format("INSERT INTO \"%s\" (\"%s\", \"%s\") VALUES ('%s', %s)", {table_, key_, data_, key, blob}));
  }
  static std::string Text(const core::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

  TTestConnection c_;
  std::string table_, key_, data_;
};

TEST_F(BinDataCache, LoadsOnceThroughTheLoadEventAndAnswersFromMemoryAfterwards) {
  TTableBinDataCache& cache = GetTableBinDataCache(*GetDBLink(&c_), "SETTINGS_BIN", "SETTINGS", "КлючНастр", "BinData");
  EXPECT_EQ(&GetTableBinDataCache(*GetDBLink(&c_), "SETTINGS_BIN", "SETTINGS", "КлючНастр", "BinData"), &cache);
  std::vector<std::string> loads;
  // Must be installed before the first TryGetData, because that call does the reading and raises
  // the event for each row.
  TScopedHandler onLoad(&cache, evTableBinDataLoaded, [&](core::TComEvent& e) {
    core::PassEvent(e);
    auto* row = e.DataAs<TTableBinDataLoadedData>();
    EXPECT_EQ(row->Cache, &cache);
    loads.push_back(row->Key);
    // A handler converts the data in place; what it leaves is kept.
    row->Data.push_back('!');
  });
  // Getting the cache reads nothing yet.
  EXPECT_FALSE(cache.Loaded());
  core::Bytes data;
  ASSERT_TRUE(cache.TryGetData("ФОРМА.a", data)) << "keys without regard to case";
  // The stored bytes 3C 61 3E are "<a>", and the handler appended "!".
  EXPECT_EQ(Text(data), "<a>!");
  EXPECT_EQ(loads.size(), 2u) << "every row of the table read at once";
  ASSERT_TRUE(cache.TryGetData("форма.B", data));
  EXPECT_EQ(Text(data), "!") << "an empty value holds empty data";
  EXPECT_FALSE(cache.TryGetData("форма.C", data));

  // Rows written afterwards are not seen: the cache reads once per link.
  Put("форма.C", "X'00'");
  EXPECT_FALSE(cache.TryGetData("форма.C", data));
  EXPECT_EQ(loads.size(), 2u);

  // A weak pointer watches the cache without keeping it alive. The reference itself must not be
  // used after the disconnect.
  std::weak_ptr<void> alive = cache.AliveToken();
  c_.Disconnect();
  EXPECT_TRUE(alive.expired()) << "the cache goes with the link";
}

TEST_F(BinDataCache, UnknownTableOrFieldIsNamedAndNothingIsKept) {
  TDBLink& link = *GetDBLink(&c_);
  EXPECT_EQ(MessageOf<core::EError>([&] { GetTableBinDataCache(link, "C", "USER_FORMS", "ИмяТаблицы", "Карточка"); }),
            "Таблица \"USER_FORMS\" не описана в словаре данных");
  EXPECT_EQ(MessageOf<core::EError>([&] { GetTableBinDataCache(link, "C", "SETTINGS", "КлючНастр", "Карточка"); }),
            "Поле \"Карточка\" таблицы \"SETTINGS\" не описано в словаре данных");
  // Both refusals come before anything is stored under the name, so "C" is still free for the
  // valid request below.
  EXPECT_FALSE(link.HasAttr("C"));

  // A load whose handler raises keeps nothing; the next question reads again.
  TTableBinDataCache& cache = GetTableBinDataCache(link, "C", "SETTINGS", "КлючНастр", "BinData");
  bool fail = true;
  int loads = 0;
  TScopedHandler onLoad(&cache, evTableBinDataLoaded, [&](core::TComEvent&) {
    ++loads;
    if (fail) throw core::EError("поток не разобран");
  });
  core::Bytes data;
  EXPECT_THROW(cache.TryGetData("форма.A", data), core::EError);
  EXPECT_FALSE(cache.Loaded());
  fail = false;
  // Reset so that only the second load is counted. Two events then prove that both rows were read
  // afresh and nothing of the failed load was reused.
  loads = 0;
  EXPECT_TRUE(cache.TryGetData("форма.A", data));
  EXPECT_EQ(loads, 2);
}

}  // namespace
