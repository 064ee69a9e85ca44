// The object-category pair on an object-link card (OUTPUTIN rows of the relation session's
// objects): a new record locks the object until a category is chosen, another category
// clears it, a loaded record takes its object's category, and the category follows the
// object's other locks.
#include <gtest/gtest.h>

#include "objectcategory_frames.h"
#include "qel/objects/objectcategorypair.h"
#include "qel/objects/objectfilecards.h"
#include "relation_session.h"
#include "ui/components.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"

namespace {

using qel_test::InsertSql;
using qel_test::kRelationPersonA;
using qel_test::SqlInt;

constexpr std::int64_t kCategoryPairOrphanObject = 999;

class ObjectCategoryPair : public qel_test::RelationSession {
 protected:
  void SeedMore() override {
    Exec(InsertSql("OUTPUTIN", {{"КодЗаписи", SqlInt(1)}, {"КодОбъекта", SqlInt(kRelationPersonA)}}));
    Exec(InsertSql("OUTPUTIN", {{"КодЗаписи", SqlInt(2)}, {"КодОбъекта", SqlInt(kCategoryPairOrphanObject)}}));
    // The other object-link tables, each with a row on the address.
    Exec(InsertSql("OB_ACNTS", {{"КодОбъекта", SqlInt(qel_test::kRelationAddress)}}));
    Exec(InsertSql("OB_P_VN", {{"КодВнешн", SqlInt(1)}, {"КодОбъекта", SqlInt(qel_test::kRelationAddress)}}));
    Exec(InsertSql("OB_P_DTF", {{"КодОбъекта", SqlInt(qel_test::kRelationAddress)}}));
    Exec(InsertSql("OB_P_NCK", {{"КодОбъекта", SqlInt(qel_test::kRelationAddress)}, {"КодКлички", SqlInt(1)}}));
    Exec(InsertSql("PSVD_COV", {{"КодПсевдн", SqlInt(1)}, {"КодОбъекта", SqlInt(qel_test::kRelationAddress)}}));
    Exec(InsertSql("OB_OWNER", {{"КодЗаписи", SqlInt(1)}, {"КодОбъекта", SqlInt(qel_test::kRelationAddress)}}));
  }
  // The card of the OUTPUTIN row (a new one when row is 0) with the two frames of the pair:
  // the category on a scratch dataset of its own, the object on the card's record.
  std::unique_ptr<ui::tCommonViewEditForm> Card(std::int64_t row) {
    data_ = OpenTable("OUTPUTIN");
    if (row == 0) {
      data_->Insert();
    } else {
      for (data_->First(); !data_->Eof(); data_->Next())
        if (data_->FieldByName("КодЗаписи").AsInteger() == row) break;
    }
    std::unique_ptr<ui::tCommonViewEditForm> card =
        ui::CreateFormByCommand(*data_, nullptr, "", row == 0 ? ui::rcInsert : ui::rcModify);
    EXPECT_NE(card, nullptr);
    if (card) object_ = qel_test::AddObjectCategoryFrames(*card);
    return card;
  }
  // The card of the table's row of an object. A card whose stored frame holds the pair has
  // it installed while prepared (paired); the test adds the frames to any other.
  std::unique_ptr<ui::tCommonViewEditForm> CardOfObject(const std::string& table, std::int64_t object, bool& paired) {
    data_ = OpenOnRow(table, "КодОбъекта", object);
    std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*data_, nullptr, "", ui::rcModify);
    EXPECT_NE(card, nullptr);
    if (!card) return card;
    object_ = card->FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_Object");
    paired = object_ != nullptr;
    if (!paired) object_ = qel_test::AddObjectCategoryFrames(*card);
    return card;
  }
  ui::TDataSet& Categories(ui::tCommonViewEditForm& card) {
    return *card.DataSetOfSource("DataSource_Virtual_ObjectCategory");
  }
  bool ObjectEnabled() { return ui::GetRecordController(data_.get())->IsFieldEnabled("КодОбъекта"); }
  bool CategoryEnabled(ui::tCommonViewEditForm& card) {
    ui::TDataSetRecordController* controller = ui::GetRecordController(&Categories(card));
    return controller && controller->IsFieldEnabled("КатгОбъект");
  }

  std::unique_ptr<ui::TDataSet> data_;
  ui::TDBObjectChoice* object_ = nullptr;
};

TEST_F(ObjectCategoryPair, ANewRecordLocksTheObjectUntilACategoryIsChosenAndAnotherCategoryClearsIt) {
  std::unique_ptr<ui::tCommonViewEditForm> card = Card(0);
  new qel::TFHObjectCategory(*card, "DBEditFrame_ObjectCategory", "DBEditFrame_Object");
  EXPECT_FALSE(ObjectEnabled());
  EXPECT_EQ(object_->TableName, "A_OBJEKT");

  Categories(*card).FieldByName("КатгОбъект").set_Value(core::Variant(1));
  EXPECT_TRUE(ObjectEnabled());
  EXPECT_EQ(object_->TableName, "O_LICO");
  data_->FieldByName("КодОбъекта").set_Value(core::Variant(kRelationPersonA));

  Categories(*card).FieldByName("КатгОбъект").set_Value(core::Variant(3));
  EXPECT_EQ(object_->TableName, "O_ADRESS");
  EXPECT_TRUE(data_->FieldByName("КодОбъекта").IsNull());
  Categories(*card).FieldByName("КатгОбъект").Clear();
  EXPECT_FALSE(ObjectEnabled());
  EXPECT_EQ(object_->TableName, "A_OBJEKT");
  data_->Cancel();
}

TEST_F(ObjectCategoryPair, ALoadedRecordTakesItsObjectsCategoryWithoutLosingTheObject) {
  struct TCase {
    std::int64_t row;
    core::Variant category;
    bool objectEnabled;
  };
  for (const TCase& c : {TCase{1, core::Variant(1), true}, TCase{2, core::Variant::Null(), false}}) {
    SCOPED_TRACE(c.row);
    std::unique_ptr<ui::tCommonViewEditForm> card = Card(c.row);
    const core::Variant object = data_->FieldByName("КодОбъекта").get_Value();
    new qel::TFHObjectCategory(*card, "DBEditFrame_ObjectCategory", "DBEditFrame_Object");
    EXPECT_EQ(Categories(*card).FieldByName("КатгОбъект").get_Value(), c.category);
    EXPECT_EQ(data_->FieldByName("КодОбъекта").get_Value(), object);
    EXPECT_EQ(ObjectEnabled(), c.objectEnabled);
  }
}

// Every object-link table holds the object and its category: a stored row takes the
// address's category, and another category clears the object. The object of an exterior
// row is the program's to set, so it stays locked there.
TEST_F(ObjectCategoryPair, TheOtherObjectLinkTablesPairTheirObjectWithItsCategory) {
  struct TCase {
    const char* table;
    bool objectEditable;
  };
  for (const TCase& c : {TCase{"OB_ACNTS", true}, TCase{"OB_P_VN", false}, TCase{"OB_P_DTF", true},
                         TCase{"OB_P_NCK", true}, TCase{"OB_OWNER", true}, TCase{"PSVD_COV", true}}) {
    SCOPED_TRACE(c.table);
    bool paired = false;
    std::unique_ptr<ui::tCommonViewEditForm> card = CardOfObject(c.table, qel_test::kRelationAddress, paired);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(paired, std::string(c.table) != "PSVD_COV");
    if (!paired) new qel::TFHObjectCategory(*card, "DBEditFrame_ObjectCategory", "DBEditFrame_Object");
    EXPECT_EQ(Categories(*card).FieldByName("КатгОбъект").get_Value(), core::Variant(3));
    EXPECT_EQ(object_->TableName, "O_ADRESS");
    EXPECT_EQ(ObjectEnabled(), c.objectEditable);
    ASSERT_NE(data_->FindField("КатгОбъект"), nullptr);
    Categories(*card).FieldByName("КатгОбъект").set_Value(core::Variant(1));
    EXPECT_TRUE(data_->FieldByName("КодОбъекта").IsNull());
    data_->Cancel();
    card.reset();
  }
}

TEST_F(ObjectCategoryPair, TheCategoryIsLockedWhileSomethingElseLocksTheObject) {
  std::unique_ptr<ui::tCommonViewEditForm> card = Card(1);
  ui::GetRecordController(data_.get())->SetFieldEnabled(nullptr, "READONLY1", "КодОбъекта", false);
  new qel::TFHObjectCategory(*card, "DBEditFrame_ObjectCategory", "DBEditFrame_Object");
  EXPECT_FALSE(CategoryEnabled(*card));
  ui::GetRecordController(data_.get())->SetFieldEnabled(nullptr, "READONLY1", "КодОбъекта", true);
  data_->Next();
  data_->Prior();
  EXPECT_TRUE(CategoryEnabled(*card));
}

// An owners card presets the kind of information of a new record when its choice offers a
// single kind. The dictionary has no directory of kinds yet (the stored frame's input is a
// plain one), so the choice here offers the relation types of accounts instead.
TEST_F(ObjectCategoryPair, AnOwnersCardPresetsTheOnlyKindOfInformationOnItsNewRecords) {
  for (int kinds : {1, 2}) {
    SCOPED_TRACE(kinds);
    Exec(InsertSql("S_RELSCH", {{"id_SRELSCH", SqlInt(40 + kinds)}, {"КатгОбъект", SqlInt(1)}}));
    data_ = OpenTable("OB_OWNER");
    ui::CreateRecordController(*data_);
    auto card = std::make_unique<ui::tCommonViewEditForm>(data_.get(), nullptr, ui::rcModify);
    qel_test::AddObjectCategoryFrames(*card);
    auto choice = std::make_unique<ui::TDBObjectChoice>("DBEditFrame_NotificationType");
    choice->DataSourceName = "DataSource_Main";
    choice->FieldName = "КодВидаИнф";
    choice->TableName = "S_RELSCH";
    choice->KeyField = "id_SRELSCH";
    card->Root().Add(std::move(choice));
    qel::InstallFormHandlers_OB_OWNER(*card);
    for (int round = 0; round < 2; ++round) {
      data_->Insert();
      EXPECT_EQ(data_->FieldByName("КодВидаИнф").get_Value(), kinds == 1 ? core::Variant(41) : core::Variant::Null())
          << "new record " << round;
      data_->Cancel();
    }
    card.reset();
  }
  // Without its kind frame the card is refused while prepared.
  data_ = OpenTable("OB_OWNER");
  auto bare = std::make_unique<ui::tCommonViewEditForm>(data_.get(), nullptr, ui::rcModify);
  qel_test::AddObjectCategoryFrames(*bare);
  EXPECT_THROW(qel::InstallFormHandlers_OB_OWNER(*bare), core::EError);
}

TEST_F(ObjectCategoryPair, FramesThatAreMissingFailTheContract) {
  std::unique_ptr<ui::tCommonViewEditForm> card = Card(1);
  EXPECT_THROW(new qel::TFHObjectCategory(*card, "DBEditFrame_ObjectCategory", "DBEditFrame_None"),
               core::EContractFailed);
}

}  // namespace
