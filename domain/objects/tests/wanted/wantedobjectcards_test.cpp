// The cards of wanted persons, vehicles and weapons: the part's object key follows the
// wanted record's object, the plot must be filled, a wanted weapon's belonging follows who
// lost it when only one belonging fits, and a known triad fills and locks the weapon's
// kind, calibre and country. A closed card leaves its dataset alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>

#include "core/events.h"
#include "object_card_session.h"
#include "qel/objects/wantedrecordcard.h"
#include "qel_fixture.h"
#include "sqlmodel/fluent.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlCode;
using qel_test::SqlInt;

constexpr const char* kWantedObjPart = "part_OR_P_ROZ";
const char* const kWantedObjTriadParts[] = {"ВидОружРоз", "КодКалибра", "КодСтраны"};

std::string WantedObjWeaponField(const char* name) { return ui::JoinFieldName(kWantedObjPart, name); }

class WantedObjectCards : public qel_test::ObjectCardSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    // Objects: 3 and 4 persons, 5 a vehicle, 6 a weapon.
    for (const auto& [object, category] : {std::pair{3, 1}, std::pair{4, 1}, std::pair{5, 6}, std::pair{6, 7}})
      Exec(InsertSql("A_OBJEKT",
                     {{"КодОбъекта", SqlInt(object)}, {"КатгОбъект", SqlInt(category)}, {"КодОМ", SqlCode("0101")}}));
    for (int belonging : {1, 2, 3}) Exec(InsertSql("S_ORBLNG", {{"КодПринадл", SqlInt(belonging)}}));
    // Triad 7 is known with every field, triad 8 without a country.
    Exec(InsertSql("S_TRIAD", {{"КодТриад", SqlInt(7)}, {"ВидОружРоз", SqlInt(51)}, {"КодКалибра", SqlInt(52)},
                               {"КодСтраны", SqlInt(53)}}));
    Exec(InsertSql("S_TRIAD", {{"КодТриад", SqlInt(8)}, {"ВидОружРоз", SqlInt(61)}, {"КодКалибра", SqlInt(62)}}));
  }
  ui::TField& Field(const std::string& name) { return rows_->FieldByName(name); }
  ui::TDataSetRecordController& Controller() { return *ui::GetRecordController(rows_.get()); }
  // The card of a new record whose object is chosen before the card opens.
  void OpenNewCardOnObject(const char* object, std::int64_t code) {
    rows_ = ui::CreateDataSet(Connection(), object);
    rows_->Open();
    rows_->Insert();
    rows_->FieldByName("КодОбъекта").set_Value(core::Variant(code));
    card_ = ui::CreateFormByCommand(*rows_, nullptr, "", ui::rcInsert);
    ASSERT_NE(card_, nullptr);
  }
  ui::TDBObjectChoice& Belonging() {
    auto* choice = card_->FindComponentAs<ui::TDBObjectChoice>(qel::kWantedBelongsFrame);
    EXPECT_NE(choice, nullptr);
    return *choice;
  }
  void RestrictBelonging(std::initializer_list<int> codes) {
    stmtree::TColumnExpressionArray values;
    for (int code : codes) values.push_back(stmtree::Value(core::Variant(std::int64_t{code}), "LARGEINT"));
    Belonging().SetRequest(qel::kWantedBelongsRequest, stmtree::QRName("t", "КодПринадл")->In(values));
  }
};

TEST_F(WantedObjectCards, ThePartsObjectFollowsTheWantedRecordsObject) {
  for (const auto& [object, part, first, second] :
       {std::tuple{"OBJECT_SEARCH_PERSON", "{part_LC_P_ROZ}.КодЛица", 3, 4},
        std::tuple{"OBJECT_SEARCH_TRANSPORT", "{part_TR_P_ROZ}.КодАвтомоб", 5, 4},
        std::tuple{"OBJECT_SEARCH_WEAPON", "{part_OR_P_ROZ}.КодОружия", 6, 4}}) {
    SCOPED_TRACE(object);
    // Chosen before the card opens: copied as the card starts.
    OpenNewCardOnObject(object, first);
    EXPECT_EQ(Field(part).AsInteger(), first);
    // Chosen on the card.
    Field("КодОбъекта").set_Value(core::Variant(second));
    EXPECT_EQ(Field(part).AsInteger(), second);
    // The object event brings back a part key changed elsewhere.
    Field(part).set_Value(core::Variant(99));
    core::SendEvent(rows_.get(), qel::evWantedObjectChanged, nullptr);
    EXPECT_EQ(Field(part).AsInteger(), second);
    Field("КодОбъекта").Clear();
    EXPECT_TRUE(Field(part).IsNull());
    card_.reset();
    rows_.reset();
  }
}

TEST_F(WantedObjectCards, AnEmptyPlotIsRefusedOnSavingEveryWantedCard) {
  for (const char* object : {"OBJECT_SEARCH_PERSON", "OBJECT_SEARCH_TRANSPORT", "OBJECT_SEARCH_WEAPON"}) {
    SCOPED_TRACE(object);
    OpenNewCard(object);
    EXPECT_EQ(RecordRefusal(), qel::SWantedPlotRequired);
    card_.reset();
    rows_.reset();
  }
}

TEST_F(WantedObjectCards, WhoLostTheWeaponFillsTheBelongingOnlyWhenOneFits) {
  OpenNewCard("OBJECT_SEARCH_WEAPON");
  const std::string belongs = WantedObjWeaponField("КодПринадл");
  const std::string lostBy = WantedObjWeaponField("КемУтрачен");
  // Every belonging fits: it stays for the user.
  Field(lostBy).set_Value(core::Variant("охранник"));
  EXPECT_TRUE(Field(belongs).IsNull());
  // One fits: taken.
  RestrictBelonging({2});
  Field(lostBy).set_Value(core::Variant("владелец"));
  EXPECT_EQ(Field(belongs).AsInteger(), 2);
  // Two fit: the value chosen stays as it is.
  RestrictBelonging({1, 3});
  Field(lostBy).set_Value(core::Variant("организация"));
  EXPECT_EQ(Field(belongs).AsInteger(), 2);
  // None fits: nothing is taken either.
  RestrictBelonging({9});
  Field(belongs).Clear();
  Field(lostBy).set_Value(core::Variant("никто"));
  EXPECT_TRUE(Field(belongs).IsNull());
}

TEST_F(WantedObjectCards, AKnownTriadFillsAndLocksTheWeaponsKindCalibreAndCountry) {
  OpenNewCard("OBJECT_SEARCH_WEAPON");
  const std::string triad = WantedObjWeaponField("КодТриад");
  auto enabled = [this](const char* part) { return Controller().IsFieldEnabled(WantedObjWeaponField(part)); };
  for (const char* part : kWantedObjTriadParts) EXPECT_TRUE(enabled(part)) << part;

  Field(triad).set_Value(core::Variant(7));
  EXPECT_EQ(Field(WantedObjWeaponField("ВидОружРоз")).AsInteger(), 51);
  EXPECT_EQ(Field(WantedObjWeaponField("КодКалибра")).AsInteger(), 52);
  EXPECT_EQ(Field(WantedObjWeaponField("КодСтраны")).AsInteger(), 53);
  for (const char* part : kWantedObjTriadParts) EXPECT_FALSE(enabled(part)) << part;

  // A triad without a country leaves the country empty and editable.
  Field(triad).set_Value(core::Variant(8));
  EXPECT_EQ(Field(WantedObjWeaponField("ВидОружРоз")).AsInteger(), 61);
  EXPECT_TRUE(Field(WantedObjWeaponField("КодСтраны")).IsNull());
  EXPECT_FALSE(enabled("ВидОружРоз"));
  EXPECT_FALSE(enabled("КодКалибра"));
  EXPECT_TRUE(enabled("КодСтраны"));

  // A triad S_TRIAD does not know, and no triad at all, leave all three editable and
  // keep their values.
  for (int unknown : {9, 0}) {
    Field(triad).set_Value(core::Variant(unknown));
    for (const char* part : kWantedObjTriadParts) EXPECT_TRUE(enabled(part)) << unknown << part;
    EXPECT_EQ(Field(WantedObjWeaponField("ВидОружРоз")).AsInteger(), 61);
  }
  Field(triad).set_Value(core::Variant(7));
  Field(triad).Clear();
  for (const char* part : kWantedObjTriadParts) EXPECT_TRUE(enabled(part)) << part;
}

TEST_F(WantedObjectCards, AClosedWeaponCardLeavesItsDatasetAlone) {
  OpenNewCardOnObject("OBJECT_SEARCH_WEAPON", 6);
  RestrictBelonging({2});
  card_->CloseCard(ui::mrCancel);
  card_.reset();
  // The dataset and its controller go on with a new record: the closed card's rules no
  // longer rewrite anything.
  if (rows_->State() != ui::dsInsert) rows_->Insert();
  Field("КодОбъекта").set_Value(core::Variant(4));
  EXPECT_TRUE(Field(WantedObjWeaponField("КодОружия")).IsNull());
  core::SendEvent(rows_.get(), qel::evWantedObjectChanged, nullptr);
  EXPECT_TRUE(Field(WantedObjWeaponField("КодОружия")).IsNull());
  Field(WantedObjWeaponField("КемУтрачен")).set_Value(core::Variant("владелец"));
  EXPECT_TRUE(Field(WantedObjWeaponField("КодПринадл")).IsNull());
  Field(WantedObjWeaponField("КодТриад")).set_Value(core::Variant(7));
  EXPECT_TRUE(Field(WantedObjWeaponField("ВидОружРоз")).IsNull());
  Controller().PrepareRecord();
  for (const char* part : kWantedObjTriadParts)
    EXPECT_TRUE(Controller().IsFieldEnabled(WantedObjWeaponField(part))) << part;
}

}  // namespace
