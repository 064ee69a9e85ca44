// The wanted-list synchroniser made with the dataset of a row command on a wanted-person
// list: the card's dataset stands on the list row's case, the list follows the card's
// moves, and the list moves on freely once the card's dataset is gone.
#include <gtest/gtest.h>

#include "relation_session.h"
#include "ui/rowcommand.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlInt;

class SearchScrollSync : public qel_test::RelationSession {
 protected:
  void SeedMore() override {
    // Two wanted cases of persons; the list's rows and the cases share their numbers.
    for (const auto& [caseCode, person] : {std::pair<int, std::int64_t>{8, qel_test::kRelationPersonA},
                                           {9, qel_test::kRelationPersonB}}) {
      Exec(InsertSql("OB_P_ROZ", {{"КодРозДела", SqlInt(caseCode)}, {"КодОбъекта", SqlInt(person)}}));
      Exec(InsertSql("LC_P_ROZ", {{"КодРозДела", SqlInt(caseCode)}, {"КодЛица", SqlInt(person)}}));
    }
    Exec(InsertSql("OB_P_ROZ", {{"КодРозДела", SqlInt(10)}, {"КодОбъекта", SqlInt(qel_test::kRelationPersonA)}}));
  }
  static std::int64_t CaseOf(ui::TDataSet& data) { return data.FieldByName("КодРозДела").AsInteger(); }
};

TEST_F(SearchScrollSync, TheCardStandsOnTheListsCaseAndTheListFollowsTheCard) {
  std::unique_ptr<ui::TDataSet> list = OpenOnRow("LC_P_ROZ", "КодРозДела", 8);
  std::unique_ptr<ui::TDataSet> card;
  ui::TDataSet* shown = ui::PrepareRowCommand(*list, ui::rcView, &card);
  ASSERT_NE(card, nullptr);
  ASSERT_EQ(shown, card.get());
  EXPECT_EQ(ui::GetTableName(*card), "OBJECT_SEARCH_PERSON");
  EXPECT_EQ(CaseOf(*card), 8);

  // The list moves: the card shows the next case.
  list->First();
  while (!list->Eof() && CaseOf(*list) != 9) list->Next();
  ASSERT_FALSE(list->Eof());
  EXPECT_EQ(CaseOf(*card), 9);

  // The card moves back: the list follows; a case the list does not hold leaves it where it is.
  card->SyncByKeyValue("КодРозДела", core::Variant(std::int64_t{8}));
  EXPECT_EQ(CaseOf(*list), 8);
  card->SyncByKeyValue("КодРозДела", core::Variant(std::int64_t{10}));
  EXPECT_EQ(CaseOf(*card), 10);
  EXPECT_EQ(CaseOf(*list), 8);

  // With the card's dataset gone the list moves on its own.
  card.reset();
  list->First();
  list->Next();
  EXPECT_FALSE(list->Eof());
}

}  // namespace
