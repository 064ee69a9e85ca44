/*
 * Gathers rows picked in a table browser and hands them over to be linked. The constructor loads a
 * menu frame into the browser and hooks the frame's add and close actions to this object. Each add
 * takes a snapshot of the data set's current row, so the list does not depend on where the cursor
 * goes later. Linking sends the list out as an event and empties it only when the event reports
 * success.
 */
#include "ui/recordlist.h"

#include "core/events.h"
#include "core/format.h"
#include "ui/actions.h"
#include "ui/dataset.h"
#include "ui/form.h"
#include "ui/tablebrowser.h"
#include "messages.h"

namespace ui {

const char* const evAddToRecordList = "DJVD146F1";
const char* const evLinkRecords = "DWMR7AOOT";

// The first field with exactly this name wins. An unknown field gives Null, the same as a field
// whose stored value is null. Fields and Values must have equal length, which AddCurrentRow keeps
// by filling them in pairs.
core::Variant TRecordListRow::Value(const std::string& field) const {
  for (std::size_t i = 0; i < Fields.size(); ++i)
    if (Fields[i] == field) return Values[i];
  return core::Variant::Null();
}

namespace {

TActionComponent& BrowserAction(TTableBrowser& browser, const std::string& name) {
  TActionComponent* action = FindAction(browser, name);
  if (!action) throw EFormError(core::Format("У просмотрщика нет действия \"%s\"", {name}));
  return *action;
}

}  // namespace

TBrwH_LinkRecordsMenuHandler::TBrwH_LinkRecordsMenuHandler(TTableBrowser& browser, const std::string& closeAction,
                                                           const std::string& addAction, const std::string& menuFrame)
    : browser_(browser) {
  // The frame is loaded first because the actions looked up next may come from it. Both lookups
  // precede the first handler, so a missing action throws before anything is hooked up.
  if (!LoadFrameResource(menuFrame, browser))
    throw EFormError(core::Format(kFrameResourceNotFound, {menuFrame}));
  TActionComponent& add = BrowserAction(browser, addAction);
  TActionComponent& close = BrowserAction(browser, closeAction);
  // The handlers below capture this, while the actions are found in the browser and may outlive
  // this object. The token ties the handlers to this object's life.
  const auto alive = AliveToken();
  core::InstallEventHandler(&add, evActionUpdate,
                            core::TEventHandler(
                                [this](core::TComEvent& e) {
                                  // The same conditions as at the start of AddCurrentRow, so the
                                  // action is enabled only when there is a row to take.
                                  TDataSet* dataSet = browser_.DataSet();
                                  e.DataAs<TActionEvent>()->Action->Enabled =
                                      dataSet && dataSet->Active() && !dataSet->IsEmpty();
                                  e.Handled = true;
                                },
                                this, "add update", alive, true));
  core::InstallEventHandler(&add, evActionExecute,
                            core::TEventHandler(
                                [this](core::TComEvent& e) {
                                  AddCurrentRow();
                                  e.Handled = true;
                                },
                                this, "add execute", alive, true));
  core::InstallEventHandler(&close, evActionUpdate,
                            core::TEventHandler(
                                [this](core::TComEvent& e) {
                                  e.DataAs<TActionEvent>()->Action->Enabled = !list_.empty();
                                  e.Handled = true;
                                },
                                this, "close update", alive, true));
  core::InstallEventHandler(&close, evActionExecute,
                            core::TEventHandler(
                                [this](core::TComEvent& e) {
                                  CloseList();
                                  e.Handled = true;
                                },
                                this, "close execute", alive, true));
}

TBrwH_LinkRecordsMenuHandler::~TBrwH_LinkRecordsMenuHandler() = default;

// Returns false, leaving the list as it was, when there is no current row or the record is already
// listed.
bool TBrwH_LinkRecordsMenuHandler::AddCurrentRow() {
  TDataSet* dataSet = browser_.DataSet();
  if (!dataSet || !dataSet->Active() || dataSet->IsEmpty()) return false;
  TRecordListRow row;
  row.RecId = dataSet->GetRecId();
  // An empty RecId cannot tell records apart, so such rows skip the duplicate check and may be
  // listed more than once.
  if (!row.RecId.empty())
    for (const TRecordListRow& listed : list_)
      if (listed.RecId == row.RecId) return false;
  // Sent before the fields are read, so whatever a handler changes in the current row gets into
  // the snapshot. RecId has been read by then. The result of the send is ignored, but an exception
  // from a handler leaves the list unchanged.
  TAddToRecordListEvent payload{this, &browser_};
  core::SendEvent(this, evAddToRecordList, &payload);
  for (int i = 0; i < dataSet->FieldCount(); ++i) {
    row.Fields.push_back(dataSet->Fields(i).FieldName());
    row.Values.push_back(dataSet->FieldValue(i));
  }
  list_.push_back(std::move(row));
  return true;
}

bool TBrwH_LinkRecordsMenuHandler::LinkRecords() {
  // A link needs at least two records; with fewer no event is sent.
  if (list_.size() < 2) return false;
  TLinkRecordsEvent payload{this, &browser_, &list_, false};
  // Both the send and payload.Result must be true. Otherwise the rows stay listed and linking can
  // be tried again.
  if (!core::SendEvent(this, evLinkRecords, &payload) || !payload.Result) return false;
  list_.clear();
  return true;
}

}  // namespace ui
