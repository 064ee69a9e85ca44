/*
 * Keeps the object code of a doubled record's source as an attribute of the copy's dataset until
 * the next scroll. The doubling handler reads the code, lets the other handlers run, then stores
 * the code together with a clearing object. That object listens to the dataset's after-scroll
 * event and removes both attributes, so the code can be asked for only while the dataset stays on
 * the copy.
 */
#include "qel/core/accobjectdoubling.h"

#include "core/casefold.h"
#include "core/events.h"
#include "qel/core/qeldbo.h"
#include "ui/dataset.h"

namespace qel {

namespace {

constexpr const char* kDoublingObjectCodeField = "КодОбъекта";
// The attribute that holds the clearing object of the dataset.
constexpr const char* kSourceObjectCodeClearAttr = "D9EPAU42J_clear";

bool DoublingIsAccObjectName(const std::string& name) {
  for (const std::string& object : GetAccObjectDBObjectNames())
    if (core::SameText(object, name)) return true;
  return false;
}

void OnRecordDouble(void*, core::TComEvent& event) {
  auto* data = event.DataAs<TRecordDoubleEvent>();
  if (!data->Source || !data->DataSet || !DoublingIsAccObjectName(data->DataSet->GetTableName())) return;
  ui::TField* source = data->Source->FindField(kDoublingObjectCodeField);
  const core::Variant code = source ? source->get_Value() : core::Variant::Null();
  // The attributes are set after the remaining handlers have run, so a scroll they cause cannot
  // drop the new code.
  core::PassEvent(event);
  AccObjectDoubling_SetSourceObjectCode(*data->DataSet, code);
}

}  // namespace

void InstallAccObjectDoubleHandler(bool install) {
  core::SetupAppEventHandler(evRecordDoubleExcludedFields, core::ProcToEventHandler(OnRecordDouble), install);
}

void AccObjectDoubling_SetSourceObjectCode(ui::TDataSet& dataSet, const core::Variant& code) {
  dataSet.set_Attr(kSourceObjectCodeAttr, code);
  // One clearing object per dataset; a later copy replaces the earlier one.
  dataSet.set_Attr(kSourceObjectCodeClearAttr, new TDSHSourceObjectCodeClear(dataSet), true);
}

// A Null stored for a source without the code field also answers false.
bool AccObjectDoubling_TryGetSourceObjectCode(ui::TDataSet* dataSet, core::Variant& code) {
  code = core::Variant::Null();
  if (!dataSet) return false;
  code = dataSet->get_Attr(kSourceObjectCodeAttr);
  return !code.IsNull();
}

TDSHSourceObjectCodeClear::TDSHSourceObjectCodeClear(ui::TDataSet& dataSet) : dataSet_(dataSet) {
  core::InstallEventHandler(&dataSet, ui::evDataSetAfterScroll,
                            core::EventMethod(this, &TDSHSourceObjectCodeClear::OnScroll));
}

TDSHSourceObjectCodeClear::~TDSHSourceObjectCodeClear() = default;

void TDSHSourceObjectCodeClear::OnScroll(core::TComEvent&) {
  // The local reference keeps the second delete from reading a member of the object it frees.
  ui::TDataSet& dataSet = dataSet_;
  dataSet.DeleteAttr(kSourceObjectCodeAttr);
  dataSet.DeleteAttr(kSourceObjectCodeClearAttr);  // frees this object: nothing after it
}

}  // namespace qel
