/*
 * Shows the rows a query finds in a modal form and repeats this until the query gives none or the
 * user leaves without OK. Execute drives the loop and knows the query only through TableName,
 * OpenRows and AddRequestTo, which one asker implements for a stored request and the other for a
 * select. Two datasets run side by side: one holds the query's rows and decides whether any are
 * left, the other feeds the browser.
 */
#include "cards/correctrecords.h"

#include "core/exceptions.h"
#include "qel/core/datasetrequests.h"
#include "sqlmodel/statements.h"
#include "ui/browserlayout.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/frameresource.h"
#include "ui/interaction.h"
#include "ui/layout.h"
#include "ui/storedrequests.h"
#include "ui/tablebrowser.h"
#include "ui/tablebrowserform.h"

namespace qel {

namespace {

constexpr const char* kRowsRequest = "CorrectRecords";

}  // namespace

TCorrectRecordsForm::TCorrectRecordsForm() : ui::TForm("CorrectRecordsForm") {
  Caption = kCorrectRecordsCaption;
  Root().Width = 682;
  Root().Height = 232;
  // The frame has to be loaded before the lookups below, which find the label and the browser by
  // name; the contract fails if either is missing.
  ui::LoadFrameInto(kCorrectRecordsFormId, Root());
  message_ = FindComponentAs<ui::TLabel>("Label_Message");
  browser_ = FindComponentAs<ui::TTableBrowser>("TableBrowser_Main");
  core::Contract(message_ && browser_, "Форма исправления записей неполна");
}

bool TAskForCorrectRecords_Abstract::Execute() {
  std::unique_ptr<ui::TDataSet> rows = OpenRows();
  // With nothing to correct the form is not even built.
  if (rows->IsEmpty()) return true;

  TCorrectRecordsForm form;
  form.Message().Caption = message_;
  ui::TTableBrowser& browser = form.Browser();
  std::unique_ptr<ui::TDataSet> owned = Connection().CreateDataSet();
  owned->SetTableName(TableName());
  // The browser takes over the dataset in the next step, so this reference is what the loop below
  // works with; it is used only while the form exists.
  ui::TDataSet& shown = *owned;
  browser.SetDataSet(std::move(owned));
  browser.TableName = TableName();
  if (!browser.Grid()) browser.SetGrid(std::make_unique<ui::TBrowserGrid>("Grid"));
  // Alignment is off while the layout is applied, so the browser's width comes from the layout;
  // the form takes that width before the browser goes back to filling it.
  browser.Align = ui::alNone;
  ui::ApplyLayout(browser, ui::kViewMode);
  form.Root().Width = browser.Width;
  browser.Align = ui::alClient;
  form.Root().Realign();
  // Added before Open, so the first fetch is already narrowed to the query's rows.
  AddRequestTo(shown);
  shown.Open();
  browser.Announce();

  for (;;) {
    // Leaving without OK gives false even if the records have been corrected meanwhile, because
    // the query is run again only after OK.
    if (form.ShowModal() != ui::mrOk) return false;
    rows->Requery();
    if (rows->IsEmpty()) return true;
    // The same rows again, without the user's quick filter.
    RemoveDataSetRequest(shown, kQuickFilterRequest);
    // Renewed in each round: for a stored request the condition is a list of record ids, which
    // goes stale once records are corrected.
    AddRequestTo(shown);
    shown.Requery();
  }
}

// ---- a stored request

TAskForCorrectRecords_RequestFromResource::TAskForCorrectRecords_RequestFromResource(
    ui::TDravoConnection& connection, std::unique_ptr<ui::TStoredRequest> request, core::TWBaseClass* begetter,
    std::string message)
    : TAskForCorrectRecords_Abstract(begetter, std::move(message)),
      connection_(connection),
      request_(std::move(request)) {}

TAskForCorrectRecords_RequestFromResource::~TAskForCorrectRecords_RequestFromResource() = default;

std::string TAskForCorrectRecords_RequestFromResource::TableName() { return request_->MainTable(); }

std::unique_ptr<ui::TDataSet> TAskForCorrectRecords_RequestFromResource::OpenRows() {
  std::unique_ptr<ui::TDataSet> rows = connection_.CreateDataSet();
  // The dataset gets a clone, so the stored tree stays intact for the next OpenRows; one Execute
  // calls it several times.
  rows->SetRequest(request_->Query()->CloneAs<stmtree::TCursorSpecification>());
  rows->Open();
  return rows;
}

void TAskForCorrectRecords_RequestFromResource::AddRequestTo(ui::TDataSet& dataSet) {
  using namespace stmtree;
  // The stored request is a finished tree: the form lists the rows it gives now, by their
  // record ids.
  const dataschema::ITableSpecPtr spec = dataSet.GetTableSpec();
  core::Contract(spec != nullptr, "Нет описания таблицы запроса");
  std::unique_ptr<ui::TDataSet> rows = OpenRows();
  // Each row becomes an AND over its key fields, and the rows are joined by OR: for a single key
  // field K and rows 5 and 7 the condition is K = 5 OR K = 7.
  TPredicateArray any;
  for (; !rows->Eof(); rows->Next()) {
    TPredicateArray all;
    for (const std::string& key : spec->RecordIdFieldNames())
      all.push_back(Compare(QRName(ui::kLayoutTableAlias, key), coEqual, Value(rows->FieldByName(key).get_Value())));
    any.push_back(And(all));
  }
  // Without rows there is nothing to join, so 1 = 0 takes the place of the list and the form's
  // dataset comes out empty rather than unrestricted.
  if (any.empty()) any.push_back(Compare(Value(core::Variant(1)), coEqual, Value(core::Variant(0))));
  AddDataSetCondition(dataSet, kRowsRequest, Or(any));
}

// ---- a select

std::unique_ptr<ui::TDataSet> TAskForCorrectRecords_ISelect::OpenRows() {
  std::unique_ptr<ui::TDataSet> rows = connection_.CreateDataSet();
  rows->SetRequest(stmtree::Cursor()->SetSelect(select_));
  rows->Open();
  return rows;
}

void TAskForCorrectRecords_ISelect::AddRequestTo(ui::TDataSet& dataSet) {
  // The select itself is the restriction here, so unlike the stored request no rows are read in
  // advance.
  AddDataSetRequest(dataSet, kRowsRequest, stmtree::Cursor()->SetSelect(select_));
}

// ---- entry points

bool AskForCorrectRecords(const std::string& resourceId, ui::TDataSet& dataSet,
                          const std::vector<std::string>& paramNames, const std::vector<std::string>& fieldNames,
                          const std::string& message, core::TWBaseClass* begetter) {
  ui::TDravoConnection* connection = dataSet.GetDBConnection();
  core::Contract(connection != nullptr, "Набор данных не связан с соединением");
  // The loop below indexes fieldNames by the position of the parameter, so a shorter list would be
  // read past its end; surplus field names are ignored.
  core::Contract(fieldNames.size() >= paramNames.size(), "Полей меньше, чем параметров запроса");
  std::unique_ptr<ui::TStoredRequest> request = ui::LoadStoredRequest(*connection, resourceId);
  // The values are read once, before the form appears, so each repeat of the query uses the same
  // parameters.
  for (std::size_t i = 0; i < paramNames.size(); ++i)
    request->SetParam(paramNames[i], dataSet.FieldByName(fieldNames[i]).get_Value());
  TAskForCorrectRecords_RequestFromResource ask(*connection, std::move(request), begetter, message);
  return ask.Execute();
}

bool AskForCorrectRecords(ui::TDravoConnection& connection, const stmtree::ISelectPtr& select,
                          const std::string& message, core::TWBaseClass* begetter) {
  TAskForCorrectRecords_ISelect ask(connection, select, begetter, message);
  return ask.Execute();
}

}  // namespace qel
