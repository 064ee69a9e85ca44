// The parts of the weapon control card: the panels its kind and owner show, the ammunition
// record handed to the card's save trigger, the fields a kind requires, the owner's
// organisation or residence found through relations, the colouring and operation rows made
// on the saved card, and the employee's subdivision. Saves run the server's KART_OR trigger.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "core/format.h"
#include "object_card_session.h"
#include "qel/core/openqelconnection.h"
#include "qel_fixture.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldvalidator.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"
#include "ui/scriptedinteraction.h"
#include "ui/tablebrowser.h"

namespace {

using qel_test::InsertSql;
using qel_test::NativeField;
using qel_test::NativeTable;
using qel_test::SqlCode;
using qel_test::SqlDate;
using qel_test::SqlInt;
using qel_test::SqlText;

// Both names are read with get_Attr from the card's dataset after its before-post step: the first
// carries the changed ammunition details, the second the changed appearance. Null in either means
// that part has no change to hand over.
constexpr const char* kCtlDetailsAttr = "3NYS6GU0F65616CMEM";
constexpr const char* kCtlTextAttr = "F9956A5IN";
// This key serves twice in the seeded rows, as КодКарточ. and as КодБоеприп, so one constant finds
// the card, its SU_AMMUN row and the AMM_TXT row that is keyed by the ammunition alone.
constexpr std::int64_t kCtlStoredCard = 10;

class ControlCardParts : public qel_test::ObjectCardSession {
 protected:
  // The base set-up is told not to log in, because SetUp must first set the server's features and
  // then calls Login itself.
  bool LoginInSetUp() const override { return false; }
  void SetUp() override {
    ObjectCardSession::SetUp();
    // A fatal assertion in the base SetUp returns from that function only, so without this check
    // the login would be tried on a half-made session.
    if (HasFatalFailure()) return;
    serverFeatures_ = qel::kFeatureApplicationTriggers;
    Login();
  }
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    Exec(InsertSql("S_KT_OBJ", {{"КатгОбъект", SqlInt(3)},
                                {"Таблица", SqlText("O_ADRESS")},
                                {"НазвОбъект", SqlText("Адрес")},
                                {"Твор.Падеж", SqlText("адресом")},
                                {"Розыск", SqlInt(0)}}));
    Exec(InsertSql("REK_OVDR", {{"КодОМ", SqlCode("01")}, {"КодУДиР", SqlText("77")}}));
    // A stored cartridge card with its ammunition row and appearance.
    Exec(InsertSql("KART_OR", {{"КодКарточ.", SqlInt(kCtlStoredCard)},
                               {"КодОМ", SqlCode("01")},
                               {"ДатаРегист", SqlDate("2026-02-10")},
                               {"N карточки", SqlInt(1)},
                               {"Контр.РегN", SqlInt(1)},
                               {"КодТипаУч", SqlInt(2)}}));
    Exec(InsertSql("SU_AMMUN", {{"КодКарточ.", SqlInt(kCtlStoredCard)},
                                {"КодБоеприп", SqlInt(kCtlStoredCard)},
                                {"Маркировка", SqlText("5,45")},
                                {"Кол-во", SqlInt(20)},
                                {"КодСостОрж", SqlInt(1)}}));
    // The appearance lives in its own table and is tied to the ammunition's code, not to the
    // card's, so a test that checks it must look it up by КодБоеприп.
    Exec(InsertSql("AMM_TXT", {{"КодБоеприп", SqlInt(kCtlStoredCard)}, {"ВнешнийВид", SqlText("латунь")}}));
    // Person 5 heads organisations 8 (type 5374) and 9 (type 5306) and lives at address 30;
    // person 6 has no relations.
    int id = 1;
    // This gives rows 1 (5374, 5 to 8), 2 (5306, 5 to 9) and 3 (501, 5 to 30). The owner test
    // expects organisation 9, so the relation's type must decide and not the first row found.
    for (const auto& [to, type] : {std::pair{8, 5374}, std::pair{9, 5306}, std::pair{30, 501}})
      Exec(InsertSql("A_RELAT", {{"id_RELAT", SqlInt(id++)},
                                 {"ТипСвязи", SqlInt(type)},
                                 {"Связь от", SqlInt(5)},
                                 {"Связь к", SqlInt(to)}}));
  }
  // Reads through rows_, so it still works after card_ is reset, unlike Ammunition, Virtual and
  // Browser, which need an open card.
  ui::TField& Field(const char* name) { return rows_->FieldByName(name); }
  // The ammunition is no part of the KART_OR record: it sits in a separate dataset held by a link
  // component on the card. Neither pointer is checked here, so a card with that link must be open.
  ui::TDataSet& Ammunition() {
    auto* link = card_->FindComponentAs<ui::TDataSetComponent>("VFLink_SU_AMMUN");
    return *link->DataSet();
  }
  ui::TField& Virtual(const char* name) { return Ammunition().FieldByName(name); }
  ui::TTableBrowser& Browser(const char* name) { return *card_->FindComponentAs<ui::TTableBrowser>(name); }
  // Works on the record the dataset opens on, without searching for a key. The record is put into
  // edit state before the card is made over it, as the modify command expects to change it.
  void OpenStoredCard() {
    rows_ = ui::CreateDataSet(Connection(), "KART_OR");
    rows_->Open();
    ASSERT_FALSE(rows_->IsEmpty());
    rows_->Edit();
    card_ = ui::CreateFormByCommand(*rows_, nullptr, "", ui::rcModify);
    ASSERT_NE(card_, nullptr);
  }
  // A new card of the kind, dated, with its key.
  void OpenNewCardOfKind(int kind, std::int64_t key) {
    OpenNewCard("KART_OR");
    if (!card_) return;
    // The caller gives the key, so that a test can later look for the saved rows with Stored, or
    // show that there are none.
    Field("КодКарточ.").set_Value(core::Variant(key));
    Field("КодТипаУч").set_Value(core::Variant(kind));
    Field("ДатаРегист").set_Value(core::Variant::FromDateTime(core::EncodeDate(2026, 3, 1)));
  }
  // What the card's save does before the record is written; "" when it goes on.
  std::string BeforePostRefusal() {
    // Only the before-post event is sent, not a whole post. The card's checks and its handing over
    // of attributes run, while nothing is written and the dataset stays in its edit or insert
    // state. Exceptions other than core::EError pass through to the test.
    try {
      core::SendEvent(rows_.get(), ui::evDataSetBeforePost);
    } catch (const core::EError& refused) {
      return refused.what();
    }
    return {};
  }
  std::string Stored(const char* table, const char* field, const char* key, std::int64_t value) {
    // MAX gives one row even when nothing matches, and COALESCE turns its null into an empty
    // string. A missing row and a null field therefore both read as "".
    return Scalar("SELECT COALESCE(MAX(" + NativeField(table, field) + "), '') FROM " + NativeTable(table) +
                  " WHERE " + NativeField(table, key) + " = " + SqlInt(value));
  }
  std::string Visible() {
    std::string shown;
    // The order of these names fixes the meaning of each digit. For example, "001011110" shows the
    // third, fifth, sixth, seventh and eighth: Panel2, the ammunition state, the colourings, the
    // appearance and Panel4.
    for (const char* name : {"Panel1", "DBEditFrame_WeaponDescr_OB_D_FAB", "Panel2", "Panel3", "DBEditFrame_AmmunState",
                             "TableBrowser_Dye", "DBEditFrame_WeaponDescr_AMM_TXT", "Panel4", "Panel5"}) {
      ui::TComponent* component = card_->FindComponent(name);
      EXPECT_NE(component, nullptr) << name;
      // A component that is not found fails the test and still adds a 0, so the later digits keep
      // their places.
      shown += component && component->Visible ? "1" : "0";
    }
    return shown;
  }
};

TEST_F(ControlCardParts, ThePanelsFollowTheKindAndTheOwner) {
  OpenStoredCard();
  EXPECT_EQ(Visible(), "001011110");  // the stored card holds cartridges
  struct Case {
    int kind;  // 0: empty
    bool organization;
    const char* shown;
  };
  // The first seven digits depend on the kind: an empty kind shows the same as 1, and 3 the same
  // as 4. The last two depend on the owner: "10" (Panel4) for false, "01" (Panel5) for true.
  const Case cases[] = {{0, false, "110000010"}, {1, true, "110000001"}, {2, false, "001011110"},
                        {3, true, "000111101"},  {4, false, "000111110"}};
  // One card goes through all the cases, so each also checks that what the previous kind showed is
  // hidden again.
  for (const Case& c : cases) {
    if (c.kind)
      Field("КодТипаУч").set_Value(core::Variant(c.kind));
    else
      Field("КодТипаУч").Clear();
    Field("Ведомств.").set_Value(core::Variant(c.organization));
    EXPECT_EQ(Visible(), c.shown) << c.kind << " " << c.organization;
  }
}

TEST_F(ControlCardParts, TheStoredAmmunitionIsShownAndOnlyAChangeIsHandedToTheSaveTrigger) {
  OpenStoredCard();
  EXPECT_EQ(Virtual("Маркировка").AsString(), "5,45");
  EXPECT_EQ(Virtual("Кол-во").AsInteger(), 20);
  EXPECT_EQ(Virtual("КодСостОрж").AsInteger(), 1);
  EXPECT_EQ(Virtual("ВнешнийВид").AsString(), "латунь");
  // The seeded row gives no value for this field, and it must come through as null rather than as
  // an empty text.
  EXPECT_TRUE(Virtual("ВидВещ-ва").IsNull());
  // Nothing changed: nothing is handed over.
  EXPECT_EQ(BeforePostRefusal(), "");
  // Both attributes are null although the ammunition was loaded into the card: loading it must not
  // count as a change.
  EXPECT_TRUE(rows_->get_Attr(kCtlDetailsAttr).IsNull());
  EXPECT_TRUE(rows_->get_Attr(kCtlTextAttr).IsNull());
  // A changed marking and appearance reach the database through the trigger.
  Virtual("Маркировка").set_Value(core::Variant("7,62"));
  Virtual("ВнешнийВид").set_Value(core::Variant("сталь"));
  // A full post this time, since the SU_AMMUN and AMM_TXT rows are written by the server's trigger
  // and not by the before-post step.
  ASSERT_TRUE(ui::GetRecordController(rows_.get())->Post());
  EXPECT_EQ(Stored("SU_AMMUN", "Маркировка", "КодКарточ.", kCtlStoredCard), "7,62");
  // The count was not touched on the card, and handing over the new marking must not lose it.
  EXPECT_EQ(Stored("SU_AMMUN", "Кол-во", "КодКарточ.", kCtlStoredCard), "20");
  EXPECT_EQ(Stored("AMM_TXT", "ВнешнийВид", "КодБоеприп", kCtlStoredCard), "сталь");
  // Only the appearance changes next: the details go back to null.
  rows_->Edit();
  // The post has made "7,62" the stored marking, so it is no longer a change. The details
  // attribute must not keep what the previous save put there, or the trigger would get the same
  // details twice.
  Virtual("ВнешнийВид").set_Value(core::Variant("медь"));
  EXPECT_EQ(BeforePostRefusal(), "");
  EXPECT_TRUE(rows_->get_Attr(kCtlDetailsAttr).IsNull());
  EXPECT_EQ(rows_->get_Attr(kCtlTextAttr).AsString(), "медь");
}

TEST_F(ControlCardParts, ACopiedCardShowsTheSourcesAmmunition) {
  std::unique_ptr<ui::TDataSet> cards = ui::CreateDataSet(Connection(), "KART_OR");
  cards->Open();
  ASSERT_FALSE(cards->IsEmpty());
  std::string marking, count, appearance;
  // The copy command opens its card modally, so the expectation is set before the command runs and
  // the values are read inside the callback, while the form exists. If the link is missing, the
  // strings stay empty and the checks below fail.
  port_->Expect(ui::TPromptKind::ModalForm, "Карточки учёта оружия",
                ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& form) {
                  auto* link = form.FindComponentAs<ui::TDataSetComponent>("VFLink_SU_AMMUN");
                  if (!link || !link->DataSet()) return;
                  marking = link->DataSet()->FieldByName("Маркировка").AsString();
                  count = link->DataSet()->FieldByName("Кол-во").AsString();
                  appearance = link->DataSet()->FieldByName("ВнешнийВид").AsString();
                }));
  ui::PerformRowCommand(*cards, ui::rcCopy);
  EXPECT_EQ(marking, "5,45");
  EXPECT_EQ(count, "20");
  EXPECT_EQ(appearance, "латунь");
}

TEST_F(ControlCardParts, AKindOfAmmunitionRequiresItsOwnFields) {
  // The expected texts are built from the validator's own message, so a case fails when the wrong
  // field is named, not only when nothing is refused.
  const std::string needsMarking = core::Format(ui::SRequiredFieldEmpty, {"Маркировка"});
  const std::string needsWeight = core::Format(ui::SRequiredFieldEmpty, {"Вес (г.)"});
  struct Case {
    int kind;
    const char* marking;
    int count;
    const char* substance;
    double weight;
    std::string refusal;
  };
  // An empty text or a zero means that the field is left unset. In the fourth case the marking and
  // count are filled, yet kind 3 is refused for its weight; the third case has no weight either,
  // and kind 2 passes.
  const Case cases[] = {
      {1, "", 0, "", 0, ""},           // a weapon needs neither
      {2, "", 5, "", 0, needsMarking},  // cartridges without a marking
      {2, "5,45", 5, "", 0, ""},        //
      {3, "5,45", 5, "тротил", 0, needsWeight},
      {4, "", 0, "тротил", 200, ""},
  };
  std::int64_t key = 40;
  for (const Case& c : cases) {
    OpenNewCardOfKind(c.kind, key++);
    ASSERT_NE(card_, nullptr);
    Field("КодОружия").set_Value(core::Variant(301));
    if (*c.marking) Virtual("Маркировка").set_Value(core::Variant(c.marking));
    if (c.count) Virtual("Кол-во").set_Value(core::Variant(c.count));
    if (*c.substance) Virtual("ВидВещ-ва").set_Value(core::Variant(c.substance));
    if (c.weight) Virtual("Вес (г.)").set_Value(core::Variant(c.weight));
    EXPECT_EQ(BeforePostRefusal(), c.refusal) << c.kind << " " << c.marking;
    // The card goes before its record is cancelled, so the next case starts with neither. No case
    // is posted, and the keys 40 to 44 never reach the table.
    card_.reset();
    rows_->Cancel();
  }
}

TEST_F(ControlCardParts, AChosenOwnerBringsTheOrganisationHeHeadsOrHisResidence) {
  struct Case {
    bool organization;
    int person;
    const char* organisationField;
    const char* addressField;
  };
  // Person 5 gives organisation 9 through relation 5306 when the flag is true, and address 30
  // through relation 501 when it is false; the other field stays empty. Person 6 has no relations,
  // so both stay empty.
  const Case cases[] = {{true, 5, "9", ""}, {false, 5, "", "30"}, {true, 6, "", ""}, {false, 6, "", ""}};
  std::int64_t key = 50;
  for (const Case& c : cases) {
    OpenNewCardOfKind(1, key++);
    ASSERT_NE(card_, nullptr);
    // The flag is set first, so that it is already in place when the choice of the person starts
    // the search.
    Field("Ведомств.").set_Value(core::Variant(c.organization));
    Field("КодЛица").set_Value(core::Variant(c.person));
    EXPECT_EQ(Field("КодОрганиз").AsString(), c.organisationField) << c.organization << " " << c.person;
    EXPECT_EQ(Field("КодАдреса").AsString(), c.addressField) << c.organization << " " << c.person;
    card_.reset();
    rows_->Cancel();
  }
}

TEST_F(ControlCardParts, AColouringIsMadeOnTheSavedCardAndBelongsToItsAmmunition) {
  OpenNewCardOfKind(2, 20);
  ASSERT_NE(card_, nullptr);
  Virtual("Маркировка").set_Value(core::Variant("9x18"));
  Virtual("Кол-во").set_Value(core::Variant(16));
  ui::TDataSet& dyes = *Browser("TableBrowser_Dye").DataSet();
  std::unique_ptr<ui::TDataSet> owned;
  // The card is still unsaved here. A colouring needs the ammunition's code, which exists only
  // after the trigger has run, so preparing the insert has to save the card first.
  ui::TDataSet* colouring = ui::PrepareRowCommand(dyes, ui::rcInsert, &owned);
  ASSERT_NE(colouring, nullptr);
  // The new card exists now, with the ammunition row the trigger wrote.
  EXPECT_EQ(rows_->State(), ui::dsEdit);
  EXPECT_EQ(Stored("SU_AMMUN", "Маркировка", "КодКарточ.", 20), "9x18");
  EXPECT_EQ(colouring->State(), ui::dsInsert);
  EXPECT_EQ(colouring->FieldByName("КодКарточ.").AsInteger(), 20);
  EXPECT_EQ(colouring->FieldByName("КодБоеприп").AsString(), Stored("SU_AMMUN", "КодБоеприп", "КодКарточ.", 20));
  // The comparison above could also hold for two empty strings, as Stored gives "" for a missing
  // row. This check rules that out.
  EXPECT_FALSE(colouring->FieldByName("КодБоеприп").IsNull());
  colouring->Cancel();
}

TEST_F(ControlCardParts, ACardThatCannotBeSavedMakesNoColouring) {
  OpenNewCardOfKind(2, 21);
  ASSERT_NE(card_, nullptr);
  Virtual("Кол-во").set_Value(core::Variant(16));  // no marking
  port_->Expect(ui::TPromptKind::MessageBox, core::Format(ui::SRequiredFieldEmpty, {"Маркировка"}));
  // Here the browser performs the whole command, so the refused save comes out as the expected
  // message box and the result mrNone, not as an exception in the test.
  EXPECT_EQ(Browser("TableBrowser_Dye").PerformRowCommand(ui::rcInsert), ui::mrNone);
  EXPECT_EQ(port_->Problems(), "");
  EXPECT_EQ(rows_->State(), ui::dsInsert);
  // Kind 2 would be read here if the card had been written; "" shows that no row with key 21 holds
  // it.
  EXPECT_EQ(Stored("KART_OR", "КодТипаУч", "КодКарточ.", 21), "");
}

TEST_F(ControlCardParts, AnOperationIsMadeOnTheSavedCardAndTheAmmunitionIsReadAfterIt) {
  OpenStoredCard();
  // The receipt number is read beforehand and not assumed, so the delete can be shown to leave it
  // as it was.
  const std::string stored = Stored("KART_OR", "Номер квитанции", "КодКарточ.", kCtlStoredCard);
  Field("Номер квитанции").set_Value(core::Variant("77/99"));
  ui::TTableBrowser& operations = Browser("TableBrowser_KAR_OPR");
  // The events are sent straight to the browser's dataset, so only the handlers run: no operation
  // is really deleted or inserted.
  ui::TPrepareRowCommandDataSetEvent deleting{operations.DataSet(), operations.DataSet(), ui::rcDelete};
  core::SendEvent(operations.DataSet(), ui::evPrepareRowCommandDataSet, &deleting);
  EXPECT_EQ(Stored("KART_OR", "Номер квитанции", "КодКарточ.", kCtlStoredCard), stored);  // a delete saves nothing
  ui::TPrepareRowCommandDataSetEvent inserting{operations.DataSet(), operations.DataSet(), ui::rcInsert};
  core::SendEvent(operations.DataSet(), ui::evPrepareRowCommandDataSet, &inserting);
  EXPECT_EQ(Stored("KART_OR", "Номер квитанции", "КодКарточ.", kCtlStoredCard), "77/99");
  EXPECT_EQ(rows_->State(), ui::dsEdit);  // the card goes on being edited
  // An operation that changed the ammunition behind the card's back: shown after it.
  Exec("UPDATE " + NativeTable("SU_AMMUN") + " SET " + NativeField("SU_AMMUN", "Кол-во") + " = 12");
  // The table already holds 12, but after a delete the card goes on showing 20; only the modify
  // event below makes it read the row again.
  ui::TPerformRowCommandEvent deleted{&operations, ui::rcDelete, "", 0};
  core::SendEvent(&operations, ui::evPerformRowCommand, &deleted);
  EXPECT_EQ(Virtual("Кол-во").AsInteger(), 20);
  ui::TPerformRowCommandEvent modified{&operations, ui::rcModify, "", 0};
  core::SendEvent(&operations, ui::evPerformRowCommand, &modified);
  EXPECT_EQ(Virtual("Кол-во").AsInteger(), 12);
}

TEST_F(ControlCardParts, TheOperationsAreReadAgainAfterASaveOnlyWhenTheCardsKeyChanged) {
  OpenStoredCard();
  ui::TDataSet& operations = *Browser("TableBrowser_KAR_OPR").DataSet();
  ui::TDataSet& dyes = *Browser("TableBrowser_Dye").DataSet();
  // Both lists must be empty first. The rows are then inserted with plain SQL, unknown to the
  // card, so a list that holds one later must have been read again.
  EXPECT_TRUE(operations.IsEmpty());
  EXPECT_TRUE(dyes.IsEmpty());
  Exec(InsertSql("KAR_OPR", {{"id_KAR_OPR", SqlInt(1)}, {"КодКарточ.", SqlInt(kCtlStoredCard)}}));
  Exec(InsertSql("AMM_OKR", {{"КодКарточ.", SqlInt(kCtlStoredCard)}, {"Окраска", SqlInt(3)}}));
  Field("Номер квитанции").set_Value(core::Variant("77/5"));
  ASSERT_TRUE(ui::GetRecordController(rows_.get())->Post());
  EXPECT_TRUE(operations.IsEmpty());  // the same card: not read again
  EXPECT_FALSE(dyes.IsEmpty());       // the colourings are
}

TEST_F(ControlCardParts, ANumberTheSaveGivesIsShownAfterIt) {
  // A new record dated before its card opened: the card has given it no number.
  rows_ = ui::CreateDataSet(Connection(), "KART_OR");
  // The record is filled before the card is made, so the card sees no change of the date and gives
  // no number of its own. The save is then left to give one.
  rows_->Open();
  rows_->Insert();
  Field("КодКарточ.").set_Value(core::Variant(70));
  Field("КодТипаУч").set_Value(core::Variant(1));
  Field("КодОружия").set_Value(core::Variant(301));
  Field("КодОМ").set_Value(core::Variant(core::Bytes{0x01}));
  Field("ДатаРегист").set_Value(core::Variant::FromDateTime(core::EncodeDate(2026, 3, 1)));
  card_ = ui::CreateFormByCommand(*rows_, nullptr, "", ui::rcInsert);
  ASSERT_NE(card_, nullptr);
  ASSERT_TRUE(Field("N карточки").IsNull());
  // The seeded card has number 1, so the save is expected to give 2 and to announce it.
  port_->Expect(ui::TPromptKind::Popup, "Новый номер - 2.");
  ASSERT_TRUE(ui::GetRecordController(rows_.get())->Post());
  EXPECT_EQ(port_->Problems(), "");
  EXPECT_EQ(Stored("KART_OR", "N карточки", "КодКарточ.", 70), "2");
  // The attribute must be empty after the save, and the second post below, which keeps number 2,
  // must announce nothing.
  EXPECT_TRUE(rows_->get_Attr("1V0QQS0HC").IsEmptyOrNull());
  // A number the save keeps shows nothing.
  rows_->Edit();
  Field("Номер квитанции").set_Value(core::Variant("77/2"));
  ASSERT_TRUE(ui::GetRecordController(rows_.get())->Post());
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(ControlCardParts, TheEmployeesSubdivisionIsTakenOnANewCard) {
  OpenNewCardOfKind(1, 60);
  ASSERT_NE(card_, nullptr);
  const qel_test::TRegionFixture fixture;
  // The employee and the subdivision expected for him both come from the region fixture, so the
  // test holds no codes of its own.
  Field("КодСотрудн").set_Value(core::Variant(fixture.EmployeeCode));
  EXPECT_EQ(Field("КодПодразд").AsInteger(), fixture.ActivityLine);
}

TEST_F(ControlCardParts, AClosedCardLeavesItsDatasetAlone) {
  OpenStoredCard();
  card_.reset();
  Field("КодТипаУч").set_Value(core::Variant(3));
  // With the flag false and person 5, an open card would fill in address 30, as the owner test
  // shows. The null address proves that nothing of the closed card still listens to the dataset.
  Field("Ведомств.").set_Value(core::Variant(false));
  Field("КодЛица").set_Value(core::Variant(5));
  EXPECT_TRUE(Field("КодАдреса").IsNull());  // the owner finder went with the card
  Field("КодТипаУч").set_Value(core::Variant(2));
  ASSERT_TRUE(ui::GetRecordController(rows_.get())->Post());
  // The post runs without a card to hand over ammunition, and the stored marking must survive it.
  EXPECT_EQ(Stored("SU_AMMUN", "Маркировка", "КодКарточ.", kCtlStoredCard), "5,45");
  rows_->Edit();
  // There is no result to compare: the call must simply get through without reaching for the card
  // that is gone.
  ui::GetRecordController(rows_.get())->PrepareRecord();
  rows_->Cancel();
}

}  // namespace
