/*
 * Finds the cards, choices and connection that card handlers work with, runs small queries, and
 * replays a choice's value before a record is accepted. A lookup answers an ordinary absence with
 * null or false, and fails a contract where its caller could not go on. CategoryInGroup builds a
 * select and hands it to OpenRows, which opens it on the connection it is given. TChoiceRecheck
 * hooks the record controller of the card's dataset and uses up its mark at a validation that
 * raises no refusal.
 */
#include "prevention/preventionutils.h"

#include "core/events.h"
#include "core/exceptions.h"
#include "core/casefold.h"
#include "qel/core/qeldbc.h"
#include "qel/objects/relationcontrol.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/fieldvalidator.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"
#include "ui/objectchoice.h"
#include "ui/tablebrowser.h"
#include "ui/dbobject.h"

namespace qel::prevention {

using namespace stmtree;

namespace {
const char* const kRelationDataSetAttr = "13PD2EVRG";
}  // namespace

ui::tCommonViewEditForm* ContextCard(const ui::tCommonViewEditForm& card, std::string_view table) {
  const std::vector<ui::tCommonViewEditForm*> cards = ui::OpenCards();
  // The walk starts at the back of the list, so of several cards of the same table the one nearest
  // the end wins.
  for (auto open = cards.rbegin(); open != cards.rend(); ++open) {
    std::string name;
    // A card whose table name cannot be told is skipped before the comparison, so an unset name is
    // not matched against table.
    if (*open == &card || !ui::TryGetTableName((*open)->DataSet(), name)) continue;
    if (core::SameText(name, table)) return *open;
  }
  return nullptr;
}

ui::TDBObjectChoice& RequiredChoice(ui::tCommonViewEditForm& card, const std::string& name) {
  auto* choice = card.FindComponentAs<ui::TDBObjectChoice>(name);
  core::Contract(choice != nullptr, "The card has no record choice " + name);
  return *choice;
}

ui::TDravoConnection& CardConnection(const ui::tCommonViewEditForm& card) {
  ui::TDravoConnection* connection = card.DataSet() ? card.DataSet()->GetDBConnection() : nullptr;
  core::Contract(connection != nullptr, "The prevention card has no connection");
  return *connection;
}

std::unique_ptr<ui::TDataSet> OpenRows(ui::TDravoConnection& connection, ISelectPtr select) {
  std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
  rows->SetRequest(Cursor()->SetSelect(select));
  rows->Open();
  return rows;
}

bool CategoryInGroup(ui::TDravoConnection& connection, const core::Variant& category, int group) {
  if (category.IsEmptyOrNull()) return false;
  // Only the presence of a row matters, so the select yields a constant. The opened dataset is a
  // temporary that lives just long enough for IsEmpty to be asked.
  return !OpenRows(connection, QuerySelect()
                                   ->Column(Expression("1"), "Found")
                                   ->From(std::string(snGRSPR001), "g")
                                   ->Where(And({Compare(QRName("g", "КодКатегор"), coEqual, Value(category)),
                                                Compare(QRName("g", "ГруппаЗап"), coEqual,
                                                        Value(core::Variant(static_cast<std::int64_t>(group))))})))
              ->IsEmpty();
}

void ShowRelationsInBrowser(ui::tCommonViewEditForm& card, const std::string& browserName,
                            const std::string& ownerTable, const std::string& relatedTable) {
  auto* browser = card.FindComponentAs<ui::TTableBrowser>(browserName);
  if (!browser || !browser->DataSet()) return;
  browser->DataSet()->set_Attr(kRelationDataSetAttr, core::Variant(true));
  new TBrwHRelations(*browser, ownerTable, relatedTable);
}

TChoiceRecheck::TChoiceRecheck(ui::tCommonViewEditForm& card, ui::TDBObjectChoice& choice) : choice_(&choice) {
  core::Contract(card.DataSet() != nullptr, "The card has no dataset");
  core::CloseSelf(this, &card);
  controller_ = &ui::CreateRecordController(*card.DataSet());
  core::InstallEventHandler(controller_.Get(), ui::evValidateRecord,
                            core::EventMethod(this, &TChoiceRecheck::OnValidateRecord));
}

TChoiceRecheck::~TChoiceRecheck() {
  // The controller may be gone before this object; the reference is then null and there is nothing
  // to unhook.
  if (ui::TDataSetRecordController* controller = controller_.Get())
    core::RemoveEventHandler(controller, ui::evValidateRecord, core::EventMethod(this, &TChoiceRecheck::OnValidateRecord));
}

void TChoiceRecheck::OnValidateRecord(core::TComEvent& event) {
  // The other handlers go first. If one of them throws, the mark stays set for the next attempt.
  core::PassEvent(event);
  ui::TDBObjectChoice* choice = choice_.Get();
  auto* dataSet = event.DataAs<ui::TDataSet>();
  if (!marked_ || !choice || !dataSet) return;
  const ui::TField* value = dataSet->FindField(choice->FieldName);
  if (value && !value->IsNull()) {
    try {
      choice->EnterKeyValue(value->get_Value());
    } catch (const ui::EAbortValidation&) {
      throw;
    } catch (const core::EError& e) {
      throw ui::EAbortValidation(e.what());
    }
  }
  // Reached when the choice took the value or there was no value to take. A refusal leaves by
  // exception above, so the mark survives and the corrected record is checked again.
  marked_ = false;
}

}  // namespace qel::prevention
