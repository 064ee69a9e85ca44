/*
 * Calls DoOnNewRecord whenever the form's dataset announces a new record, holding the subscription
 * from construction to destruction.
 */
#include "qel/core/onnewrecordhandler.h"

#include "ui/dataset.h"

namespace qel {

TAFHOnNewRecord::TAFHOnNewRecord(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
  data_ = GetDataSet();
  if (ui::TDataSet* data = data_.Get())
    core::InstallEventHandler(data, ui::evDataSetNewRecord, core::EventMethod(this, &TAFHOnNewRecord::OnNewRecord));
}

TAFHOnNewRecord::~TAFHOnNewRecord() {
  if (ui::TDataSet* data = data_.Get())
    core::RemoveEventHandler(data, ui::evDataSetNewRecord, core::EventMethod(this, &TAFHOnNewRecord::OnNewRecord));
}

void TAFHOnNewRecord::RunForRecordBeingInserted() {
  ui::TDataSet* data = data_.Get();
  // Serves a record whose insertion began before the handler was attached, since its event will
  // not reach this object.
  if (data && data->State() == ui::dsInsert) DoOnNewRecord();
}

void TAFHOnNewRecord::OnNewRecord(core::TComEvent& event) {
  // The event is passed on before this handler's own work.
  core::PassEvent(event);
  DoOnNewRecord();
}

}  // namespace qel
