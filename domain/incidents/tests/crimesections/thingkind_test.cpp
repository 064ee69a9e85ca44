// The kind panels of a thing card: weapon kinds of OK_VD_OR win over antiques of group 124,
// other kinds are standard, and the panels follow a change of "Окраска".
#include <gtest/gtest.h>

#include "qel/incidents/thingkind.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlInt;

constexpr const char* kThingKindCardFrame = "{8B822E81-7412-4053-AC6B-3E9E3AAE1559}";
constexpr const char* kThingKindUnitField = "Примечание";

// Counts the final checks of the unit-of-measure field.
class ThingKindUnitProbe : public ui::TFieldValidator {
 public:
  ThingKindUnitProbe(ui::TDataSetRecordController& controller, int& checks)
      : ui::TFieldValidator(controller), checks_(checks) {}
  void DoValidateField(ui::TField& field, bool, bool onLeave) override {
    if (!onLeave && field.FieldName() == kThingKindUnitField) ++checks_;
  }

 private:
  int& checks_;
};

class ThingKind : public qel_test::QelSession {
 protected:
  void SetUp() override {
    ui::RegisterFrameResource(kThingKindCardFrame, [](ui::TComponent& parent) {
      for (const char* name : {"pnlWeaponFields", "pnlAntiqueFields", "pnlStandartFields"})
        parent.Add(std::make_unique<ui::TPanel>(name));
      // The thing table has no unit-of-measure field yet: the frame stands on another one.
      auto unit = std::make_unique<ui::TDBEditFrame>("DBEditFrame_Antique_UnitOfMeasure");
      unit->FieldName = kThingKindUnitField;
      parent.Add(std::move(unit));
    });
    QelSession::SetUp();
  }
  void TearDown() override {
    data_.reset();
    QelSession::TearDown();
    ui::UnRegisterFrameResource(kThingKindCardFrame);
  }
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    Exec(InsertSql("S_KT_OBJ", {{"КатгОбъект", SqlInt(9)}, {"Таблица", qel_test::SqlText("O_VESCH")},
                                {"НазвОбъект", qel_test::SqlText("Вещь")}, {"Твор.Падеж", qel_test::SqlText("вещью")}}));
    Exec(InsertSql("OK_VD_OR", {{"Окраска", SqlInt(5)}, {"КодВидаОр", SqlInt(1)}}));
    for (int kind : {5, 6}) Exec(InsertSql("S_GROKR", {{"ГруппаЗап", SqlInt(124)}, {"Окраска", SqlInt(kind)}}));
    Exec(InsertSql("S_GROKR", {{"ГруппаЗап", SqlInt(125)}, {"Окраска", SqlInt(7)}}));
    for (int code : {1, 2, 3}) {
      Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(code)}, {"КатгОбъект", SqlInt(9)}}));
      Exec(InsertSql("OB_D_DOP", {{"КодОбъекта", SqlInt(code)}}));
      Exec(InsertSql("O_VESCH", {{"КодВещи", SqlInt(code)}, {"КодОбъекта", SqlInt(code)}, {"Окраска", SqlInt(4 + code)},
                                 {"НомерВещи", qel_test::SqlText("N" + std::to_string(code))}}));
    }
  }
  std::unique_ptr<ui::tCommonViewEditForm> Card(std::int64_t code) {
    data_ = ui::CreateDataSet(Connection(), "OBJECT_THING");
    data_->Open();
    for (data_->First(); !data_->Eof(); data_->Next())
      if (data_->FieldByName("КодОбъекта").AsInteger() == code) break;
    EXPECT_FALSE(data_->Eof());
    std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*data_, nullptr, "", ui::rcModify);
    EXPECT_NE(card, nullptr);
    return card;
  }
  static std::string Shown(ui::tCommonViewEditForm& card) {
    std::string shown;
    for (const char* name : {"pnlWeaponFields", "pnlAntiqueFields", "pnlStandartFields"})
      if (ui::TComponent* panel = card.FindComponent(name); panel && panel->Visible) shown += name;
    return shown;
  }
  std::unique_ptr<ui::TDataSet> data_;
};

TEST_F(ThingKind, TheCardShowsThePanelOfItsKindAndFollowsAChange) {
  // Kind 5 is both a weapon kind and of group 124: the weapon wins.
  for (const auto& [code, panel] : std::vector<std::pair<std::int64_t, std::string>>{
           {1, "pnlWeaponFields"}, {2, "pnlAntiqueFields"}, {3, "pnlStandartFields"}}) {
    std::unique_ptr<ui::tCommonViewEditForm> card = Card(code);
    EXPECT_EQ(Shown(*card), panel) << code;
  }
  std::unique_ptr<ui::tCommonViewEditForm> card = Card(3);
  data_->Edit();
  data_->FieldByName("Окраска").set_Value(core::Variant(6));
  EXPECT_EQ(Shown(*card), "pnlAntiqueFields");
  data_->FieldByName("Окраска").Clear();
  EXPECT_EQ(Shown(*card), "pnlStandartFields");
  data_->Cancel();
}

// A change to an antique has the unit of measure checked at the save although its value
// stayed; a change to another kind, or a card opened on an antique, does not.
TEST_F(ThingKind, BecomingAnAntiqueHasTheUnitOfMeasureCheckedAtTheSave) {
  struct TCase {
    std::int64_t code;
    int newKind;
    int checks;
  };
  for (const TCase& c : std::vector<TCase>{{3, 6, 1}, {3, 7, 0}, {2, 6, 0}, {1, 6, 1}}) {
    SCOPED_TRACE(std::to_string(c.code) + " -> " + std::to_string(c.newKind));
    std::unique_ptr<ui::tCommonViewEditForm> card = Card(c.code);
    ui::TDataSetRecordController* controller = ui::GetRecordController(data_.get());
    ASSERT_NE(controller, nullptr);
    int checks = 0;
    controller->AddValidator(std::make_unique<ThingKindUnitProbe>(*controller, checks));
    data_->Edit();
    data_->FieldByName("Окраска").set_Value(core::Variant(c.newKind));
    EXPECT_EQ(controller->IsFieldMarkedModified(kThingKindUnitField), c.checks == 1);
    ASSERT_TRUE(controller->Post());
    EXPECT_EQ(checks, c.checks);
    // The mark went with the saved record: the next edit checks only what it changes.
    EXPECT_FALSE(controller->IsFieldMarkedModified(kThingKindUnitField));
    checks = 0;
    data_->Edit();
    data_->FieldByName("Серия").set_Value(std::string("А1"));
    ASSERT_TRUE(controller->Post());
    EXPECT_EQ(checks, 0);
    card.reset();
    data_.reset();
  }
}

}  // namespace
