/*
 * Attaches two self-deleting handlers to a table browser. One reports a cursor lost with its
 * session; the other re-queries the browser's dataset after an edit changed the code field. The
 * second follows a chain of events: preparing a row dataset hooks its before-post, which hooks
 * after-post if the code was edited, and that enables an idle client which runs the re-query
 * later.
 */
#include "mwclient/browserhandlers.h"

#include "core/idle.h"
#include "mwclient/dataset.h"
#include "mwclient/exceptions.h"
#include "ui/dataset.h"
#include "ui/idleblocker.h"
#include "ui/interaction.h"
#include "ui/rowcommand.h"
#include "ui/tablebrowser.h"

namespace mwclient {

namespace {
constexpr std::uint32_t kCursorClosedHintMs = 300;

// Sets or clears one hook: installed at most once however often it is set.
void Hook(core::TWBaseClass* object, const std::string& id, const core::TEventHandler& handler, bool on) {
  core::RemoveEventHandler(object, id, handler);
  if (on) core::InstallEventHandler(object, id, handler);
}
}  // namespace

// The browser may have no dataset, and the dataset may be gone before this handler is, so dataSet_
// is asked for its object each time it is used.
ThTableBrowserCursorWasClosed::ThTableBrowserCursorWasClosed(ui::TTableBrowser& browser)
    : browser_(browser), dataSet_(browser.DataSet()) {
  core::InstallEventHandler(&browser_, core::evObjectDestroying,
                            core::EventMethod(this, &ThTableBrowserCursorWasClosed::hnd_BrowserDestroying));
  if (ui::TDataSet* ds = dataSet_.Get())
    core::InstallEventHandler(ds, evCursorWasClosed,
                              core::EventMethod(this, &ThTableBrowserCursorWasClosed::hnd_CursorWasClosed));
}

ThTableBrowserCursorWasClosed::~ThTableBrowserCursorWasClosed() {
  core::RemoveEventHandler(&browser_, core::evObjectDestroying,
                           core::EventMethod(this, &ThTableBrowserCursorWasClosed::hnd_BrowserDestroying));
  if (ui::TDataSet* ds = dataSet_.Get())
    core::RemoveEventHandler(ds, evCursorWasClosed,
                             core::EventMethod(this, &ThTableBrowserCursorWasClosed::hnd_CursorWasClosed));
}

void ThTableBrowserCursorWasClosed::hnd_CursorWasClosed(core::TComEvent& event) {
  ui::TBrowserGrid* grid = browser_.Grid();
  // A visible grid shows a passing hint; without one the user gets a dialog to confirm.
  if (grid && grid->Visible)
    grid->ShowHint(SCursorWasClosed, 0, true, kCursorClosedHintMs);
  else
    ui::MessageDlg(ui::mtWarning, SCursorWasClosed, {ui::mrOk}, ui::mrOk);
  // Marks the closed cursor as reported to the user.
  event.Handled = true;
}

// AttachBrowserHandlers creates the object with new and keeps no pointer, so it ends itself
// together with the browser.
void ThTableBrowserCursorWasClosed::hnd_BrowserDestroying(core::TComEvent&) { delete this; }

ThRequeryDatasetOnCodeChanged::ThRequeryDatasetOnCodeChanged(ui::TBrowserGrid* owner, std::string fieldName,
                                                             ui::TDataSet& dataSet)
    : owner_(owner),
      fieldName_(std::move(fieldName)),
      dataSet_(dataSet),
      idle_(std::make_unique<core::tIdleClient>([this] { Requery(); }, false)) {
  // Ties the idle client to the connection's running requests, which TRunningRequest counts.
  if (ui::TDravoConnection* connection = dataSet_.GetDBConnection()) ui::BlockWhileAsyncRequest(*idle_, *connection);
  core::InstallEventHandler(&dataSet_, core::evObjectDestroying,
                            core::EventMethod(this, &ThRequeryDatasetOnCodeChanged::hnd_DataSetDestroying));
  core::InstallEventHandler(&dataSet_, ui::evPrepareRowCommandDataSet,
                            core::EventMethod(this, &ThRequeryDatasetOnCodeChanged::hnd_PrepareRowCommandDataSet));
}

ThRequeryDatasetOnCodeChanged::~ThRequeryDatasetOnCodeChanged() {
  core::RemoveEventHandler(&dataSet_, core::evObjectDestroying,
                           core::EventMethod(this, &ThRequeryDatasetOnCodeChanged::hnd_DataSetDestroying));
  core::RemoveEventHandler(&dataSet_, ui::evPrepareRowCommandDataSet,
                           core::EventMethod(this, &ThRequeryDatasetOnCodeChanged::hnd_PrepareRowCommandDataSet));
}

void ThRequeryDatasetOnCodeChanged::Requery() {
  // One re-query per posted change.
  idle_->SetEnabled(false);
  // The client was disabled first, so a re-query that throws is not repeated at the next idle
  // moment.
  if (auto* requery = ui::Supports<ui::IRequeryDataSet>(&dataSet_)) requery->Requery();
}

void ThRequeryDatasetOnCodeChanged::hnd_PrepareRowCommandDataSet(core::TComEvent& event) {
  // The other handlers go first, and the row dataset is read from the event only afterwards.
  core::PassEvent(event);
  auto* data = event.DataAs<ui::TPrepareRowCommandDataSetEvent>();
  if (!data || !data->DataSet) return;
  // Only a modification is watched; for other row commands this removes a hook left on the same
  // dataset.
  Hook(data->DataSet, ui::evDataSetBeforePost, core::EventMethod(this, &ThRequeryDatasetOnCodeChanged::hnd_BeforePost),
       data->RowCommand == ui::rcModify);
}

void ThRequeryDatasetOnCodeChanged::hnd_BeforePost(core::TComEvent& event) {
  core::PassEvent(event);
  auto* rowDataSet = dynamic_cast<ui::TDataSet*>(event.EventObject);
  if (!rowDataSet) return;
  remembered_ = core::Variant::Null();
  const ui::TField& field = rowDataSet->FieldByName(fieldName_);
  const bool changed = field.FieldChanged();
  // The old value has to be taken before the post. The after-post hook is set only for a changed
  // code and removed otherwise, so an earlier edit cannot trigger a re-query.
  if (changed) remembered_ = field.OldValue();
  Hook(rowDataSet, ui::evDataSetAfterPost, core::EventMethod(this, &ThRequeryDatasetOnCodeChanged::hnd_AfterPost),
       changed);
}

void ThRequeryDatasetOnCodeChanged::hnd_AfterPost(core::TComEvent& event) {
  auto* rowDataSet = dynamic_cast<ui::TDataSet*>(event.EventObject);
  if (!rowDataSet) return;
  // Compares with the value after the post: a code going from 10 to 12 enables the re-query, but
  // one that ends up as 10 again does not.
  if (rowDataSet->FieldByName(fieldName_).get_Value() != remembered_) idle_->SetEnabled(true);
}

// Tied to the dataset's life, not the grid's, since its hooks are on the dataset.
void ThRequeryDatasetOnCodeChanged::hnd_DataSetDestroying(core::TComEvent&) { delete this; }

void AttachBrowserHandlers(ui::TTableBrowser& browser) {
  new ThTableBrowserCursorWasClosed(browser);
  ui::TBrowserGrid* grid = browser.Grid();
  // Without a code field or a dataset there is nothing to watch, so only the cursor handler is
  // attached.
  if (grid && !grid->CodeViewField.empty() && browser.DataSet())
    new ThRequeryDatasetOnCodeChanged(grid, grid->CodeViewField, *browser.DataSet());
}

}  // namespace mwclient
