/*
 * Drives the two technical-data buttons of a card and the dialogs they open against a seeded
 * database. The fixture builds a card over a dataset it keeps, adds a panel and lets the
 * preparation put its buttons there. A test then scripts the dialog's answer before pressing,
 * since the press runs the modal dialog to its end. Results are read back from the dialog, the
 * card's dataset or the database. One test works without a dialog and calls the handler of the
 * reason directly.
 */
#include "qel/core/qeltechdataframe.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "card_session.h"
#include "qel_fixture.h"
#include "ui/actions.h"
#include "ui/recordcontroller.h"
#include "ui/scriptedinteraction.h"
#include "ui/tablebrowser.h"

namespace {

using qel_test::NativeField;
using qel_test::NativeTable;

const char* const kCardFrame = "{7E0C55A1-1B2D-4C3E-8F40-5A6B7C8D9E01}";
// Used as both thing code and object code of the inserted record, since the two name the same
// object.
constexpr std::int64_t kNewThing = 105;

// Cards of things with a technical-data panel; the server runs the application triggers,
// whose accounting-object trigger keeps OB_ACNTS from the reason the dialog hands over.
class TechDataFrame : public qel_test::CardSession {
 protected:
  std::string ServerDBFeatures() const override { return "DWDLZQQHQ"; }
  void SeedDatabase() override {
    // The base rows come first, because the update below changes the thing's existing row.
    CardSession::SeedDatabase();
    Exec(qel_test::InsertSql("S_ACCESS", {{"КатгДоступ", "3"}, {"Название", qel_test::SqlText("Секретно")}}));
    Exec(qel_test::InsertSql("OB_D_DOP", {{"КодОбъекта", qel_test::SqlInt(qel_test::kThingObject)}}));
    Exec(qel_test::UpdateSql("O_VESCH", {{"НомерВещи", qel_test::SqlText("А-1")}}, "КодВещи",
                             qel_test::SqlInt(qel_test::kThingObject)));
    // Two rows belong to the thing and one to the person. A list that forgot to filter by object
    // would count 3 instead of 2.
    Exec(qel_test::InsertSql("OUTPUTIN",
                             {{"КодЗаписи", "1"}, {"КодОбъекта", qel_test::SqlInt(qel_test::kThingObject)}}));
    Exec(qel_test::InsertSql("OUTPUTIN",
                             {{"КодЗаписи", "2"}, {"КодОбъекта", qel_test::SqlInt(qel_test::kThingObject)}}));
    Exec(qel_test::InsertSql("OUTPUTIN",
                             {{"КодЗаписи", "3"}, {"КодОбъекта", qel_test::SqlInt(qel_test::kPersonObject)}}));
    Exec(qel_test::InsertSql("OB_OWNER",
                             {{"КодЗаписи", "1"}, {"КодОбъекта", qel_test::SqlInt(qel_test::kThingObject)}}));
  }
  // A card of the table's first record (or of a new one) with the buttons on its panel.
  std::unique_ptr<ui::tCommonViewEditForm> Card(const std::string& tableOrObject, bool inserting = false) {
    // data_ and techData_ describe the card built last, as each call sets them anew.
    RegisterEmptyFrame(kCardFrame);
    data_ = Open(tableOrObject);
    if (inserting) {
      data_->Append();
      data_->FieldByName("КодВещи").set_Value(kNewThing);
      data_->FieldByName("КодОбъекта").set_Value(kNewThing);
    } else {
      data_->First();
    }
    auto card = ui::BuildDataChangeForm(*data_, nullptr, kCardFrame, ui::rcModify);
    auto panel = std::make_unique<ui::TPanel>("Panel_TechData");
    // The buttons are expected right under this height, so 40 here reappears as their Top.
    panel->Height = 40;
    techData_ = card->Root().Add(std::move(panel));
    qel::QelPrepareTechDataFrame(*card, techData_);
    return card;
  }
  // The assertion ends only this helper, not the test that called it. Expected dialogs have to be
  // scripted beforehand.
  void Press(const char* action) {
    ui::TActionComponent* found = ui::FindAction(*techData_, action);
    ASSERT_NE(found, nullptr) << action;
    EXPECT_TRUE(ui::ExecuteAction(*found));
  }
  // A missing category reads as '-', which keeps it apart from a stored 0.
  std::string StoredCategory() {
    return Scalar("SELECT COALESCE(" + NativeField("O_VESCH", "КатгДоступ") + ", '-') FROM " + NativeTable("O_VESCH") +
                  " WHERE " + NativeField("O_VESCH", "КодВещи") + " = " + std::to_string(qel_test::kThingObject));
  }
  static ui::TDataSet& Reason(ui::TForm& dialog) {
    auto* memory = dialog.FindComponentAs<ui::TDataSetComponent>("AccLimReason_MemDSet");
    EXPECT_NE(memory, nullptr);
    return *memory->DataSet();
  }
  std::unique_ptr<ui::TDataSet> data_;
  // Owned by the card's root, so it is valid only while that card lives.
  ui::TComponent* techData_ = nullptr;
};

TEST_F(TechDataFrame, AccountingObjectCardsGetTheButtonsBelowThePanelsContent) {
  auto card = Card("OBJECT_THING");
  auto* buttons = dynamic_cast<ui::TFrame*>(techData_->FindComponent("TechDataButtons"));
  ASSERT_NE(buttons, nullptr);
  EXPECT_EQ(buttons->Top, 40);
  ASSERT_NE(ui::FindAction(*buttons, "Action_InformationDelivery"), nullptr);
  EXPECT_EQ(ui::FindAction(*buttons, "Action_AccessCategory")->Caption, "Категория доступа");

  auto other = Card("SO_OTDEL");
  EXPECT_TRUE(techData_->Children().empty()) << "a card of a plain table gets nothing";
}

// The dialog only shows rows, so its confirm button is hidden and the cancel button reads as
// closing. Its main source is the card's own dataset, not a copy.
TEST_F(TechDataFrame, InformationDeliveryListsTheObjectsRowsWithACloseButton) {
  auto card = Card("OBJECT_THING");
  std::size_t given = 0, owners = 0;
  port_->Expect(ui::TPromptKind::ModalForm, "Выдача информации",
                ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& dialog) {
                  EXPECT_EQ(dialog.FindComponentAs<ui::TWActionsButton>("Button_Cancel")->Caption, "Закрыть");
                  EXPECT_FALSE(dialog.FindComponentAs<ui::TWActionsButton>("Button_OK")->Visible);
                  EXPECT_EQ(dialog.DataSetOfSource("DataSource_Main"), data_.get());
                  for (auto [name, count] :
                       {std::pair{"TableBrowser_OUTPUTIN", &given}, std::pair{"TableBrowser_OB_OWNER", &owners}}) {
                    ui::TDataSet* rows = dialog.FindComponentAs<ui::TTableBrowser>(name)->DataSet();
                    for (rows->First(); !rows->Eof(); rows->Next()) ++*count;
                  }
                }));
  Press("Action_InformationDelivery");
  EXPECT_EQ(given, 2u);
  EXPECT_EQ(owners, 1u);
  EXPECT_EQ(port_->Problems(), "");
}

// The first round sets category 3 and checks the stored reason. The second starts from that
// category, so the reason is enabled. Clearing the category must empty and lock the reason at
// once, while the dialog is still open.
TEST_F(TechDataFrame, AccessCategoryShowsTheReasonAndClearingTheCategoryClearsIt) {
  Exec(qel_test::InsertSql("OB_ACNTS", {{"КодОбъекта", qel_test::SqlInt(qel_test::kThingObject)},
                                        {"СодержБлок", qel_test::SqlText("по решению суда")}}));
  auto card = Card("OBJECT_THING");
  port_->Expect(ui::TPromptKind::ModalForm, "Категория доступа",
                ui::TScriptedAnswer::Form(ui::mrOk, [](ui::TForm& dialog) {
                  EXPECT_EQ(Reason(dialog).FieldByName("СодержБлок").AsString(), "по решению суда");
                  auto& own = *dynamic_cast<ui::tCommonViewEditForm&>(dialog).DataSet();
                  EXPECT_TRUE(own.HasAttr(qel::kAttrWriteBySystem));
                  own.FieldByName("КатгДоступ").set_Value(3);
                }));
  Press("Action_AccessCategory");
  EXPECT_EQ(StoredCategory(), "3") << "posted when confirmed";

  port_->Expect(ui::TPromptKind::ModalForm, "Категория доступа",
                ui::TScriptedAnswer::Form(ui::mrOk, [](ui::TForm& dialog) {
                  ui::TDataSet& reason = Reason(dialog);
                  EXPECT_TRUE(ui::GetRecordController(&reason)->IsFieldEnabled("СодержБлок"));
                  dynamic_cast<ui::tCommonViewEditForm&>(dialog)
                      .DataSet()
                      ->FieldByName("КатгДоступ")
                      .set_Value(core::Variant::Null());
                  EXPECT_TRUE(reason.FieldByName("СодержБлок").IsNull()) << "cleared with the category";
                  EXPECT_FALSE(ui::GetRecordController(&reason)->IsFieldEnabled("СодержБлок"));
                }));
  Press("Action_AccessCategory");
  EXPECT_EQ(StoredCategory(), "0") << "an empty number is stored as 0 on this database";
  EXPECT_EQ(port_->Problems(), "");
}

// Takes the handler alone, with a one-field memory dataset in place of the dialog's. The text is
// first carried to the card's dataset as an attribute. An empty text then removes the attribute
// instead of leaving an empty one.
TEST_F(TechDataFrame, AnEmptyReasonTakesTheAttributeAway) {
  auto card = Card("OBJECT_THING");
  auto memory = ui::MakeMemoryDataSet({[] {
    ui::TFieldInfo field;
    field.Name = "СодержБлок";
    field.TypeId = "STRING";
    field.Size = 250;
    return field;
  }()});
  memory->SetDBConnection(&Connection());
  memory->Open();
  memory->Append();
  qel::TVFH_AccLimReason handler(*card, *memory);
  memory->FieldByName("СодержБлок").set_Value(core::Variant("основание"));
  handler.SetFromVirtualFields();
  EXPECT_EQ(data_->get_Attr(qel::kAttrAccessLimitReasonText).AsString(), "основание");
  memory->FieldByName("СодержБлок").set_Value(core::Variant(""));
  handler.SetFromVirtualFields();
  EXPECT_FALSE(data_->HasAttr(qel::kAttrAccessLimitReasonText));
}

// The dialog is cancelled, yet the new thing is in the database and the dataset browses again. The
// post therefore belongs to the press and is not undone by the cancel.
TEST_F(TechDataFrame, AnInsertingCardIsPostedBeforeTheDialog) {
  auto card = Card("OBJECT_THING", true);
  port_->Expect(ui::TPromptKind::ModalForm, "Категория доступа", ui::TScriptedAnswer::Form(ui::mrCancel));
  Press("Action_AccessCategory");
  EXPECT_EQ(data_->State(), ui::dsBrowse);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + NativeTable("O_VESCH") + " WHERE " + NativeField("O_VESCH", "КодВещи") +
                   " = " + std::to_string(kNewThing)),
            "1");
  EXPECT_EQ(port_->Problems(), "");
}

}  // namespace
