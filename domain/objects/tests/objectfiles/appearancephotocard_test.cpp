// The appearance-photo link card: opened from an appearance card, its photo and appearance
// choices offer the records of that card's object only, and follow the card to another
// object; opened from no such card, nothing is limited.
#include "qel/objects/appearancephotocard.h"

#include <gtest/gtest.h>

#include "relation_session.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/form.h"

namespace {

using qel_test::InsertSql;
using qel_test::kRelationPersonA;
using qel_test::kRelationPersonB;
using qel_test::SqlInt;

class AppearancePhotoCard : public qel_test::RelationSession {
 protected:
  void SeedMore() override {
    const std::pair<int, std::int64_t> photos[] = {{31, kRelationPersonA}, {32, kRelationPersonA}, {33, kRelationPersonB}};
    for (const auto& [photo, object] : photos)
      Exec(InsertSql("OB_PHOTO", {{"Код фото", SqlInt(photo)}, {"КодОбъекта", SqlInt(object)}, {"КатгОбъект", SqlInt(1)}}));
    Exec(InsertSql("OB_P_VN", {{"КодВнешн", SqlInt(41)}, {"КодОбъекта", SqlInt(kRelationPersonA)}, {"КатгОбъект", SqlInt(1)}}));
    Exec(InsertSql("OB_P_VN", {{"КодВнешн", SqlInt(42)}, {"КодОбъекта", SqlInt(kRelationPersonB)}, {"КатгОбъект", SqlInt(1)}}));
  }
  // A link card whose two fields are record choices.
  std::unique_ptr<ui::tCommonViewEditForm> LinkCard() {
    links_ = OpenTable("VN_PHOTO");
    links_->Insert();
    auto card = std::make_unique<ui::tCommonViewEditForm>(links_.get(), nullptr, ui::rcInsert);
    auto add = [&](const char* name, const char* field, const char* table, const char* key) {
      auto choice = std::make_unique<ui::TDBObjectChoice>(name);
      choice->DataSourceName = "DataSource_Main";
      choice->FieldName = field;
      choice->TableName = table;
      choice->KeyField = key;
      choice->Caption = name;
      return card->Root().Add(std::move(choice));
    };
    photo_ = add("DBEditFrame_Photo", "Код фото", "OB_PHOTO", "Код фото");
    appearance_ = add("DBEditFrame_Appearance", "КодВнешн", "OB_P_VN", "КодВнешн");
    qel::InstallFormHandlers_VN_PHOTO(*card);
    return card;
  }

  std::unique_ptr<ui::TDataSet> links_;
  ui::TDBObjectChoice* photo_ = nullptr;
  ui::TDBObjectChoice* appearance_ = nullptr;
};

TEST_F(AppearancePhotoCard, TheChoicesOfferTheContextObjectsRecordsAndFollowIt) {
  std::unique_ptr<ui::TDataSet> appearances = OpenOnRow("OB_P_VN", "КодВнешн", 41);
  std::unique_ptr<ui::tCommonViewEditForm> context = ui::CreateFormByCommand(*appearances, nullptr, "", ui::rcView);
  ASSERT_NE(context, nullptr);
  std::unique_ptr<ui::tCommonViewEditForm> card = LinkCard();
  EXPECT_EQ(photo_->BrowserFormId, "WithFrame");
  EXPECT_EQ(Offered(*photo_, photo_->Caption), (std::vector<std::int64_t>{31, 32}));
  EXPECT_EQ(Offered(*appearance_, appearance_->Caption), (std::vector<std::int64_t>{41}));
  // The appearance card moves to person B's record.
  for (appearances->First(); appearances->FieldByName("КодВнешн").AsInteger() != 42; appearances->Next()) {
  }
  EXPECT_EQ(Offered(*photo_, photo_->Caption), (std::vector<std::int64_t>{33}));
  links_->Cancel();
  card.reset();
  appearances->First();  // the context dataset outlives the link card
}

// The link card as the program builds it, around its stored frame, from a photo card.
TEST_F(AppearancePhotoCard, TheStoredLinkCardLimitsItsChoicesToThePhotoCardsObject) {
  Exec(InsertSql("VN_PHOTO", {{"id_VN_PHOTO", SqlInt(51)}, {"КодВнешн", SqlInt(41)}, {"Код фото", SqlInt(31)}}));
  std::unique_ptr<ui::TDataSet> photos = OpenOnRow("OB_PHOTO", "Код фото", 33);
  std::unique_ptr<ui::tCommonViewEditForm> context = ui::CreateFormByCommand(*photos, nullptr, "", ui::rcView);
  ASSERT_NE(context, nullptr);
  links_ = OpenOnRow("VN_PHOTO", "id_VN_PHOTO", 51);
  std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*links_, nullptr, "", ui::rcModify);
  ASSERT_NE(card, nullptr);
  auto* photo = dynamic_cast<ui::TDBObjectChoice*>(card->FindEditFrame("Код фото"));
  auto* appearance = dynamic_cast<ui::TDBObjectChoice*>(card->FindEditFrame("КодВнешн"));
  ASSERT_NE(photo, nullptr) << "the stored frame makes the photo a record choice";
  ASSERT_NE(appearance, nullptr);
  EXPECT_EQ(photo->BrowserFormId, "WithFrame");
  EXPECT_EQ(Offered(*photo, photo->Caption), (std::vector<std::int64_t>{33}));
  EXPECT_EQ(Offered(*appearance, appearance->Caption), (std::vector<std::int64_t>{42}));
  // The photo card moves to person A's photo.
  for (photos->First(); photos->FieldByName("Код фото").AsInteger() != 31; photos->Next()) {
  }
  EXPECT_EQ(Offered(*photo, photo->Caption), (std::vector<std::int64_t>{31, 32}));
  EXPECT_EQ(Offered(*appearance, appearance->Caption), (std::vector<std::int64_t>{41}));
  card.reset();
  photos->Next();  // the photo card's dataset outlives the link card
}

TEST_F(AppearancePhotoCard, WithoutAContextCardNothingIsLimited) {
  std::unique_ptr<ui::tCommonViewEditForm> card = LinkCard();
  EXPECT_EQ(photo_->BrowserFormId, "");
  EXPECT_EQ(Offered(*photo_, photo_->Caption), (std::vector<std::int64_t>{31, 32, 33}));
  links_->Cancel();
}

}  // namespace
