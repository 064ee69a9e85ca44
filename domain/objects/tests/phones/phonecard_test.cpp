// The telephone card: the town's telephone code goes in front of a local number.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "address_fixture.h"
#include "core/events.h"
#include "dataschema/configdefaults.h"
#include "dataschema/projparams.h"
#include "object_card_session.h"
#include "qel/objects/addrobjchoice.h"
#include "qel/objects/phonecard.h"
#include "qel_fixture.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/objectchoice.h"
#include "ui/recordcontroller.h"
#include "ui/tablebrowser.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlInt;
using qel_test::SqlText;

const std::string kPhoneOtherRegionTown = "c0000000-0000-4000-8000-000000000005";

class PhoneCard : public qel_test::ObjectCardSession {
 protected:
  void TearDown() override {
    dataschema::SetPublicProjParams(nullptr);
    dataschema::ClearConfigDefault("Субъект");
    ObjectCardSession::TearDown();
  }
  // The project serves the region of that federal object (nothing: no region named).
  void ServeRegion(const std::string& aoid) {
    auto storage = dataschema::CreateProjParamsStorage();
    dataschema::SetPublicProjParams(storage);
    if (!aoid.empty()) storage->Find("Субъект")->set_Value(core::Variant(aoid));
  }
  // The federal ids the card's town choice lists, sorted.
  std::vector<std::string> OfferedTowns() {
    std::vector<std::string> keys;
    auto* choice = card_ ? card_->FindComponentAs<ui::TDBObjectChoice>(qel::kPhoneTownFrame) : nullptr;
    EXPECT_NE(choice, nullptr);
    if (!choice) return keys;
    port_->Expect(ui::TPromptKind::ModalForm, choice->Caption,
                  ui::TScriptedAnswer::Form(ui::mrCancel, [&keys](ui::TForm& form) {
                    auto* browser = form.FindComponentAs<ui::TTableBrowser>("TableBrowser");
                    if (!browser || !browser->DataSet()) return;
                    ui::TDataSet& rows = *browser->DataSet();
                    for (rows.First(); !rows.Eof(); rows.Next()) keys.push_back(rows.FieldByName("AOID").AsString());
                  }));
    choice->EllipsisClick();
    std::sort(keys.begin(), keys.end());
    return keys;
  }
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    // Federal objects: the settlements have a settlement name, the streets a street name; a
    // town of another region and a settlement without a name.
    for (const std::string& sql : address_fixture::AddressHierarchyRows()) Exec(sql);
    Exec(qel_test::AddrObjRow(kPhoneOtherRegionTown, 4, 1, {{"REGIONCODE", SqlText("02")}, {"CITYCODE", SqlText("001")}}));
    for (const std::string& town : {address_fixture::kTown, address_fixture::kVillage, kPhoneOtherRegionTown})
      Exec(qel_test::UpdateSql("ADDROBJ", {{"НасПункт", SqlText("ГОРОД")}}, "AOID", SqlText(town)));
    for (const std::string& street : {address_fixture::kStreet, address_fixture::kStreet2})
      Exec(qel_test::UpdateSql("ADDROBJ", {{"Улица", SqlText("УЛИЦА")}}, "AOID", SqlText(street)));
    Exec(InsertSql("S_KT_OBJ", {{"КатгОбъект", SqlInt(7)}, {"Таблица", SqlText("O_TEL")},
                                {"НазвОбъект", SqlText("Телефон")}, {"Твор.Падеж", SqlText("телефоном")},
                                {"Розыск", SqlInt(0)}}));
    // Towns: 1 of a three-digit code (kept with blanks around it), 2 with a hyphen inside,
    // 3 with a blank inside, 4 without a code.
    const std::pair<int, const char*> towns[] = {{1, " 843 "}, {2, "8-43"}, {3, "84 3"}, {4, nullptr}};
    for (const auto& [town, code] : towns) {
      qel_test::TFixtureValues values = {{"КодНасПунк", SqlInt(town)}, {"НазвПункта", SqlText("город")}};
      if (code) values.push_back({"ТелефКод", SqlText(code)});
      Exec(InsertSql("SO_NASPN", values));
    }
  }
  // The number after the town is chosen on a new phone card holding number.
  std::string NumberAfterTown(const std::string& number, int town) {
    OpenNewCard("OBJECT_PHONE");
    if (!card_) return {};
    rows_->FieldByName("N телефона").set_Value(core::Variant(number));
    rows_->FieldByName("КодНасПунк").set_Value(core::Variant(town));
    return rows_->FieldByName("N телефона").AsString();
  }
  int Hints(const char* text = qel::SPhoneTownCodeAdded) {
    int count = 0;
    for (const ui::TShownItem& item : port_->Shown(ui::TPromptKind::Hint))
      if (item.Text == text) ++count;
    return count;
  }
};

TEST_F(PhoneCard, ALocalNumberTakesTheTownsPlainCodeWhenThatMakesTenDigits) {
  // hints: the hints shown so far, counted over the cases.
  struct Case { const char* number; int town; const char* result; int hints; };
  const Case cases[] = {
      {"1234567", 1, "8431234567", 1},
      {"9161234567", 1, "9161234567", 1},  // ten digits already: left alone
      {"1234567", 2, "1234567", 1},        // a hyphen in the code
      {"1234567", 3, "1234567", 1},        // a blank inside the code
      {"1234567", 4, "1234567", 1},        // no code
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberAfterTown(c.number, c.town), c.result) << c.number << " " << c.town;
    EXPECT_EQ(Hints(), c.hints) << c.number << " " << c.town;
    card_.reset();
    rows_.reset();
  }
}

TEST_F(PhoneCard, ATownWithoutItsFederalIdIsPointedOutOnceTheCardShows) {
  struct Case { int town; const char* fias; int hints; };
  const Case cases[] = {{1, "", 1}, {1, "f00d", 0}, {0, "", 0}};
  for (const Case& c : cases) {
    port_->ClearJournal();
    // A record that holds its town when its card opens.
    rows_ = ui::CreateDataSet(Connection(), "OBJECT_PHONE");
    rows_->Open();
    rows_->Insert();
    if (c.town) rows_->FieldByName("КодНасПунк").set_Value(core::Variant(c.town));
    if (*c.fias) rows_->FieldByName("AOID").set_Value(core::Variant(c.fias));
    card_ = ui::CreateFormByCommand(*rows_, nullptr, "", ui::rcInsert);
    ASSERT_NE(card_, nullptr);
    EXPECT_EQ(Hints(qel::SPhoneFIASTownNeeded), 0) << c.town << c.fias;  // not before the card shows
    core::SendEvent(card_.get(), ui::evFormShow, nullptr);
    EXPECT_EQ(Hints(qel::SPhoneFIASTownNeeded), c.hints) << c.town << c.fias;
    // The record controller's field event, as the framework sends it for a field and its control.
    const auto fieldEvent = [&](const char* name) {
      ui::TRecordControllerFieldEvent data{&rows_->FieldByName(name),
                                           card_ ? card_->FindComponent(qel::kPhoneTownFrame) : nullptr};
      core::SendEvent(&ui::CreateRecordController(*rows_), ui::evRecordControllerField, &data);
    };
    if (c.town && *c.fias) {
      // On a shown card, the federal id cleared in its control points the town out once the
      // person leaves the control; leaving another control does not.
      auto* town = card_->FindComponent(qel::kPhoneTownFrame);
      ASSERT_NE(town, nullptr);
      card_->SetFocus(town);
      rows_->FieldByName("AOID").Clear();
      EXPECT_EQ(Hints(qel::SPhoneFIASTownNeeded), 0) << "still in the control";
      card_->SetFocus(card_->FindComponent("DBEditFrame_TownCode"));
      EXPECT_EQ(Hints(qel::SPhoneFIASTownNeeded), 1);
      card_->SetFocus(town);
      EXPECT_EQ(Hints(qel::SPhoneFIASTownNeeded), 1) << "the town code's control left";
      rows_->FieldByName("AOID").set_Value(core::Variant("beef"));
      card_->FocusNextControl();
      EXPECT_EQ(Hints(qel::SPhoneFIASTownNeeded), 1);
      // The card gone, its dataset's controller is driven on without it.
      card_.reset();
      rows_->FieldByName("AOID").Clear();
      ui::GetRecordController(rows_.get())->FieldLeft(rows_->FieldByName("AOID"), nullptr);
      EXPECT_EQ(Hints(qel::SPhoneFIASTownNeeded), 1);
    }
    // The record and its controller outlive the card: the event reaches no handler of it.
    card_.reset();
    const int shown = Hints(qel::SPhoneFIASTownNeeded);
    fieldEvent("AOID");
    EXPECT_EQ(Hints(qel::SPhoneFIASTownNeeded), shown);
    rows_.reset();
  }
}

TEST_F(PhoneCard, TheTownIsChosenAmongTheNamedSettlementsOfTheServedRegion) {
  using address_fixture::kTown;
  using address_fixture::kVillage;
  struct Case { const char* title; std::string region; std::vector<std::string> offered; };
  const Case cases[] = {
      {"no region named: every settlement", "", {kTown, kVillage, kPhoneOtherRegionTown}},
      {"the served region's settlements only", address_fixture::kRegion, {kTown, kVillage}},
  };
  for (const Case& c : cases) {
    ServeRegion(c.region);
    OpenNewCard("OBJECT_PHONE");
    std::vector<std::string> expected = c.offered;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(OfferedTowns(), expected) << c.title;
    // The town is chosen like any record of the choice: its federal id goes into AOID.
    auto* choice = card_->FindComponentAs<ui::TDBObjectChoice>(qel::kPhoneTownFrame);
    port_->Expect(ui::TPromptKind::ModalForm, choice->Caption,
                  ui::TScriptedAnswer::Form(ui::mrOk, [](ui::TForm& form) {
                    ui::TDataSet& rows = *form.FindComponentAs<ui::TTableBrowser>("TableBrowser")->DataSet();
                    for (rows.First(); !rows.Eof() && rows.FieldByName("AOID").AsString() != kTown;) rows.Next();
                  }));
    EXPECT_TRUE(choice->EllipsisClick()) << c.title;
    EXPECT_EQ(rows_->FieldByName("AOID").AsString(), kTown) << c.title;
    card_.reset();
    rows_.reset();
  }
}

}  // namespace
