// The address card opened through the card shell on the in-process route, with the
// scripted port: the house number typed as one text, the kind switch, the settlement and
// street moves, the field validators and the modifier pairs saved through the triggers.
#include "qel/objects/addresscard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "address_fixture.h"
#include "core/strutils.h"
#include "qel/core/housenumbermodifierlist.h"
#include "qel/core/openqelconnection.h"
#include "qel/core/qeldbmsspec.h"
#include "qel/objects/addrobjchoice.h"
#include "qel/objects/housenumbermodifiercard.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/objectchoice.h"
#include "ui/tablebrowser.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"
#include "ui/scriptedinteraction.h"
#include "validation_refusal.h"

namespace {

using namespace address_fixture;
using qel_test::InsertSql;
using qel_test::SqlInt;
using qel_test::SqlText;

// OnAddressCard hands this caption to the scripted port, so it has to match the card's title
// exactly.
const char* const kAddressCardCaption = "Адреса";

// Fixture around one stored address, 901, with house 12, a town, a street and five modifiers. A
// test opens a browser set with Addresses(), works in the card inside OnAddressCard, then reads
// the result back by SQL, so what is checked is the database and not the card's own buffer.
class AddressCard : public qel_test::QelSession {
 protected:
  // The tests on the stored district and modifier rows depend on this feature: saving the card is
  // what runs the address trigger they check.
  std::string ServerDBFeatures() const override { return qel::kFeatureApplicationTriggers; }

  // Region and hierarchy rows go in first because the address refers to their town and street. The
  // address needs the same key, 901, in A_OBJEKT, OB_D_DOP and O_ADRESS. Types 3 and 4 get no
  // TP_MD_HS row on purpose: modifiers of those types appear in the composite text without a short
  // name.
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    for (const std::string& sql : AddressHierarchyRows()) Exec(sql);
    for (const std::string& sql : {
             // The address as an accounting object (category 3).
             InsertSql("S_KT_OBJ", {{"КатгОбъект", "3"},
                                    {"Таблица", SqlText("O_ADRESS")},
                                    {"НазвОбъект", SqlText("Адрес")},
                                    {"Твор.Падеж", SqlText("адресом")},
                                    {"Розыск", "0"}}),
             InsertSql("TP_MD_HS", {{"ТипМодфДом", "1"}, {"КорНазв", SqlText("корп")}}),
             InsertSql("TP_MD_HS", {{"ТипМодфДом", "2"}, {"КорНазв", SqlText("стр")}}),
             InsertSql("TP_MD_HS", {{"ТипМодфДом", "5"}, {"КорНазв", SqlText("влад")}}),
             InsertSql("SLOVO1", {{"КодРайона", "7"}, {"КодПринАдр", "1"}}),
             InsertSql("SLOVO1", {{"КодРайона", "8"}, {"КодПринАдр", "2"}}),
             InsertSql("A_OBJEKT", {{"КодОбъекта", "901"}, {"КатгОбъект", "3"}, {"КодОМ", qel_test::SqlCode("0101")}}),
             InsertSql("OB_D_DOP", {{"КодОбъекта", "901"}}),
             // The object part's key is the object's key.
             InsertSql("O_ADRESS", {{"КодАдреса", "901"},
                                    {"КодОбъекта", "901"},
                                    {"КодГос-ва", "143"},
                                    {"НаселПункт", SqlText(kTown)},
                                    {"Улица", SqlText(kStreet)},
                                    {"N дома", "12"}}),
         })
      Exec(sql);
    // The address has five modifier rows, shown by "Порядок".
    const std::pair<int, const char*> rows[] = {{1, "5"}, {2, "1"}, {3, "x"}, {4, "y"}, {5, "z"}};
    // Rows are inserted backwards, from order 5 to 1, so insertion order is the reverse of
    // "Порядок". Code that read them unsorted would show "z" first instead of "5". Order 3, for
    // example, takes rows[2], which is type 3 with text "x".
    for (int order = 5; order >= 1; --order)
      Exec(InsertSql("MDF_ADDR", {{"КодАдреса", "901"},
                                  {"Порядок", SqlInt(order)},
                                  {"ТипМодфДом", SqlInt(rows[order - 1].first)},
                                  {"Модификат", SqlText(rows[order - 1].second)}}));
  }
  void SetUp() override {
    qel_test::QelSession::SetUp();
    // The old-style codes of the home state's addresses: none.
    OnApp(qel::evQelDBMSSpec_GetOldAddrObjCodesByFIASAddrObjCodes, [](core::TComEvent& event) {
      // Answered is set while no codes are filled in, so the caller gets a reply that means "no
      // old codes" rather than an unhandled event.
      event.DataAs<qel::TEvent_QelDBMSSpec_GetOldAddrObjCodesByFIASAddrObjCodes>()->Answered = true;
    });
  }
  // Problems noted by the port fail the test here even if its body passed. The check comes before
  // the base teardown because port_ belongs to the session.
  void TearDown() override {
    EXPECT_EQ(port_->Problems(), "");
    QelSession::TearDown();
  }
  // Gives the caller a newly opened set. It must outlive the card opened on it, and a second call
  // starts without the attributes a previous save left on the old set.
  std::unique_ptr<ui::TDataSet> Addresses() {
    auto rows = ui::CreateDataSet(Connection(), "OBJECT_ADDRESS");
    rows->Open();
    return rows;
  }
  // Runs one row command and performs step inside the card it opens. The result decides what
  // happens to the edits: the default mrCancel closes without saving, so a test that wants its
  // changes stored passes mrOk.
  void OnAddressCard(ui::TDataSet& rows, ui::TRowCommand command,
                     const std::function<void(ui::tCommonViewEditForm&)>& step, int result = ui::mrCancel) {
    // The answer has to be registered before the command, because the modal form opens and closes
    // within PerformRowCommand. That is also why capturing step by reference works.
    port_->Expect(ui::TPromptKind::ModalForm, kAddressCardCaption,
                  ui::TScriptedAnswer::Form(result, [&](ui::TForm& form) {
                    // The cast to a reference throws std::bad_cast if some other kind of form
                    // turns up under this caption.
                    step(dynamic_cast<ui::tCommonViewEditForm&>(form));
                  }));
    ui::PerformRowCommand(rows, command);
  }
  // Finds the virtual field set that the card keeps under a link name, such as the house number or
  // the modifier pairs, apart from the address record itself.
  static ui::TDataSet& Virtual(ui::tCommonViewEditForm& card, const char* link) {
    auto* component = card.FindComponentAs<ui::TDataSetComponent>(link);
    EXPECT_NE(component, nullptr) << link;
    ui::TDataSet& fields = *component->DataSet();
    // Values can be set only in an editing state. A set that is already being edited or inserted
    // is left alone, so entries made earlier in the step are kept.
    if (fields.State() == ui::dsBrowse) fields.Edit();
    return fields;
  }
  // Reads a column of the address directly by SQL, with logical names mapped to native ones.
  // Trimming makes a blank text column compare equal to "".
  std::string Stored(const std::string& field, std::int64_t key = 901) {
    return core::Trim(Scalar("SELECT \"" + qel_test::NativeField("O_ADRESS", field) + "\" FROM \"" +
                             qel_test::NativeTable("O_ADRESS") + "\" WHERE \"" +
                             qel_test::NativeField("O_ADRESS", "КодАдреса") + "\" = " + std::to_string(key)));
  }
  // Joins the modifier texts in "Порядок" order, for instance "5,1,x,y". Sorting happens in the
  // inner query because group_concat follows the order of the rows it receives. There is no filter
  // by address, so modifiers seeded for a second address would mix into the result.
  std::string StoredModifiers() {
    return Scalar("SELECT group_concat(\"" + qel_test::NativeField("MDF_ADDR", "Модификат") +
                  "\", ',') FROM (SELECT * FROM \"" + qel_test::NativeTable("MDF_ADDR") + "\" ORDER BY \"" +
                  qel_test::NativeField("MDF_ADDR", "Порядок") + "\")");
  }
  // Shows the modifier list that the save left as an attribute on the browser's set, as type:text
  // pairs. "none" means no list was handed over, which differs from an empty list, shown as "".
  static std::string HandedOver(const ui::TDataSet& rows) {
    if (!rows.HasAttr("H7ORHYIIK")) return "none";
    std::string text;
    for (const qel::THouseNumberModifierRec& m : qel::VariantToHouseNumberModifierArray(rows.get_Attr("H7ORHYIIK")))
      text += std::to_string(m.Type) + ":" + m.Text + ";";
    return text;
  }
};

TEST_F(AddressCard, TheHouseNumberIsTypedAsOneTextAndChecked) {
  auto rows = Addresses();
  OnAddressCard(*rows, ui::rcModify, [&](ui::tCommonViewEditForm& card) {
    card.DataSet()->Edit();
    ui::TDataSet& number = Virtual(card, "VFLink_HouseNumber");
    EXPECT_EQ(number.FieldByName(qel::kHouseNumberField).AsString(), "12");
    struct Case {
      const char* Typed;
      const char* Refusal;  // "" saved
    };
    // Neither value gets stored: 70000 exceeds the permitted number and "А12" does not start with
    // a digit. A refused Post leaves the record in edit, so the next value can be typed straight
    // away.
    for (const Case& c : {Case{"70000", qel::SHouseNumberTooLarge}, Case{"А12", qel::SHouseNumberNoDigit}}) {
      number.FieldByName(qel::kHouseNumberField).set_Value(c.Typed);
      EXPECT_EQ(qel_test::Refusal([&] { card.DataSet()->Post(); }), c.Refusal) << c.Typed;
    }
    // The accepted text is split on saving: the leading zero and the blanks drop out, 12 goes to
    // "N дома" and "А" to "ЛитераДома".
    number.FieldByName(qel::kHouseNumberField).set_Value("0 12 А");
  }, ui::mrOk);
  EXPECT_EQ(Stored("N дома"), "12");
  EXPECT_EQ(Stored("ЛитераДома"), "А");
  // The save ran the address trigger: the city district comes from the street.
  EXPECT_EQ(Stored("КодГрРайон"), "4");
}

TEST_F(AddressCard, TheKindSwitchSetsAndClearsTheHomeCountry) {
  auto rows = Addresses();
  OnAddressCard(*rows, ui::rcModify, [&](ui::tCommonViewEditForm& card) {
    ui::TDataSet& kind = Virtual(card, "VFLink_AddressKind");
    ui::TDataSet& address = *card.DataSet();
    ui::TDataSetRecordController& controller = *ui::GetRecordController(&address);
    EXPECT_TRUE(kind.FieldByName(qel::kRussianAddressField).AsBoolean());
    EXPECT_TRUE(card.FindComponent("ControlLoader_Address_Russian")->Visible);
    // While the address is Russian the country is fixed by the switch, so its field is locked.
    EXPECT_FALSE(controller.IsFieldEnabled("КодГос-ва"));
    // Switching off empties the country instead of keeping 143, swaps the visible group and
    // unlocks the country and the composite modifier text.
    kind.FieldByName(qel::kRussianAddressField).set_Value(false);
    EXPECT_TRUE(address.FieldByName("КодГос-ва").IsNull());
    EXPECT_TRUE(card.FindComponent("ControlLoader_Address_Foreign")->Visible);
    EXPECT_FALSE(card.FindComponent("ControlLoader_Address_Russian")->Visible);
    EXPECT_TRUE(controller.IsFieldEnabled("КодГос-ва"));
    EXPECT_TRUE(controller.IsFieldEnabled("Корп."));
    // Back on: the country and the composite text of the modifiers come back.
    address.FieldByName("Корп.").Clear();
    // The composite text was cleared just above, so its return shows that it is rebuilt from the
    // modifier pairs.
    kind.FieldByName(qel::kRussianAddressField).set_Value(true);
    EXPECT_EQ(address.FieldByName("КодГос-ва").AsInteger(), 143);
    // Types 1 and 2 have short names and give "корп. 5" and "стр. 1"; types 3 and 4 have none and
    // give their bare text. The fifth modifier, "z", has no pair in the card and is left out.
    EXPECT_EQ(address.FieldByName("Корп.").AsString(), "корп. 5, стр. 1, x, y");
  });
}

// The moves happen as soon as a field is set, before any save, so the assignments build on one
// another and their order matters.
TEST_F(AddressCard, SettlementAndStreetMoveToWhereTheyBelong) {
  auto rows = Addresses();
  OnAddressCard(*rows, ui::rcModify, [&](ui::tCommonViewEditForm& card) {
    ui::TDataSet& address = *card.DataSet();
    address.Edit();
    // A planning structure without streets in a town: it is the street, the town the settlement.
    address.FieldByName("НаселПункт").set_Value(kPlan);
    // The value typed as settlement has moved to the street field, and its town has taken the
    // settlement field.
    EXPECT_EQ(address.FieldByName("Улица").AsString(), kPlan);
    EXPECT_EQ(address.FieldByName("НаселПункт").AsString(), kTown);
    // A territory with streets chosen as street: it becomes the settlement, the street goes.
    address.FieldByName("Улица").set_Value(kPlanWithStreet);
    EXPECT_EQ(address.FieldByName("НаселПункт").AsString(), kPlanWithStreet);
    EXPECT_TRUE(address.FieldByName("Улица").IsNull());
    // Back in the town: a street with one district sets it.
    address.FieldByName("НаселПункт").set_Value(kTown);
    // The town is set before the street because a street is checked against the current
    // settlement.
    address.FieldByName("Улица").set_Value(kStreet);
    // Here the district is filled in the card at once; no save or trigger is involved, and the
    // card is cancelled afterwards.
    EXPECT_EQ(address.FieldByName("КодГрРайон").AsInteger(), 4);
  });
}

TEST_F(AddressCard, TheFieldValidatorsRefuseWhatDoesNotBelong) {
  auto rows = Addresses();
  OnAddressCard(*rows, ui::rcModify, [&](ui::tCommonViewEditForm& card) {
    ui::TDataSet& address = *card.DataSet();
    address.Edit();
    struct Case {
      const char* Title;
      std::function<void()> Change;
      std::string Refusal;
    };
    // A case holds a change that breaks one rule and the exact text expected for it. The lambdas
    // capture the address by reference and run later, in the loop.
    const Case cases[] = {
        {"a street of another settlement", [&] { address.FieldByName("Улица").set_Value(kVillageStreet); },
         "Улица не соответствует выбранному населённому пункту"},
        {"a district of another town", [&] { address.FieldByName("КодГрРайон").set_Value(std::int64_t{77}); },
         "Внутригородской округ/район не соответствует выбранному населённому пункту"},
        {"a flat letter without a flat", [&] { address.FieldByName("Литера").set_Value("а"); },
         "Поле \"Литера\" не может быть заполнено при пустом значении поля \"Квартира\""},
        {"a foreign address with a Russian district",
         [&] {
           // Country 840 makes the address foreign, while district 7 is seeded with "КодПринАдр"
           // 1, the Russian side. Settlement 5 is filled in so that the district is what gets
           // refused.
           address.FieldByName("КодГос-ва").set_Value(std::int64_t{840});
           address.FieldByName("КодНасПунк").set_Value(std::int64_t{5});
           address.FieldByName("КодРайона").set_Value(std::int64_t{7});
         },
         qel::SForeignWithRussianDistrict},
    };
    for (const Case& c : cases) {
      // Cancel drops the previous case's change, so a case starts from the stored record and an
      // earlier violation cannot answer for it.
      address.Cancel();
      address.Edit();
      c.Change();
      // ValidateRecord checks the record without posting it, so the database stays unchanged
      // throughout.
      EXPECT_EQ(qel_test::Refusal([&] { ui::GetRecordController(&address)->ValidateRecord(); }), c.Refusal) << c.Title;
    }
    // A district of the foreign part passes.
    address.FieldByName("КодРайона").set_Value(std::int64_t{8});
    // The loop leaves its last case in place, so country 840 and settlement 5 still stand. Only
    // the district has changed, to 8 with "КодПринАдр" 2, and the same record now passes.
    EXPECT_EQ(qel_test::Refusal([&] { ui::GetRecordController(&address)->ValidateRecord(); }), "");
    address.Cancel();
  });
}

TEST_F(AddressCard, AStreetMissingInASettlementWithStreetsIsAsked) {
  auto rows = Addresses();
  // "No" has to come first: it leaves the street stored for the second pass, whereas "Yes" saves
  // the address without it.
  for (int answer : {ui::mrNo, ui::mrYes}) {
    OnAddressCard(*rows, ui::rcModify, [&](ui::tCommonViewEditForm& card) {
      card.DataSet()->Edit();
      card.DataSet()->FieldByName("Улица").Clear();
      // Registered before the save in both passes. With "No" the question comes from the explicit
      // Post below; with "Yes" it comes when the card closes with mrOk.
      port_->Expect(ui::TPromptKind::MessageBox,
                    "Выбранный населённый пункт (Город) содержит улицы и планировочные структуры, но улица не "
                    "указана. Вы уверены, что хотите сохранить такой адрес?",
                    ui::TScriptedAnswer::Button(answer));
      // Declining makes Post throw, and the record stays in edit. Cancel discards the cleared
      // street before the card closes.
      if (answer == ui::mrNo) {
        EXPECT_THROW(card.DataSet()->Post(), std::exception);
        card.DataSet()->Cancel();
      }
    }, answer == ui::mrYes ? ui::mrOk : ui::mrCancel);
    EXPECT_EQ(Stored("Улица"), answer == ui::mrYes ? "" : kStreet);
  }
}

TEST_F(AddressCard, ModifierPairsShowFourSaveFourAndRefuseOneTypeTwice) {
  auto rows = Addresses();
  OnAddressCard(*rows, ui::rcModify, [&](ui::tCommonViewEditForm& card) {
    ui::TDataSet& pairs = Virtual(card, "VFLink_Modifiers");
    // The first pair's fields carry no number and the others end in 2 to 4, so "Модификат4" is the
    // fourth modifier, "y".
    EXPECT_EQ(pairs.FieldByName("Модификат").AsString(), "5");
    EXPECT_EQ(pairs.FieldByName("Модификат4").AsString(), "y");
    // The same type in pairs 1 and 3 is refused with the place text.
    pairs.FieldByName("ТипМодфДом3").set_Value(std::int64_t{1});
    // Pairs 1 and 3 now both hold type 1. The duplicate is accepted while typing and refused at
    // Post.
    EXPECT_EQ(qel_test::Refusal([&] { card.DataSet()->Post(); }),
              "В адресе не должно быть нескольких модификаторов одного типа.");
    // Type 3 is put back so that the next refusal has a single cause. The steps below restore
    // their values in the same way, which lets the final mrOk save.
    pairs.FieldByName("ТипМодфДом3").set_Value(std::int64_t{3});
    // A value without a type, a type without a value.
    pairs.FieldByName("ТипМодфДом4").Clear();
    EXPECT_EQ(qel_test::Refusal([&] { card.DataSet()->Post(); }), qel::SModifierTypeMissing);
    pairs.FieldByName("ТипМодфДом4").set_Value(std::int64_t{4});
    pairs.FieldByName("Модификат4").Clear();
    EXPECT_EQ(qel_test::Refusal([&] { card.DataSet()->Post(); }), qel::SModifierValueMissing);
    pairs.FieldByName("Модификат4").set_Value("y");
  }, ui::mrOk);
  // Handed to the save: the four shown, not the fifth.
  EXPECT_EQ(HandedOver(*rows), "1:5;2:1;3:x;4:y;");
  // The save replaces the stored list with the four pairs, so the fifth row, "z", is gone from the
  // table.
  EXPECT_EQ(StoredModifiers(), "5,1,x,y");
  // Only a modifier edited: the record still saves.
  rows = Addresses();
  OnAddressCard(*rows, ui::rcModify, [&](ui::tCommonViewEditForm& card) {
    // Nothing in the address record is touched here, only the virtual set, yet closing with mrOk
    // must still write the change.
    Virtual(card, "VFLink_Modifiers").FieldByName("Модификат").set_Value("6");
  }, ui::mrOk);
  EXPECT_EQ(HandedOver(*rows), "1:6;2:1;3:x;4:y;");
  EXPECT_EQ(StoredModifiers(), "6,1,x,y");
  // The composite column follows the pairs: "корп. 5" has become "корп. 6" though nobody edited
  // "Корп." itself.
  EXPECT_EQ(Stored("Корп."), "корп. 6, стр. 1, x, y");
  // Types without a short name swapped: the composite text stays the same, nothing of the
  // address differs, and the save still writes the new list.
  rows = Addresses();
  OnAddressCard(*rows, ui::rcModify, [&](ui::tCommonViewEditForm& card) {
    ui::TDataSet& pairs = Virtual(card, "VFLink_Modifiers");
    // Between these two assignments pairs 3 and 4 both hold type 4. That passes because duplicates
    // are checked at saving, when the swap is complete.
    pairs.FieldByName("ТипМодфДом3").set_Value(std::int64_t{4});
    pairs.FieldByName("ТипМодфДом4").set_Value(std::int64_t{3});
  }, ui::mrOk);
  EXPECT_EQ(Stored("Корп."), "корп. 6, стр. 1, x, y");
  // The texts x and y kept their places, so the composite text cannot reveal the swap; the stored
  // types, 4 before 3, can.
  EXPECT_EQ(Scalar("SELECT group_concat(\"" + qel_test::NativeField("MDF_ADDR", "ТипМодфДом") +
                   "\", ',') FROM (SELECT * FROM \"" + qel_test::NativeTable("MDF_ADDR") + "\" ORDER BY \"" +
                   qel_test::NativeField("MDF_ADDR", "Порядок") + "\")"),
            "1,2,4,3");
}

}  // namespace

namespace {

TEST_F(AddressCard, ATypeChoiceOffersNoTypeAnotherPairHolds) {
  auto rows = Addresses();
  OnAddressCard(*rows, ui::rcModify, [&](ui::tCommonViewEditForm& card) {
    // Pairs hold types 1, 2, 3 and 4; TP_MD_HS has 1, 2 and 5.
    auto* choice = card.FindComponentAs<ui::TDBObjectChoice>("Modifiers_EditFrame2");
    // A failed ASSERT inside a lambda leaves just that lambda, not the whole test; here it avoids
    // using a null choice.
    ASSERT_NE(choice, nullptr);
    std::vector<std::int64_t> offered;
    // Must be registered before EllipsisClick, which opens the type browser and returns once it is
    // closed.
    port_->Expect(ui::TPromptKind::ModalForm, "Тип модификатора",
                  ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& browserForm) {
                    auto* browser = browserForm.FindComponentAs<ui::TTableBrowser>("TableBrowser");
                    ASSERT_NE(browser, nullptr);
                    ui::TDataSet& types = *browser->GetDataSet();
                    for (types.First(); !types.Eof(); types.Next())
                      offered.push_back(types.FieldByName("ТипМодфДом").AsInteger());
                  }));
    choice->EllipsisClick();
    // Sorted because the browser's row order is not what is being tested.
    std::sort(offered.begin(), offered.end());
    // Type 1 is missing because pair 1 holds it. Type 2 stays on offer as this pair's own value,
    // and 5 is free. Types 3 and 4 have no row in TP_MD_HS to offer.
    EXPECT_EQ(offered, (std::vector<std::int64_t>{2, 5}));
  });
}

TEST_F(AddressCard, SeveralCoveringElementsLeaveTheSiteEmptyWithANotice) {
  // Two sites cut house 12 of the street.
  for (int key : {1, 2})
    Exec(InsertSql("RIFLING", {{"id_RIFLING", SqlInt(key)},
                               {"АдмУчасток", SqlInt(10 + key)},
                               {"AOID", SqlText(kStreet)},
                               {"N дома с", "10"},
                               {"N дома по", "14"},
                               {"ПризнЧетн.", "2"},
                               {"СКорпусами", "1"}}));
  auto rows = Addresses();
  OnAddressCard(*rows, ui::rcModify, [&](ui::tCommonViewEditForm& card) {
    card.DataSet()->Edit();
    // Changing the flat gives the save a real difference to write, and with it a reason to look up
    // the site.
    card.DataSet()->FieldByName("Квартира").set_Value("3");
    port_->Expect(ui::TPromptKind::MessageBox, qel::SAdmSiteContradiction, ui::TScriptedAnswer::Button(ui::mrOk));
  }, ui::mrOk);
  // Both ranges, 10 to 14, contain house 12 but name different sites, 11 and 12. Neither is
  // picked, and the column holds 0.
  EXPECT_EQ(Stored("АдмУчасток"), "0");
  EXPECT_FALSE(rows->HasAttr("6HERY3GF8")) << "the notice takes the flag away";
}

}  // namespace

namespace {

TEST_F(AddressCard, AnAddressOutsideTheClassifierPointsAtTheFederalFields) {
  struct Case {
    const char* Town;
    const char* Street;
    const char* OldStreet;
    const char* Hint;  // "" none
  };
  // The three cases are no federal codes at all, a street without its town, and a town with only
  // an old street code; each has its own hint.
  const Case cases[] = {
      {"", "", "", qel::SNotByFederalClassifier},
      {"", kStreet.c_str(), "", qel::SFederalTownNeeded},
      {kTown.c_str(), "", "100", qel::SFederalStreetNeeded},
  };
  // All three columns are rewritten on every pass, with " " or 0 for an empty one, so nothing
  // carries over from the case before.
  for (const Case& c : cases) {
    Exec(qel_test::UpdateSql("O_ADRESS",
                             {{"НаселПункт", SqlText(*c.Town ? c.Town : " ")},
                              {"Улица", SqlText(*c.Street ? c.Street : " ")},
                              {"КодУлицы", *c.OldStreet ? c.OldStreet : "0"}},
                             "КодАдреса", "901"));
    // Without clearing, hints from earlier passes would still be in the journal and the count of
    // one below would fail.
    port_->ClearJournal();
    auto rows = Addresses();
    // Viewing is enough: the hint appears when the card opens, with no edit or save.
    OnAddressCard(*rows, ui::rcView, [&](ui::tCommonViewEditForm& card) {
      EXPECT_TRUE(card.FindComponent("ControlLoader_Address_Russian_NotFIAS")->Visible) << c.Hint;
    });
    const std::vector<ui::TShownItem> hints = port_->Shown(ui::TPromptKind::Hint);
    // The size is asserted first because hints[0] on an empty vector would be undefined behaviour.
    ASSERT_EQ(hints.size(), 1u) << c.Hint;
    EXPECT_EQ(hints[0].Text, c.Hint);
  }
}

}  // namespace

namespace {

TEST_F(AddressCard, ANewCardTakesItsKindFromACopiedRecordOnly) {
  // The stored address becomes foreign, so the two commands can differ: a copy takes over country
  // 840, while a new record starts as Russian whatever row the browser stands on.
  Exec(qel_test::UpdateSql("O_ADRESS", {{"КодГос-ва", "840"}}, "КодАдреса", "901"));
  struct Case {
    ui::TRowCommand Command;
    bool Russian;
    const char* Group;
  };
  for (const Case& c : {Case{ui::rcCopy, false, "ControlLoader_Address_Foreign"},
                        Case{ui::rcInsert, true, "ControlLoader_Address_Russian"}}) {
    auto rows = Addresses();
    OnAddressCard(*rows, c.Command, [&](ui::tCommonViewEditForm& card) {
      // The switch and the visible group are checked separately, since the flag could be right
      // while the wrong controls are shown.
      EXPECT_EQ(Virtual(card, "VFLink_AddressKind").FieldByName(qel::kRussianAddressField).AsBoolean(), c.Russian)
          << c.Command;
      EXPECT_TRUE(card.FindComponent(c.Group)->Visible) << c.Command;
    });
  }
}

TEST_F(AddressCard, TheFederalChoicesOfferSettlementsAndStreetsByTheirNames) {
  // Both settlements get the same name, and so do both streets below. Equal names must not merge
  // them: the lists are compared by AOID.
  for (const std::string& town : {kTown, kVillage})
    Exec(qel_test::UpdateSql("ADDROBJ", {{"НасПункт", SqlText("ГОРОД")}}, "AOID", SqlText(town)));
  for (const std::string& street : {kStreet, kStreet2})
    Exec(qel_test::UpdateSql("ADDROBJ", {{"Улица", SqlText("УЛИЦА")}}, "AOID", SqlText(street)));
  auto rows = Addresses();
  OnAddressCard(*rows, ui::rcModify, [&](ui::tCommonViewEditForm& card) {
    struct Case { const char* frame; std::vector<std::string> offered; };
    // The card has two frames for the town and two for the street, and both of a kind must offer
    // the same entries.
    const Case cases[] = {
        {"DBEditFrame_FIASTown", {kTown, kVillage}},
        {"DBEditFrame_FIASTown2", {kTown, kVillage}},
        {"DBEditFrame_FIASStreet", {kStreet, kStreet2}},
        {"DBEditFrame_FIASStreet2", {kStreet, kStreet2}},
    };
    for (const Case& c : cases) {
      auto* choice = card.FindComponentAs<ui::TDBObjectChoice>(c.frame);
      ASSERT_NE(choice, nullptr) << c.frame;
      std::vector<std::string> offered;
      port_->Expect(ui::TPromptKind::ModalForm, choice->Caption,
                    ui::TScriptedAnswer::Form(ui::mrCancel, [&offered](ui::TForm& form) {
                      ui::TDataSet& found = *form.FindComponentAs<ui::TTableBrowser>("TableBrowser")->DataSet();
                      for (found.First(); !found.Eof(); found.Next()) offered.push_back(found.FieldByName("AOID").AsString());
                    }));
      // The browser is closed with mrCancel, so the click reports that nothing was chosen and the
      // address keeps its values.
      EXPECT_FALSE(choice->EllipsisClick()) << c.frame;
      std::sort(offered.begin(), offered.end());
      // Both sides are sorted before comparing, the expected list in a copy because the case is
      // const.
      std::vector<std::string> expected = c.offered;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(offered, expected) << c.frame;
    }
  });
}

}  // namespace
