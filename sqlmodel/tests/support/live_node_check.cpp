// Every test of a program linking this file ends with as many live tree nodes as it started with: a node
// a test leaves behind is a leak of the tree's ownership (or of a pool that keeps nodes).
#include <gtest/gtest.h>

#include "sqlmodel/sqlobject.h"

namespace {

class TLiveNodeCheck : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { atStart_ = stmtree::LiveSqlObjectCount(); }
  // Runs before the result printer's end of test, so a failure shows under the test.
  void OnTestEnd(const ::testing::TestInfo&) override {
    EXPECT_EQ(stmtree::LiveSqlObjectCount(), atStart_) << "live tree nodes after the test";
  }
  long atStart_ = 0;
};

// Test programs only: the listener joins before main runs the tests.
const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new TLiveNodeCheck);
  return true;
}();

}  // namespace
