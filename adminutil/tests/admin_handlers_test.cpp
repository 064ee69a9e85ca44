// The admin handlers in process: the table-edit decision over a small dictionary, the
// installer's order and its complete removal, and the lock action's state without a session.
#include <gtest/gtest.h>

#include "adminutil/locksession.h"
#include "adminutil/prjcnstr.h"
#include "core/events.h"
#include "dataschema/schematext.h"
#include "ui/connection.h"
#include "ui/rowcommand.h"
#include "ui/stdmainform.h"

namespace {

// A directory table, CLOS_INF marked as a directory too, a table that keeps its rows and a plain one.
const char* const kDictionary = R"({"schema": "NAX", "version": "1", "tables": [
  {"name": "SPR039", "attributes": {"{A8BFB622-E563-4A93-ACF8-BC0D425C6437}": "1"},
   "fields": [{"name": "ID", "type": "INTEGER"}]},
  {"name": "CLOS_INF", "attributes": {"{A8BFB622-E563-4A93-ACF8-BC0D425C6437}": "1"},
   "fields": [{"name": "ID", "type": "INTEGER"}]},
  {"name": "KEPT", "attributes": {"{BF7B75A3-BB17-4592-95C4-D2229590C132}": "1"},
   "fields": [{"name": "ID", "type": "INTEGER"}]},
  {"name": "PLAIN", "fields": [{"name": "ID", "type": "INTEGER"}]}]})";

struct TDecisionCase {
  const char* Table;
  ui::TRowCommand Command;
  bool Handled;
  bool Allowed;
};

TEST(DecideTableEditRights, DecidesByTableAndCommand) {
  const dataschema::IDBSchemaSpecPtr schema = dataschema::LoadSchemaSpecFromText(kDictionary);
  const TDecisionCase cases[] = {
      {"SPR039", ui::rcDelete, true, false},   // a directory table keeps its rows
      {"CLOS_INF", ui::rcDelete, true, true},  // the one directory table that may lose rows
      {"clos_inf", ui::rcDelete, true, true},  // names compare without regard to case
      {"KEPT", ui::rcDelete, true, false},     // the no-delete attribute
      {"PLAIN", ui::rcDelete, true, true},
      {"SCH$SCH", ui::rcModify, true, true},
      {"SCH$SCH", ui::rcInsert, false, false},  // left to the next handler
      {"SPR039", ui::rcInsert, true, true},
      {"SPR039", ui::rcView, false, false},
      {"CLOS_INF", ui::rcCopy, true, true},
      {"USER_FORMS", ui::rcModify, true, true},
      {"USER_FORMS", ui::rcView, false, false},
      {"PLAIN", ui::rcModify, false, false},
  };
  for (const TDecisionCase& c : cases) {
    dataschema::ITableSpecPtr spec;
    schema->TryGetTableSpec(c.Table, spec);
    bool allowed = false;
    const bool handled = adminutil::DecideTableEditRights(spec.get(), c.Table, c.Command, allowed);
    EXPECT_EQ(handled, c.Handled) << c.Table << " " << c.Command;
    if (handled) { EXPECT_EQ(allowed, c.Allowed) << c.Table << " " << c.Command; }
  }
}

TEST(AdminHandlers, InstallOnceAndRemoveEveryHandlerFromItsEvent) {
  const auto& steps = adminutil::AdminHandlerSteps();
  ASSERT_EQ(steps.size(), 15u);
  EXPECT_EQ(steps[4].Name, "DecideTableEditRights");
  EXPECT_EQ(steps[8].Name, "RefuseNonAdministrator");
  EXPECT_EQ(steps[14].Name, "StartVersionCompatibilityCheck");
  EXPECT_EQ(adminutil::AdminHandlerRemovalOrder(),
            (std::vector<std::string>{"StartVersionCompatibilityCheck", "InstallLockSession", "RefuseNonAdministrator",
                                      "AddServiceKeyFields", "DecideTableEditRights", "SuppressUpdateSettingsLog"}));

  const auto before = [](const char* id) { return core::AppEventList().Count(id); };
  const std::size_t sessionBefore = before(ui::evDBSessionOpened), authBefore = before(ui::evUserAuthenticated),
                    shownBefore = before(ui::evMainFormShown);
  adminutil::InstallAdminHandlers(true);
  adminutil::InstallAdminHandlers(true);  // counted: installs once
  EXPECT_EQ(core::AppEventList().Count(ui::evDBSessionOpened), sessionBefore + 2);  // auto-logout and version check
  EXPECT_EQ(core::AppEventList().Count(ui::evUserAuthenticated), authBefore + 1);
  EXPECT_GT(adminutil::InstalledAdminHandlerCount(), 0);
  adminutil::InstallAdminHandlers(false);
  EXPECT_GT(adminutil::InstalledAdminHandlerCount(), 0);  // one install is still counted
  adminutil::InstallAdminHandlers(false);
  EXPECT_EQ(adminutil::InstalledAdminHandlerCount(), 0);
  EXPECT_EQ(core::AppEventList().Count(ui::evDBSessionOpened), sessionBefore);
  EXPECT_EQ(core::AppEventList().Count(ui::evUserAuthenticated), authBefore);
  // The status bar's handler on the main window stays (it is not undone); the lock's goes.
  EXPECT_EQ(core::AppEventList().Count(ui::evMainFormShown), shownBefore + 1);
}

TEST(LockSession, ActionIsDisabledWithoutTheMainConnectionsSession) {
  adminutil::InstallLockSession(true);
  adminutil::TLockSessionMenu menu;
  EXPECT_EQ(menu.GetKnownActions(), "\rLockSession\r");
  EXPECT_FALSE(menu.UpdateAction("LockSession"));
  EXPECT_FALSE(menu.ExecuteAction("LockSession"));  // refused before it runs: no handler to lock with
  EXPECT_EQ(adminutil::CurrentAutoLogoutHandler(), nullptr);
  adminutil::InstallLockSession(false);
  EXPECT_EQ(adminutil::LockSessionInstallCount(), 0);
}

}  // namespace
