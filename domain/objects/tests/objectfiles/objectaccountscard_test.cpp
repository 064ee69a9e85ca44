// The account-link card (OB_P_SCH) opened as the program opens it: from a person's card
// the person's one relation type is preset and locked; without such a card every type is
// offered and free, the object waits for a type, and the type's category names the
// object's table.
#include "qel/objects/objectaccountscard.h"

#include <gtest/gtest.h>

#include "relation_session.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlInt;

class ObjectAccountsCard : public qel_test::RelationSession {
 protected:
  void SeedMore() override {
    // One type for persons, two for addresses.
    Exec(InsertSql("S_RELSCH", {{"id_SRELSCH", SqlInt(7)}, {"КатгОбъект", SqlInt(1)}}));
    Exec(InsertSql("S_RELSCH", {{"id_SRELSCH", SqlInt(8)}, {"КатгОбъект", SqlInt(3)}}));
    Exec(InsertSql("S_RELSCH", {{"id_SRELSCH", SqlInt(9)}, {"КатгОбъект", SqlInt(3)}}));
  }
  std::unique_ptr<ui::tCommonViewEditForm> NewLink() {
    links_ = OpenTable("OB_P_SCH");
    links_->Insert();
    std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*links_, nullptr, "", ui::rcInsert);
    EXPECT_NE(card, nullptr);
    return card;
  }
  bool RelationFree() { return ui::GetRecordController(links_.get())->IsFieldEnabled("id_SRELSCH"); }

  std::unique_ptr<ui::TDataSet> links_;
};

TEST_F(ObjectAccountsCard, FromAPersonsCardTheOneRelationTypeIsPresetAndLocked) {
  std::unique_ptr<ui::TDataSet> person = OpenOnRow("OBJECT_PERSON", "КодЛица", qel_test::kRelationPersonA);
  std::unique_ptr<ui::tCommonViewEditForm> personCard = ui::CreateFormByCommand(*person, nullptr, "", ui::rcView);
  ASSERT_NE(personCard, nullptr);
  std::unique_ptr<ui::tCommonViewEditForm> card = NewLink();
  EXPECT_EQ(links_->FieldByName("id_SRELSCH").AsInteger(), 7);
  EXPECT_FALSE(RelationFree());
  auto* relate = card->FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_Relate");
  EXPECT_EQ(Offered(*relate, relate->Caption), (std::vector<std::int64_t>{7}));
  EXPECT_EQ(card->FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_Object")->TableName, "O_LICO");
  links_->Cancel();
  card.reset();
  personCard.reset();
  // The link dataset outlives both cards.
  links_->Insert();
  links_->FieldByName("id_SRELSCH").set_Value(core::Variant(8));
  links_->Cancel();
}

TEST_F(ObjectAccountsCard, WithoutAnObjectsCardEveryTypeIsOfferedAndTheObjectWaitsForOne) {
  std::unique_ptr<ui::tCommonViewEditForm> card = NewLink();
  EXPECT_TRUE(RelationFree());
  EXPECT_TRUE(links_->FieldByName("id_SRELSCH").IsNull());
  auto* relate = card->FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_Relate");
  EXPECT_EQ(Offered(*relate, relate->Caption), (std::vector<std::int64_t>{7, 8, 9}));
  auto* object = card->FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_Object");
  try {
    object->EllipsisClick();
    ADD_FAILURE() << "no error";
  } catch (const core::EError& e) {
    EXPECT_STREQ(e.what(), qel::SAccountRelationTypeFirst);
  }
  EXPECT_EQ(card->ActiveControl(), relate);
  // An address type: the object is an address; a person linked before is dropped.
  links_->FieldByName("КодОбъекта").set_Value(core::Variant(qel_test::kRelationPersonA));
  links_->FieldByName("id_SRELSCH").set_Value(core::Variant(8));
  EXPECT_EQ(object->TableName, "O_ADRESS");
  EXPECT_TRUE(links_->FieldByName("КодОбъекта").IsNull());
  links_->Cancel();
}

}  // namespace
