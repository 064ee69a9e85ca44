// The layout event of a browser: a handler lays the browser out itself, or the table's
// named layout is applied.
#include <gtest/gtest.h>

#include "core/events.h"
#include "testconnection.h"
#include "ui/browserlayout.h"
#include "ui/layoutevent.h"
#include "ui/tablebrowser.h"

using namespace ui;
using namespace ui_test;

namespace {

TEST(LayoutEvent, AHandlerReplacesTheTablesLayoutAndOthersPassItOn) {
  TTestConnection connection;
  connection.Connect();
  TTableBrowser browser(OpenTable(connection, "PERSONS"), std::make_unique<TBrowserGrid>("Grid"));
  bool own = true;
  std::string asked;
  core::TEventHandler handler([&](core::TComEvent& e) {
    auto* apply = e.DataAs<TApplyLayoutEvent>();
    asked = apply->LayoutName;
    if (!own || apply->Browser != &browser) return;
    ApplyLayout(browser, TBrowserLayout{"Own", {{"Фамилия", 150}}});
    e.Handled = true;
  });
  core::InstallAppEventHandler(evTableBrowserApplyLayout, handler);
  ApplyLayout(browser, "View");
  EXPECT_EQ(asked, "View");
  EXPECT_EQ(browser.Columns, (std::vector<std::string>{"Фамилия"}));
  own = false;
  ApplyLayout(browser, "View");
  EXPECT_EQ(browser.LayoutName, "View");
  EXPECT_GT(browser.Columns.size(), 1u);
  core::RemoveAppEventHandler(evTableBrowserApplyLayout, handler);
}

}  // namespace
