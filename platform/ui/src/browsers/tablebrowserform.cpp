/*
 * Shows the rows of one table in a browser form, either to look at or to choose from.
 * CreateTableBrowserForm sends an event first and takes the form a handler leaves in the payload,
 * or makes the default one; it then sets Mode and calls Activate. Mode must be set before
 * Activate, because the layout is picked from it. Activate gives the browser a new dataset, and
 * Choose later closes the form with mrOk if a row can be taken.
 */
#include "ui/tablebrowserform.h"

#include "core/events.h"
#include "core/format.h"
#include "ui/browserlayout.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/frameresource.h"
#include "ui/interaction.h"

namespace ui {

const char* const evCreateTableBrowserForm = "IT42KSM3E";

namespace {

void CaptionLabelsOf(TComponent& root, const TTableBrowser& browser, const std::string& caption) {
  for (TComponent* child : root.Children()) {
    // A label belongs to the browser when its FocusControl holds the browser's name, so a renamed
    // browser needs its labels changed too.
    if (auto* label = dynamic_cast<TLabel*>(child); label && label->FocusControl == browser.Name())
      label->Caption = caption;
    CaptionLabelsOf(*child, browser, caption);
  }
}

}  // namespace

TTableBrowserForm::TTableBrowserForm(bool loadFrame) : TForm("TableBrowserForm") {
  if (!loadFrame) return;
  LoadFrameInto(kTableBrowserFormFrame, Root());
  browser_ = FindComponentAs<TTableBrowser>("TableBrowser");
  core::Contract(browser_ != nullptr, "the table-browser frame has no TableBrowser");
}

TTableBrowserForm::~TTableBrowserForm() = default;

void TTableBrowserForm::Activate(TDravoConnection& connection, const std::string& table) {
  // The constructor looks for browser_ when it loads the frame, so a form made with loadFrame
  // false stops here unless browser_ was set in another way.
  if (!browser_) throw EFormError(core::Format("В окне просмотра таблицы \"%s\" нет просмотрщика", {table}));
  std::unique_ptr<TDataSet> dataSet = connection.CreateDataSet();
  dataSet->SetTableName(table);
  TDataSet& data = *dataSet;
  // The browser owns the dataset from here on; the reference taken above keeps it reachable after
  // the move.
  browser_->SetDataSet(std::move(dataSet));
  browser_->TableName = table;
  if (!browser_->Grid()) browser_->SetGrid(std::make_unique<TBrowserGrid>("Grid"));
  // Modes other than a choice (a form's own ones) show the rows as a list to look at.
  ApplyLayout(*browser_, Mode == kChoiceMode ? kChoiceMode : kViewMode);
  const dataschema::ITableSpecPtr spec = data.GetTableSpec();
  const std::string caption = spec && !spec->Caption().empty() ? spec->Caption() : table;
  Caption = caption;
  browser_->Caption = caption;
  CaptionLabelsOf(Root(), *browser_, caption);
  data.Open();
  browser_->Announce();
}

bool TTableBrowserForm::Choose() {
  if (Mode != kChoiceMode || !browser_ || !browser_->DataSet() || browser_->DataSet()->IsEmpty()) return false;
  // A grid with ConfirmsChoice set can refuse, and then the form stays open.
  if (TBrowserGrid* grid = browser_->Grid(); grid && grid->ConfirmsChoice && !grid->ConfirmChoice()) return false;
  Close(mrOk);
  return true;
}

std::unique_ptr<TTableBrowserForm> CreateTableBrowserForm(TDravoConnection& connection, const std::string& table,
                                                          const std::string& mode, TComponent* owner) {
  TCreateTableBrowserFormEvent payload{table, mode, owner, nullptr};
  core::SendEvent(nullptr, evCreateTableBrowserForm, &payload);
  std::unique_ptr<TTableBrowserForm> form =
      payload.Form ? std::move(payload.Form) : std::make_unique<TTableBrowserForm>();
  form->Mode = mode;
  form->Activate(connection, table);
  return form;
}

}  // namespace ui
