// After a login through the middleware client the territorial organ's id and chief become
// project defaults; a changed chief is announced once by a pop-up.
#include "presets/logindefaults.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/format.h"
#include "dataschema/configdefaults.h"
#include "qel/core/currentuserparams.h"
#include "qel_fixture.h"
#include "qel_session.h"

namespace {

using qel_test::SqlCode;

// Both tests that let a new chief be taken script this exact text, so a change of wording in the
// library shows up in each of them.
const char* const kChiefPopupText = "Данные начальника уровня горрайоргана взяты из таблицы \"Реквизиты органов\".";

// Project defaults live outside the fixture object, so a value left by one login would decide what
// the next one sees. The tests therefore set up the stored defaults and the database first and
// call SignIn themselves.
class LoginDefaults : public qel_test::QelSession {
 protected:
  bool LoginInSetUp() const override { return false; }
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    for (const std::string& sql : qel_test::TerritorialChiefRows()) Exec(sql);
  }
  void SetUp() override {
    // The defaults are cleared before the base set-up and again after the base tear-down, so
    // neither an earlier test nor this one's own session leaves a chief behind.
    ClearDefaults();
    QelSession::SetUp();
  }
  void TearDown() override {
    QelSession::TearDown();
    ClearDefaults();
  }
  static void ClearDefaults() {
    for (const char* name : {qel::kCfgTerrOrganId, qel::kCfgChiefEmployee, qel::kCfgChiefName, qel::kCfgChiefRank})
      dataschema::ClearConfigDefault(name);
  }
  static std::string Default(const char* name) {
    core::Variant value;
    return dataschema::TryGetDefaults(name, value) ? value.AsString() : "<none>";
  }
  // The row is deleted before it is written, so repeated calls never leave two rows for the key.
  // Passing nullopt stops after the deletion, which gives the absent-setting case.
  void SetTerrOrganSetting(const std::optional<std::string>& text) {
    Exec("DELETE FROM SETTINGS WHERE " + qel_test::NativeField("SETTINGS", "КлючНастр") + " = 'nax.terorgan_id'");
    if (text) Exec(qel_test::SettingSql("nax.terorgan_id", *text));
  }
};

TEST_F(LoginDefaults, ChiefOfTheTerritorialOrganReplacesAnotherAndIsAnnounced) {
  struct Case {
    const char* Name;
    std::optional<std::int64_t> StoredChief;  // "СотрНачРОВД" before the login
    bool Announced;
  };
  const Case cases[] = {
      {"no chief stored", std::nullopt, true},
      {"another chief stored", 600, true},
      {"the same chief stored", 601, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ClearDefaults();
    dataschema::SetConfigDefault(qel::kCfgChiefName, core::Variant(std::string("прежний")));
    if (c.StoredChief) dataschema::SetConfigDefault(qel::kCfgChiefEmployee, core::Variant(*c.StoredChief));
    if (c.Announced) port_->Expect(ui::TPromptKind::Popup, kChiefPopupText);
    // Emptying the journal limits the later count of pop-ups to this sign-in, since the port is
    // shared by the three cases.
    port_->ClearJournal();
    SignIn();
    EXPECT_EQ(port_->Problems(), "");
    EXPECT_EQ(Default(qel::kCfgChiefEmployee), "601");
    if (c.Announced) {
      EXPECT_EQ(Default(qel::kCfgChiefName), "Иванов И. И.");
      EXPECT_EQ(Default(qel::kCfgChiefRank), "генерал-майор полиции");
      const std::vector<ui::TShownItem> shown = port_->Shown(ui::TPromptKind::Popup);
      // This has to be an ASSERT because the next lines index the first element.
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].Caption, "Изменены параметры программы");
      EXPECT_EQ(shown[0].Position, 0);     // the pop-up's kind
      EXPECT_EQ(shown[0].Maximum, 10000);  // milliseconds
    } else {
      EXPECT_EQ(Default(qel::kCfgChiefName), "прежний");
      EXPECT_EQ(Default(qel::kCfgChiefRank), "<none>");
      EXPECT_TRUE(port_->Shown(ui::TPromptKind::Popup).empty());
    }
  }
}

TEST_F(LoginDefaults, OrganWithoutRequisitesOrWithoutChiefChangesNothing) {
  // The database stores empty values: an empty employee code is 0. Without the organ's
  // requisites the user's parameters also tell that its address object is unknown.
  const std::pair<std::string, bool> changes[] = {
      {qel_test::UpdateSql("REKV_OVD", {{"КодСотрудн", "0"}}, "КодОМ", SqlCode("01")), false},
      {"DELETE FROM \"" + qel_test::NativeTable("REKV_OVD") + "\" WHERE \"" +
           qel_test::NativeField("REKV_OVD", "КодОМ") + "\" = " + SqlCode("01"),
       true}};
  // The changes add up, as the database is not seeded again between passes. The update has to come
  // first: once the row of organ 01 is deleted there would be nothing to update.
  for (const auto& [change, addressMessage] : changes) {
    SCOPED_TRACE(change);
    Exec(change);
    if (addressMessage)
      port_->Expect(ui::TPromptKind::MessageBox,
                    core::Format(qel::SCannotSetOptionByTerrOrganRequisites, {std::string(qel::kCfgFIAS)}));
    ClearDefaults();
    // 600 differs from the seeded chief 601, so finding 600 afterwards proves that the login wrote
    // nothing, not that it wrote the same value.
    dataschema::SetConfigDefault(qel::kCfgChiefEmployee, core::Variant(std::int64_t{600}));
    dataschema::SetConfigDefault(qel::kCfgChiefName, core::Variant(std::string("прежний")));
    SignIn();
    EXPECT_EQ(port_->Problems(), "");
    EXPECT_TRUE(port_->Shown(ui::TPromptKind::Popup).empty());
    EXPECT_EQ(Default(qel::kCfgChiefEmployee), "600");
    EXPECT_EQ(Default(qel::kCfgChiefName), "прежний");
    EXPECT_EQ(Default(qel::kCfgChiefRank), "<none>");
  }
}

TEST_F(LoginDefaults, TerritorialOrganIdFollowsTheSetting) {
  // The chief is taken at the first login only.
  port_->Expect(ui::TPromptKind::Popup, kChiefPopupText);
  // The setting is read as a whole number: "0123" loses its zero and gives 123, while "12a" is not
  // cut to 12 but counts as 0, like an absent row. The closing "42" shows that a 0 from an earlier
  // login does not stick. Defaults are kept between passes, so the one scripted pop-up covers four
  // logins.
  for (const auto& [setting, expected] : std::vector<std::pair<std::optional<std::string>, std::string>>{
           {"0123", "123"}, {std::nullopt, "0"}, {"12a", "0"}, {"42", "42"}}) {
    SCOPED_TRACE(setting.value_or("<absent>"));
    SetTerrOrganSetting(setting);
    SignIn();
    EXPECT_EQ(Default(qel::kCfgTerrOrganId), expected);
  }
  EXPECT_EQ(port_->Problems(), "");
}

}  // namespace
