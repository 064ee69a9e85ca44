// Scrolling synchronisers: the slave follows the master's moves, the master the slave's,
// neither chases the other, and either dataset may go before the synchroniser.
#include <gtest/gtest.h>

#include "testconnection.h"
#include "ui/dataset.h"
#include "ui/scrollsync.h"

using namespace ui;
using namespace ui_test;

namespace {

// Keeps the slave on the master's person and the master on the slave's, logging each step.
class TSyncTestByPerson : public TScrollingSynchronizer {
 public:
  TSyncTestByPerson(TDataSet& master, TDataSet& slave, std::vector<std::string>& log)
      : TScrollingSynchronizer(master, slave), log_(log) {}

 protected:
  void DoBeforeScroll() override { log_.push_back("before " + Slave()->FieldByName("ID").AsString()); }
  void DoDirectSynchronization() override {
    const core::Variant id = Master()->FieldByName("ID").get_Value();
    log_.push_back("direct " + id.AsString());
    Slave()->SyncByKeyValue("ID", id);
  }
  void DoReverseSynchronization() override {
    log_.push_back("reverse " + Slave()->FieldByName("ID").AsString());
    LocateRecId(*Master(), Slave()->GetRecId());
  }

 private:
  std::vector<std::string>& log_;
};

class ScrollSync : public ::testing::Test {
 protected:
  void SetUp() override {
    connection_.Connect();
    for (int id : {1, 2, 3}) AddPerson(connection_, id, "Лицо " + std::to_string(id), 170 + id);
    master_ = OpenTable(connection_, "PERSONS");
    slave_ = OpenTable(connection_, "PERSONS");
  }
  static std::int64_t Id(TDataSet& data) { return data.FieldByName("ID").AsInteger(); }
  TTestConnection connection_;
  std::unique_ptr<TTestDataSet> master_;
  std::unique_ptr<TTestDataSet> slave_;
  std::vector<std::string> log_;
};

TEST_F(ScrollSync, TheSlaveFollowsTheMasterAndTheMasterTheSlaveWithoutChasingEachOther) {
  TSyncTestByPerson sync(*master_, *slave_, log_);
  master_->Next();
  EXPECT_EQ(Id(*slave_), 2);
  EXPECT_EQ(slave_->RecordCount(), 1);
  // The slave's own move during the direct step does not start the reverse one.
  EXPECT_EQ(log_, (std::vector<std::string>{"before 1", "direct 2"}));

  log_.clear();
  slave_->SyncByKeyValue("ID", core::Variant(3));
  EXPECT_EQ(Id(*master_), 3);
  EXPECT_EQ(log_, (std::vector<std::string>{"reverse 3"}));

  // A record the master does not hold leaves it where it stood.
  AddPerson(connection_, 4, "Лицо 4", 174);
  log_.clear();
  slave_->SyncByKeyValue("ID", core::Variant(4));
  EXPECT_EQ(Id(*master_), 3);
  EXPECT_EQ(log_, (std::vector<std::string>{"reverse 4"}));

  // A closed master asks nothing of the slave.
  log_.clear();
  master_->Close();
  slave_->SyncByKeyValue("ID", core::Variant(1));
  EXPECT_EQ(log_, std::vector<std::string>{});
}

TEST_F(ScrollSync, EitherDatasetMayGoFirstAndAGoneSynchronizerMovesNothing) {
  {
    TSyncTestByPerson sync(*master_, *slave_, log_);
    slave_.reset();
    master_->Next();
    EXPECT_EQ(log_, std::vector<std::string>{});
  }
  slave_ = OpenTable(connection_, "PERSONS");
  {
    auto sync = std::make_unique<TSyncTestByPerson>(*master_, *slave_, log_);
    master_.reset();
    slave_->Next();
    sync.reset();
  }
  master_ = OpenTable(connection_, "PERSONS");
  {
    TSyncTestByPerson sync(*master_, *slave_, log_);
  }
  master_->Next();
  slave_->First();
  EXPECT_EQ(log_, std::vector<std::string>{});
  EXPECT_EQ(Id(*slave_), 1);
}

TEST(ScrollSyncLocate, LocateFindsAHeldRecordOrGoesBackToWhereItStood) {
  TTestConnection connection;
  connection.Connect();
  for (int id : {1, 2, 3}) AddPerson(connection, id, "Лицо", 170);
  std::unique_ptr<TTestDataSet> people = OpenTable(connection, "PERSONS");
  people->Next();
  const std::string second = people->GetRecId();
  people->Next();
  const std::string third = people->GetRecId();
  EXPECT_TRUE(LocateRecId(*people, second));
  EXPECT_EQ(people->FieldByName("ID").AsInteger(), 2);
  EXPECT_FALSE(LocateRecId(*people, third + "9"));
  EXPECT_EQ(people->FieldByName("ID").AsInteger(), 2);
  EXPECT_FALSE(LocateRecId(*people, ""));
}

}  // namespace
