// The relation card, opened by the browser's row commands on A_RELAT: existing relations
// keep their objects, a relation in object context offers the types of its pair of
// categories in the direction they give (and presets a pair's only type), and the general
// card follows the categories of the objects picked.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "qel/core/choicebyterrorgan.h"
#include "qel/core/choicerestrictiondata.h"
#include "qel/core/relations.h"
#include "qel/core/rowcommandaccesscheckers.h"
#include "qel/objects/onerecordforchoice.h"
#include "qel/objects/relationcard.h"
#include "relation_session.h"
#include "ui/recordcontroller.h"

namespace {

using qel_test::kRelationAddress;
using qel_test::kRelationPersonA;

constexpr const char* kRelationCardCaption = "Связи объектов учета";

class RelationCard : public qel_test::RelationSession {
 protected:
  // Runs the row command on a browser of A_RELAT (owner and related table set on its
  // dataset when given) standing on relation row; check sees the card while it is shown.
  void RunOnCard(int command, std::int64_t row, const std::string& owner, const std::string& related,
                 std::function<void(ui::tCommonViewEditForm&)> check) {
    std::unique_ptr<ui::TDataSet> rows = OpenTable("A_RELAT");
    for (rows->First(); !rows->Eof(); rows->Next())
      if (rows->FieldByName("id_RELAT").AsInteger() == row) break;
    // A browser of relations whose rows this test may change.
    rows->set_Attr(qel::kAttrRelationsChangeable, core::Variant(true));
    if (!owner.empty()) {
      rows->set_Attr(qel::kRelationOwnerTableAttr, core::Variant(owner));
      rows->set_Attr(qel::kRelationRelatedTableAttr, core::Variant(related));
    }
    ui::TTableBrowser browser(std::move(rows), std::make_unique<ui::TBrowserGrid>("Grid"));
    bool shown = false;
    port_->Expect(ui::TPromptKind::ModalForm, kRelationCardCaption,
                  ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& form) {
                    auto* card = dynamic_cast<ui::tCommonViewEditForm*>(&form);
                    ASSERT_NE(card, nullptr);
                    shown = true;
                    check(*card);
                  }));
    browser.PerformRowCommand(command);
    EXPECT_TRUE(shown);
  }
  static ui::TDBObjectChoice& Choice(ui::tCommonViewEditForm& card, const char* name) {
    auto* choice = dynamic_cast<ui::TDBObjectChoice*>(card.FindComponent(name));
    EXPECT_NE(choice, nullptr) << name;
    return *choice;
  }
};

TEST_F(RelationCard, AnExistingRelationKeepsItsObjectsAndANewOneLetsThemBeChosen) {
  for (int command : {ui::rcModify, ui::rcInsert}) {
    RunOnCard(command, 1, "", "", [command](ui::tCommonViewEditForm& card) {
      ui::TDataSetRecordController* controller = ui::GetRecordController(card.DataSet());
      ASSERT_NE(controller, nullptr);
      for (const char* field : {"Связь от", "Связь к"})
        EXPECT_EQ(controller->IsFieldEnabled(field), command == ui::rcInsert) << field << " " << command;
    });
  }
}

// Both directions of a person-to-address pair offer the same type; the other object sits
// in "Связь к" from a person card and in "Связь от" from an address card.
TEST_F(RelationCard, InObjectContextTheTypesOfThePairAreOfferedInTheCategoriesDirection) {
  struct TCase {
    const char* owner;
    const char* related;
    std::vector<std::int64_t> offered;
    const char* target;
    core::Variant preset;  // the one type of the pair, preset and locked; Null: none
  };
  const std::vector<TCase> cases{
      {"O_LICO", "O_ADRESS", {20}, "Связь к", core::Variant(20)},
      {"O_ADRESS", "O_LICO", {20}, "Связь от", core::Variant(20)},
      // Type 11 may not be chosen; type 10 was loaded without the mark and may.
      {"O_LICO", "O_LICO", {10}, "Связь к", core::Variant(10)},
      {"O_LICO", "O_SOBIT", {30, 31}, "Связь к", core::Variant::Null()},
      {"O_SOBIT", "O_ADRESS", {}, "Связь к", core::Variant::Null()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.owner) + " -> " + c.related);
    RunOnCard(ui::rcInsert, 1, c.owner, c.related, [&](ui::tCommonViewEditForm& card) {
      ui::TDBObjectChoice& to = Choice(card, qel::kRelationToFrame);
      EXPECT_EQ(to.FieldName, c.target);
      EXPECT_EQ(to.TableName, c.related);
      ui::TDBObjectChoice& type = Choice(card, qel::kRelationTypeFrame);
      std::vector<std::int64_t> offered = Offered(type, type.Caption);
      std::sort(offered.begin(), offered.end());
      EXPECT_EQ(offered, c.offered);
      ui::TDataSetRecordController* controller = ui::GetRecordController(card.DataSet());
      ASSERT_NE(controller, nullptr);
      EXPECT_EQ(card.DataSet()->FieldByName("ТипСвязи").get_Value(), c.preset);
      EXPECT_EQ(controller->IsFieldEnabled("ТипСвязи"), c.preset.IsNull());
    });
  }
}

TEST_F(RelationCard, OnTheGeneralCardTheChoicesFollowTheCategoriesOfThePickedObjects) {
  RunOnCard(ui::rcInsert, 1, "", "", [this](ui::tCommonViewEditForm& card) {
    ui::TDataSet& relation = *card.DataSet();
    ui::TDBObjectChoice& from = Choice(card, qel::kRelationFromFrame);
    ui::TDBObjectChoice& to = Choice(card, qel::kRelationToFrame);
    ui::TDBObjectChoice& type = Choice(card, qel::kRelationTypeFrame);
    EXPECT_EQ(from.TableName, "A_OBJEKT");
    EXPECT_TRUE(Offered(type, type.Caption).empty());

    relation.FieldByName("Связь от").set_Value(core::Variant(kRelationPersonA));
    relation.FieldByName("Связь к").set_Value(core::Variant(kRelationAddress));
    EXPECT_EQ(from.TableName, "O_LICO");
    EXPECT_EQ(to.TableName, "O_ADRESS");
    EXPECT_EQ(Offered(type, type.Caption), (std::vector<std::int64_t>{20}));

    // An object without a category counts as none.
    relation.FieldByName("Связь к").set_Value(core::Variant(999));
    EXPECT_EQ(to.TableName, "A_OBJEKT");
    relation.FieldByName("Связь от").set_Value(core::Variant::Null());
    EXPECT_EQ(from.TableName, "A_OBJEKT");
    EXPECT_TRUE(Offered(type, type.Caption).empty());
    relation.Cancel();
  });
}

// The single-candidate test on the type choice of a relation card: one type of the pair,
// two types (the choice answers false even though one would do), none.
TEST_F(RelationCard, ATypeChoiceHasOneCandidateOnlyForAPairWithOneSelectableType) {
  struct TCase {
    const char* related;
    bool one;
    core::Variant key;
  };
  for (const TCase& c : {TCase{"O_ADRESS", true, core::Variant(20)}, TCase{"O_SOBIT", false, core::Variant::Null()},
                         TCase{"O_ORGANZ", true, core::Variant(50)}}) {
    SCOPED_TRACE(c.related);
    RunOnCard(ui::rcModify, 1, "O_LICO", c.related, [&](ui::tCommonViewEditForm& card) {
      core::Variant key = core::Variant(-1);
      EXPECT_EQ(qel::IsOneRecordForChoice(card.Root(), qel::kRelationTypeFrame, key), c.one);
      EXPECT_EQ(key, c.key);
    });
  }
  core::Variant key;
  RunOnCard(ui::rcModify, 1, "O_LICO", "O_ADRESS", [&key](ui::tCommonViewEditForm& card) {
    EXPECT_FALSE(qel::IsOneRecordForChoice(card.Root(), "DBEditFrame_None", key));
  });
  EXPECT_TRUE(key.IsNull());
}

TEST_F(RelationCard, AChangeOfAnotherFieldIsRefusedAndTheUniqueTypeIsKeptPerConnection) {
  RunOnCard(ui::rcModify, 1, "", "", [](ui::tCommonViewEditForm& card) {
    auto* handler = new qel::TFHNotInObjectContext(card);  // freed with the card
    EXPECT_THROW(handler->ObjectChanged("ТипСвязи", core::Variant(1)), core::EContractFailed);
  });
  qel::TUniqueRelTypeMap& map = qel::TUniqueRelTypeMap::Of(Connection());
  EXPECT_EQ(&map, &qel::TUniqueRelTypeMap::Of(Connection()));
  EXPECT_EQ(map.UniqueType(1, 3), core::Variant(20));
  EXPECT_EQ(map.UniqueType(3, 1), core::Variant(20));
  EXPECT_TRUE(map.UniqueType(1, 2).IsNull());
  // A type added later is not seen by the same connection.
  Exec(qel_test::InsertSql(
      "SPR045",
      {{"ТипСвязи", "21"}, {"НазвСвязи", qel_test::SqlText("Зарегистрирован")}, {"Откуда", "1"}, {"Куда", "3"}}));
  EXPECT_EQ(map.UniqueType(1, 3), core::Variant(20));
}

}  // namespace

namespace {

// Telephone numbers of category 6; the user may choose records of every organ for the
// object linked in "Связь к", starting with the own organ.
class RelationCardOfEvent : public RelationCard {
 protected:
  void SeedMore() override {
    Exec(qel_test::InsertSql("S_KT_OBJ", {{"КатгОбъект", qel_test::SqlInt(6)},
                                          {"Таблица", qel_test::SqlText("O_TEL")},
                                          {"НазвОбъект", qel_test::SqlText("Телефон")},
                                          {"Твор.Падеж", qel_test::SqlText("телефоном")}}));
    Exec(qel_test::SettingBlobSql(qel::kChoiceRestrictionsSetting, "A_RELAT;Связь к;КодОМ;1*;1;1\r\n"));
  }
};

// An event's telephone numbers start on every organ's records; a person's keep the setting's
// default, the own organ.
TEST_F(RelationCardOfEvent, AnEventsTelephoneChoiceStartsOnEveryOrgansRecords) {
  for (const auto& [owner, expected] : {std::pair<const char*, qel::TRecordBelong>{"O_SOBIT", qel::belong_Other},
                                        {"O_LICO", qel::belong_Own}}) {
    SCOPED_TRACE(owner);
    RunOnCard(ui::rcInsert, 1, owner, "O_TEL", [expected = expected](ui::tCommonViewEditForm& card) {
      ui::TDBObjectChoice& to = Choice(card, qel::kRelationToFrame);
      EXPECT_EQ(to.TableName, "O_TEL");
      qel::TEvent_DBObjectChoice_TryGetChoiceByTerrOrganParams params;
      ASSERT_TRUE(qel::TryGetChoiceByTerrOrgan(to, params));
      EXPECT_EQ(params.AllowedBelongs, (qel::TRecordBelongSet{qel::belong_Own, qel::belong_Subordinate,
                                                               qel::belong_Other}));
      EXPECT_EQ(params.DefaultBelong, expected);
      // The choice's own restriction was asked again once it chose telephone numbers.
      auto* restriction = dynamic_cast<qel::TDBOCHChoiceByTerrOrgan*>(to.get_AttrObject(qel::kChoiceByTerrOrganAttr));
      ASSERT_NE(restriction, nullptr);
      EXPECT_EQ(restriction->DefaultBelong(), expected);
    });
  }
}

}  // namespace
