// Section statuses asked of a section list and the end of its refresh, and the scroll
// announcement of a data source that follows its datasets.
#include <gtest/gtest.h>

#include "core/events.h"
#include "testconnection.h"
#include "ui/dataset.h"
#include "ui/form.h"
#include "ui/sectionlist.h"
#include "ui/tablebrowser.h"

using namespace ui;
using namespace ui_test;

namespace {

// Drives two separate behaviours through event handlers that write into locals of the test. The
// first test builds a small component tree with one section nested deeper than the other, answers
// the status question for one of them, and compares the order of asking, the end event and the
// statuses left behind. The second counts scroll events while the dataset linked to a data source
// is swapped.
TEST(SectionList, EachSectionIsAskedAndTheRefreshEndsOnceAnUnansweredSectionKeepsItsStatus) {
  TPanel list("SectionListLinks");
  TPanel* inner = list.Add(std::make_unique<TPanel>("Inner"));
  TSection_Browser* persons = list.Add(std::make_unique<TSection_Browser>("Persons"));
  // Events is created last but sits under Inner, the first child of the list, so the expected
  // order follows the position in the tree and not the order of creation.
  TSection_Browser* events = inner->Add(std::make_unique<TSection_Browser>("Events"));
  SetSectionStatus(*events, ssHasData);
  std::vector<std::string> asked;
  int ends = 0;
  core::InstallEventHandler(&list, evSectionCheckDataExists, core::TEventHandler([&](core::TComEvent& e) {
                              auto* ask = e.DataAs<TSectionDataExistsEvent>();
                              asked.push_back(ask->Section->Name());
                              if (ask->Section != persons) return;  // not answered
                              ask->Status = ssNoData;
                              e.Handled = true;
                            }));
  core::InstallEventHandler(&list, evEndRefreshSections, core::TEventHandler([&](core::TComEvent&) {
                              EXPECT_EQ(asked.size(), 2u) << "the end comes after every section was asked";
                              ++ends;
                            }));
  RefreshSectionStatuses(list);
  EXPECT_EQ(asked, (std::vector<std::string>{"Events", "Persons"}));  // tree order
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(SectionStatus(*persons), ssNoData);
  EXPECT_EQ(SectionStatus(*events), ssHasData);
}

TEST(SectionList, ADataSourceAnnouncesTheScrollsOfItsCurrentDataSetOnly) {
  TTestConnection connection;
  connection.Connect();
  for (int id = 1; id <= 3; ++id) AddPerson(connection, id, "Лицо", 170);
  std::unique_ptr<TTestDataSet> first = OpenTable(connection, "PERSONS");
  std::unique_ptr<TTestDataSet> second = OpenTable(connection, "PERSONS");
  // Declared after both datasets, so it is destroyed before them and the raw pointers it is given
  // stay valid.
  TDataSourceComponent source("DataSource_Main");
  source.SetLinkedDataSet(first.get());
  int scrolls = 0;
  core::InstallEventHandler(&source, evDataSourceScrolled, core::TEventHandler([&](core::TComEvent&) { ++scrolls; }));
  AnnounceDataSourceScrolls(source);
  AnnounceDataSourceScrolls(source);  // once per source
  first->Next();
  // A second subscription made by the repeated call would give 2 here.
  EXPECT_EQ(scrolls, 1);
  source.SetLinkedDataSet(second.get());
  first->Next();
  EXPECT_EQ(scrolls, 1) << "a dataset the source left is not followed";
  second->Next();
  EXPECT_EQ(scrolls, 2);
}

}  // namespace
