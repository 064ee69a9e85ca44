/*
 * Links the patrols list on the event card with the crew list beside it. The handler watches the
 * dataset behind the patrols browser and, when a row command prepares a dataset of its own, marks
 * that dataset for copying the crew. After that dataset is posted, the crew list is queried again.
 * As the browser's dataset can change, the watch is checked again whenever the controller prepares
 * a record.
 */
#include "qel/incidents/eventpatrolcrew.h"

#include "core/events.h"
#include "qel/admpractice/eventtriggers.h"
#include "ui/dataset.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"
#include "ui/tablebrowser.h"

namespace qel {

TFHEmployeesInDetachments::TFHEmployeesInDetachments(ui::tCommonViewEditForm& form)
    : ui::TCommonViewEditFormHandler(form),
      patrols_(form.FindComponentAs<ui::TTableBrowser>(kPatrolsBrowser)),
      crew_(form.FindComponentAs<ui::TTableBrowser>(kPatrolCrewBrowser)) {
  if (ui::TDataSetRecordController* controller = GetRecordController())
    core::InstallEventHandler(controller, ui::evPrepareRecord,
                              core::EventMethod(this, &TFHEmployeesInDetachments::OnPrepareRecord));
  // Hooks the dataset that is already there, without waiting for the first prepare event.
  Follow();
}

TFHEmployeesInDetachments::~TFHEmployeesInDetachments() {
  if (ui::TDataSetRecordController* controller = GetRecordController())
    core::RemoveEventHandler(controller, ui::evPrepareRecord,
                             core::EventMethod(this, &TFHEmployeesInDetachments::OnPrepareRecord));
  Leave();
}

void TFHEmployeesInDetachments::OnPrepareRecord(core::TComEvent& event) {
  core::PassEvent(event);
  Follow();
}

void TFHEmployeesInDetachments::Follow() {
  ui::TTableBrowser* patrols = patrols_.Get();
  ui::TDataSet* current = patrols ? patrols->DataSet() : nullptr;
  // Nothing is done while the dataset is the same, which keeps repeated prepare events from
  // installing the handler twice.
  if (current == watched_.Get()) return;
  // The old dataset is released before the new one is hooked, so at most one is watched. If the
  // browser now has no dataset, the watch just ends.
  Leave();
  if (!current) return;
  watched_ = core::TSafeRef<ui::TDataSet>(current);
  core::InstallEventHandler(current, ui::evPrepareRowCommandDataSet,
                            core::EventMethod(this, &TFHEmployeesInDetachments::OnPrepareRowCommandDataSet));
}

void TFHEmployeesInDetachments::Leave() {
  if (ui::TDataSet* watched = watched_.Get())
    core::RemoveEventHandler(watched, ui::evPrepareRowCommandDataSet,
                             core::EventMethod(this, &TFHEmployeesInDetachments::OnPrepareRowCommandDataSet));
  // The reference is reset so that a later Follow compares against no dataset.
  watched_ = core::TSafeRef<ui::TDataSet>();
}

void TFHEmployeesInDetachments::OnPrepareRowCommandDataSet(core::TComEvent& event) {
  core::PassEvent(event);
  auto* prepared = event.DataAs<ui::TPrepareRowCommandDataSetEvent>();
  if (!prepared || !prepared->DataSet) return;
  prepared->DataSet->set_Attr(kAttrCopyPatrolCrew, core::Variant(true));
  // The lambda captures a copy of the reference and not this, so it does not depend on the handler
  // still existing when the post happens; the browser is tested at that moment.
  core::TSafeRef<ui::TTableBrowser> crew = crew_;
  core::InstallEventHandler(prepared->DataSet, ui::evDataSetAfterPost, core::TEventHandler([crew](core::TComEvent& e) {
                              core::PassEvent(e);
                              ui::TTableBrowser* browser = crew.Get();
                              if (browser && browser->DataSet() && browser->DataSet()->Active())
                                browser->DataSet()->Requery();
                            }));
}

}  // namespace qel
