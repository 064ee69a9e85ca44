// The domain library's start-up is counted, and its test session logs in through the
// middleware client on the in-process route.
#include "qel/qel.h"
#include "qel_session.h"

namespace {

using QelSessionTest = qel_test::QelSession;

TEST_F(QelSessionTest, LogsInAndReadsTheAccountsUserRow) {
  EXPECT_TRUE(Connection().Connected());
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM USERS"), "1");
}

TEST_F(QelSessionTest, NestedStartUpsPairUp) {
  EXPECT_TRUE(qel::IsInitialized());
  qel::Initialize();
  qel::Finalize();
  EXPECT_TRUE(qel::IsInitialized());
}

}  // namespace
