// Small helpers the prevention cards share: the open card a prevention card was opened in
// the context of, a record choice the card must hold, and a query's rows.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/saferef.h"
#include "core/variant.h"
#include "sqlmodel/fluent.h"
#include "core/wbase.h"

namespace core {
struct TComEvent;
}

namespace ui {
class TDataSet;
class TDataSetRecordController;
class TDBObjectChoice;
class TDravoConnection;
class tCommonViewEditForm;
}  // namespace ui

namespace qel::prevention {

// The open card of table (without regard to case) opened last, other than card itself;
// nullptr when none is open.
ui::tCommonViewEditForm* ContextCard(const ui::tCommonViewEditForm& card, std::string_view table);
// The card's record choice of that name; a card without it fails the contract.
ui::TDBObjectChoice& RequiredChoice(ui::tCommonViewEditForm& card, const std::string& name);
// The card's connection; a contract fails without one.
ui::TDravoConnection& CardConnection(const ui::tCommonViewEditForm& card);
// The rows of select, opened.
std::unique_ptr<ui::TDataSet> OpenRows(ui::TDravoConnection& connection, stmtree::ISelectPtr select);
// Whether the category belongs to the GRSPR001 record group (a Null category belongs to none).
bool CategoryInGroup(ui::TDravoConnection& connection, const core::Variant& category, int group);

// The card's browser of A_RELAT rows shows the relations of the card's object (ownerTable)
// with objects of relatedTable: its dataset is marked as a relation dataset ("13PD2EVRG")
// and gets a relations browser handler. A card without the browser is left alone.
void ShowRelationsInBrowser(ui::tCommonViewEditForm& card, const std::string& browserName,
                            const std::string& ownerTable, const std::string& relatedTable);

// A choice whose offer changed under its value: once marked, the record's next final check
// ("5R973G3I1" of the card dataset's record controller, after the controller's own checks)
// takes the choice's current value again as if it were typed into the choice (its requests
// and its validations), and refuses the record when the choice refuses the value. It lives
// as long as the card and leaves the controller with it.
class TChoiceRecheck : public core::TWBaseClass {
 public:
  TChoiceRecheck(ui::tCommonViewEditForm& card, ui::TDBObjectChoice& choice);
  ~TChoiceRecheck() override;
  const char* ClassName() const override { return "TChoiceRecheck"; }
  void Mark() { marked_ = true; }

 private:
  void OnValidateRecord(core::TComEvent& event);
  core::TSafeRef<ui::TDataSetRecordController> controller_;
  core::TSafeRef<ui::TDBObjectChoice> choice_;
  bool marked_ = false;
};

}  // namespace qel::prevention
