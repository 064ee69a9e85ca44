/*
 * Checks which sections of a main table a signed-in user may see, judged by the grants in
 * USER_TABSECTION and the user's level. The fixture seeds two accounts, two groups and their
 * grants, and leaves the login to each test. Right asks about the current connection, whose
 * kSectionRightsAttr attribute holds the rights object. Answers last for a session, so after
 * changing a grant or setting a test must sign in again to see the effect on a pair already asked.
 */
#include "qel/core/sectionrights.h"

#include <gtest/gtest.h>

#include <string>

#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/connection.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlCode;
using qel_test::SqlInt;
using qel_test::SqlText;

const char* const kUser = "010203";           // level 10
const char* const kSenior = "010204";         // level 9
constexpr std::int64_t kGroupTwoUp = 9001;    // USERS "01"
constexpr std::int64_t kSiblingGroup = 9002;  // USERS "0104", beside the user's own "0102"
constexpr int kFirstTable = 101;
// These must follow the order of the table names in SeedDatabase, which numbers them upwards from
// kFirstTable.
constexpr int kLico = 101, kRoz = 102, kRodst = 103;

// Tables 101 O_LICO, 102 OB_P_ROZ, 103 LC_RODST. Grants: O_LICO/OB_P_ROZ to the group two levels
// above the user, O_LICO/LC_RODST to a sibling group.
class SectionRights : public qel_test::QelSession {
 protected:
  bool LoginInSetUp() const override { return false; }
  void SeedDatabase() override {
    for (const std::string& row : qel_test::RegionFixture()) Exec(row);
    Dbinit(std::string("--add-account ") + kUser + " --level 10", std::string(qel_test::kQelPassword) + "\n");
    Dbinit(std::string("--add-account ") + kSenior + " --level 9", std::string(qel_test::kQelPassword) + "\n");
    for (const char* login : {kUser, kSenior})
      Exec(qel_test::UpdateSql("USERS", {{"КодОМ", SqlCode("0101")}}, "КодПольз.", SqlCode(login)));
    Exec(InsertSql("USERS", {{"ЛичныйКод", SqlInt(kGroupTwoUp)}, {"КодПольз.", SqlCode("01")}}));
    Exec(InsertSql("USERS", {{"ЛичныйКод", SqlInt(kSiblingGroup)}, {"КодПольз.", SqlCode("0104")}}));
    int code = kFirstTable;
    for (const char* table : {"O_LICO", "OB_P_ROZ", "LC_RODST"})
      Exec(InsertSql("S_TABLES", {{"КодТаблицы", SqlInt(code++)}, {"Таблица", SqlText(table)}}));
    Grant(std::to_string(kGroupTwoUp), kLico, kRoz);
    Grant(std::to_string(kSiblingGroup), kLico, kRodst);
  }
  // The row is directional: it opens section under main, not the reverse. The personal code goes
  // into the SQL as it stands, so it must already be a valid literal.
  void Grant(const std::string& personal, int main, int section) {
    Exec(InsertSql("USER_TABSECTION",
                   {{"ЛичныйКод", personal}, {"КодТаблицы", SqlInt(main)}, {"КодРаздела", SqlInt(section)}}));
  }
  // The accounts are created without a code chosen here, so a personal grant has to read it back
  // from USERS.
  std::string PersonalCodeOf(const std::string& login) {
    return Scalar("SELECT " + qel_test::NativeField("USERS", "ЛичныйКод") + " FROM " + qel_test::NativeTable("USERS") +
                  " WHERE " + qel_test::NativeField("USERS", "КодПольз.") + " = '" + login + "'");
  }
  bool Right(const char* main, const char* section) { return qel::UserHasRightToSection(Connection(), main, section); }
};

TEST_F(SectionRights, GrantsReachTheUserThroughGroupsAboveButNotBeside) {
  SignIn(kUser);
  EXPECT_TRUE(Right("O_LICO", "OB_P_ROZ"));
  EXPECT_TRUE(Right("o_lico", "ob_p_roz"));
  EXPECT_FALSE(Right("O_LICO", "LC_RODST"));
  // O_LICO with OB_P_ROZ is granted, but the swapped pair is not.
  EXPECT_FALSE(Right("OB_P_ROZ", "O_LICO"));
  // A personal grant.
  Grant(PersonalCodeOf(kUser), kRodst, kRoz);
  // This pair was not asked earlier in the session, so no kept answer hides the new grant.
  EXPECT_TRUE(Right("LC_RODST", "OB_P_ROZ"));
}

TEST_F(SectionRights, AnswersAreKeptUntilTheNextSession) {
  SignIn(kUser);
  EXPECT_FALSE(Right("O_LICO", "LC_RODST"));
  Grant(PersonalCodeOf(kUser), kLico, kRodst);
  EXPECT_FALSE(Right("O_LICO", "LC_RODST")) << "the cache answers";
  // Takes away the group's grant, so the next session must lose OB_P_ROZ while it gains LC_RODST
  // through the personal grant.
  Exec("DELETE FROM " + qel_test::NativeTable("USER_TABSECTION") + " WHERE " +
       qel_test::NativeField("USER_TABSECTION", "ЛичныйКод") + " = " + std::to_string(kGroupTwoUp));
  SignIn(kUser);
  EXPECT_TRUE(Right("O_LICO", "LC_RODST"));
  EXPECT_FALSE(Right("O_LICO", "OB_P_ROZ"));
}

TEST_F(SectionRights, UsersBelowTheSettingsLevelSeeEverySection) {
  struct Case {
    const char* Setting;  // nullptr: no setting
    const char* Login;
    int MinLevel;
    bool SeesUngranted;
  };
  // A user sees everything when the level is below MinLevel: 9 < 10 passes, 10 < 10 does not.
  // "abc" is no number and leaves the limit at 10.
  const Case cases[] = {
      {nullptr, kSenior, 10, true}, {nullptr, kUser, 10, false}, {"abc", kSenior, 10, true},
      {"", kSenior, 10, true},      {"9", kSenior, 9, false},    {"11", kUser, 11, true},
  };
  for (const Case& c : cases) {
    Exec("DELETE FROM " + qel_test::NativeTable("SETTINGS") + " WHERE " +
         qel_test::NativeField("SETTINGS", "КлючНастр") + " = '" + qel::kSectionRightsLevelKey + "'");
    if (c.Setting) Exec(qel_test::SettingSql(qel::kSectionRightsLevelKey, c.Setting));
    SignIn(c.Login);
    auto* rights = dynamic_cast<qel::TDbcHSectionRights*>(Connection().get_AttrObject(qel::kSectionRightsAttr));
    ASSERT_NE(rights, nullptr);
    EXPECT_EQ(rights->MinLevel(), c.MinLevel) << (c.Setting ? c.Setting : "none");
    // No grant names this pair, so only the level can make the answer true.
    EXPECT_EQ(Right("LC_RODST", "O_LICO"), c.SeesUngranted) << (c.Setting ? c.Setting : "none") << " " << c.Login;
  }
  // A session opened without the after-login event is checked all the same: the
  // administrator (level 0) sees every section.
  Login();
  EXPECT_TRUE(Right("O_LICO", "OB_P_ROZ"));
}

}  // namespace

namespace {

// Every logged-in connection is checked, however its session was opened; a connection that
// is not logged in holds no right.
TEST_F(SectionRights, ALoginWithoutTheAfterLoginEventIsCheckedAndNoLoginHoldsNoRight) {
  Login(kUser);
  EXPECT_TRUE(Right("O_LICO", "OB_P_ROZ"));
  EXPECT_FALSE(Right("O_LICO", "LC_RODST"));
  Connection().Disconnect();
  EXPECT_FALSE(Connection().Connected());
  // Drops the answers kept from the login, so the refusal below comes from the missing login and
  // not from the cache.
  Connection().DeleteAttr(qel::kSectionRightsAttr);
  EXPECT_FALSE(Right("O_LICO", "OB_P_ROZ"));
}

}  // namespace
