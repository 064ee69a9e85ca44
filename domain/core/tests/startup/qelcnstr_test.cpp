// The start-ups' slots: filled by recording entries, called in the order of rows 1 to 45
// and then Qelcnstr1's, undone in the finishes' order; a second start adds nothing; rows
// 35, 37 and 38 run once and stay.
#include "qel/core/qelcnstr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/exceptions.h"
#include "qel/qel.h"
#include "ui/connection.h"
#include "ui/dblink.h"
#include "ui/dbobjectspec.h"

namespace {

using qel::TQelcnstrRow;
using qel::TQelcnstrRowKind;

class QelcnstrSlots : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test makes the start-up calls itself, so the library must not be running when it
    // begins.
    ASSERT_FALSE(qel::IsInitialized());
    qel::ClearQelcnstrSlots();
    for (int index = 1; index <= qel::kQelcnstrRowCount; ++index) {
      const auto row = static_cast<TQelcnstrRow>(index);
      switch (qel::QelcnstrRowKind(row)) {
        case TQelcnstrRowKind::Own: break;
        case TQelcnstrRowKind::EventHandler:
          qel::SetQelcnstrEventHandler(row, core::TEventHandler([](core::TComEvent&) {}));
          break;
        case TQelcnstrRowKind::Installer:
          // The sign tells installing from undoing: row 7 writes "7+" at the start and "7-" at the
          // finish. Procedures below get no sign, as they have no undoing call.
          qel::SetQelcnstrInstaller(
              row, [this, index](bool on) { log_.push_back(std::to_string(index) + (on ? "+" : "-")); });
          break;
        case TQelcnstrRowKind::Procedure:
          qel::SetQelcnstrProcedure(row, [this, index] { log_.push_back(std::to_string(index)); });
          break;
      }
    }
    qel::SetDBDSignSupportInstaller([this](bool on) { log_.push_back(std::string("DBDSign") + (on ? "+" : "-")); });
    qel::SetDocxPythonPackageInstaller([this](bool on) { log_.push_back(std::string("Docx") + (on ? "+" : "-")); });
    qel::SetObjectDescriptionHandler(core::TEventHandler([](core::TComEvent&) {}));
  }
  void TearDown() override {
    // Qelcnstr1 starts last and so finishes first. Tests that have already finished come through
    // here again, so a second finish must do no harm.
    qel::FinishQelcnstr1();
    qel::FinishQelcnstr();
    qel::ClearQelcnstrSlots();
  }

  // Handlers of every handler row, of the open-connection events and of Qelcnstr1.
  static std::vector<std::size_t> HandlerCounts() {
    std::vector<std::size_t> counts;
    for (int index = 1; index <= qel::kQelcnstrRowCount; ++index) {
      const auto row = static_cast<TQelcnstrRow>(index);
      if (qel::QelcnstrRowKind(row) == TQelcnstrRowKind::EventHandler)
        counts.push_back(core::AppEventList().Count(qel::QelcnstrRowEventId(row)));
    }
    // These four go after all the row events; the order test counts back from the end of the
    // result to find the first of them.
    for (const char* id :
         {ui::evDBLinkCreated, ui::evDBFeatureCreate, ui::evRegisterDBObjectSpecs, qel::evGetObjectDescription})
      counts.push_back(core::AppEventList().Count(id));
    return counts;
  }

  std::vector<std::string> log_;
};

TEST_F(QelcnstrSlots, RunInRowOrderThenQelcnstr1AndAreUndoneInTheFinishOrder) {
  const std::vector<std::size_t> before = HandlerCounts();
  // Read before the start, since the start itself may run the procedures and change the answer.
  const bool proceduresRanBefore = qel::QelcnstrProceduresRan();
  qel::StartQelcnstr();
  qel::StartQelcnstr1();
  std::vector<std::string> started = {"7+",  "13+", "21+", "22+", "23+", "24+",      "25+",  "26+", "27+",
                                      "29+", "33+", "34+", "35",  "36+", "37",       "38",   "39+", "40+",
                                      "41+", "42+", "43+", "44+", "45+", "DBDSign+", "Docx+"};
  // Rows 35, 37 and 38 run once per process: after an earlier test of the same program
  // started the library, they are not called again.
  if (proceduresRanBefore) {
    std::erase_if(started, [](const std::string& entry) { return entry == "35" || entry == "37" || entry == "38"; });
    // 25 entries less the three procedures leave 22, which shows that the filter removed exactly
    // those three.
    ASSERT_EQ(started.size(), 22u);
  }
  EXPECT_EQ(log_, started);
  // One more handler on every event: two on "KYP01N1Y6" (the library's and Qelcnstr1's).
  std::vector<std::size_t> expected = before;
  for (std::size_t& count : expected) ++count;
  // The four fixed events are last in the vector, so size() - 4 is evDBLinkCreated, the event that
  // gains two handlers.
  ++expected[expected.size() - 4];
  EXPECT_EQ(HandlerCounts(), expected);

  log_.clear();
  qel::FinishQelcnstr1();
  qel::FinishQelcnstr();
  // The finish is not the start reversed: Qelcnstr1's two go first, then 45 down to 41, then 7 to
  // 34 ascending without 29, and 29, 36, 39 and 40 at the end. Rows 35, 37 and 38 leave no entry.
  const std::vector<std::string> finished = {"Docx-", "DBDSign-", "45-", "44-", "43-", "42-", "41-", "7-",
                                             "13-",   "21-",      "22-", "23-", "24-", "25-", "26-", "27-",
                                             "33-",   "34-",      "29-", "36-", "39-", "40-"};
  EXPECT_EQ(log_, finished);
  EXPECT_EQ(HandlerCounts(), before);
}

TEST_F(QelcnstrSlots, ASecondStartAddsNothingAndRowsWithoutCounterpartRunOnce) {
  qel::StartQelcnstr();
  qel::StartQelcnstr1();
  const std::vector<std::size_t> once = HandlerCounts();
  const std::size_t calls = log_.size();
  qel::StartQelcnstr();
  qel::StartQelcnstr1();
  EXPECT_EQ(HandlerCounts(), once);
  EXPECT_EQ(log_.size(), calls);

  // Finished and started again (the library loaded anew): 35, 37 and 38 stay as they were.
  qel::FinishQelcnstr1();
  qel::FinishQelcnstr();
  // Cleared after the finish, so that its "-" entries do not count against the start that follows.
  log_.clear();
  qel::StartQelcnstr();
  for (const std::string& entry : log_) EXPECT_NE(entry.back(), '-');
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "35"), 0);
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "37"), 0);
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "38"), 0);
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "36+"), 1);
}

TEST_F(QelcnstrSlots, ASlotOfAnotherKindOrFilledTwiceIsAContractFailure) {
  EXPECT_THROW(qel::SetQelcnstrInstaller(TQelcnstrRow::PrepareForm, [](bool) {}), core::EContractFailed);
  EXPECT_THROW(qel::SetQelcnstrEventHandler(TQelcnstrRow::ChoiceHandlers, core::TEventHandler([](core::TComEvent&) {})),
               core::EContractFailed);
  EXPECT_THROW(qel::SetQelcnstrProcedure(TQelcnstrRow::OpenQelConnection, [] {}), core::EContractFailed);
  // This row's slot was already filled by SetUp, so filling it again is refused.
  EXPECT_THROW(qel::SetQelcnstrInstaller(TQelcnstrRow::ChoiceHandlers, [](bool) {}), core::EContractFailed);
}

TEST(QelcnstrRows, EmptySlotsAreSkippedAndTheOpenConnectionHandlersStillInstall) {
  ASSERT_FALSE(qel::IsInitialized());
  qel::ClearQelcnstrSlots();
  // Counts are compared with those taken before the start, as other handlers may already be
  // installed on these events.
  const std::size_t links = core::AppEventList().Count(ui::evDBLinkCreated);
  const std::size_t features = core::AppEventList().Count(ui::evDBFeatureCreate);
  const std::size_t specs = core::AppEventList().Count(ui::evRegisterDBObjectSpecs);
  qel::StartQelcnstr();
  EXPECT_EQ(core::AppEventList().Count(ui::evDBLinkCreated), links + 1);
  EXPECT_EQ(core::AppEventList().Count(ui::evDBFeatureCreate), features + 1);
  EXPECT_EQ(core::AppEventList().Count(ui::evRegisterDBObjectSpecs), specs + 1);
  // A handler row whose slot is empty must install nothing at all, not an empty handler.
  EXPECT_FALSE(core::AppEventList().HasHandlers(qel::QelcnstrRowEventId(TQelcnstrRow::PrepareForm)));
  qel::FinishQelcnstr();
  EXPECT_EQ(core::AppEventList().Count(ui::evDBLinkCreated), links);
  EXPECT_EQ(core::AppEventList().Count(ui::evRegisterDBObjectSpecs), specs);
}

}  // namespace
