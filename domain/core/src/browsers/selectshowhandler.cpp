/*
 * Honours two marker fields of a table when its rows are offered for choice. Rows marked as not
 * shown are filtered out by a condition on the dataset, while rows marked as not choosable stay
 * visible and are refused, with a hint, at the moment of choosing. The refusal hangs on the grid's
 * choice event or on the form's close query, depending on how the browser confirms. It must be
 * installed before the dataset is opened for the first read to be affected.
 */
#include "browsers/selectshowhandler.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/events.h"
#include "qel/core/datasetrequests.h"
#include "ui/application.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/interaction.h"
#include "ui/layout.h"
#include "ui/table.h"
#include "ui/tablebrowser.h"

namespace qel {

namespace {

constexpr std::uint32_t kSelectShowHintMilliseconds = 3000;

bool TableHasField(const ui::TDataSet& dataSet, const char* field) {
  // A dataset without a table description counts as lacking the field, so neither marker applies
  // to it.
  const dataschema::ITableSpecPtr spec = dataSet.GetTableSpec();
  return spec && spec->FindField(field) != nullptr;
}

}  // namespace

void InstallSelectShowHandler(ui::TTableBrowser& browser, ui::TForm* form) {
  ui::TDataSet* dataSet = browser.DataSet();
  if (!dataSet) return;
  if (TableHasField(*dataSet, kNotShownField)) {
    using namespace stmtree;
    // A row nobody marked (Null) is listed like one marked false.
    IQualifiedFieldPtr marker = QRName(ui::kLayoutTableAlias, kNotShownField);
    AddDataSetCondition(*dataSet, kSelectShowRequestName,
                        Or({IsNull(marker), Compare(marker, coEqual, Value(core::Variant(false)))}));
  }
  // The handler is created just for tables that have the marker, and it disposes of itself through
  // the owner picked in its constructor.
  if (TableHasField(*dataSet, kNotChoosableField)) new ThSelectShowHandler(browser, form);
}

ThSelectShowHandler::ThSelectShowHandler(ui::TTableBrowser& browser, ui::TForm* form)
    : browser_(browser), rows_(browser.DataSet()) {
  ui::TBrowserGrid* grid = browser.Grid();
  // A grid that confirms by itself is stopped at its choice event, otherwise the form is stopped
  // at closing. With neither there is no moment to refuse, and the handler just keeps the marker
  // among the fetched fields.
  if (grid && grid->ConfirmsChoice) {
    core::CloseSelf(this, &browser);
    core::InstallEventHandler(grid, ui::evGridChoice, core::EventMethod(this, &ThSelectShowHandler::OnGridChoice));
  } else if (form) {
    core::CloseSelf(this, form);
    core::InstallEventHandler(form, ui::evFormCloseQuery, core::EventMethod(this, &ThSelectShowHandler::OnCloseQuery));
  } else {
    core::CloseSelf(this, &browser);
  }
  // The marker is always fetched, also by a dataset that names its fields.
  if (ui::TDataSet* rows = rows_.Get()) core::InstallEventHandler(rows, ui::evDataSetCollectFields, CollectHandler());
}

ThSelectShowHandler::~ThSelectShowHandler() {
  // The dataset can be replaced or destroyed during the handler's life; the reference points to
  // the one hooked at construction, if it still exists.
  if (ui::TDataSet* rows = rows_.Get()) core::RemoveEventHandler(rows, ui::evDataSetCollectFields, CollectHandler());
}

// Installing and removing both take the handler from here, so the two always name the same method.
core::TEventHandler ThSelectShowHandler::CollectHandler() {
  return core::EventMethod(this, &ThSelectShowHandler::OnCollectFields);
}

void ThSelectShowHandler::OnCollectFields(core::TComEvent& event) {
  core::PassEvent(event);
  auto* collect = event.DataAs<ui::TCollectFieldsEvent>();
  if (!collect || !collect->FieldNames) return;
  std::vector<std::string>& names = *collect->FieldNames;
  // A name already on the list is not added again.
  if (std::find(names.begin(), names.end(), kNotChoosableField) == names.end()) names.emplace_back(kNotChoosableField);
}

// True means the choice may go on. A row with a missing, null or false marker qualifies, and so
// does an empty or closed dataset, where there is no marked row to refuse.
bool ThSelectShowHandler::CheckCurrentRow() {
  ui::TDataSet* dataSet = browser_.DataSet();
  if (!dataSet || !dataSet->Active() || dataSet->IsEmpty()) return true;
  ui::TField* marker = dataSet->FindField(kNotChoosableField);
  if (!marker || marker->IsNull() || !marker->AsBoolean()) return true;
  // The hint is shown at the grid if there is one, otherwise through the general message under the
  // browser's name.
  if (ui::TBrowserGrid* grid = browser_.Grid())
    grid->ShowHint(kNotChoosableHint, 0, true, kSelectShowHintMilliseconds);
  else
    ui::HintMessage(browser_.Name(), kNotChoosableHint, 0, true, kSelectShowHintMilliseconds);
  return false;
}

void ThSelectShowHandler::OnGridChoice(core::TComEvent& event) {
  // The check comes before the event is passed on, so a refused row does not reach the handlers
  // further down.
  if (!CheckCurrentRow()) throw ui::EAbort();
  core::PassEvent(event);
}

void ThSelectShowHandler::OnCloseQuery(core::TComEvent& event) {
  auto* query = event.DataAs<ui::TCloseQueryEvent>();
  // Cancel has to work on a marked row too, and a close already refused elsewhere needs no second
  // hint.
  if (query->ModalResult != ui::mrCancel && query->CanClose && !CheckCurrentRow()) {
    // The refusal ends the handling here; the event is passed on just for closes that stay
    // permitted or were not checked.
    query->CanClose = false;
    return;
  }
  core::PassEvent(event);
}

}  // namespace qel
