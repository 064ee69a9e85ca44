/*
 * Keeps a list of fields disabled for a dataset through its record controller. The ban is put on
 * again after each record is prepared, and it spreads to row command datasets that read the same
 * table, each getting a handler of its own. A handler is closed together with its dataset.
 */
#include "qel/core/disablefields.h"

#include "core/events.h"
#include "core/casefold.h"
#include "ui/dataset.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"

namespace qel {

TDSHDisableFields::TDSHDisableFields(ui::TDataSet& dataSet, std::vector<std::string> fieldNames)
    : dataSet_(dataSet), controller_(ui::CreateRecordController(dataSet)), fieldNames_(std::move(fieldNames)) {
  core::CloseSelf(this, &dataSet);
  core::InstallEventHandler(&controller_, ui::evPrepareRecord,
                            core::EventMethod(this, &TDSHDisableFields::OnPrepareRecord));
  core::InstallEventHandler(&dataSet, ui::evPrepareRowCommandDataSet,
                            core::EventMethod(this, &TDSHDisableFields::OnRowCommandDataSet));
  // A dataset that is already open may have prepared its record before the handler was installed,
  // so the ban is put on at once.
  if (dataSet.Active()) Apply();
}

TDSHDisableFields::~TDSHDisableFields() = default;

void TDSHDisableFields::Apply() {
  for (const std::string& name : fieldNames_)
    if (dataSet_.FindField(name)) controller_.SetFieldEnabled(this, kDisableFieldsReason, name, false);
}

void TDSHDisableFields::OnPrepareRecord(core::TComEvent& event) {
  // The other handlers go first, so that what they enable is disabled again by Apply.
  core::PassEvent(event);
  Apply();
}

void TDSHDisableFields::OnRowCommandDataSet(core::TComEvent& event) {
  core::PassEvent(event);
  ui::TDataSet* target = event.DataAs<ui::TPrepareRowCommandDataSetEvent>()->DataSet;
  // Without this test the dataset would get a second handler with the same list.
  if (!target || target == &dataSet_) return;
  const std::string own = dataSet_.GetTableName();
  const std::string other = target->GetTableName();
  // Two empty names would compare as equal, so datasets without a table name are ruled out first.
  if (own.empty() || other.empty() || !core::SameText(own, other)) return;
  DisableFields(target, fieldNames_);
}

TDSHDisableFields* DisableFields(ui::TDataSet* dataSet, const std::vector<std::string>& fieldNames) {
  if (!dataSet || fieldNames.empty()) return nullptr;
  return new TDSHDisableFields(*dataSet, fieldNames);
}

}  // namespace qel
