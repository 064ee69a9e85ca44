// The version checker as a shutdown checker against a scripted service: a data-dictionary
// version below the minimum starts the countdown with the new-database message and the
// auto-close time; once counting down, the re-checks neither ask again nor restart it, and
// the countdown ends in the forced close.
#include <gtest/gtest.h>

#include "core/saferef.h"
#include "dataschema/fieldtypes.h"
#include "mwclient/versionchecker.h"
#include "session_fixture.h"
#include "sqlmodel/init.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/progress.h"
#include "ui/settings.h"

namespace {

using core::Variant;
using core::VariantArray;

constexpr std::uint32_t kPeriodMs = 60000;
constexpr std::uint32_t kAutoCloseSeconds = 90;  // longer than a period: re-checks come

class VersionChecker : public mwclient_test::SessionFixture {
 protected:
  void SetUp() override {
    stmtree::Initialize();
    SessionFixture::SetUp();
  }
  void TearDown() override {
    SessionFixture::TearDown();
    stmtree::Finalize();
  }
  // Every setting read answers one row with this text.
  void ServeSettings(const std::string& text) {
    ui::TFieldInfo value;
    value.Name = ui::kSettingsTextField;
    value.TypeId = dataschema::kFieldTypeString;
    value.Size = 100;
    const std::string description = ui::FieldInfoListToFieldsDescription({value});
    server_.Script().On("QUERY", [description, text](mw::TkbmMWRequestContext& context, const VariantArray&) {
      context.ResultAttributes().Set("FIELDSDESCRIPTION", description);
      return Variant(VariantArray{Variant(VariantArray{Variant(VariantArray{text})}), true});
    });
  }
  mwclient::TVersionChecker& Checker(const std::string& minDBDVersion) {
    Connected();
    ui::TDBSession* session = connection_->DBSession();
    EXPECT_NE(session, nullptr);
    return *new mwclient::TVersionChecker(*session, {minDBDVersion, "", "", {}, {}}, kPeriodMs, kAutoCloseSeconds);
  }
};

TEST_F(VersionChecker, AnOldDictionaryStartsTheCountdownOnceAndItEndsInTheClose) {
  ServeSettings("1.0");
  mwclient::TVersionChecker& checker = Checker("2.0");
  core::TSafeRef<mwclient::TVersionChecker> alive(&checker);
  EXPECT_EQ(checker.Id(), "4RNJJQ3OG");
  IdleAfter(kPeriodMs - 1);
  EXPECT_EQ(server_.Script().Count("QUERY"), 0) << "asked before the period passed";
  IdleAfter(1);
  const int asked = server_.Script().Count("QUERY");
  EXPECT_GT(asked, 0);
  ASSERT_EQ(checker.Status(), mwclient::chsNotifyUser);
  ASSERT_NE(checker.AutoCloseWindow(), nullptr);
  EXPECT_EQ(checker.AutoCloseWindow()->MessageText(), mwclient::SNewDatabaseVersionNeeded);
  auto shown = port_->Shown(ui::TPromptKind::AutoClose);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Position, 0);
  EXPECT_EQ(shown[0].Maximum, 90000);

  // The database is brought up to date while counting down: the re-check a period on keeps
  // closing without asking, and the countdown goes on from where it was.
  ServeSettings("2.0");
  EXPECT_EQ(checker.CheckVersion(), mwclient::cvrOK);
  server_.Script().ClearCalls();
  for (int i = 0; i < 89; ++i) IdleAfter(1000);
  EXPECT_EQ(server_.Script().Count("QUERY"), 0);
  EXPECT_EQ(checker.Status(), mwclient::chsNotifyUser);
  shown = port_->Shown(ui::TPromptKind::AutoClose);
  ASSERT_EQ(shown.size(), 90u);
  for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_GT(shown[i].Position, shown[i - 1].Position) << i;
  EXPECT_EQ(shown.back().Maximum, 1000);
  EXPECT_TRUE(ui::Application().ShutdownConnections().empty());

  IdleAfter(1000);
  ASSERT_EQ(ui::Application().ShutdownConnections().size(), 1u);
  EXPECT_EQ(ui::Application().ShutdownConnections()[0], connection_.get());
  EXPECT_FALSE(checker.IdleClient()->Enabled());

  connection_.reset();
  EXPECT_FALSE(alive) << "freed with its connection";
}

TEST_F(VersionChecker, MatchingVersionsKeepAskingEveryPeriod) {
  ServeSettings("2.0");
  mwclient::TVersionChecker& checker = Checker("2.0");
  IdleAfter(kPeriodMs);
  const int asked = server_.Script().Count("QUERY");
  EXPECT_GT(asked, 0);
  EXPECT_EQ(checker.Status(), mwclient::chsCheckStartShutdown);
  IdleAfter(kPeriodMs);
  EXPECT_EQ(server_.Script().Count("QUERY"), 2 * asked);
  EXPECT_EQ(checker.AutoCloseWindow(), nullptr);
  EXPECT_TRUE(port_->Shown(ui::TPromptKind::AutoClose).empty());
}

}  // namespace
