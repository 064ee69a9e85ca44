// A card section announces that it is about to show its records before it reads them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/events.h"
#include "testconnection.h"
#include "ui/section.h"
#include "ui/tablebrowser.h"

namespace {

TEST(SectionShowRecords, TheEventComesBeforeTheRecordsAreReadFirstAndAgain) {
  ui_test::TTestConnection connection;
  connection.Connect();
  ui_test::AddPerson(connection, 1, "Иванов", 180);
  std::unique_ptr<ui_test::TTestDataSet> rows = ui_test::OpenTable(connection, "PERSONS");
  rows->Close();
  ui::TSection_Browser section("Section_Persons");
  section.SetDataSet(std::move(rows));
  std::vector<std::string> seen;
  core::TEventHandler watch([&](core::TComEvent& event) {
    seen.push_back(section.DataSet()->Active() ? "open" : "closed");
    core::PassEvent(event);
  });
  core::InstallEventHandler(&section, ui::evSectionShowRecords, watch);
  ui::SectionShowRecords(section);
  EXPECT_EQ(seen, std::vector<std::string>{"closed"});
  EXPECT_TRUE(section.DataSet()->Active());
  EXPECT_EQ(section.DataSet()->RecordCount(), 1);
  // The second read sees a person added in between.
  ui_test::AddPerson(connection, 2, "Петров", 170);
  ui::SectionShowRecords(section);
  EXPECT_EQ(seen, (std::vector<std::string>{"closed", "open"}));
  EXPECT_EQ(section.DataSet()->RecordCount(), 2);
  core::RemoveEventHandler(&section, ui::evSectionShowRecords, watch);
  // A section without a dataset only announces.
  ui::TSection_Browser empty("Section_Organizations");
  bool announced = false;
  core::TEventHandler note([&](core::TComEvent& event) {
    announced = true;
    core::PassEvent(event);
  });
  core::InstallEventHandler(&empty, ui::evSectionShowRecords, note);
  ui::SectionShowRecords(empty);
  EXPECT_TRUE(announced);
}

// The layout kind: the section's attribute unless a handler answers.
TEST(SectionLayoutKind, AHandlersAnswerComesBeforeTheSectionsAttribute) {
  ui::TSection_Browser section("Section_X");
  EXPECT_EQ(ui::SectionLayoutKind(section), "");
  section.set_Attr(ui::kLayoutKindAttr, core::Variant(std::string("O_LICO")));
  EXPECT_EQ(ui::SectionLayoutKind(section), "O_LICO");
  core::InstallEventHandler(&section, ui::evSectionLayoutKind, core::TEventHandler([](core::TComEvent& e) {
                              e.DataAs<ui::TSectionLayoutKindEvent>()->LayoutKind = "O_SOBIT";
                              e.Handled = true;
                            }));
  EXPECT_EQ(ui::SectionLayoutKind(section), "O_SOBIT");
}

}  // namespace
