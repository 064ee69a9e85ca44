// The asynchronous manager's bookkeeping: results filed under (session, request id) and
// kept from other sessions, expiry of uncollected results on the core clock, the bound on
// operations running at once, exceptions carried to the collector, the reuse of idle
// workers, the join of every worker at destruction, and waited operations run in place
// with the cancel-all mark still reaching them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "dataschema/configdefaults.h"
#include "mwhost/asyncmanager.h"

namespace {

using namespace mwhost;

// How long a test waits for an event on another thread before it fails: long enough for a
// loaded machine under the sanitizers; a passing test waits only until the event.
constexpr auto kEventBound = std::chrono::seconds(30);

// A gate operations wait at until the test opens it.
struct TGate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int waiting = 0;
  void Open() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
  bool WaitForWaiting(int count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kEventBound, [&] { return waiting >= count; });
  }
};

struct TValueData : TCustomSrvAsyncResData {
  int Value = 0;
};

class TGatedOper : public TCustomSrvAsyncOper {
 public:
  TGatedOper(TGate* gate, int value, bool fail = false) : gate_(gate), value_(value), fail_(fail) {}
  std::unique_ptr<TCustomSrvAsyncResData> DoAsyncOperation() override {
    if (gate_) {
      std::unique_lock lock(gate_->mutex);
      ++gate_->waiting;
      gate_->changed.notify_all();
      gate_->changed.wait(lock, [&] { return gate_->open; });
      --gate_->waiting;
    }
    if (fail_) throw core::EError("операция не удалась");
    auto data = std::make_unique<TValueData>();
    data->Value = value_;
    return data;
  }

 private:
  TGate* gate_;
  int value_;
  bool fail_;
};

class TTestPool : public TCustomSrvAsyncExecuteThreadPool {
 public:
  using TCustomSrvAsyncExecuteThreadPool::TCustomSrvAsyncExecuteThreadPool;
  std::unique_ptr<TCustomSrvAsyncExecuteThread> CreateThread() override {
    return std::make_unique<TCustomSrvAsyncExecuteThread>();
  }
};

// Runs the test's cancel action with the request id it cancels (nothing without one).
class TTestWaiter : public TCustomServerAsyncWaiter {
 public:
  TTestWaiter(TCustomServerAsyncManager& manager, const std::string& requestId, const std::string& sessionId,
              std::function<void(const std::string&)> onCancel)
      : TCustomServerAsyncWaiter(manager, requestId, sessionId), onCancel_(std::move(onCancel)) {}
  void CancelQuery() override {
    if (onCancel_) onCancel_(RequestId());
  }

 private:
  std::function<void(const std::string&)> onCancel_;
};

class TTestManager : public TCustomServerAsyncManager {
 public:
  explicit TTestManager(int maxThreads = 10) : TCustomServerAsyncManager(20, 10) {
    SetThreadPool(std::make_unique<TTestPool>(0, maxThreads));
  }
  // Set before any operation starts.
  std::function<void(const std::string&)> OnCancel;

 protected:
  std::string NewRequestId() override { return "R" + std::to_string(++next_); }
  std::unique_ptr<TCustomServerAsyncWaiter> DoCreateAsyncWaiter(const std::string& requestId,
                                                                const std::string& sessionId) override {
    return std::make_unique<TTestWaiter>(*this, requestId, sessionId, OnCancel);
  }

 private:
  std::atomic<int> next_{0};
};

int ValueOf(const std::unique_ptr<TSrvAsyncOpResult>& result) {
  EXPECT_TRUE(result);
  if (!result) return -1;
  result->Check();
  return dynamic_cast<TValueData&>(*result->Data).Value;
}

// Waits until the session's operation has finished.
void WaitFinished(TCustomServerAsyncManager& m, const std::string& session, const std::string& id) {
  const auto deadline = std::chrono::steady_clock::now() + kEventBound;
  while (std::chrono::steady_clock::now() < deadline) {
    bool finished = false;
    if (m.Results().Check(session, id, finished) && finished) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  FAIL() << "operation " << id << " did not finish";
}

TEST(AsyncManager, ResultsBelongToTheirSession) {
  TTestManager m;
  TGate gate;
  const std::string id = m.StartAsyncOper(std::make_unique<TGatedOper>(&gate, 7), "A");
  bool finished = true;
  ASSERT_TRUE(m.Results().Check("A", id, finished));
  EXPECT_FALSE(finished) << "reported not finished until the worker files the result";
  EXPECT_EQ(m.Results().Take("A", id), nullptr) << "nothing to collect while it runs";
  // Another session neither sees nor collects nor waits for it.
  EXPECT_FALSE(m.Results().Check("B", id, finished));
  EXPECT_THROW(m.CreateWaiter(id, "B")->CheckAsyncRes(), EAsyncOperationError);
  gate.Open();
  WaitFinished(m, "A", id);
  EXPECT_EQ(m.Results().Take("B", id), nullptr);
  EXPECT_EQ(ValueOf(m.Results().Take("A", id)), 7);
  EXPECT_EQ(m.Results().Take("A", id), nullptr) << "one result per request id, collected once";
  EXPECT_FALSE(m.Results().Check("A", id, finished));
}

TEST(AsyncManager, UncollectedResultsExpireAfterTheirLifetime) {
  auto clock = std::make_shared<core::FixedClock>(45000.5);
  std::shared_ptr<core::IClock> previous = core::SetClock(clock);
  {
    TTestManager m;
    m.Results().SetLifetimeMs(60000);
    const std::string kept = m.StartAsyncOper(std::make_unique<TGatedOper>(nullptr, 1), "A");
    const std::string dropped = m.StartAsyncOper(std::make_unique<TGatedOper>(nullptr, 2), "A");
    WaitFinished(m, "A", kept);
    WaitFinished(m, "A", dropped);
    clock->Advance(60000);
    EXPECT_EQ(ValueOf(m.Results().Take("A", kept)), 1) << "still there at the end of its lifetime";
    clock->Advance(1);
    bool finished = false;
    EXPECT_FALSE(m.Results().Check("A", dropped, finished)) << "gone once it waited longer";
    EXPECT_EQ(m.Results().Count(), 0);
    // A running operation never expires: it is not finished.
    TGate gate;
    const std::string running = m.StartAsyncOper(std::make_unique<TGatedOper>(&gate, 3), "A");
    clock->Advance(10 * 60000);
    EXPECT_TRUE(m.Results().Check("A", running, finished));
    gate.Open();
    WaitFinished(m, "A", running);
  }
  core::SetClock(previous);
}

TEST(AsyncManager, WaitingCallerGetsTheResultOrTheException) {
  TTestManager m;
  EXPECT_EQ(ValueOf(m.DoAsyncOper(std::make_unique<TGatedOper>(nullptr, 5), "S", true)), 5);
  auto failed = m.DoAsyncOper(std::make_unique<TGatedOper>(nullptr, 0, true), "S", true);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->Data, nullptr);
  try {
    failed->Check();
    FAIL() << "the operation's exception is carried";
  } catch (const core::EError& e) {
    EXPECT_STREQ(e.what(), "операция не удалась");
  }
  EXPECT_EQ(m.Results().Count(), 0) << "the waiting entry removed its result";
}

TEST(AsyncManager, AtMostTheBoundRunsAtOnce) {
  TGate gate;
  std::vector<std::string> ids;
  {
    TTestManager m(3);
    for (int i = 0; i < 3; ++i) ids.push_back(m.StartAsyncOper(std::make_unique<TGatedOper>(&gate, i), "S"));
    ASSERT_TRUE(gate.WaitForWaiting(3));
    auto fourth =
        std::async(std::launch::async, [&] { return m.StartAsyncOper(std::make_unique<TGatedOper>(&gate, 3), "S"); });
    EXPECT_EQ(fourth.wait_for(std::chrono::milliseconds(150)), std::future_status::timeout)
        << "a start beyond the bound waits for a free slot";
    EXPECT_EQ(m.RunningCount(), 3);
    gate.Open();
    ids.push_back(fourth.get());
    for (const std::string& id : ids) WaitFinished(m, "S", id);
    EXPECT_EQ(m.PeakRunningCount(), 3);
    EXPECT_EQ(m.RunningCount(), 0) << "a finished operation gives its slot back before its result is seen";
    // Destroyed with results uncollected: the workers are joined, the results freed.
  }
  EXPECT_EQ(ids.size(), 4u);
}

// Records the thread it ran on.
class TThreadIdOper : public TCustomSrvAsyncOper {
 public:
  explicit TThreadIdOper(std::thread::id* ran) : ran_(ran) {}
  std::unique_ptr<TCustomSrvAsyncResData> DoAsyncOperation() override {
    *ran_ = std::this_thread::get_id();
    return nullptr;
  }

 private:
  std::thread::id* ran_;
};

TEST(AsyncManager, OperationsOneAfterAnotherReuseAWorkerAndFreeTheirSlot) {
  TTestManager m;
  std::thread::id first, second;
  ASSERT_TRUE(m.DoAsyncOper(std::make_unique<TThreadIdOper>(&first), "S", true));
  EXPECT_EQ(m.RunningCount(), 0) << "the caller has its answer: nothing runs";
  ASSERT_TRUE(m.DoAsyncOper(std::make_unique<TThreadIdOper>(&second), "S", true));
  EXPECT_EQ(m.RunningCount(), 0);
  EXPECT_NE(first, std::this_thread::get_id()) << "the operation runs on a worker";
  EXPECT_EQ(first, second) << "the idle worker took the second operation";
}

// Records the thread it ran on and the settings store it saw.
class TWhereOper : public TCustomSrvAsyncOper {
 public:
  TWhereOper(std::thread::id* ran, dataschema::TConfigDefaults** settings) : ran_(ran), settings_(settings) {}
  std::unique_ptr<TCustomSrvAsyncResData> DoAsyncOperation() override {
    *ran_ = std::this_thread::get_id();
    *settings_ = &dataschema::CurrentConfigDefaults();
    auto data = std::make_unique<TValueData>();
    data->Value = 9;
    return data;
  }

 private:
  std::thread::id* ran_;
  dataschema::TConfigDefaults** settings_;
};

TEST(AsyncManager, AWaitedOperationRunsInPlaceOnItsCallersSlot) {
  TGate gate;
  TTestManager m(1);
  m.SetRunsWaitedInPlace(true);
  std::thread::id ran;
  dataschema::TConfigDefaults* seen = nullptr;
  {
    dataschema::TConfigDefaults callers;
    dataschema::TConfigDefaultsScope scope(callers);
    EXPECT_EQ(ValueOf(m.DoAsyncOper(std::make_unique<TWhereOper>(&ran, &seen), "S", true)), 9);
  }
  EXPECT_EQ(ran, std::this_thread::get_id()) << "the caller ran it";
  EXPECT_EQ(seen, &dataschema::ProcessConfigDefaults()) << "with the process's settings, as a worker has them";
  auto failed = m.DoAsyncOper(std::make_unique<TGatedOper>(nullptr, 0, true), "S", true);
  ASSERT_TRUE(failed);
  EXPECT_THROW(failed->Check(), core::EError) << "its exception is carried as a worker's is";
  EXPECT_EQ(m.Results().Count(), 0);
  EXPECT_EQ(m.RunningCount(), 0) << "its slot is free again";

  // An operation nobody waits for still goes to a worker.
  const std::string started = m.StartAsyncOper(std::make_unique<TWhereOper>(&ran, &seen), "S");
  WaitFinished(m, "S", started);
  EXPECT_NE(ran, std::this_thread::get_id());

  // Run in place, it takes a slot like any other: with the only one held it waits.
  const std::string held = m.StartAsyncOper(std::make_unique<TGatedOper>(&gate, 1), "S");
  ASSERT_TRUE(gate.WaitForWaiting(1));
  auto waited = std::async(std::launch::async,
                           [&] { return ValueOf(m.DoAsyncOper(std::make_unique<TGatedOper>(nullptr, 2), "S", true)); });
  EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(150)), std::future_status::timeout);
  gate.Open();
  EXPECT_EQ(waited.get(), 2);
  WaitFinished(m, "S", held);
}

TEST(AsyncManager, TheCancelAllMarkReachesOperationsRunInPlace) {
  TGate gate;
  TTestManager m;
  std::mutex mutex;
  std::vector<std::string> cancelled;
  m.OnCancel = [&](const std::string& id) {
    std::lock_guard lock(mutex);
    cancelled.push_back(id);
  };
  m.SetRunsWaitedInPlace(true);
  std::string started;
  m.SetOnStarted([&](const std::string& id, const std::string&) { started = id; });
  // A caller that does not watch the mark (WaitFlag false) is left alone.
  auto unwatched = std::async(
      std::launch::async, [&] { return ValueOf(m.DoAsyncOper(std::make_unique<TGatedOper>(&gate, 1), "S", false)); });
  ASSERT_TRUE(gate.WaitForWaiting(1));
  const std::string unwatchedId = started;
  auto watched = std::async(std::launch::async,
                            [&] { return ValueOf(m.DoAsyncOper(std::make_unique<TGatedOper>(&gate, 2), "S", true)); });
  ASSERT_TRUE(gate.WaitForWaiting(2));
  const std::string watchedId = started;
  m.SetCancelAll(true);
  m.SetCancelAll(true);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(cancelled, std::vector<std::string>{watchedId}) << "the watched one, once, not " << unwatchedId;
  }
  gate.Open();
  EXPECT_EQ(watched.get(), 2);
  EXPECT_EQ(unwatched.get(), 1);

  // Started while the mark is set, a watched operation is cancelled by its caller's wait.
  TGate second;
  m.OnCancel = [&](const std::string&) { second.Open(); };
  std::thread::id ran;
  class TGatedWhere : public TGatedOper {
   public:
    TGatedWhere(TGate* gate, std::thread::id* ran) : TGatedOper(gate, 3), ran_(ran) {}
    std::unique_ptr<TCustomSrvAsyncResData> DoAsyncOperation() override {
      *ran_ = std::this_thread::get_id();
      return TGatedOper::DoAsyncOperation();
    }

   private:
    std::thread::id* ran_;
  };
  EXPECT_EQ(ValueOf(m.DoAsyncOper(std::make_unique<TGatedWhere>(&second, &ran), "S", true)), 3);
  EXPECT_NE(ran, std::this_thread::get_id()) << "a worker ran it while its caller watched the mark";
}

TEST(AsyncManager, AnOperationStartedWhileEveryWorkerIsBusyGetsANewWorker) {
  TGate gate;
  TTestManager m;
  const std::string held = m.StartAsyncOper(std::make_unique<TGatedOper>(&gate, 1), "S");
  ASSERT_TRUE(gate.WaitForWaiting(1));
  // Not behind the held one: it answers while that one still waits at the gate.
  EXPECT_EQ(ValueOf(m.DoAsyncOper(std::make_unique<TGatedOper>(nullptr, 2), "S", true)), 2);
  EXPECT_EQ(m.RunningCount(), 1);
  gate.Open();
  WaitFinished(m, "S", held);
  EXPECT_EQ(ValueOf(m.Results().Take("S", held)), 1);
}

}  // namespace
