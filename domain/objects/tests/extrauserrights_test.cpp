// The extra rights of a user: read from DOP_RTS at each login through the connection's
// authorization, on the in-process route and over the websocket, and gone after logout.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qel/core/checkerrights.h"
#include "qel/core/tablebrowserplugins.h"
#include "qel/objects/extrauserrights.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/authorization.h"

namespace {

// Each login text serves three times: as the account name given to --add-account, as UserLogin of
// the USERS row and as the value PersonalCode searches for. All three must agree, or the rights
// rows would not reach the person who signs in.
const char* const kExtraRightsUser = "0102";
const char* const kExtraRightsOtherUser = "0103";
const char* const kExtraRightsPassword = "секрет";

struct TExtraRightGetter {
  int Number;
  std::function<bool(ui::TDravoConnection&)> Get;
};

// The list is built on the first call and runs in ascending number order. ExtraRightsHeld keeps
// that order, so the expected vectors in the tests must be ascending too.
const std::vector<TExtraRightGetter>& ExtraRightGetters() {
  static const std::vector<TExtraRightGetter> getters = {
      {1, qel::GetDepartCodeEditRight},   {2, qel::GetFIASMappingRight},
      {3, qel::GetChangePrjOptionsRight}, {4, qel::GetDeleteRelationsRight},
      {5, qel::GetRemoveReliableRight},   {6, qel::GetInputFormatRight},
      {7, qel::GetNotFillReqReasonRight}, {8, qel::GetOSKRight},
  };
  return getters;
}

// The numbers of the rights the connection holds, by their getters.
std::vector<int> ExtraRightsHeld(ui::TDravoConnection& connection) {
  std::vector<int> held;
  for (const TExtraRightGetter& getter : ExtraRightGetters())
    if (getter.Get(connection)) held.push_back(getter.Number);
  return held;
}

class ExtraUserRights : public qel_test::QelSession, public ::testing::WithParamInterface<qel_test::TRoute> {
 protected:
  // No login happens in SetUp: each test signs in itself, since who logs in, and by which call, is
  // what the tests vary.
  bool LoginInSetUp() const override { return false; }
  qel_test::TRoute Route() const override { return GetParam(); }
  void SeedDatabase() override {
    for (const std::string& row : qel_test::RegionSettingRows()) Exec(row);
    for (const std::string& row : qel_test::DepartmentRows()) Exec(row);
    for (const std::string& row : qel_test::UserRows()) Exec(row);
    for (const char* login : {kExtraRightsUser, kExtraRightsOtherUser}) {
      Dbinit(std::string("--add-account ") + login + " --level 3", std::string(kExtraRightsPassword) + "\n");
      qel_test::TRegionFixture user;
      user.UserLogin = login;
      Exec(qel_test::UserRows(user)[0]);
    }
    // Numbers 1 and 6 have a getter and 9 has none, so the expected {1, 6} also shows that a row
    // with a number outside the getters' list turns on none of the eight.
    for (int right : {1, 6, 9})
      Exec(qel_test::InsertSql("DOP_RTS",
                               {{"ЛичныйКод", PersonalCode(kExtraRightsUser)}, {"КодПрав", qel_test::SqlInt(right)}}));
    // The other user holds right 8 only.
    Exec(qel_test::InsertSql("DOP_RTS",
                             {{"ЛичныйКод", PersonalCode(kExtraRightsOtherUser)}, {"КодПрав", qel_test::SqlInt(8)}}));
  }
  // The result goes into the DOP_RTS insert as it is, without SqlCode or SqlText. The query is raw
  // SQL, hence the native table and field names.
  std::string PersonalCode(const std::string& login) {
    return Scalar("SELECT \"" + qel_test::NativeField("USERS", "ЛичныйКод") + "\" FROM \"" +
                  qel_test::NativeTable("USERS") + "\" WHERE \"" + qel_test::NativeField("USERS", "КодПольз.") +
                  "\" = '" + login + "'");
  }
};

TEST_P(ExtraUserRights, RowsOneSixAndNineGiveRightsOneAndSix) {
  ui::TDravoConnection& connection = SignIn(kExtraRightsUser, kExtraRightsPassword);
  ASSERT_NE(ui::TryGetAuthorization(connection), nullptr);
  EXPECT_EQ(ExtraRightsHeld(connection), (std::vector<int>{1, 6}));
  EXPECT_TRUE(qel::TableBrowserPlugInSlots().DepartCodeEditRight(connection)) << "the browser plug-in's source";
  EXPECT_TRUE(connection.get_Attr(qel::kRightAttrInputFormat).AsBool());
}

// SeedDatabase gives DOP_RTS rows only to the two extra users, so rights 4 and 6 cannot come from
// rows here.
TEST_P(ExtraUserRights, AccessLevelZeroWithoutRowsHoldsDeleteRelationsAndInputFormatOnly) {
  ui::TDravoConnection& connection = SignIn();
  EXPECT_EQ(ExtraRightsHeld(connection), (std::vector<int>{4, 6}));
}

TEST_P(ExtraUserRights, AfterLogoutAndAnotherLoginTheFirstUsersRightsAreGone) {
  ui::TDravoConnection& first = SignIn(kExtraRightsUser, kExtraRightsPassword);
  ASSERT_EQ(ExtraRightsHeld(first), (std::vector<int>{1, 6}));
  // The pointer is taken before the logout because TryGetAuthorization gives null afterwards,
  // while the same object is needed again for the second login.
  ui::TCommonAuthorization* authorization = first.GetAuthorization();
  authorization->LogOut();
  EXPECT_EQ(ui::TryGetAuthorization(first), nullptr);
  EXPECT_TRUE(ExtraRightsHeld(first).empty());
  EXPECT_TRUE(first.get_Attr(qel::kRightAttrDepartCodeEdit).IsNull()) << "the attributes are removed";
  // The same connection, another person.
  authorization->LogIn(kExtraRightsOtherUser, kExtraRightsPassword);
  // The second user's right 8 shares no number with the first user's 1 and 6, so a right left over
  // from the first login would show in the result.
  EXPECT_EQ(ExtraRightsHeld(first), (std::vector<int>{8}));
}

// A connection that connected on its own, not through its authorization, has nobody
// logged in through it: it holds none of the user's rows' rights.
TEST_P(ExtraUserRights, AConnectionNobodyLoggedInOnThroughItsAuthorizationHoldsNoExtraRight) {
  // The same user gets {1, 6} after SignIn in the first test, so the empty result here comes from
  // the way of connecting and not from missing rows.
  ui::TDravoConnection& connection = Login(kExtraRightsUser, kExtraRightsPassword);
  EXPECT_EQ(ui::TryGetAuthorization(connection), nullptr);
  EXPECT_TRUE(ExtraRightsHeld(connection).empty());
}

// Each TEST_P above runs once per route; the parameter reaches the session through Route().
INSTANTIATE_TEST_SUITE_P(Routes, ExtraUserRights, qel_test::kBothRoutes, qel_test::RouteName);

}  // namespace
