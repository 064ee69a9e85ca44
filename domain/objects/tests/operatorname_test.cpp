// The operator's full name read from SO_OPER.
#include <gtest/gtest.h>

#include <string>

#include "qel/objects/operatorname.h"
#include "qel_fixture.h"
#include "qel_session.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlInt;
using qel_test::SqlText;

class OperatorName : public qel_test::QelSession {
 protected:
  // The second row leaves out Отчество, so that part is null and the joined name has to end
  // without a trailing space. No row has code 79.
  void SeedDatabase() override {
    Exec(InsertSql("SO_OPER", {{"КодСотрудн", SqlInt(77)},
                               {"ФИО опера", SqlText("Петров")},
                               {"Имя", SqlText("Пётр")},
                               {"Отчество", SqlText("Петрович")}}));
    Exec(InsertSql("SO_OPER",
                   {{"КодСотрудн", SqlInt(78)}, {"ФИО опера", SqlText("Сидоров")}, {"Имя", SqlText("Иван")}}));
  }
};

TEST_F(OperatorName, TheNamePartsAreJoinedAndAMissingOperatorLeavesTheOutputAlone) {
  struct TCase {
    core::Variant Code;
    bool Found;
    std::string Name;
  };
  for (const TCase& c :
       {TCase{core::Variant(77), true, "Петров Пётр Петрович"}, TCase{core::Variant(78), true, "Сидоров Иван"},
        TCase{core::Variant(79), false, "прежнее"}, TCase{core::Variant::Null(), false, "прежнее"}}) {
    // The output starts with a recognisable old value. For code 79 and for a null code the
    // function has to return false and leave this text as it was, so a caller can preset a
    // default.
    std::string name = "прежнее";
    EXPECT_EQ(qel::GetFIOByOper(Connection(), c.Code, name), c.Found) << c.Name;
    EXPECT_EQ(name, c.Name);
  }
}

}  // namespace
