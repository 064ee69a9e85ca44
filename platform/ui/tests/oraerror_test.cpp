/*
 * Checks how an Oracle error number is read out of message text, alone or together with the name
 * of the violated constraint. Both tests run a table of messages and print the failing one, so a
 * new case is one more row.
 */
#include "ui/oraerror.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(OracleErrorCode, TheFirstFiveDigitCodeOfTheMessageOrNone) {
  struct TCase {
    std::string Message;
    int Code;
  };
  // Leading zeros drop out, so 00942 gives 942. "ORA-1" is too short and the search goes on to
  // 01422, while four digits with nothing after them give 0.
  for (const TCase& c : {TCase{"ORA-00001: unique constraint (NAX.BEXAZA88V) violated", 1},
                         TCase{"java.sql.SQLException: ORA-00942: table or view does not exist", 942},
                         TCase{"ORA-1: short ORA-01422: exact fetch", 1422}, TCase{"ORA-0001", 0}, TCase{"ORA-", 0},
                         TCase{"no code here", 0}, TCase{"", 0}})
    EXPECT_EQ(ui::GetOracleErrorCode(c.Message), c.Code) << c.Message;
}

}  // namespace

namespace {

TEST(OracleErrorCode, TheConstraintNamedAfterTheCode) {
  struct TCase {
    std::string Message;
    bool Found;
    int Code;
    std::string Constraint;
  };
  // The name is what follows the last dot inside the parentheses, so NAX.FK.X gives X. An unclosed
  // parenthesis loses the name but keeps the code.
  for (const TCase& c :
       {TCase{"ORA-00001: unique constraint (NAX.IDX_DETENREG_N_REESTRA) violated", true, 1, "IDX_DETENREG_N_REESTRA"},
        TCase{"Ошибка (запись): ORA-00001: unique constraint (AGZ36VT0F) violated", true, 1, "AGZ36VT0F"},
        TCase{"ORA-02291: integrity constraint (NAX.FK.X) violated - parent key not found", true, 2291, "X"},
        TCase{"ORA-00942: table or view does not exist", true, 942, ""},
        TCase{"ORA-00001: unique constraint (NAX.UNCLOSED", true, 1, ""},
        TCase{"(NAX.BEFORE) no code", false, 0, ""}}) {
    // Preset to values no case expects, so the last row proves that both outputs are overwritten
    // even when the call returns false.
    int code = -1;
    std::string constraint = "stale";
    EXPECT_EQ(ui::TryGetOraErrorCode(c.Message, code, constraint), c.Found) << c.Message;
    EXPECT_EQ(code, c.Code) << c.Message;
    EXPECT_EQ(constraint, c.Constraint) << c.Message;
  }
}

}  // namespace
