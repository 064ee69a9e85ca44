// The house passport card (BUILDPAS) through its row command: the department follows the
// site, the address comes from the site's addresses in the card index (distinct, with a
// settlement the classifier knows, read-only), and another site drops the address; and the
// SOOP_ADM card's address sections, whose layout fields take the section's prefix.
#include "qel/objects/housepassport.h"
#include "qel/objects/soopadmcard.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/events.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/browserlayout.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/rowcommand.h"
#include "ui/scriptedinteraction.h"
#include "ui/section.h"
#include "ui/shellsurface.h"
#include "ui/storedrequests.h"
#include "ui/tablebrowser.h"
#include "ui/tablebrowserform.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlCode;
using qel_test::SqlInt;
using qel_test::SqlText;

// The port is told to expect the passport card under this caption, so it has to equal the caption
// the BUILDPAS card opens with.
const char* const kHousePassportCaption = "Паспорта жилых домов";

class HousePassportCard : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    // Sites 3 and 4 lie in different departments, so a change of site must show in "КодОМ". Site
    // 99, used later, has no row on purpose.
    Exec(InsertSql("SO_ADM", {{"АдмУчасток", "3"}, {"КодОМ", SqlCode("0101")}}));
    Exec(InsertSql("SO_ADM", {{"АдмУчасток", "4"}, {"КодОМ", SqlCode("0102")}}));
    // Settlement 5 has an AOID and settlement 6 has none; this difference is what keeps address
    // 905 off the list.
    Exec(InsertSql("SO_NASPN", {{"КодНасПунк", "5"}, {"AOID", SqlText("town-5")}}));
    Exec(InsertSql("SO_NASPN", {{"КодНасПунк", "6"}}));
    struct Row {
      // The key fills both "КодАдреса" and "КодОбъекта", so 901 and 902 differ in these two alone
      // and must merge into one offered house.
      int key, site, settlement, street, house;
      const char* fias;
    };
    // 901 and 902 are one house; 903 lies on another site; 904 has no FIAS settlement;
    // 905's settlement is unknown to the classifier; 906 is another house of the site.
    for (const Row& r : {Row{901, 3, 5, 11, 12, "f"}, Row{902, 3, 5, 11, 12, "f"}, Row{903, 4, 5, 11, 14, "f"},
                         Row{904, 3, 5, 11, 16, ""}, Row{905, 3, 6, 11, 18, "f"}, Row{906, 3, 5, 11, 20, "f"}})
      Exec(InsertSql("O_ADRESS", {{"КодАдреса", SqlInt(r.key)}, {"КодОбъекта", SqlInt(r.key)}, {"АдмУчасток", SqlInt(r.site)},
                                  {"КодОбласти", "1"}, {"КодНасПунк", SqlInt(r.settlement)}, {"КодУлицы", SqlInt(r.street)},
                                  {"N дома", SqlInt(r.house)}, {"НаселПункт", SqlText(r.fias)}}));
  }
  void TearDown() override {
    // The checks of a card sit inside scripted answers and would not run if its form never opened.
    // Comparing Problems() with the empty text turns whatever the port reports into a failure, and
    // it is done before the base class tears the session down.
    EXPECT_EQ(port_->Problems(), "");
    QelSession::TearDown();
  }
};

// The script nests: PerformRowCommand at the end opens the card, the port runs the outer answer on
// it, and a click inside opens the address list, which the inner answer handles. Each Expect
// therefore has to come before the action that raises its prompt. The outer answer is mrCancel, as
// the checks are made on the open card and nothing has to be saved.
TEST_F(HousePassportCard, TheAddressComesFromTheSitesAddressesOnceSiteAndRegionAreGiven) {
  auto rows = ui::CreateDataSet(Connection(), "BUILDPAS");
  rows->Open();
  port_->Expect(ui::TPromptKind::ModalForm, kHousePassportCaption, ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& form) {
    auto& card = dynamic_cast<ui::tCommonViewEditForm&>(form);
    ui::TDataSet& house = *card.DataSet();
    auto* button = card.FindComponentAs<ui::TWActionsButton>("SpeedButton_SetAddress");
    // A failed ASSERT leaves only this lambda, not the whole test; the code after
    // PerformRowCommand would still run.
    ASSERT_NE(button, nullptr);
    // Setting the field is enough to look up the department: site 3 has the SO_ADM row with
    // "0101".
    house.FieldByName("АдмУчасток").set_Value(core::Variant(3));
    EXPECT_EQ(house.FieldByName("КодОМ").AsString(), "0101");
    // Without a region: the warning, no list, the focus on the site.
    port_->Expect(ui::TPromptKind::MessageBox, qel::SHouseAddressNeedsSiteAndRegion, ui::TScriptedAnswer::Button(ui::mrOk));
    core::SendEvent(button, ui::evControlClick, nullptr);
    EXPECT_EQ(card.ActiveControl(), card.FindComponent("DBEditFrame_AdmSite"));
    // With the site already 3, the region was the one value lacking, so the next click opens the
    // list instead of the warning.
    house.FieldByName("КодОбласти").set_Value(core::Variant(1));
    port_->Expect(ui::TPromptKind::ModalForm, "Адреса", ui::TScriptedAnswer::Form(ui::mrOk, [&](ui::TForm& list) {
                    ui::TTableBrowser& browser = *list.FindComponentAs<ui::TTableBrowser>("TableBrowser");
                    // The list's layout got the address selection form.
                    ASSERT_NE(browser.SelectForm(), nullptr);
                    EXPECT_EQ(browser.SelectForm()->FindComponentAs<ui::TDBEditFrame>("SelectEdit_Street")->FieldName,
                              "КодУлицы");
                    ui::TDataSet& offered = *browser.DataSet();
                    std::set<std::int64_t> houses;
                    for (offered.First(); !offered.Eof(); offered.Next()) houses.insert(offered.FieldByName("N дома").AsInteger());
                    // Of the six seeded rows, 901 and 902 give house 12 and 906 gives 20. House 14
                    // is on site 4, 16 has an empty "НаселПункт" and 18 is in settlement 6, so
                    // none of these appears.
                    EXPECT_EQ(houses, (std::set<std::int64_t>{12, 20}));
                    // The set above would hide a repeated house, so the row count is checked as
                    // well: with 901 and 902 both listed it would be 3.
                    EXPECT_EQ(offered.RecordCount(), 2);
                    // No row command on the list.
                    port_->Expect(ui::TPromptKind::MessageBox, "У вас недостаточно прав для выполнения данной операции.",
                                  ui::TScriptedAnswer::Button(ui::mrOk));
                    // The refusal is a message box followed by mrNone, so the row command opens no
                    // card over the list.
                    EXPECT_EQ(ui::PerformRowCommand(offered, ui::rcInsert), ui::mrNone);
                    // The loop has no step expression; it leaves the list standing on house 20.
                    // The answer mrOk then takes the current row, which is why the passport is
                    // expected to get 20 and not 12.
                    for (offered.First(); !offered.Eof() && offered.FieldByName("N дома").AsInteger() != 20;) offered.Next();
                  }));
    core::SendEvent(button, ui::evControlClick, nullptr);
    EXPECT_EQ(house.FieldByName("N дома").AsInteger(), 20);
    // Once the list is closed, another address browser gets no selection form from it.
    ui::TTableBrowser other("HouseOtherAddresses");
    // This browser has the same table as the list but was not opened by the button. A selection
    // form here would mean that the list's layout handling outlived the list.
    other.TableName = "O_ADRESS";
    other.SetDataSet(ui::CreateDataSet(Connection(), "O_ADRESS"));
    ui::ApplyLayout(other, ui::kViewMode);
    EXPECT_EQ(other.SelectForm(), nullptr);
    // The choice copies the settlement and street along with the house number; the values are
    // those of row 906.
    EXPECT_EQ(house.FieldByName("КодНасПунк").AsInteger(), 5);
    EXPECT_EQ(house.FieldByName("КодУлицы").AsInteger(), 11);
    // Another site: its department, and the address and region go.
    house.FieldByName("АдмУчасток").set_Value(core::Variant(4));
    EXPECT_EQ(house.FieldByName("КодОМ").AsString(), "0102");
    // The old address lies on site 3, so keeping it would contradict the new site 4. The region
    // goes too, so the button would need it given again.
    EXPECT_TRUE(house.FieldByName("N дома").IsNull());
    EXPECT_TRUE(house.FieldByName("КодНасПунк").IsNull());
    EXPECT_TRUE(house.FieldByName("КодОбласти").IsNull());
    // A site without a row leaves no department.
    house.FieldByName("АдмУчасток").set_Value(core::Variant(99));
    EXPECT_TRUE(house.FieldByName("КодОМ").IsNull());
  }));
  // The whole script above runs inside this call, so the objects its lambdas capture by reference
  // are still alive.
  ui::PerformRowCommand(*rows, ui::rcInsert);
}

TEST_F(HousePassportCard, TheAddressListsMenuBarsLoseTheViewSwitchesAndTheEmptyItems) {
  // The helper returns the added item, so a call can serve as the parent of another call and build
  // a submenu in one line.
  const auto item = [](ui::TComponent& parent, const std::string& name, const std::string& action) -> ui::TComponent& {
    auto* added = parent.Add(std::make_unique<ui::TMenuItemComponent>(name));
    added->Action = action;
    return *added;
  };
  // A form for the list that brings menu bars of its own, one of them inside a panel, and a
  // pop-up of the browser.
  OnApp(ui::evCreateTableBrowserForm, [&](core::TComEvent& e) {
    auto& asked = *e.DataAs<ui::TCreateTableBrowserFormEvent>();
    // Forms for other tables are left to the usual handling; only the address list gets the
    // prepared one.
    if (asked.TableName != "O_ADRESS") return;
    auto form = std::make_unique<ui::TTableBrowserForm>();
    // The bar covers each outcome. View goes for its action and Separator for having neither
    // action nor children. Views goes because its only child is a view switch. Service has no
    // action either but stays, since Export remains under it.
    ui::TComponent& bar = *form->Root().Add(std::make_unique<ui::TMenuComponent>("HouseMenu_Bar"));
    item(bar, "HouseItem_View", "Action_commands_ChangeView");
    item(bar, "HouseItem_Print", "Action_Print");
    item(bar, "HouseItem_Separator", "");
    item(item(bar, "HouseItem_Views", ""), "HouseItem_OtherView", "Action_commands_ChangeView");
    item(item(bar, "HouseItem_Service", ""), "HouseItem_Export", "Action_Export");
    ui::TComponent& panel = *form->Root().Add(std::make_unique<ui::TPanel>("HousePanel"));
    // Both items of this bar are to go, so the bar itself must disappear while the panel around it
    // stays. It also shows that bars are found below the top level of the form.
    ui::TComponent& viewsOnly = *panel.Add(std::make_unique<ui::TMenuComponent>("HouseMenu_ViewsOnly"));
    item(viewsOnly, "HouseItem_View2", "Action_commands_ChangeView");
    item(viewsOnly, "HouseItem_Separator2", "");
    // The pop-up belongs to the browser and not to the form's bars, so its view switch must
    // survive although it has the same action as the removed ones.
    ui::TComponent& popup = *form->Browser()->Add(std::make_unique<ui::TMenuComponent>("HouseMenu_Popup"));
    item(popup, "HouseItem_PopupView", "Action_commands_ChangeView");
    // The event takes ownership of the form; Handled tells the sender that a form has been
    // supplied.
    asked.Form = std::move(form);
    e.Handled = true;
  });
  auto rows = ui::CreateDataSet(Connection(), "BUILDPAS");
  rows->Open();
  port_->Expect(ui::TPromptKind::ModalForm, kHousePassportCaption, ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& form) {
    auto& card = dynamic_cast<ui::tCommonViewEditForm&>(form);
    // Site and region are both set first, since without them the click would bring the warning
    // instead of the list.
    card.DataSet()->FieldByName("АдмУчасток").set_Value(core::Variant(3));
    card.DataSet()->FieldByName("КодОбласти").set_Value(core::Variant(1));
    port_->Expect(ui::TPromptKind::ModalForm, "Адреса", ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& list) {
                    for (const char* kept : {"HouseMenu_Bar", "HouseItem_Print", "HouseItem_Service", "HouseItem_Export",
                                             "HouseMenu_Popup", "HouseItem_PopupView"})
                      EXPECT_NE(list.FindComponent(kept), nullptr) << kept;
                    for (const char* gone : {"HouseItem_View", "HouseItem_Separator", "HouseItem_Views", "HouseItem_OtherView",
                                             "HouseMenu_ViewsOnly", "HouseItem_View2"})
                      EXPECT_EQ(list.FindComponent(gone), nullptr) << gone;
                    EXPECT_NE(list.FindComponent("HousePanel"), nullptr);
                  }));
    core::SendEvent(card.FindComponent("SpeedButton_SetAddress"), ui::evControlClick, nullptr);
  }));
  ui::PerformRowCommand(*rows, ui::rcInsert);
}

TEST_F(HousePassportCard, TheSoopAdmAddressSectionsTakeTheirPrefix) {
  auto rows = ui::CreateDataSet(Connection(), "SOOP_ADM");
  rows->Open();
  rows->Insert();
  // The card is built by hand around a new record, without the row command. Its sections are added
  // before InstallFormHandlers_SOOP_ADM is called, so that the installer finds them.
  ui::tCommonViewEditForm card(rows.get(), nullptr, ui::rcInsert);
  auto list = std::make_unique<ui::TComponent>("SectionList");
  ui::TSection_Browser* address = list->Add(std::make_unique<ui::TSection_Browser>("Address_Место"));
  ui::TSection_Browser* other = list->Add(std::make_unique<ui::TSection_Browser>("Other"));
  card.Root().Add(std::move(list));
  qel::InstallFormHandlers_SOOP_ADM(card, ui::rcInsert);
  // A section form: a layout field inside a panel, a field of its own.
  const auto sectionForm = [](const std::string& nestedSection) {
    auto form = std::make_unique<ui::TForm>();
    auto* panel = form->Root().Add(std::make_unique<ui::TComponent>("Panel"));
    auto* street = panel->Add(std::make_unique<ui::TDBEditFrame>("Street"));
    // The leading "P10_4" is the part to be replaced by what follows "Address_" in the section's
    // name: for Address_Место, "P10_4КодУлицы" becomes "МестоКодУлицы". The frame lies inside a
    // panel so that nested frames are covered too.
    street->FieldName = "P10_4КодУлицы";
    // This name does not start with "P10_4", so it must come through unchanged in an address
    // section.
    form->Root().Add(std::make_unique<ui::TDBEditFrame>("Own"))->FieldName = "Прочее";
    if (!nestedSection.empty()) {
      auto* nested = form->Root().Add(std::make_unique<ui::TComponent>("SectionList"));
      nested->Add(std::make_unique<ui::TSection_Browser>(nestedSection));
    }
    return form;
  };
  auto first = sectionForm("");
  ui::SectionPrepareForm(*address, *first);
  EXPECT_EQ(first->FindComponentAs<ui::TDBEditFrame>("Street")->FieldName, "МестоКодУлицы");
  EXPECT_EQ(first->FindComponentAs<ui::TDBEditFrame>("Own")->FieldName, "Прочее");
  // Another section's form is left as it is, but its own address sections are served.
  auto second = sectionForm("Address_Рег");
  // Preparing this form is also what makes its nested section Address_Рег answer with a prefix, so
  // it has to come before the third form is prepared through that section.
  ui::SectionPrepareForm(*other, *second);
  EXPECT_EQ(second->FindComponentAs<ui::TDBEditFrame>("Street")->FieldName, "P10_4КодУлицы");
  auto third = sectionForm("");
  ui::SectionPrepareForm(*second->FindComponentAs<ui::TSection_Browser>("Address_Рег"), *third);
  EXPECT_EQ(third->FindComponentAs<ui::TDBEditFrame>("Street")->FieldName, "РегКодУлицы");
  // The inserted record served only to carry the card and is dropped unsaved.
  rows->Cancel();
}

// The stored SOOP_ADM card: its two address sections show one address layout, each under
// its own prefix, and edit the card's own record with it.
TEST_F(HousePassportCard, TheSoopAdmCardsAddressSectionsOpenWithTheLayoutUnderTheirPrefixAndSaveTheCardsFields) {
  auto rows = ui::CreateDataSet(Connection(), "SOOP_ADM");
  rows->Open();
  // The answer is mrOk, unlike in the tests that only look at the card, because the values written
  // through the sections have to reach the table for the checks at the end.
  port_->Expect(ui::TPromptKind::ModalForm, "Сведения об общественном порядке на участке",
                ui::TScriptedAnswer::Form(ui::mrOk, [&](ui::TForm& form) {
                  auto& card = dynamic_cast<ui::tCommonViewEditForm&>(form);
                  struct Section {
                    const char* name;
                    const char* street;
                    const char* house;
                  };
                  // The underscore at the end belongs to the prefix: Address_ОП_ gives "ОП_", and
                  // the layout's street field becomes "ОП_Улица".
                  for (const Section& s : {Section{"Address_ОП_", "ОП_Улица", "ОП_Дом"},
                                           Section{"Address_ПП_", "ПП_Улица", "ПП_Дом"}}) {
                    SCOPED_TRACE(s.name);
                    auto* section = card.FindComponentAs<ui::TSection_Browser>(s.name);
                    ASSERT_NE(section, nullptr);
                    ui::TForm& opened = ui::OpenSection(*section);
                    auto* street = opened.FindComponentAs<ui::TDBEditFrame>("DBEditFrame_Street");
                    auto* house = opened.FindComponentAs<ui::TDBEditFrame>("DBEditFrame_House");  // inside a panel
                    ASSERT_NE(street, nullptr);
                    ASSERT_NE(house, nullptr);
                    EXPECT_EQ(street->FieldName, s.street);
                    EXPECT_EQ(house->FieldName, s.house);
                    EXPECT_NE(street->InputController(), nullptr);
                    ASSERT_EQ(opened.DataSetOf(*street), card.DataSet()) << "the section edits the card's record";
                    // The text contains the section's name, so two sections writing to each
                    // other's field would be noticed after saving.
                    card.DataSet()->FieldByName(street->FieldName).set_Value(core::Variant(std::string("Улица ") + s.name));
                    // Opened again, the fields are not prefixed twice.
                    EXPECT_EQ(ui::OpenSection(*section).FindComponentAs<ui::TDBEditFrame>("DBEditFrame_Street")->FieldName,
                              s.street);
                  }
                }));
  ui::PerformRowCommand(*rows, ui::rcInsert);
  auto saved = ui::CreateDataSet(Connection(), "SOOP_ADM");
  saved->Open();
  // One row shows that both sections wrote into the card's record and added none of their own. It
  // is asserted first because the field checks below need a current row.
  ASSERT_EQ(saved->RecordCount(), 1);
  EXPECT_EQ(saved->FieldByName("ОП_Улица").AsString(), "Улица Address_ОП_");
  EXPECT_EQ(saved->FieldByName("ПП_Улица").AsString(), "Улица Address_ПП_");
}

// Opened for viewing, the SOOP_ADM card shows its address sections read-only; its sections'
// edit frames are announced as the card's own, under their prefixed names.
TEST_F(HousePassportCard, TheSoopAdmViewCardsAddressSectionsAreAnnouncedAsItsFramesAndRefuseTyping) {
  // The viewed card needs a stored record; its street gives the value that must be unchanged after
  // the refused typing.
  Exec(InsertSql("SOOP_ADM", {{"id_SOOP_ADM", "1"}, {"ОП_Улица", SqlText("Ленина")}}));
  std::vector<std::string> announced;
  ui::tCommonViewEditForm* announcedCard = nullptr;
  core::TEventHandler onPrepared([&](core::TComEvent& e) {
    // The event is passed on first, and the frame's field name and form are read only afterwards.
    core::PassEvent(e);
    auto* data = e.DataAs<ui::TEditFramePreparedEvent>();
    auto* edit = dynamic_cast<ui::TDBEditFrame*>(data->Frame);
    // Only the street frame is recorded, so the expected list has one entry however many other
    // frames are announced.
    if (!edit || edit->Name() != "DBEditFrame_Street") return;
    announced.push_back(edit->FieldName);
    announcedCard = data->Form;
  });
  core::InstallAppEventHandler(ui::evEditFramePrepared, onPrepared);
  // The handler holds references to this test's locals, so it must be removed on every way out,
  // including a failed ASSERT. Being declared after the handler, undo is destroyed before it.
  struct TUndo {
    core::TEventHandler& handler;
    ~TUndo() { core::RemoveAppEventHandler(ui::evEditFramePrepared, handler); }
  } undo{onPrepared};
  auto rows = ui::CreateDataSet(Connection(), "SOOP_ADM");
  rows->Open();
  port_->Expect(ui::TPromptKind::ModalForm, "Сведения об общественном порядке на участке",
                ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& form) {
                  auto& card = dynamic_cast<ui::tCommonViewEditForm&>(form);
                  // Anything announced while the card was being opened is dropped, so the next
                  // check counts only what opening the section brings.
                  announced.clear();
                  auto* section = card.FindComponentAs<ui::TSection_Browser>("Address_ОП_");
                  ASSERT_NE(section, nullptr);
                  ui::TForm& opened = ui::OpenSection(*section);
                  EXPECT_EQ(announced, std::vector<std::string>{"ОП_Улица"});
                  // The announced form is the card, not the section's inner form, so a handler
                  // looking for the card's frames meets these as well.
                  EXPECT_EQ(announcedCard, &card);
                  auto* street = opened.FindComponentAs<ui::TDBEditFrame>("DBEditFrame_Street");
                  ASSERT_NE(street, nullptr);
                  EXPECT_TRUE(street->ReadOnly);
                  // Typing must both throw and leave the record alone, so the stored "Ленина" is
                  // read back after the refusal.
                  EXPECT_THROW(ui::TypeEditText(opened, "DBEditFrame_Street", "Мира"), ui::EShellError);
                  EXPECT_EQ(card.DataSet()->FieldByName("ОП_Улица").AsString(), "Ленина");
                }));
  ui::PerformRowCommand(*rows, ui::rcView);
  EXPECT_EQ(announced, std::vector<std::string>{"ОП_Улица"}) << "the section's frames were announced once";
}

// The address list is a stored request: the site as given, the region unset (or 0), which
// stands for any region; another region limits the list to it.
TEST_F(HousePassportCard, TheAddressListIsAStoredRequestWhoseRegionDefaultsToAnyRegion) {
  ASSERT_TRUE(ui::IsStoredRequestRegistered(qel::kHouseAddressRequestGuid));
  // House 22 is on site 3 like the others but in region 2; without it, "any region" and "region 1"
  // would give the same houses.
  Exec(InsertSql("O_ADRESS", {{"КодАдреса", "907"}, {"КодОбъекта", "907"}, {"АдмУчасток", "3"}, {"КодОбласти", "2"},
                              {"КодНасПунк", "5"}, {"КодУлицы", "11"}, {"N дома", "22"}, {"НаселПункт", SqlText("f")}}));
  struct Case {
    const char* name;
    std::int64_t region;  // -1: left at its default
    std::set<std::int64_t> houses;
  };
  for (const Case& c : {Case{"default", -1, {12, 20, 22}}, Case{"any", 0, {12, 20, 22}}, Case{"region 1", 1, {12, 20}},
                        Case{"region 2", 2, {22}}}) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<ui::TStoredRequest> request = ui::LoadStoredRequest(Connection(), qel::kHouseAddressRequestGuid);
    EXPECT_EQ(request->MainTable(), "O_ADRESS");
    EXPECT_TRUE(request->GetParam("КодОбласти").IsNull()) << "the card leaves the region unset";
    request->SetParam("АдмУчасток", core::Variant(std::int64_t{3}));
    // A negative region skips the call, so "default" tests the parameter as the request brings it,
    // while "any" passes an explicit 0. Both must give 12, 20 and 22.
    if (c.region >= 0) request->SetParam("КодОбласти", core::Variant(c.region));
    std::unique_ptr<ui::TDataSet> rows = Connection().CreateDataSet();
    // Both parameters are set before TakeQuery hands the query over to the dataset.
    rows->SetRequest(request->TakeQuery());
    rows->Open();
    std::set<std::int64_t> houses;
    int count = 0;
    for (rows->First(); !rows->Eof(); rows->Next(), ++count) houses.insert(rows->FieldByName("N дома").AsInteger());
    EXPECT_EQ(houses, c.houses);
    // The rows are counted apart from the set, which swallows repeats: if 901 and 902 both came
    // through in region 1, the count would be 3 against two houses.
    EXPECT_EQ(count, static_cast<int>(c.houses.size())) << "one row per house";
  }
}

}  // namespace
