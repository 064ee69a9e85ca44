// The ownership card of a thing: the owner frames follow the kind's owner category, a
// change of kind drops the former owner, and the owner waits for a kind.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "object_card_session.h"
#include "qel/objects/thingownercard.h"
#include "qel_fixture.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlInt;

class ThingOwnerCard : public qel_test::ObjectCardSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    // Kind 1: owned by a person (category 1); 2: by an organisation (category 4); 3: of a
    // category that is neither; 9 has no row.
    for (const auto& [kind, category] : {std::pair{1, 1}, std::pair{2, 4}, std::pair{3, 2}})
      Exec(InsertSql("S_BELONG", {{"ПринадлВещ", SqlInt(kind)}, {"КатгОбъект", SqlInt(category)}}));
  }
  // "P" person frame shown, "O" organisation frame shown, "e" owner enabled.
  std::string Shown() {
    std::string shown;
    if (card_->FindComponent(qel::kOwnerPersonFrame)->Visible) shown += "P";
    if (card_->FindComponent(qel::kOwnerOrganizationFrame)->Visible) shown += "O";
    if (ui::GetRecordController(rows_.get())->IsFieldEnabled("Владелец")) shown += "e";
    return shown;
  }
  void SetKind(int kind, bool empty = false) {
    if (empty)
      rows_->FieldByName("ПринадлВещ").Clear();
    else
      rows_->FieldByName("ПринадлВещ").set_Value(core::Variant(kind));
  }
};

TEST_F(ThingOwnerCard, TheOwnerFramesFollowTheKindAndTheOwnerWaitsForOne) {
  OpenNewCard("VES_RAR");
  EXPECT_EQ(Shown(), "P");
  struct Case { int kind; bool empty; const char* shown; };
  const Case cases[] = {{2, false, "Oe"}, {1, false, "Pe"}, {3, false, "Pe"}, {9, false, "Pe"},
                        {0, false, "Pe"}, {0, true, "P"},   {2, false, "Oe"}};
  for (const Case& c : cases) {
    SetKind(c.kind, c.empty);
    EXPECT_EQ(Shown(), c.shown) << c.kind << (c.empty ? " empty" : "");
  }
}

TEST_F(ThingOwnerCard, AChangeOfKindDropsTheOwnerOnlyWhenTheFormerKindHadACategory) {
  OpenNewCard("VES_RAR");
  // From no category (kind 0) to a person: the owner typed stays.
  SetKind(0);
  rows_->FieldByName("Владелец").set_Value(core::Variant(77));
  SetKind(1);
  EXPECT_EQ(rows_->FieldByName("Владелец").AsInteger(), 77);
  // From a person to an organisation: dropped.
  SetKind(2);
  EXPECT_TRUE(rows_->FieldByName("Владелец").IsNull());
}

}  // namespace
