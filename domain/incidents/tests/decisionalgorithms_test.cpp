// The algorithm codes of a decision's kind, read through the middleware client on the
// in-process route and cached on the dataset.
#include <gtest/gtest.h>

#include "decision_session.h"
#include "qel/incidents/decisionalgorithms.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"

namespace {

using incidents_test::TKindRow;

class DecisionAlgorithms : public incidents_test::DecisionSession {
 protected:
  std::vector<TKindRow> Kinds() const override {
    return {{1, true, false, false, {0, 31, 300, -1}}, {2, false, false, false, {62, 255}}};
  }
  void SeedDecisions() override {
    AddDecision(101, 1);
    AddDecision(102, 1);
    AddDecision(103, 2);
    AddDecision(104, 0);
    AddDecision(105, 1);
  }
  std::unique_ptr<ui::TDataSet> Decisions() {
    auto decisions = ui::CreateDataSet(Connection(), "SB_RESH");
    decisions->Open();
    return decisions;
  }
};

TEST_F(DecisionAlgorithms, CodesOutsideTheByteRangeAreIgnoredAndZeroIsAMember) {
  auto decisions = Decisions();
  qel::TSetOfByte expected;
  expected.set(0).set(31);
  EXPECT_EQ(qel::GetDecisionAlgorithmCodes(decisions.get()), expected);
  EXPECT_TRUE(qel::HasDecisionAlgorithm(*decisions, 0));
  EXPECT_FALSE(qel::HasDecisionAlgorithm(*decisions, 62));
  decisions->Next();
  decisions->Next();
  expected.reset().set(62).set(255);
  EXPECT_EQ(qel::GetDecisionAlgorithmCodes(decisions.get()), expected);
}

TEST_F(DecisionAlgorithms, OneKindIsReadOnceAndAnotherKindIsReadAgain) {
  auto decisions = Decisions();
  ASSERT_FALSE(qel::HasDecisionAlgorithm(*decisions, 5));
  // A row added after the first read is not seen while the kind stays the same: the set of
  // the next record of that kind comes from the cache, not from a new query.
  AddAlgorithm(1, 5);
  decisions->Next();
  EXPECT_FALSE(qel::HasDecisionAlgorithm(*decisions, 5));
  decisions->Next();
  EXPECT_TRUE(qel::HasDecisionAlgorithm(*decisions, 62));
  // An empty kind has no codes; the kind after it is read again and shows the new row.
  decisions->Next();
  EXPECT_TRUE(qel::GetDecisionAlgorithmCodes(decisions.get()).none());
  decisions->Next();
  EXPECT_TRUE(qel::HasDecisionAlgorithm(*decisions, 5));
  auto* cache = dynamic_cast<qel::TDecisionAlgorithmCache*>(decisions->get_AttrObject(qel::kDecisionAlgorithmCacheAttr));
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->LastCode().AsInt64(), 1);
}

TEST_F(DecisionAlgorithms, AClosedOrMissingDataSetFailsTheContract) {
  auto decisions = ui::CreateDataSet(Connection(), "SB_RESH");
  EXPECT_ANY_THROW(qel::GetDecisionAlgorithmCodes(decisions.get()));
  EXPECT_ANY_THROW(qel::GetDecisionAlgorithmCodes(nullptr));
}

}  // namespace
