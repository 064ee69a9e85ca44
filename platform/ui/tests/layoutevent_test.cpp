// The layout event of a browser: a handler lays the browser out itself, or the table's
// named layout is applied.
#include <gtest/gtest.h>

#include "core/events.h"
#include "testconnection.h"
#include "ui/browserlayout.h"
#include "ui/layoutevent.h"
#include "ui/selectform.h"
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

// The table's layout brings the browser the selection form a handler has for the table.
TEST(LayoutEvent, TheTablesLayoutAsksForTheSelectionFormAndKeepsTheAnswerUntilTheNextLayout) {
  TTestConnection connection;
  connection.Connect();
  TTableBrowser browser(OpenTable(connection, "PERSONS"), std::make_unique<TBrowserGrid>("Grid"));
  browser.TableName = "PERSONS";
  std::vector<std::string> asked;
  bool answer = true;
  core::TEventHandler select([&](core::TComEvent& e) {
    auto* ask = e.DataAs<TCreateSelectFormEvent>();
    asked.push_back(ask->TableName);
    EXPECT_EQ(ask->Browser, &browser);
    if (!answer) return core::PassEvent(e);
    ask->Form = std::make_unique<TForm>("SelectForm_Persons");
    e.Handled = true;
  });
  EXPECT_EQ(browser.SelectForm(), nullptr);
  core::InstallAppEventHandler(evCreateSelectForm, select);
  ApplyLayout(browser, "View");
  ASSERT_NE(browser.SelectForm(), nullptr);
  EXPECT_EQ(browser.SelectForm()->Root().Name(), "SelectForm_Persons");
  // A browser laid out by a handler of its own asks nothing; the form stays.
  core::TEventHandler own([&](core::TComEvent& e) {
    ApplyLayout(browser, TBrowserLayout{"Own", {{"Фамилия", 150}}});
    e.Handled = true;
  });
  core::InstallAppEventHandler(evTableBrowserApplyLayout, own);
  ApplyLayout(browser, "View");
  core::RemoveAppEventHandler(evTableBrowserApplyLayout, own);
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_NE(browser.SelectForm(), nullptr);
  // Unanswered, the next layout leaves the browser without one.
  answer = false;
  ApplyLayout(browser, "View");
  EXPECT_EQ(asked, (std::vector<std::string>{"PERSONS", "PERSONS"}));
  EXPECT_EQ(browser.SelectForm(), nullptr);
  core::RemoveAppEventHandler(evCreateSelectForm, select);
}

}  // namespace
