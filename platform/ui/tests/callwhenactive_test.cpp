// Work deferred until a dataset opens, and the clone of a dataset with its announcement.
#include "ui/callwhenactive.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/events.h"
#include "test_main_env.h"
#include "testconnection.h"
#include "ui/application.h"
#include "ui/datasetclone.h"

using namespace ui;
using namespace ui_test;

namespace {

// Two persons are stored, so a callback that sees an open PERSONS dataset reports a record count
// of 2.
class CallWhenActiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c_.Connect();
    AddPerson(c_, 1, "Иванов", 180);
    AddPerson(c_, 2, "Петров", 170);
  }
  TTestConnection c_{TMode::Server};
};

TEST_F(CallWhenActiveTest, RunsAtOnceOnAnOpenDataSetAndOnceAfterTheNextOpenOtherwise) {
  auto ds = OpenTable(c_, "PERSONS");
  int calls = 0;
  // Starting from -1 keeps "never called" apart from a count of zero records.
  int records = -1;
  CallWhenActive(*ds, nullptr, [&](TDataSet& data) {
    ++calls;
    records = data.RecordCount();
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(records, 2);
  ds->Close();
  // On the closed dataset this call is only queued: the counter stays at 1 and reaches 2 during
  // the next Open.
  CallWhenActive(*ds, nullptr, [&](TDataSet& data) {
    ++calls;
    records = data.RecordCount();
  });
  EXPECT_EQ(calls, 1);
  ds->Open();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(records, 2);
  ds->Close();
  // A second opening leaves the counter at 2, so the queued call was used up by the first one.
  ds->Open();
  EXPECT_EQ(calls, 2);
}

TEST_F(CallWhenActiveTest, ACallWhoseOwnerIsGoneIsDropped) {
  auto ds = OpenTable(c_, "PERSONS");
  ds->Close();
  int calls = 0;
  auto owner = std::make_unique<core::TWBaseClass>();
  CallWhenActive(*ds, owner.get(), [&](TDataSet&) { ++calls; });
  // The owner goes while the call is still pending, so the Open that follows finds nothing to run.
  owner.reset();
  ds->Open();
  EXPECT_EQ(calls, 0);
  // A dataset that goes first takes its pending call with it.
  ds->Close();
  CallWhenActive(*ds, nullptr, [&](TDataSet&) { ++calls; });
  ds.reset();
  EXPECT_EQ(calls, 0);
}

TEST_F(CallWhenActiveTest, ACloneReadsTheSameRowsAndIsAnnouncedWithThePermission) {
  auto ds = OpenTable(c_, "PERSONS");
  ds->AddAttr("TESTATTR1", core::Variant(7));
  std::vector<std::string> seen;
  const core::TEventHandler watch([&](core::TComEvent& e) {
    auto* cloned = e.DataAs<TDataSetClonedEvent>();
    seen.push_back(std::string(cloned->Source == ds.get() ? "source" : "other") + (cloned->Permitted ? " permitted" : ""));
    // The refusal is made by this handler: the flag only reports the permission, and the exception
    // thrown here is what makes CloneDataSet(*ds, false) fail.
    if (!cloned->Permitted) throw EAbort();
  });
  core::InstallAppEventHandler(evDataSetCloned, watch);
  std::unique_ptr<TDataSet> clone = CloneDataSet(*ds, true);
  EXPECT_THROW(CloneDataSet(*ds, false), EAbort);
  core::RemoveAppEventHandler(evDataSetCloned, watch);
  // Both attempts are announced, the refused one too, and each names the original dataset as its
  // source.
  EXPECT_EQ(seen, (std::vector<std::string>{"source permitted", "source"}));
  // The clone takes over the table name and the attributes but comes closed; its rows are read by
  // its own Open.
  EXPECT_FALSE(clone->Active());
  EXPECT_EQ(clone->GetTableName(), "PERSONS");
  EXPECT_EQ(clone->get_Attr("TESTATTR1").AsInt64(), 7);
  clone->Open();
  EXPECT_EQ(clone->RecordCount(), 2);
}

}  // namespace
