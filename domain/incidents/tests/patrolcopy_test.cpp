// Copying a patrol copies its crew in one transaction with the provisional save of the copy.
#include <gtest/gtest.h>

#include "qel_fixture.h"
#include "qel_session.h"
#include "server_trigger_session.h"
#include "ui/triggers.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/recorddouble.h"
#include "ui/recordcontroller.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlInt;

// Copies a patrol with DoubleRecord and counts the rows that result. Patrol 31 has three crew
// members and 32 has none, which separates a copy that must be saved at once, so that crew rows
// can refer to it, from one that stays an unsaved insert. PatrolsOn places the dataset on the
// source, DoubleRecord uses that dataset as both source and target, and the counts are then read
// by direct SQL. The derived fixture makes a crew write fail and checks that nothing of the copy
// is left.
class PatrolCopy : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    Exec(InsertSql("SO_PATRL", {{"КодПатруля", SqlInt(31)}, {"КодОМ", qel_test::SqlCode("0101")}}));
    Exec(InsertSql("SO_PATRL", {{"КодПатруля", SqlInt(32)}, {"КодОМ", qel_test::SqlCode("0101")}}));
    for (std::int64_t member : {501, 502, 503})
      Exec(InsertSql("SOST_PAT", {{"id_SOST_PAT", SqlInt(member)}, {"КодПатруля", SqlInt(31)}, {"КодСотрудн", SqlInt(member)}}));
  }
  // The key is placed in the SQL as it comes, without quotes, so it must be the text of a number.
  // The names go through NativeTable and NativeField because this query is written by hand and not
  // built by InsertSql.
  std::string CrewOf(const std::string& patrol) {
    return Scalar("SELECT COUNT(*) FROM \"" + qel_test::NativeTable("SOST_PAT") + "\" WHERE \"" +
                  qel_test::NativeField("SOST_PAT", "КодПатруля") + "\" = " + patrol);
  }
  // The patrols dataset standing on the patrol.
  std::unique_ptr<ui::TDataSet> PatrolsOn(std::int64_t patrol) {
    std::unique_ptr<ui::TDataSet> patrols = ui::CreateDataSet(Connection(), "SO_PATRL");
    patrols->Open();
    ui::CreateRecordController(*patrols);
    // The break comes before Next, so the cursor stays on the patrol found. Running to Eof means
    // the patrol is not there, which the check below reports.
    for (patrols->First(); !patrols->Eof(); patrols->Next())
      if (patrols->FieldByName("КодПатруля").AsInteger() == patrol) break;
    EXPECT_FALSE(patrols->Eof());
    return patrols;
  }
};

TEST_F(PatrolCopy, ACopyOfAPatrolWithThreeMembersGetsThreeCrewRows) {
  std::unique_ptr<ui::TDataSet> patrols = PatrolsOn(31);
  ui::DoubleRecord(*patrols, *patrols);
  // The copy is saved provisionally and stays in the user's hands.
  ASSERT_EQ(ui::GetRecordController(patrols.get())->PrePostState(), ui::ppsPosted);
  // After the copy the same dataset stands on the new record, so this reads the new key. It must
  // differ from 31, or both crew counts below would look at one patrol. The total of 6 is the
  // three seeded rows plus the three copied ones.
  const std::string copy = patrols->FieldByName("КодПатруля").AsString();
  ASSERT_NE(copy, "31");
  EXPECT_EQ(CrewOf(copy), "3");
  EXPECT_EQ(CrewOf("31"), "3");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM \"" + qel_test::NativeTable("SOST_PAT") + "\""), "6");
}

// With no crew to write there is no provisional save: the record is still in insert state, and the
// tables keep the two patrols and three crew rows of the seeding.
TEST_F(PatrolCopy, ACopyOfAPatrolWithoutCrewIsAPlainCopy) {
  std::unique_ptr<ui::TDataSet> patrols = PatrolsOn(32);
  ui::DoubleRecord(*patrols, *patrols);
  EXPECT_EQ(patrols->State(), ui::dsInsert);
  EXPECT_EQ(ui::GetRecordController(patrols.get())->PrePostState(), ui::ppsNone);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM \"" + qel_test::NativeTable("SO_PATRL") + "\""), "2");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM \"" + qel_test::NativeTable("SOST_PAT") + "\""), "3");
}

// The server refuses the third crew row: the copy, its provisional save and the crew rows
// written before go back together, and no transaction stays open.
class PatrolCopyRollback : public qel_test::ServerTriggerSession<PatrolCopy> {
 protected:
  // The handler lets two crew rows through and throws on the third, so the failure comes when part
  // of the copy is already written. It counts from the copy's first row; if the seeding's three
  // rows passed through here, the third of them would throw before the test began.
  void RegisterTriggers(ui::ITriggerRegistry& registry) override {
    registry.RegisterTableTrigger("SOST_PAT", core::TEventHandler([this](core::TComEvent& event) {
                                    if (++crewWrites_ == 3) throw core::EError("экипаж не записан");
                                    core::PassEvent(event);
                                  }));
  }
  int crewWrites_ = 0;
};

TEST_F(PatrolCopyRollback, AFailedCrewRowUndoesTheWholeCopy) {
  std::unique_ptr<ui::TDataSet> patrols = PatrolsOn(31);
  try {
    ui::DoubleRecord(*patrols, *patrols);
    ADD_FAILURE() << "the copy was saved";
  } catch (const core::EError& e) {
    EXPECT_NE(std::string(e.what()).find("экипаж не записан"), std::string::npos) << e.what();
  }
  // A count of 3 shows that the copy got as far as the last crew row, so the unchanged table
  // counts below come from a rollback and not from a copy that stopped early.
  EXPECT_EQ(crewWrites_, 3);
  EXPECT_FALSE(Connection().InTransaction());
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM \"" + qel_test::NativeTable("SO_PATRL") + "\""), "2");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM \"" + qel_test::NativeTable("SOST_PAT") + "\""), "3");
}

}  // namespace
