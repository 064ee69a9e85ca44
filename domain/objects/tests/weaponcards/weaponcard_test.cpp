// The weapon card: the number split into barrels and joined back on saving, the barrels
// and calibres a weapon takes, the surplus numbers cleared after a question, the model's
// fields copied and locked, and the characters a barrel number refuses.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/idle.h"
#include "object_card_session.h"
#include "qel/objects/weaponcard.h"
#include "qel_fixture.h"
#include "ui/application.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/dbobject.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldvalidator.h"
#include "ui/recordcontroller.h"
#include "ui/scriptedinteraction.h"
#include "ui/section.h"
#include "ui/tablebrowser.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlCode;
using qel_test::SqlInt;
using qel_test::SqlText;

// Weapon kinds: 1 single-barrelled (algorithm 11), 2 combined, 3 without an algorithm.
constexpr int kWeaponSingle = 1;
constexpr int kWeaponCombined = 2;

class WeaponCard : public qel_test::ObjectCardSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    Exec(InsertSql("S_KT_OBJ", {{"КатгОбъект", SqlInt(6)},
                                {"Таблица", SqlText("O_ORUJ")},
                                {"НазвОбъект", SqlText("Оружие")},
                                {"Твор.Падеж", SqlText("оружием")},
                                {"Розыск", SqlInt(0)}}));
    Exec(InsertSql("SPR062",
                   {{"ВидОружия", SqlInt(kWeaponSingle)}, {"Название", SqlText("винтовка")}, {"КодАлг.", SqlInt(11)}}));
    Exec(InsertSql(
        "SPR062",
        {{"ВидОружия", SqlInt(kWeaponCombined)}, {"Название", SqlText("комбинированное")}, {"КодАлг.", SqlInt(5)}}));
    Exec(InsertSql("SPR062", {{"ВидОружия", SqlInt(3)}, {"Название", SqlText("иное")}}));
    Exec(InsertSql("S_VD_OR", {{"КодВидаОр", SqlInt(40)}, {"Название", SqlText("охотничье")}, {"КодАлг.", SqlInt(5)}}));
    // A kind whose shooting capabilities must be given, and the capabilities (group 32) among
    // other colourings.
    Exec(InsertSql("S_VD_OR", {{"КодВидаОр", SqlInt(41)}, {"Название", SqlText("газовое")}, {"КодАлг.", SqlInt(26)}}));
    for (const auto& [colouring, group] : {std::pair{320, "32"}, std::pair{321, "32"}, std::pair{330, "33"}})
      Exec(InsertSql("S_OKRAS", {{"Окраска", SqlInt(colouring)}, {"КодОкраски", SqlCode(group)}}));
    Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(1)}, {"КатгОбъект", SqlInt(6)}, {"КодОМ", SqlCode("0101")}}));
    Exec(InsertSql("O_ORUJ", {{"КодОружия", SqlInt(1)},
                              {"КодОбъекта", SqlInt(1)},
                              {"ВидОружия", SqlInt(kWeaponCombined)},
                              {"КолСтволов", SqlInt(4)},
                              {"НомерОруж", SqlText("A1;B2;C3;D4;E5")}}));
    Exec(InsertSql("S_MOD_OR", {{"КодМоделОр", SqlInt(7)}, {"КодВидаОр", SqlInt(40)}, {"Марка", SqlText("ИЖ-27")}}));
    // Models with a triad S_TRIAD knows (8), one it does not know (9), and triad 0 (10).
    for (const auto& [model, triad] : {std::pair{8, 70}, std::pair{9, 90}, std::pair{10, 0}})
      Exec(InsertSql("S_MOD_OR", {{"КодМоделОр", SqlInt(model)}, {"КодТриад", SqlInt(triad)}}));
    Exec(InsertSql("S_TRIAD", {{"КодТриад", SqlInt(70)}, {"ВидОружРоз", SqlInt(71)}, {"КодКалибра", SqlInt(72)},
                               {"КодСтраны", SqlInt(73)}}));
  }
  // A new weapon card of a kind and a number of barrels (0: none given).
  void OpenWeapon(int kind, int barrels) {
    OpenNewCard("OBJECT_WEAPON");
    if (!card_) return;
    Field("ВидОружия").set_Value(core::Variant(kind));
    if (barrels) Field("КолСтволов").set_Value(core::Variant(barrels));
  }
  // The card of the stored weapon, to modify.
  void OpenStoredWeapon() {
    rows_ = ui::CreateDataSet(Connection(), "OBJECT_WEAPON");
    rows_->Open();
    ASSERT_FALSE(rows_->IsEmpty());
    rows_->Edit();
    card_ = ui::CreateFormByCommand(*rows_, nullptr, "", ui::rcModify);
  }
  ui::TField& Field(const char* name) { return rows_->FieldByName(name); }
  ui::TDataSet& Numbers() {
    auto* link = card_->FindComponentAs<ui::TDataSetComponent>(qel::kWeaponNumbersLink);
    return *link->DataSet();
  }
  ui::TField& Barrel(int barrel) { return Numbers().FieldByName("НомерОруж" + std::to_string(barrel)); }
  void SetBarrels(const std::vector<std::string>& numbers) {
    for (int barrel = 1; barrel <= 4; ++barrel) {
      const std::string& number = numbers[barrel - 1];
      if (number.empty())
        Barrel(barrel).Clear();
      else
        Barrel(barrel).set_Value(core::Variant(number));
    }
  }
  // What the card's save does before the record is written: the surplus check, then the
  // join. Answers whether the save went on.
  bool SaveGoesOn() {
    try {
      core::SendEvent(rows_.get(), ui::evDataSetBeforePost);
    } catch (const ui::EAbort&) {
      return false;
    }
    return true;
  }
  std::string Enabled(ui::TDataSet& data, const std::vector<const char*>& fields) {
    std::string enabled;
    for (const char* field : fields) enabled += ui::CreateRecordController(data).IsFieldEnabled(field) ? "1" : "0";
    return enabled;
  }
  std::string BarrelsEnabled() { return Enabled(Numbers(), {"НомерОруж1", "НомерОруж2", "НомерОруж3", "НомерОруж4"}); }
  std::string CalibresEnabled() { return Enabled(*rows_, {"Калибр", "ВторойКал", "ТретийКал", "ЧетвертКал"}); }
};

TEST_F(WeaponCard, TheNumberSplitsIntoBarrelsWithTheRestInTheFourth) {
  struct Case {
    const char* number;
    std::vector<std::string> barrels;
  };
  const Case cases[] = {
      {"A1;B2;C3;D4;E5", {"A1", "B2", "C3", "D4;E5"}},
      {"111;;333", {"111", "", "333", ""}},
      {";;;444", {"", "", "", "444"}},
      {"X", {"X", "", "", ""}},
      {"", {"", "", "", ""}},
  };
  for (const Case& c : cases) {
    std::string barrels[4];
    qel::SplitWeaponNumber(c.number, barrels);
    EXPECT_EQ(std::vector<std::string>(barrels, barrels + 4), c.barrels) << c.number;
  }
  // A card opened on a weapon shows its number split, and saving joins it back unchanged.
  OpenStoredWeapon();
  ASSERT_NE(card_, nullptr);
  EXPECT_EQ(Barrel(1).AsString(), "A1");
  EXPECT_EQ(Barrel(3).AsString(), "C3");
  EXPECT_EQ(Barrel(4).AsString(), "D4;E5");
  EXPECT_TRUE(SaveGoesOn());
  EXPECT_EQ(Field("НомерОруж").AsString(), "A1;B2;C3;D4;E5");
}

TEST_F(WeaponCard, SavingJoinsTheBarrelsKeepingEmptyOnesBetweenAndDropsBlanksWithOneWarning) {
  OpenWeapon(kWeaponCombined, 4);
  ASSERT_NE(card_, nullptr);
  struct Case {
    std::vector<std::string> barrels;
    const char* number;
    int warnings;
  };
  const Case cases[] = {
      {{"111", "", "333", ""}, "111;;333", 0},
      {{"", "", "", "444"}, ";;;444", 0},
      {{" 1 2", "3 4 ", "", ""}, "12;34", 1},
  };
  for (const Case& c : cases) {
    port_->ClearJournal();
    SetBarrels(c.barrels);
    if (c.warnings) port_->Expect(ui::TPromptKind::MessageBox, qel::SWeaponNumberBlanksRemoved);
    EXPECT_TRUE(SaveGoesOn());
    EXPECT_EQ(Field("НомерОруж").AsString(), c.number);
    EXPECT_EQ(port_->Shown(ui::TPromptKind::MessageBox).size(), static_cast<std::size_t>(c.warnings)) << c.number;
  }
  EXPECT_EQ(Barrel(1).AsString(), "12");  // the cleaned text goes back to the barrel
  // No number at all is asked about: No keeps the card unsaved, Yes saves it without one.
  SetBarrels({"", "", "", ""});
  port_->Expect(ui::TPromptKind::MessageBox, qel::SWeaponWithoutNumber, ui::TScriptedAnswer::Button(ui::mrNo));
  EXPECT_FALSE(SaveGoesOn());
  EXPECT_EQ(Field("НомерОруж").AsString(), "12;34");
  port_->Expect(ui::TPromptKind::MessageBox, qel::SWeaponWithoutNumber, ui::TScriptedAnswer::Button(ui::mrYes));
  EXPECT_TRUE(SaveGoesOn());
  EXPECT_TRUE(Field("НомерОруж").IsNull());
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(WeaponCard, ASurplusNumberIsAskedAboutAndCancelKeepsTheCardUnsaved) {
  const std::string notCombined = std::string(qel::SWeaponSurplusNotCombined) + "\r\n" + qel::SWeaponClearSurplus;
  OpenWeapon(kWeaponSingle, 0);
  ASSERT_NE(card_, nullptr);
  SetBarrels({"111", "222", "", ""});
  port_->Expect(ui::TPromptKind::MessageBox, notCombined, ui::TScriptedAnswer::Button(ui::mrCancel));
  EXPECT_FALSE(SaveGoesOn());
  EXPECT_EQ(Barrel(2).AsString(), "222");
  port_->Expect(ui::TPromptKind::MessageBox, notCombined, ui::TScriptedAnswer::Button(ui::mrOk));
  EXPECT_TRUE(SaveGoesOn());
  EXPECT_EQ(Field("НомерОруж").AsString(), "111");
  EXPECT_TRUE(Barrel(2).IsNull());
  // A combined weapon with two barrels: a third number is surplus.
  Field("ВидОружия").set_Value(core::Variant(kWeaponCombined));
  Field("КолСтволов").set_Value(core::Variant(2));
  SetBarrels({"1", "2", "3", ""});
  port_->Expect(ui::TPromptKind::MessageBox,
                std::string(qel::SWeaponSurplusCombined) + "\r\n" + qel::SWeaponClearSurplus,
                ui::TScriptedAnswer::Button(ui::mrOk));
  EXPECT_TRUE(SaveGoesOn());
  EXPECT_EQ(Field("НомерОруж").AsString(), "1;2");
  // A change of the number of barrels clears the surplus without asking.
  Field("КолСтволов").set_Value(core::Variant(1));
  EXPECT_EQ(Barrel(1).AsString(), "1");
  EXPECT_TRUE(Barrel(2).IsNull());
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(WeaponCard, AStoredSurplusIsAskedAboutOnceAtTheFirstIdleMoment) {
  const std::string notCombined = std::string(qel::SWeaponSurplusNotCombined) + "\r\n" + qel::SWeaponClearSurplus;
  // The stored weapon becomes single-barrelled: barrels 2 to 4 are surplus.
  Exec(qel_test::UpdateSql("O_ORUJ", {{"ВидОружия", SqlInt(kWeaponSingle)}}, "КодОружия", SqlInt(1)));
  for (ui::TModalResult answer : {ui::mrCancel, ui::mrOk}) {
    OpenStoredWeapon();
    ASSERT_NE(card_, nullptr);
    EXPECT_EQ(port_->Shown(ui::TPromptKind::MessageBox).size(), 0u);  // not while the card opens
    port_->Expect(ui::TPromptKind::MessageBox, notCombined, ui::TScriptedAnswer::Button(answer));
    core::IdlePump();
    EXPECT_EQ(port_->Problems(), "") << answer;
    EXPECT_EQ(Barrel(2).IsNull(), answer == ui::mrOk) << answer;
    EXPECT_EQ(Barrel(1).AsString(), "A1");
    core::IdlePump();  // once only
    EXPECT_EQ(port_->Problems(), "") << answer;
    card_.reset();
    rows_->Cancel();
    port_->ClearJournal();
  }
  // A card closed before the idle moment asks nothing.
  OpenStoredWeapon();
  ASSERT_NE(card_, nullptr);
  card_.reset();
  core::IdlePump();
  EXPECT_EQ(port_->Problems(), "");
}

// The barrel numbers stand for "НомерОруж" when the record is partly locked.
TEST_F(WeaponCard, APartlyLockedNumberLocksEveryBarrel) {
  OpenWeapon(kWeaponCombined, 4);
  ASSERT_NE(card_, nullptr);
  ASSERT_EQ(BarrelsEnabled(), "1111");
  for (const auto& [locked, barrels] : {std::pair{"НомерОруж", "0000"}, {"Калибр", "1111"}}) {
    SCOPED_TRACE(locked);
    ui::PartlyDisableRecordChange(*card_, "Архив", [locked = std::string(locked)](const dataschema::IFieldSpecPtr& spec) {
      return spec->Name() != locked;
    });
    EXPECT_EQ(BarrelsEnabled(), barrels);
  }
}

TEST_F(WeaponCard, TheBarrelsAndCalibresFollowTheKindAndTheNumberOfBarrels) {
  OpenWeapon(kWeaponCombined, 2);
  ASSERT_NE(card_, nullptr);
  EXPECT_EQ(BarrelsEnabled(), "1100");
  EXPECT_EQ(CalibresEnabled(), "1100");
  Field("КолСтволов").Clear();
  EXPECT_EQ(BarrelsEnabled(), "1111");
  EXPECT_EQ(CalibresEnabled(), "1111");
  // A calibre that goes is emptied.
  Field("ТретийКал").set_Value(core::Variant("7.62"));
  Field("КолСтволов").set_Value(core::Variant(2));
  EXPECT_TRUE(Field("ТретийКал").IsNull());
  // A single-barrelled kind takes one number whatever the barrels; a kind without an
  // algorithm falls back to the classifier's kind.
  Field("ВидОружия").set_Value(core::Variant(kWeaponSingle));
  EXPECT_EQ(BarrelsEnabled(), "1000");
  Field("ВидОружия").set_Value(core::Variant(3));
  EXPECT_EQ(BarrelsEnabled(), "1000");
  Field("КодВидаОр").set_Value(core::Variant(40));
  EXPECT_EQ(BarrelsEnabled(), "1100");
}

TEST_F(WeaponCard, AChosenModelFillsAndLocksItsFieldsAndClearingItKeepsThem) {
  OpenWeapon(3, 0);
  ASSERT_NE(card_, nullptr);
  EXPECT_EQ(Enabled(*rows_, {"Марка", "КодВидаОр"}), "11");
  Field("КодМоделОр").set_Value(core::Variant(7));
  EXPECT_EQ(Field("Марка").AsString(), "ИЖ-27");
  EXPECT_EQ(Field("КодВидаОр").AsInteger(), 40);
  EXPECT_EQ(Enabled(*rows_, {"Марка", "КодВидаОр"}), "00");
  Field("КодМоделОр").Clear();
  EXPECT_EQ(Enabled(*rows_, {"Марка", "КодВидаОр"}), "11");
  EXPECT_EQ(Field("Марка").AsString(), "ИЖ-27");
}

TEST_F(WeaponCard, ABarrelNumberRefusesASemicolonAndABlankOnlyUntilTheFieldIsLeft) {
  OpenWeapon(kWeaponCombined, 4);
  ASSERT_NE(card_, nullptr);
  qel::weapon::TWeaponFieldsValidator validator(ui::CreateRecordController(Numbers()));
  struct Case {
    int barrel;
    const char* text;
    bool onLeave;
    const char* refusal;
  };
  const Case cases[] = {
      {2, "12;3", true, "Недопустимый символ \";\" в поле 2-го номера ствола!"},
      {1, "12 3", false, "Недопустимый символ \"пробел\" в поле 1-го номера ствола!"},
      {1, "12 3", true, ""},
      {4, "A-12", false, ""},
  };
  for (const Case& c : cases) {
    Barrel(c.barrel).set_Value(core::Variant(c.text));
    std::string refusal;
    try {
      validator.DoValidateField(Barrel(c.barrel), true, c.onLeave);
    } catch (const ui::EAbortValidation& refused) {
      refusal = refused.what();
    }
    EXPECT_EQ(refusal, c.refusal) << c.text;
  }
}

TEST_F(WeaponCard, ANewWantedRecordOfTheWeaponTakesItsModelsTriad) {
  OpenNewCard("OBJECT_WEAPON");
  ASSERT_NE(card_, nullptr);
  auto* section = card_->FindComponentAs<ui::TSection_Browser>("Rozisk");
  ASSERT_NE(section, nullptr);
  std::unique_ptr<ui::TDataSet> wanted = ui::CreateDataSet(Connection(), "OBJECT_SEARCH_WEAPON");
  ui::SectionPrepareDataSet(*section, *wanted);
  ui::SectionPrepareDataSet(*section, *wanted);  // as at each opening of the section
  ui::CreateRecordController(*wanted);
  wanted->Open();
  auto part = [&wanted](const char* name) -> ui::TField& {
    return wanted->FieldByName(ui::JoinFieldName("part_OR_P_ROZ", name));
  };
  struct Case {
    int model;  // 0: none
    int triad, kind, calibre, country;  // 0: empty
  };
  const Case cases[] = {{8, 70, 71, 72, 73}, {9, 90, 0, 0, 0}, {10, 0, 0, 0, 0}, {7, 0, 0, 0, 0}, {0, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    if (c.model)
      Field("КодМоделОр").set_Value(core::Variant(c.model));
    else
      Field("КодМоделОр").Clear();
    wanted->Insert();
    const std::pair<const char*, int> expected[] = {
        {"КодТриад", c.triad}, {"ВидОружРоз", c.kind}, {"КодКалибра", c.calibre}, {"КодСтраны", c.country}};
    for (const auto& [name, value] : expected) {
      if (value)
        EXPECT_EQ(part(name).AsInteger(), value) << c.model << name;
      else
        EXPECT_TRUE(part(name).IsNull()) << c.model << name;
    }
    wanted->Cancel();
  }
  // The card closed, the section's dataset takes no presets from it.
  Field("КодМоделОр").set_Value(core::Variant(8));
  card_->CloseCard(ui::mrCancel);
  card_.reset();
  wanted->Insert();
  EXPECT_TRUE(part("КодТриад").IsNull());
  wanted->Cancel();
}

TEST_F(WeaponCard, AKindThatNeedsShootingCapabilitiesIsNotSavedBeforeOneIsGiven) {
  OpenStoredWeapon();
  ASSERT_NE(card_, nullptr);
  auto capabilities = [this] {
    std::set<std::int64_t> recorded;
    std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSet(Connection(), "OB_P_OKR");
    rows->Open();
    for (rows->First(); !rows->Eof(); rows->Next())
      if (rows->FieldByName("КодОбъекта").AsInteger() == 1) recorded.insert(rows->FieldByName("Окраска").AsInteger());
    return recorded;
  };
  // Kinds of other algorithms, and a kind that needs them on a weapon of a model, save freely.
  Field("КодВидаОр").set_Value(core::Variant(40));
  EXPECT_TRUE(SaveGoesOn());
  Field("КодВидаОр").set_Value(core::Variant(41));
  Field("КодМоделОр").set_Value(core::Variant(7));
  Field("КодВидаОр").set_Value(core::Variant(41));  // the model brought its own kind
  EXPECT_TRUE(SaveGoesOn());
  Field("КодМоделОр").Clear();
  EXPECT_EQ(port_->Problems(), "");

  // The choice lists the capabilities only; cancelled, nothing is recorded and the card stays unsaved.
  std::set<std::int64_t> listed;
  port_->Expect(ui::TPromptKind::MessageBox, qel::SWeaponCapabilitiesRequired, ui::TScriptedAnswer::Button(ui::mrOk));
  port_->Expect(ui::TPromptKind::ModalForm, "Окраски", ui::TScriptedAnswer::Form(ui::mrCancel, [&listed](ui::TForm& form) {
                  auto* browser = form.FindComponentAs<ui::TTableBrowser>("TableBrowser");
                  ASSERT_NE(browser, nullptr);
                  ui::TDataSet& rows = *browser->DataSet();
                  for (rows.First(); !rows.Eof(); rows.Next()) listed.insert(rows.FieldByName("Окраска").AsInteger());
                }));
  EXPECT_FALSE(SaveGoesOn());
  EXPECT_EQ(listed, (std::set<std::int64_t>{320, 321}));
  EXPECT_TRUE(capabilities().empty());

  // One chosen: recorded, and the save still stops so that the person saves again.
  port_->Expect(ui::TPromptKind::MessageBox, qel::SWeaponCapabilitiesRequired, ui::TScriptedAnswer::Button(ui::mrOk));
  port_->Expect(ui::TPromptKind::ModalForm, "Окраски", ui::TScriptedAnswer::Form(ui::mrOk, [](ui::TForm& form) {
                  ui::TDataSet& rows = *form.FindComponentAs<ui::TTableBrowser>("TableBrowser")->DataSet();
                  for (rows.First(); !rows.Eof(); rows.Next())
                    if (rows.FieldByName("Окраска").AsInteger() == 321) return;
                }));
  EXPECT_FALSE(SaveGoesOn());
  EXPECT_EQ(capabilities(), (std::set<std::int64_t>{321}));
  core::IdlePump();
  // With a capability recorded the card saves without asking.
  EXPECT_TRUE(SaveGoesOn());
  EXPECT_EQ(port_->Problems(), "");
}

}  // namespace
