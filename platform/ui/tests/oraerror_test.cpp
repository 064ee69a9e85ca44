#include "ui/oraerror.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(OracleErrorCode, TheFirstFiveDigitCodeOfTheMessageOrNone) {
  struct TCase {
    std::string Message;
    int Code;
  };
  for (const TCase& c : {TCase{"ORA-00001: unique constraint (NAX.BEXAZA88V) violated", 1},
                         TCase{"java.sql.SQLException: ORA-00942: table or view does not exist", 942},
                         TCase{"ORA-1: short ORA-01422: exact fetch", 1422}, TCase{"ORA-0001", 0}, TCase{"ORA-", 0},
                         TCase{"no code here", 0}, TCase{"", 0}})
    EXPECT_EQ(ui::GetOracleErrorCode(c.Message), c.Code) << c.Message;
}

}  // namespace
