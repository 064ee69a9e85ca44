// Deferred calls: run once at the next idle moment, skipped when the target is gone
// (a framework object or a shared one), dropped with their component, held while the
// component's connection performs an asynchronous request.
#include <gtest/gtest.h>

#include <memory>

#include "controller/idlecall.h"
#include "core/idle.h"
#include "test_main_env.h"
#include "testconnection.h"

using namespace ui;
using namespace ui_test;

namespace {

struct TTarget : core::TWBaseClass {
  int calls = 0;
  void Run() { ++calls; }
};

struct TPlainTarget {
  int* calls;
  void Run() { ++*calls; }
};

TEST(IdleCall, RunsOnceAtTheNextIdleMoment) {
  TTarget target;
  core::TSafeRef<tIdleCallMethod> call = IdleCallMethod(nullptr, &target, &TTarget::Run);
  EXPECT_EQ(target.calls, 0);
  core::IdlePump();
  EXPECT_EQ(target.calls, 1);
  EXPECT_FALSE(call);  // freed after its run
  core::IdlePump();
  EXPECT_EQ(target.calls, 1);
}

TEST(IdleCall, ATargetThatIsGoneIsSkippedWhateverItsClass) {
  auto target = std::make_unique<TTarget>();
  core::TSafeRef<tIdleCallMethod> call = IdleCallMethod(nullptr, target.get(), &TTarget::Run);
  target.reset();
  core::IdlePump();  // would touch freed memory if the call were made
  EXPECT_FALSE(call);

  int calls = 0;
  auto plain = std::make_shared<TPlainTarget>(TPlainTarget{&calls});
  IdleCallMethod(nullptr, plain, &TPlainTarget::Run);
  IdleCallMethod(nullptr, plain, &TPlainTarget::Run);
  core::IdlePump();
  EXPECT_EQ(calls, 2);
  core::TSafeRef<tIdleCallMethod> dropped = IdleCallMethod(nullptr, plain, &TPlainTarget::Run);
  plain.reset();
  core::IdlePump();
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(dropped);
}

TEST(IdleCall, IsDroppedWhenItsComponentClosesFirst) {
  TTarget target;
  auto component = std::make_unique<core::TWBaseClass>();
  core::TSafeRef<tIdleCallMethod> call = IdleCallMethod(component.get(), &target, &TTarget::Run);
  component.reset();
  EXPECT_FALSE(call);
  core::IdlePump();
  EXPECT_EQ(target.calls, 0);
}

TEST(IdleCall, WaitsWhileTheDataSetsConnectionPerformsAnAsyncRequest) {
  TTestConnection connection;
  connection.Connect();
  auto ds = OpenTable(connection, "PERSONS");
  TTarget target;
  IdleCallMethod(ds.get(), &target, &TTarget::Run);
  connection.PerformingAsyncRequestIsStarted();
  core::IdlePump();
  EXPECT_EQ(target.calls, 0);
  connection.PerformingAsyncRequestIsFinished();
  core::IdlePump();
  EXPECT_EQ(target.calls, 1);
}

}  // namespace
