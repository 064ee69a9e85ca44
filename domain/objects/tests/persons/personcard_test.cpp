// The person card as the program opens it (its stored frame, its installers): the birth
// place kept in step with the birth region and town (a regional centre clears and locks the
// town, a loaded centre with a town keeps it, the person's own words survive), the jump to
// the actual record of a superseded person (none on a view card; one record is taken at
// once, several are offered, none is an error), the check button that waits for its report,
// and the full years of the memory dataset.
#include "qel/objects/personcard.h"

#include <gtest/gtest.h>

#include "core/events.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"
#include "ui/scriptedinteraction.h"
#include "ui/shellsurface.h"
#include "ui/tablebrowser.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlInt;
using qel_test::SqlText;

constexpr std::int64_t kPersonCardPlain = 1;       // an ordinary region and a town
constexpr std::int64_t kPersonCardCentre = 2;      // loaded with a regional centre and a town
constexpr std::int64_t kPersonCardOld = 3;         // superseded, one actual record (4)
constexpr std::int64_t kPersonCardOldTwice = 5;    // superseded, two actual records (6, 7)
constexpr std::int64_t kPersonCardOldAlone = 8;    // superseded, no actual record
constexpr int kPersonCardRegion = 10;              // "ТВЕРСКОЙ ОБЛ."
constexpr int kPersonCardCentreRegion = 11;        // a city of regional rank
constexpr int kPersonCardTown = 100;               // "Г. ТОРЖОК ТОРЖОКСКОГО Р-НА"
constexpr int kPersonCardVillage = 101;            // a settlement of group 64: no district
constexpr int kPersonCardSameLink = 109;

class PersonCard : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    Exec(InsertSql("S_KT_OBJ", {{"КатгОбъект", SqlInt(1)}, {"Таблица", SqlText("O_LICO")},
                                {"НазвОбъект", SqlText("Лицо")}}));
    Exec(InsertSql("S_REGBRN", {{"КодРегиона", SqlInt(kPersonCardRegion)}, {"РодПадеж", SqlText("тверской обл.")},
                                {"ОблЦентр", "0"}}));
    Exec(InsertSql("S_REGBRN", {{"КодРегиона", SqlInt(kPersonCardCentreRegion)}, {"РодПадеж", SqlText("Г. МОСКВЫ")},
                                {"ОблЦентр", "1"}}));
    Exec(InsertSql("S_SOKR", {{"КодСокращ", SqlInt(1)}, {"КорНазв", SqlText("г")}}));
    Exec(InsertSql("S_SOKR", {{"КодСокращ", SqlInt(2)}, {"КорНазв", SqlText("пос")}}));
    Exec(InsertSql("GR_SOKR", {{"КодСокращ", SqlInt(2)}, {"ГрСокращ", SqlInt(64)}}));
    Exec(InsertSql("SLOVO1", {{"КодРайона", SqlInt(7)}, {"РодПадеж", SqlText("торжокского")}}));
    Exec(InsertSql("SO_NASPN", {{"КодНасПунк", SqlInt(kPersonCardTown)}, {"КодСокращ", SqlInt(1)},
                                {"НазвПункта", SqlText("Торжок")}, {"КодРайона", SqlInt(7)}}));
    Exec(InsertSql("SO_NASPN", {{"КодНасПунк", SqlInt(kPersonCardVillage)}, {"КодСокращ", SqlInt(2)},
                                {"НазвПункта", SqlText("Лихославль")}, {"КодРайона", SqlInt(7)}}));
    struct Row {
      std::int64_t Person;
      int Region, Town, Whereabouts;
      const char* Place;
    };
    const Row rows[] = {
        {kPersonCardPlain, kPersonCardRegion, kPersonCardTown, 0, "ДЕР. ИВАНОВКА Г. ТОРЖОК ТОРЖОКСКОГО Р-НА ТВЕРСКОЙ ОБЛ."},
        {kPersonCardCentre, kPersonCardCentreRegion, kPersonCardTown, 0, ""},
        {kPersonCardOld, 0, 0, 11, ""},
        {4, 0, 0, 0, ""},
        {kPersonCardOldTwice, 0, 0, 11, ""},
        {6, 0, 0, 0, ""},
        {7, 0, 0, 0, ""},
        {kPersonCardOldAlone, 0, 0, 11, ""},
    };
    for (const Row& r : rows) {
      Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(r.Person)}, {"КатгОбъект", SqlInt(1)}}));
      qel_test::TFixtureValues values{{"КодЛица", SqlInt(r.Person)}, {"КодОбъекта", SqlInt(r.Person)},
                                      {"Фамилия", SqlText("Лицо")}, {"ТекущПреб.", SqlInt(r.Whereabouts)},
                                      {"ДатаРожден", SqlText("2000-03-11 00:00:00")}};
      if (r.Region) values.push_back({"КодРегиона", SqlInt(r.Region)});
      if (r.Town) values.push_back({"КодНасПунк", SqlInt(r.Town)});
      if (*r.Place) values.push_back({"МестоРожд", SqlText(r.Place)});
      Exec(InsertSql("O_LICO", values));
    }
    // The superseded records are linked to their actual ones.
    auto same = [this](std::int64_t id, std::int64_t from, std::int64_t to) {
      Exec(InsertSql("A_RELAT", {{"id_RELAT", SqlInt(id)}, {"ТипСвязи", SqlInt(kPersonCardSameLink)},
                                 {"Связь от", SqlInt(from)}, {"Связь к", SqlInt(to)}}));
    };
    same(1, kPersonCardOld, 4);
    same(2, kPersonCardOldTwice, 6);
    same(3, kPersonCardOldTwice, 7);
  }
  void TearDown() override {
    EXPECT_EQ(port_->Problems(), "");
    QelSession::TearDown();
  }
  std::unique_ptr<ui::tCommonViewEditForm> Card(std::int64_t person, ui::TRowCommand command = ui::rcModify) {
    data_ = ui::CreateDataSet(Connection(), "OBJECT_PERSON");
    data_->Open();
    for (data_->First(); !data_->Eof(); data_->Next())
      if (data_->FieldByName("КодЛица").AsInteger() == person) break;
    EXPECT_FALSE(data_->Eof()) << person;
    std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*data_, nullptr, "", command);
    EXPECT_NE(card, nullptr);
    return card;
  }
  std::string Place() {
    const ui::TField& place = data_->FieldByName("МестоРожд");
    return place.IsNull() ? std::string() : place.AsString();
  }
  bool TownEnabled() { return ui::GetRecordController(data_.get())->IsFieldEnabled("КодНасПунк"); }
  // The person types the code into the choice and leaves it.
  void Choose(ui::tCommonViewEditForm& card, const char* frame, int code) {
    ui::TypeEditText(card, frame, std::to_string(code));
  }
  static ui::TWActionsButton* ButtonOf(ui::tCommonViewEditForm& card, const std::string& caption) {
    ui::TWActionsButton* found = nullptr;
    std::function<void(ui::TComponent&)> walk = [&](ui::TComponent& c) {
      if (auto* b = dynamic_cast<ui::TWActionsButton*>(&c); b && b->Caption == caption) found = b;
      for (ui::TComponent* child : c.Children()) walk(*child);
    };
    walk(card.Root());
    return found;
  }

  std::unique_ptr<ui::TDataSet> data_;
};

TEST_F(PersonCard, TheBirthPlaceFollowsRegionAndTownAndKeepsThePersonsOwnWords) {
  std::unique_ptr<ui::tCommonViewEditForm> card = Card(kPersonCardPlain);
  EXPECT_EQ(qel::BirthPlaceText(Connection(), core::Variant(kPersonCardRegion), core::Variant(kPersonCardTown)),
            "Г. ТОРЖОК ТОРЖОКСКОГО Р-НА ТВЕРСКОЙ ОБЛ.");
  data_->Edit();
  // The village's abbreviation is of group 64: no district; the user's "ДЕР. ИВАНОВКА" stays.
  Choose(*card, "DBEditFrame_BirthTown", kPersonCardVillage);
  EXPECT_EQ(Place(), "ДЕР. ИВАНОВКА ПОС. ЛИХОСЛАВЛЬ ТВЕРСКОЙ ОБЛ.");
  EXPECT_TRUE(TownEnabled());

  // A regional centre: the town goes and is locked, the place is the region alone.
  Choose(*card, "DBEditFrame_BirthRegion", kPersonCardCentreRegion);
  EXPECT_TRUE(data_->FieldByName("КодНасПунк").IsNull());
  EXPECT_FALSE(TownEnabled());
  EXPECT_EQ(Place(), "ДЕР. ИВАНОВКА Г. МОСКВЫ");

  // Back to an ordinary region: the town is free again.
  Choose(*card, "DBEditFrame_BirthRegion", kPersonCardRegion);
  EXPECT_TRUE(TownEnabled());
  EXPECT_EQ(Place(), "ДЕР. ИВАНОВКА ТВЕРСКОЙ ОБЛ.");
  data_->Cancel();
}

TEST_F(PersonCard, AnEditedGeneratedPartIsLeftAndTheNewTextGoesInFront) {
  EXPECT_EQ(qel::RebuildBirthPlace(" дер. ивановка тверской обл. ", "ТВЕРСКОЙ ОБЛ.", "Г. МОСКВЫ"),
            "ДЕР. ИВАНОВКА Г. МОСКВЫ");
  EXPECT_EQ(qel::RebuildBirthPlace("ТВЕРСКАЯ ОБЛАСТЬ", "ТВЕРСКОЙ ОБЛ.", "Г. МОСКВЫ"), "Г. МОСКВЫТВЕРСКАЯ ОБЛАСТЬ");
  EXPECT_EQ(qel::RebuildBirthPlace("", "", "Г. МОСКВЫ"), "Г. МОСКВЫ");
  EXPECT_EQ(qel::BirthPlaceText(Connection(), core::Variant(99), core::Variant(999)), "");
}

TEST_F(PersonCard, ALoadedRegionalCentreWithATownKeepsTheTownUntilTheRegionIsChanged) {
  std::unique_ptr<ui::tCommonViewEditForm> card = Card(kPersonCardCentre);
  EXPECT_EQ(data_->FieldByName("КодНасПунк").AsInteger(), kPersonCardTown);
  EXPECT_TRUE(TownEnabled());
  EXPECT_EQ(Place(), "");
}

TEST_F(PersonCard, ASupersededRecordLeadsToItsActualRecord) {
  {
    // A view card has no such button at all.
    std::unique_ptr<ui::tCommonViewEditForm> card = Card(kPersonCardOld, ui::rcView);
    EXPECT_EQ(ButtonOf(*card, qel::SActualPersonRecord), nullptr);
  }
  std::unique_ptr<ui::tCommonViewEditForm> card = Card(kPersonCardOld);
  ui::TWActionsButton* button = ButtonOf(*card, qel::SActualPersonRecord);
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->Visible);
  core::SendEvent(card.get(), ui::evFormShow, nullptr);
  ASSERT_EQ(port_->Shown(ui::TPromptKind::Hint).size(), 1u);
  EXPECT_EQ(port_->Shown(ui::TPromptKind::Hint)[0].Text, qel::SActualPersonRecordHint);
  // One actual record: taken without a choice.
  core::SendEvent(button, ui::evControlClick, nullptr);
  EXPECT_EQ(data_->FieldByName("КодЛица").AsInteger(), 4);
  EXPECT_FALSE(button->Visible);
  // In input mode the button is hidden.
  data_->FieldByName("КодЛица");
  data_->Edit();
  ui::GetRecordController(data_.get())->PrepareRecord();
  EXPECT_FALSE(button->Visible);
  data_->Cancel();
}

TEST_F(PersonCard, SeveralActualRecordsAreOfferedAndNoneIsAnError) {
  std::unique_ptr<ui::tCommonViewEditForm> card = Card(kPersonCardOldTwice);
  ui::TWActionsButton* button = ButtonOf(*card, qel::SActualPersonRecord);
  ASSERT_NE(button, nullptr);
  auto click = [button] { core::SendEvent(button, ui::evControlClick, nullptr); };
  int offered = 0;
  port_->Expect(ui::TPromptKind::ModalForm, qel::SActualPersonsFound,
                ui::TScriptedAnswer::Form(ui::mrOk, [&offered](ui::TForm& form) {
                  auto* browser = form.FindComponentAs<ui::TTableBrowser>("TableBrowser");
                  ASSERT_NE(browser, nullptr);
                  offered = browser->DataSet()->RecordCount();
                  browser->DataSet()->Last();
                }));
  click();
  EXPECT_EQ(offered, 2);
  EXPECT_EQ(data_->FieldByName("КодЛица").AsInteger(), 7);

  port_->Expect(ui::TPromptKind::ModalForm, qel::SActualPersonsFound, ui::TScriptedAnswer::Form(ui::mrCancel, {}));
  data_->First();
  for (; data_->FieldByName("КодЛица").AsInteger() != kPersonCardOldTwice; data_->Next()) {
  }
  EXPECT_THROW(click(), ui::EAbort);
  EXPECT_EQ(data_->FieldByName("КодЛица").AsInteger(), kPersonCardOldTwice);

  for (data_->First(); data_->FieldByName("КодЛица").AsInteger() != kPersonCardOldAlone; data_->Next()) {
  }
  try {
    click();
    ADD_FAILURE() << "no error";
  } catch (const core::EError& e) {
    EXPECT_STREQ(e.what(), "Актуальная запись не найдена.");
  }
  EXPECT_EQ(data_->FieldByName("КодЛица").AsInteger(), kPersonCardOldAlone);
}

TEST_F(PersonCard, TheCheckButtonWaitsForItsReportAndTheYearsAreShown) {
  std::unique_ptr<ui::tCommonViewEditForm> card = Card(kPersonCardPlain);
  ui::TWActionsButton* check = ButtonOf(*card, qel::SPersonCheck);
  ASSERT_NE(check, nullptr);
  EXPECT_FALSE(check->Visible);  // the desk menu holds no check report
  // Born 11.03.2000: 25 on the fixed day 10.03.2026.
  EXPECT_EQ(card->DataSetOfSource("DataSource_Age")->FieldByName("ПолныхЛет").AsInteger(), 25);
}

// With the check report in the desk menu the button shows and orders it for the person.
class PersonCardWithCheckReport : public PersonCard {
 protected:
  void SeedDatabase() override {
    PersonCard::SeedDatabase();
    Exec(InsertSql("DM_ALIAS", {{"ИмяЭлемент", SqlText("A9EC8F40-42D0-415A-A2D8-65ABA5737394")}, {"КодХран", SqlInt(55)}}));
  }
  void SetUp() override {
    PersonCard::SetUp();
    saved_ = qel::PersonCardSlots();
    qel::PersonCardSlots().BkgRWFReportExecution = [this](ui::TDravoConnection&, ui::TDataSet& person,
                                                          const core::Variant& storage, const std::string& title) {
      ordered_.push_back(std::to_string(person.FieldByName("КодЛица").AsInteger()) + " " +
                         std::to_string(storage.AsInt64()) + " " + title);
    };
  }
  void TearDown() override {
    qel::PersonCardSlots() = saved_;
    PersonCard::TearDown();
  }
  qel::TPersonCardSlots saved_;
  std::vector<std::string> ordered_;
};

TEST_F(PersonCardWithCheckReport, TheCheckButtonOrdersTheReportForThePerson) {
  std::unique_ptr<ui::tCommonViewEditForm> card = Card(kPersonCardPlain);
  ui::TWActionsButton* check = ButtonOf(*card, qel::SPersonCheck);
  ASSERT_NE(check, nullptr);
  EXPECT_TRUE(check->Visible);
  core::SendEvent(check, ui::evControlClick, nullptr);
  EXPECT_EQ(ordered_, std::vector<std::string>{"1 55 Лица: Проверить лица\\Отчеты"});
  data_->Edit();
  ui::GetRecordController(data_.get())->PrepareRecord();
  EXPECT_FALSE(check->Visible);  // not while the record is being entered
  data_->Cancel();
}

TEST_F(PersonCard, ThePatronymicGivesTheSexWhenItIsEmpty) {
  std::unique_ptr<ui::tCommonViewEditForm> card = Card(kPersonCardPlain);
  data_->Edit();
  ui::TypeEditText(*card, "DBEditFrame_Patronymic", "Петрович");
  EXPECT_EQ(data_->FieldByName("КодПола").AsInteger(), 1);
  data_->Cancel();
}

TEST_F(PersonCard, ThePersonRecordOutlivesItsClosedCard) {
  Card(kPersonCardPlain).reset();
  data_->Edit();
  data_->FieldByName("КодРегиона").set_Value(core::Variant(kPersonCardCentreRegion));
  data_->FieldByName("КодНасПунк").Clear();
  data_->FieldByName("ДатаРожден").Clear();
  EXPECT_EQ(Place(), "ДЕР. ИВАНОВКА Г. ТОРЖОК ТОРЖОКСКОГО Р-НА ТВЕРСКОЙ ОБЛ.");
  ui::GetRecordController(data_.get())->PrepareRecord();
  data_->Cancel();
  data_->Next();
}

}  // namespace
