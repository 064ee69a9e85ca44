// The older address directories filled from an address: a choice of a directory opened from
// an address (here a card of an address dataset in the address-card context) presets a new
// directory row's parent code from the address, and the parent choices of a directory card
// opened from a foreign address leave out the entries that belong to Russia.
#include "qel/objects/addrdirs.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/objectchoice.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"
#include "ui/scriptedinteraction.h"
#include "ui/tablebrowser.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlInt;
using qel_test::SqlText;

constexpr int kDirsForeignState = 250;
constexpr int kDirsHomeState = 143;

// The value a new row of the browser's rows is preset with; "none" without a preset.
std::string DirsPreset(const ui::TDataSet& rows, const std::string& field) {
  if (const ui::TDataSetRecordController* controller = ui::GetRecordController(&rows))
    for (const ui::TFieldPreset& preset : controller->Presets())
      if (preset.FieldName == field) return preset.Value.AsString();
  return "none";
}

class AddressDirectories : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    // Settlements 5 (Russia's) and 6 (foreign), districts 7 and 8 alike.
    for (const auto& [code, belongs] : {std::pair{5, 1}, {6, 2}})
      Exec(InsertSql("SO_NASPN", {{"КодНасПунк", SqlInt(code)}, {"НазвПункта", SqlText("Пункт" + std::to_string(code))},
                                  {"КодПринАдр", SqlInt(belongs)}}));
    for (const auto& [code, belongs] : {std::pair{7, 1}, {8, 2}})
      Exec(InsertSql("SLOVO1", {{"КодРайона", SqlInt(code)}, {"КодПринАдр", SqlInt(belongs)}}));
  }
  void TearDown() override {
    card_.reset();
    address_.reset();
    EXPECT_EQ(port_->Problems(), "");
    QelSession::TearDown();
  }
  // A card of a new address of the state, in the address card's context, with the street
  // and the settlement choices of the older directories.
  ui::tCommonViewEditForm& AddressCard(int state) {
    address_ = ui::CreateDataSet(Connection(), "OBJECT_ADDRESS");
    address_->Open();
    address_->Insert();
    address_->FieldByName("КодГос-ва").set_Value(core::Variant(state));
    address_->FieldByName("КодНасПунк").set_Value(core::Variant(6));
    address_->FieldByName("КодРайона").set_Value(core::Variant(8));
    card_ = std::make_unique<ui::tCommonViewEditForm>(address_.get(), nullptr, ui::rcInsert);
    auto context = std::make_unique<ui::TContextComponent>("AddressContext");
    context->ContextId = "9R741VL2K";
    card_->Root().Add(std::move(context));
    for (const auto& [name, field, table] : {std::tuple{"Choice_Street", "КодУлицы", "SO_UL"},
                                             {"Choice_Settlement", "КодНасПунк", "SO_NASPN"}}) {
      auto choice = std::make_unique<ui::TDBObjectChoice>(name);
      choice->Caption = name;
      choice->DataSourceName = "DataSource_Main";
      choice->FieldName = field;
      choice->TableName = table;
      choice->KeyField = field;
      card_->Root().Add(std::move(choice));
    }
    return *card_;
  }
  // Opens the directory choice and runs step on its browser's rows.
  void OnDirectoryBrowser(const std::string& choiceName, const std::function<void(ui::TDataSet&)>& step) {
    port_->Expect(ui::TPromptKind::ModalForm, choiceName, ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& f) {
                    step(*f.FindComponentAs<ui::TTableBrowser>("TableBrowser")->DataSet());
                  }));
    card_->FindComponentAs<ui::TDBObjectChoice>(choiceName)->EllipsisClick();
  }
  std::set<std::int64_t> Offered(ui::tCommonViewEditForm& card, const std::string& frame) {
    auto* choice = card.FindComponentAs<ui::TDBObjectChoice>(frame);
    std::set<std::int64_t> keys;
    if (!choice) {
      ADD_FAILURE() << frame;
      return keys;
    }
    port_->Expect(ui::TPromptKind::ModalForm, choice->Caption, ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& f) {
                    ui::TDataSet& listed = *f.FindComponentAs<ui::TTableBrowser>("TableBrowser")->DataSet();
                    for (listed.First(); !listed.Eof(); listed.Next()) keys.insert(listed.FieldByName(choice->KeyField).AsInteger());
                  }));
    choice->EllipsisClick();
    return keys;
  }

  std::unique_ptr<ui::TDataSet> address_;
  std::unique_ptr<ui::tCommonViewEditForm> card_;
};

TEST_F(AddressDirectories, ARowAddedFromAForeignAddressTakesItsParentAndOffersNoParentOfRussia) {
  AddressCard(kDirsForeignState);
  struct Case {
    const char* choice;
    const char* caption;  // the directory card's
    const char* parentField;
    std::int64_t parent;
    std::set<std::int64_t> offered;
  };
  for (const Case& c : {Case{"Choice_Street", "Улицы", "КодНасПунк", 6, {6}},
                        Case{"Choice_Settlement", "Населённые пункты", "КодРайона", 8, {8}}}) {
    SCOPED_TRACE(c.choice);
    OnDirectoryBrowser(c.choice, [&](ui::TDataSet& rows) {
      EXPECT_TRUE(rows.HasAttr(qel::kAttrDirectoryAddress));
      port_->Expect(ui::TPromptKind::ModalForm, c.caption, ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& form) {
                      auto& directory = dynamic_cast<ui::tCommonViewEditForm&>(form);
                      EXPECT_EQ(directory.DataSet()->FieldByName(c.parentField).AsInteger(), c.parent);
                      EXPECT_EQ(Offered(directory, std::string("DBEditFrame_") + c.parentField), c.offered);
                    }));
      ui::PerformRowCommand(rows, ui::rcInsert);
    });
  }
}

TEST_F(AddressDirectories, AHomeAddressMarksTheChoiceWithItsParentsAndAnotherDatasetNothing) {
  AddressCard(kDirsHomeState);
  address_->FieldByName("КодНасПунк").set_Value(core::Variant(5));
  OnDirectoryBrowser("Choice_Street", [&](ui::TDataSet& rows) {
    EXPECT_TRUE(rows.HasAttr(qel::kAttrDirectoryAddress));
    EXPECT_EQ(DirsPreset(rows, "КодНасПунк"), "5");
  });
  // A settlement without a district gives no preset.
  address_->FieldByName("КодРайона").Clear();
  OnDirectoryBrowser("Choice_Settlement", [&](ui::TDataSet& rows) {
    EXPECT_TRUE(rows.HasAttr(qel::kAttrDirectoryAddress));
    EXPECT_EQ(DirsPreset(rows, "КодРайона"), "none");
  });
  // A directory choice on a dataset that is no address leaves the browser alone.
  auto other = ui::CreateDataSet(Connection(), "BUILDPAS");
  other->Open();
  other->Insert();
  ui::tCommonViewEditForm plain(other.get(), nullptr, ui::rcInsert);
  auto choice = std::make_unique<ui::TDBObjectChoice>("Choice_Settlement");
  choice->Caption = "Choice_Settlement";
  choice->DataSourceName = "DataSource_Main";
  choice->FieldName = choice->KeyField = "КодНасПунк";
  choice->TableName = "SO_NASPN";
  ui::TDBObjectChoice* added = plain.Root().Add(std::move(choice));
  port_->Expect(ui::TPromptKind::ModalForm, "Choice_Settlement", ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& f) {
                  EXPECT_FALSE(f.FindComponentAs<ui::TTableBrowser>("TableBrowser")->DataSet()->HasAttr(qel::kAttrDirectoryAddress));
                }));
  added->EllipsisClick();
  other->Cancel();
}

}  // namespace
