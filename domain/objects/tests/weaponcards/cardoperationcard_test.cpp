// The card of an operation on a weapon control card: the act choice keeps to the act types
// the template allows, and a template of one type gives that type to a new act.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "object_card_session.h"
#include "qel/objects/cardoperationcard.h"
#include "qel_fixture.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"
#include "ui/scriptedinteraction.h"
#include "ui/tablebrowser.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlInt;
using qel_test::SqlText;

// What the act choice's browser shows: the acts listed and the act type a new act gets
// (0: none preset).
struct OperationActOffer {
  std::vector<std::int64_t> acts;
  int presetType = 0;
};

class CardOperationCard : public qel_test::ObjectCardSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    // Template 1 allows act types 10 and 11, template 2 type 12 only, template 3 none.
    for (const auto& [operationTemplate, type] : {std::pair{1, 10}, std::pair{1, 11}, std::pair{2, 12}})
      Exec(InsertSql("S_ACTOPR", {{"КодШаблона", SqlInt(operationTemplate)}, {"КодТипАкт", SqlInt(type)}}));
    // Acts 101..104 of types 10..13.
    for (int type = 10; type <= 13; ++type)
      Exec(InsertSql(
          "ACT",
          {{"КодАкта", SqlInt(91 + type)}, {"КодТипАкт", SqlInt(type)}, {"N акта", SqlText(std::to_string(type))}}));
  }
  OperationActOffer OfferFor(int operationTemplate) {
    OperationActOffer offer;
    if (operationTemplate)
      rows_->FieldByName("КодШаблона").set_Value(core::Variant(operationTemplate));
    else
      rows_->FieldByName("КодШаблона").Clear();
    auto* choice = card_->FindComponentAs<ui::TDBObjectChoice>(qel::kOperationActFrame);
    EXPECT_NE(choice, nullptr);
    if (!choice) return offer;
    port_->Expect(
        ui::TPromptKind::ModalForm, choice->Caption, ui::TScriptedAnswer::Form(ui::mrCancel, [&offer](ui::TForm& form) {
          auto* browser = form.FindComponentAs<ui::TTableBrowser>("TableBrowser");
          if (!browser || !browser->DataSet()) return;
          ui::TDataSet& acts = *browser->DataSet();
          for (acts.First(); !acts.Eof(); acts.Next()) offer.acts.push_back(acts.FieldByName("КодАкта").AsInteger());
          if (const ui::TDataSetRecordController* controller = ui::GetRecordController(&acts))
            for (const ui::TFieldPreset& preset : controller->Presets())
              if (preset.FieldName == "КодТипАкт" && preset.Kind == ui::fpkAlways && preset.OnInsert && !preset.OnCopy)
                offer.presetType = preset.Value.AsInt();
        }));
    choice->EllipsisClick();
    return offer;
  }
};

TEST_F(CardOperationCard, TheActChoiceKeepsToTheTemplatesTypesAndASingleTypeIsPresetForANewAct) {
  struct Case {
    int operationTemplate;
    std::vector<std::int64_t> acts;
    int presetType;
  };
  const Case cases[] = {
      {1, {101, 102}, 0},
      {2, {103}, 12},
      {3, {101, 102, 103, 104}, 0},  // a template of no listed type: every act
      {0, {101, 102, 103, 104}, 0},  // no template yet
  };
  for (const Case& c : cases) {
    OpenNewCard("KAR_OPR");
    if (!card_) return;
    const OperationActOffer offer = OfferFor(c.operationTemplate);
    EXPECT_EQ(offer.acts, c.acts) << c.operationTemplate;
    EXPECT_EQ(offer.presetType, c.presetType) << c.operationTemplate;
    card_.reset();
    rows_.reset();
  }
}

}  // namespace
