/*
 * Redirects row commands in a browser of case operations to the criminal case behind the current
 * row. Insert, copy, modify and view run on a data set of the case table, after which the browser
 * is requeried. Deleting the operation that opens a case deletes the case itself, while deleting
 * another operation is passed on to the browser's own handling. A small helper attached to the
 * data set being deleted supplies the wording of the confirmation question.
 */
#include "qel/core/crimoperbrowser.h"

#include <memory>

#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/codecompare.h"
#include "dataschema/codevalue.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qelprepareform.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/requeststring.h"
#include "ui/rowcommand.h"
#include "ui/tablebrowser.h"

namespace qel {

namespace {

constexpr const char* kCaseField = "КодУгДела";
constexpr const char* kTemplateField = "КодШаблона";

// The template of the operation that opens a case: "003.001.000.000".
bool IsCaseOpening(const ui::TField& field) {
  // An operation without a template is treated as an ordinary one, so deleting it never deletes
  // the case.
  if (field.IsNull()) return false;
  const dataschema::TCodeValue code = dataschema::TCodeValue::FromVariant(field.get_Value());
  return dataschema::CompareCodeValues(code, dataschema::TCodeValue(core::Bytes{3, 1})) == dataschema::kCodesEqual;
}

// The case of the browser's current row; core::EError when it is missing.
std::unique_ptr<ui::TDataSet> ReadCase(ui::TDravoConnection& connection, const ui::TDataSet& row) {
  const ui::TField& caseCode = row.FieldByName(kCaseField);
  // The same field name is read from the operation row and searched in the case table, so both
  // must have it.
  std::unique_ptr<ui::TDataSet> found = ui::SelectByReqStr(
      connection, std::string(snSU_CRIME), ui::GetSelectStr(kCaseField, ui::rqtEqual, caseCode.get_Value()));
  if (found->IsEmpty()) throw core::EError(core::Format(kCrimCaseNotFound, {caseCode.AsString()}));
  return found;
}

}  // namespace

TTBHCrimOper_EditCrimCase::TTBHCrimOper_EditCrimCase(ui::TTableBrowser& browser) : browser_(browser) {
  core::CloseSelf(this, &browser);
  core::InstallEventHandler(&browser, ui::evPerformRowCommand,
                            core::EventMethod(this, &TTBHCrimOper_EditCrimCase::OnRowCommand));
}

TTBHCrimOper_EditCrimCase::~TTBHCrimOper_EditCrimCase() = default;

void TTBHCrimOper_EditCrimCase::OnRowCommand(core::TComEvent& event) {
  // Set before any early return, so commands not dealt with below also end here; only the ordinary
  // delete clears it again.
  event.Handled = true;
  auto* data = event.DataAs<ui::TPerformRowCommandEvent>();
  // Copy becomes insert, so it opens an empty case and takes nothing from the current row.
  const int command = data->RowCommand == ui::rcCopy ? ui::rcInsert : data->RowCommand;
  ui::TDataSet* rows = browser_.DataSet();
  ui::TDravoConnection* connection = browser_.GetConnection();
  if (!rows || !connection) return;

  if (command == ui::rcInsert || command == ui::rcModify || command == ui::rcView) {
    std::unique_ptr<ui::TDataSet> crimeCase;
    if (command == ui::rcInsert) {
      crimeCase = connection->CreateDataSet();
      crimeCase->SetTableName(std::string(snSU_CRIME));
      // A new case has no row to look up, so the data set is opened empty rather than through
      // ReadCase, which would throw.
      crimeCase->OpenEmpty();
    } else {
      crimeCase = ReadCase(*connection, *rows);
    }
    crimeCase->set_Attr(kNoSearchContextAttr, core::Variant(true));
    data->Result = ui::PerformRowCommand(*crimeCase, ui::RowCommandOf(command));
    rows->Requery();
    return;
  }
  if (command != ui::rcDelete) return;
  if (IsCaseOpening(rows->FieldByName(kTemplateField))) {
    std::unique_ptr<ui::TDataSet> crimeCase = ReadCase(*connection, *rows);
    // Not held in a variable: the constructor ties the object to crimeCase through CloseSelf. It
    // must exist before the delete command asks its question.
    new TDSHDeletionQuestionText(*crimeCase, kDeleteCaseQuestion);
    data->Result = ui::PerformRowCommand(*crimeCase, ui::rcDelete);
    // The event stays handled, so the browser does not also delete the operation row by itself.
    return;
  }
  // An ordinary operation: the browser deletes its own row, asking the operation's question.
  auto question = std::make_unique<TDSHDeletionQuestionText>(*rows, kDeleteOperationQuestion);
  // Cleared so that the passed event still counts as open for the next handler.
  event.Handled = false;
  core::PassEvent(event);
}

// The text is copied in and given as the answer each time the data set asks for its deletion
// question.
TDSHDeletionQuestionText::TDSHDeletionQuestionText(ui::TDataSet& dataSet, std::string text) : text_(std::move(text)) {
  core::CloseSelf(this, &dataSet);
  core::InstallEventHandler(&dataSet, ui::evDeletionQuestionText,
                            core::EventMethod(this, &TDSHDeletionQuestionText::OnQuestion));
}

TDSHDeletionQuestionText::~TDSHDeletionQuestionText() = default;

void TDSHDeletionQuestionText::OnQuestion(core::TComEvent& event) {
  event.DataAs<ui::TDeletionQuestionEvent>()->Text = text_;
  event.Handled = true;
}

}  // namespace qel
