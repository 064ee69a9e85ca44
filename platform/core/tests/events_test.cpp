/*
 * Checks how events travel through handler lists, one for the whole application and one for each
 * object. A send runs the newest handler first, moves on to older ones unless Handled is set, and
 * ends with the default procedure. A handler can call PassEvent to run the rest of the chain
 * before its own remaining work. Lists may change during a dispatch and from other threads, and an
 * object's destruction is itself sent as an event. The application list outlives each test, so
 * handlers put there have to be taken out again.
 */
#include "core/events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/exceptions.h"

namespace core {
namespace {

const char* const kEv = "TESTEV001";

class CoreEventsTest : public ::testing::Test {
 protected:
  // Application handlers installed by a test are removed again.
  void Install(const TEventHandler& h) {
    // The copy kept in installed_ still identifies the handler, which is what lets TearDown remove
    // it by value.
    InstallAppEventHandler(kEv, h);
    installed_.push_back(h);
  }
  // Handlers capture locals of the test body, which are gone by now, so none may stay in the
  // application list. Removing one that the test already took out itself does nothing.
  void TearDown() override {
    for (auto& h : installed_) RemoveAppEventHandler(kEv, h);
    EXPECT_EQ(AppEventList().Count(kEv), 0u);
  }
  std::vector<TEventHandler> installed_;
};

// "middle" calls PassEvent between its two entries, so "first" and the default procedure run
// inside it and "middle:after" comes last. The send returns false because no handler set Handled,
// even though the default procedure ran.
TEST_F(CoreEventsTest, LastInstalledRunsFirstAndPassEventRunsTheRestBeforeAdding) {
  std::vector<std::string> log;
  Install(TEventHandler([&](TComEvent& e) { log.push_back("first"); }));
  Install(TEventHandler([&](TComEvent& e) {
    log.push_back("middle:before");
    PassEvent(e);
    log.push_back("middle:after");
  }));
  Install(TEventHandler([&](TComEvent& e) { log.push_back("last"); }));

  const bool handled = SendEventEx(nullptr, kEv, nullptr, [&](TComEvent&) { log.push_back("default"); });
  EXPECT_FALSE(handled);
  EXPECT_EQ(log, (std::vector<std::string>{"last", "middle:before", "first", "default", "middle:after"}));
}

// "observer" neither sets Handled nor calls PassEvent, and the chain still moves on to "answer".
// Setting Handled there keeps both the oldest handler and the default procedure from running.
TEST_F(CoreEventsTest, HandledStopsTheChainAndTheDefaultProcedure) {
  std::vector<std::string> log;
  Install(TEventHandler([&](TComEvent& e) { log.push_back("never"); }));
  Install(TEventHandler([&](TComEvent& e) {
    log.push_back("answer");
    *e.DataAs<int>() = 42;
    e.Handled = true;
  }));
  Install(TEventHandler([&](TComEvent& e) { log.push_back("observer"); }));

  int payload = 0;
  EXPECT_TRUE(SendEventEx(nullptr, kEv, &payload, [&](TComEvent&) { log.push_back("default"); }));
  EXPECT_EQ(payload, 42);
  EXPECT_EQ(log, (std::vector<std::string>{"observer", "answer"}));
}

// The first PassEvent runs the inner handler and the default procedure; the second finds nothing
// left. Setting Handled afterwards can only change the result of the send, so both counters stay
// at 1.
TEST_F(CoreEventsTest, HandlerSettingHandledAfterPassingDoesNotRerunAnything) {
  int defaults = 0, inner = 0;
  Install(TEventHandler([&](TComEvent& e) { ++inner; }));
  Install(TEventHandler([&](TComEvent& e) {
    PassEvent(e);
    PassEvent(e);  // the rest already ran
    e.Handled = true;
  }));
  EXPECT_TRUE(SendEventEx(nullptr, kEv, nullptr, [&](TComEvent&) { ++defaults; }));
  EXPECT_EQ(inner, 1);
  EXPECT_EQ(defaults, 1);
}

// The remover is installed last and so runs before its victim, which is still waiting in the same
// dispatch. The count of 1 afterwards is the remover itself.
TEST_F(CoreEventsTest, HandlerRemovedDuringDispatchIsSkipped) {
  std::vector<std::string> log;
  TEventHandler victim([&](TComEvent&) { log.push_back("victim"); });
  Install(victim);
  Install(TEventHandler([&](TComEvent&) {
    log.push_back("remover");
    RemoveAppEventHandler(kEv, victim);
  }));
  SendEvent(nullptr, kEv);
  EXPECT_EQ(log, std::vector<std::string>{"remover"});
  EXPECT_EQ(AppEventList().Count(kEv), 1u);
}

TEST_F(CoreEventsTest, HandlerInstalledDuringDispatchWaitsForTheNextEvent) {
  int late = 0;
  TEventHandler lateHandler([&](TComEvent&) { ++late; });
  Install(TEventHandler([&](TComEvent&) {
    // The count is 1 only during the first event, so the late handler is installed once.
    if (AppEventList().Count(kEv) == 1) Install(lateHandler);
  }));
  SendEvent(nullptr, kEv);
  EXPECT_EQ(late, 0);
  SendEvent(nullptr, kEv);
  EXPECT_EQ(late, 1);
}

void CountingProc(void* data, TComEvent& e) { ++*static_cast<int*>(data); }

// A handler made from a procedure is identified by the procedure and data pair, so a newly built
// one is enough to remove the earlier one. After the removal for a, the second send raises only b,
// to 2. These handlers bypass Install, so the last call must remove b before TearDown checks for
// an empty list.
TEST_F(CoreEventsTest, ProcHandlersWithTheSameProcAndDataAreOneHandler) {
  int a = 0, b = 0;
  SetupAppEventHandler(kEv, ProcToEventHandler(CountingProc, &a), true);
  SetupAppEventHandler(kEv, ProcToEventHandler(CountingProc, &b), true);
  SendEvent(nullptr, kEv);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
  SetupAppEventHandler(kEv, ProcToEventHandler(CountingProc, &a), false);
  SendEvent(nullptr, kEv);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  SetupAppEventHandler(kEv, ProcToEventHandler(CountingProc, &b), false);
}

// The second send throws again, which shows that the handler is still installed and that the first
// exception didn't leave the list stuck in a dispatch.
TEST_F(CoreEventsTest, ExceptionFromAHandlerReachesTheSenderAndLeavesTheListUsable) {
  Install(TEventHandler([](TComEvent&) { throw EError("boom"); }));
  EXPECT_THROW(SendEvent(nullptr, kEv), EError);
  EXPECT_THROW(SendEvent(nullptr, kEv), EError);
}

class Listener : public TWBaseClass {
 public:
  void OnEvent(TComEvent& e) { ++calls; }
  int calls = 0;
};

TEST(CoreObjectEvents, ObjectEventsReachOnlyThatObjectAndCarryIt) {
  TWBaseClass a, b;
  TWBaseClass* seen = nullptr;
  int onB = 0;
  InstallEventHandler(&a, kEv, TEventHandler([&](TComEvent& e) { seen = e.EventObject; }));
  InstallEventHandler(&b, kEv, TEventHandler([&](TComEvent&) { ++onB; }));
  SendEvent(&a, kEv);
  EXPECT_EQ(seen, &a);
  EXPECT_EQ(onB, 0);
  // No handler: the default procedure still runs.
  TWBaseClass c;
  bool ran = false;
  SendEventEx(&c, kEv, nullptr, [&](TComEvent&) { ran = true; });
  EXPECT_TRUE(ran);
}

// A second EventMethod built from the same object and method counts as equal to the first, so no
// copy has to be kept for removal.
TEST(CoreObjectEvents, MethodHandlerOfAFreedObjectIsSkippedAndRemovableByValue) {
  TWBaseClass target;
  auto* listener = new Listener;
  InstallEventHandler(&target, kEv, EventMethod(listener, &Listener::OnEvent));
  SendEvent(&target, kEv);
  EXPECT_EQ(listener->calls, 1);
  RemoveEventHandler(&target, kEv, EventMethod(listener, &Listener::OnEvent));
  EXPECT_FALSE(HasEventHandlers(&target, kEv));

  InstallEventHandler(&target, kEv, EventMethod(listener, &Listener::OnEvent));
  delete listener;
  EXPECT_NO_THROW(SendEvent(&target, kEv));  // would touch freed memory if called
}

TEST(CoreObjectEvents, DestroyedObjectSendsDestroyEventAndRegistriesDropIt) {
  // A registry keyed by objects, as other units keep them.
  std::map<TWBaseClass*, std::string> registry;
  auto track = [&](TWBaseClass* obj, const std::string& name) {
    registry[obj] = name;
    InstallEventHandler(obj, evObjectDestroying, TEventHandler([&registry](TComEvent& e) {
                          // Passing the event on first lets the handlers behind this one run while
                          // the registry still holds the entry. The erase uses the object's
                          // address only as a key.
                          PassEvent(e);
                          registry.erase(e.EventObject);
                        }));
  };
  auto* a = new TWBaseClass;
  auto* b = new TWBaseClass;
  track(a, "a");
  track(b, "b");
  InstallEventHandler(a, kEv, TEventHandler([](TComEvent&) {}));
  delete a;
  EXPECT_EQ(registry.size(), 1u);
  EXPECT_EQ(registry.count(b), 1u);
  delete b;
  EXPECT_TRUE(registry.empty());
}

// The count goes from 2 to 1 when the early helper is deleted by hand, and to 0 when the owner
// takes the other one with it. A hook left behind by the early helper would make the owner free it
// a second time.
TEST(CoreObjectEvents, CloseSelfFreesTheHelperWithItsOwner) {
  struct Helper : TWBaseClass {
    explicit Helper(int& n) : alive(n) { ++alive; }
    ~Helper() override { --alive; }
    int& alive;
  };
  int alive = 0;
  auto* owner = new TWBaseClass;
  CloseSelf(new Helper(alive), owner);  // freed by the owner below
  auto* early = new Helper(alive);
  CloseSelf(early, owner);
  EXPECT_EQ(alive, 2);
  // The hooks sit on the owner and not in the application list.
  EXPECT_EQ(AppEventList().Count(evObjectDestroying), 0u);
  delete early;  // the helper goes first: its hook on the owner goes with it
  EXPECT_EQ(alive, 1);
  EXPECT_TRUE(HasEventHandlers(owner, evObjectDestroying));
  delete owner;
  EXPECT_EQ(alive, 0);
}

// Both threads dispatch 2000 times through the same lists while adding and removing handlers of
// their own. No handler sets Handled, so each total must be exactly 4000: a lost or doubled call
// shows up as a different number. The counters are atomic because the handlers run in both threads
// at once.
TEST(CoreObjectEvents, EventsFromTwoThreads) {
  std::atomic<int> appCalls{0}, defaults{0};
  TEventHandler counter([&](TComEvent& e) {
    PassEvent(e);
    ++appCalls;
  });
  InstallAppEventHandler(kEv, counter);
  TWBaseClass obj;
  std::atomic<int> objCalls{0};
  InstallEventHandler(&obj, kEv, TEventHandler([&](TComEvent&) { ++objCalls; }));

  constexpr int kPerThread = 2000;
  auto work = [&](int salt) {
    for (int i = 0; i < kPerThread; ++i) {
      SendEventEx(nullptr, kEv, nullptr, [&](TComEvent&) { ++defaults; });
      SendEvent(&obj, kEv);
      // Churn the list while the other thread dispatches.
      TEventHandler temp([](TComEvent&) {});
      InstallAppEventHandler(kEv, temp);
      RemoveAppEventHandler(kEv, temp);
    }
  };
  std::thread t1(work, 1), t2(work, 2);
  t1.join();
  t2.join();
  // There is no fixture here to clean up, and the handler captures locals, so it has to go before
  // the test returns.
  RemoveAppEventHandler(kEv, counter);
  EXPECT_EQ(appCalls.load(), 2 * kPerThread);
  EXPECT_EQ(defaults.load(), 2 * kPerThread);
  EXPECT_EQ(objCalls.load(), 2 * kPerThread);
  EXPECT_EQ(AppEventList().Count(kEv), 0u);
}

}  // namespace
}  // namespace core
