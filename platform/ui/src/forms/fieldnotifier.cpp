/*
 * Watches one named field of a dataset, given directly or through a data source, and calls a
 * handler with the field, its previous value and the kind of change. The last value seen is kept
 * in value_, which field, scroll and state events refresh. When the data source switches to
 * another dataset, the notifier leaves the old one and follows the new. Each event handler passes
 * its event on before it reads the field.
 */
#include "ui/fieldnotifier.h"

#include "core/events.h"
#include "ui/dataset.h"
#include "ui/form.h"

namespace ui {

TFieldValueChangeKinds FieldChangeKinds(std::initializer_list<TFieldValueChangeKind> kinds) {
  TFieldValueChangeKinds bits = 0;
  // Kind number k takes bit k, so kinds 0 and 2 give 1 | 4 = 5; a kind listed twice changes
  // nothing.
  for (TFieldValueChangeKind kind : kinds) bits = static_cast<TFieldValueChangeKinds>(bits | (1u << kind));
  return bits;
}

TFHDataSetFieldValueChangeNotifier::TFHDataSetFieldValueChangeNotifier(core::TWBaseClass& owner, TDataSet& dataSet,
                                                                       std::string fieldName,
                                                                       TFieldValueChangeKinds kinds,
                                                                       TFieldValueChangeHandler handler)
    : fieldName_(std::move(fieldName)), kinds_(kinds), handler_(std::move(handler)) {
  core::CloseSelf(this, &owner);
  // An owner that is the dataset itself is already covered by the call above and must not be
  // registered twice.
  if (&owner != static_cast<core::TWBaseClass*>(&dataSet)) core::CloseSelf(this, &dataSet);
  Follow(&dataSet);
}

TFHDataSetFieldValueChangeNotifier::TFHDataSetFieldValueChangeNotifier(core::TWBaseClass& owner,
                                                                       TDataSourceComponent& source,
                                                                       std::string fieldName,
                                                                       TFieldValueChangeKinds kinds,
                                                                       TFieldValueChangeHandler handler)
    : source_(&source), fieldName_(std::move(fieldName)), kinds_(kinds), handler_(std::move(handler)) {
  core::CloseSelf(this, &owner);
  if (&owner != static_cast<core::TWBaseClass*>(&source)) core::CloseSelf(this, &source);
  core::InstallEventHandler(&source, evDataSourceDataSetChange,
                            core::EventMethod(this, &TFHDataSetFieldValueChangeNotifier::OnDataSetChange));
  Follow(source.DataSet());
}

TFHDataSetFieldValueChangeNotifier::~TFHDataSetFieldValueChangeNotifier() {
  Leave();
  if (TDataSourceComponent* source = source_.Get())
    core::RemoveEventHandler(source, evDataSourceDataSetChange,
                             core::EventMethod(this, &TFHDataSetFieldValueChangeNotifier::OnDataSetChange));
}

void TFHDataSetFieldValueChangeNotifier::Follow(TDataSet* dataSet) {
  dataSet_ = dataSet;
  // The value is taken on attaching, so that the first report already has an old value to give.
  // With a null dataset it becomes Null and no handlers are installed.
  value_ = CurrentValue();
  if (!dataSet) return;
  using core::EventMethod;
  core::InstallEventHandler(dataSet, evDataSetFieldChange,
                            EventMethod(this, &TFHDataSetFieldValueChangeNotifier::OnFieldChange));
  core::InstallEventHandler(dataSet, evDataSetAfterScroll,
                            EventMethod(this, &TFHDataSetFieldValueChangeNotifier::OnScroll));
  core::InstallEventHandler(dataSet, evDataSetStateChange,
                            EventMethod(this, &TFHDataSetFieldValueChangeNotifier::OnStateChange));
}

void TFHDataSetFieldValueChangeNotifier::Leave() {
  TDataSet* dataSet = dataSet_.Get();
  // Cleared before the handlers are removed; a second call finds no dataset and does nothing.
  dataSet_.Clear();
  if (!dataSet) return;
  using core::EventMethod;
  core::RemoveEventHandler(dataSet, evDataSetFieldChange,
                           EventMethod(this, &TFHDataSetFieldValueChangeNotifier::OnFieldChange));
  core::RemoveEventHandler(dataSet, evDataSetAfterScroll,
                           EventMethod(this, &TFHDataSetFieldValueChangeNotifier::OnScroll));
  core::RemoveEventHandler(dataSet, evDataSetStateChange,
                           EventMethod(this, &TFHDataSetFieldValueChangeNotifier::OnStateChange));
}

TField* TFHDataSetFieldValueChangeNotifier::Field() const {
  TDataSet* dataSet = dataSet_.Get();
  // Looked up by name at each call, so no field pointer is kept that could outlive its field.
  return dataSet ? dataSet->FindField(fieldName_) : nullptr;
}

core::Variant TFHDataSetFieldValueChangeNotifier::CurrentValue() const {
  TField* field = Field();
  if (!field || !field->DataSet().Active()) return core::Variant::Null();
  const TDataSet& dataSet = field->DataSet();
  // Browsing with record number 0 counts as having no value. In other states the field is still
  // read at number 0.
  if (dataSet.State() == dsBrowse && dataSet.RecNo() == 0) return core::Variant::Null();
  return field->get_Value();
}

void TFHDataSetFieldValueChangeNotifier::Report(TFieldValueChangeKind kind) {
  const core::Variant old = value_;
  // Refreshed before the filters below, so that kinds nobody asked for still keep the old value
  // right. With only fvcEdited wanted, a scroll from 5 to 7 is silent, and a later edit to 8
  // reports 7 as the old value.
  value_ = CurrentValue();
  TField* field = Field();
  if (!field || !handler_ || !(kinds_ & (1u << kind))) return;
  // Only edits are dropped when the value stays equal; a replaced record is reported even if both
  // records hold the same value.
  if (kind == fvcEdited && old == value_) return;
  handler_(*field, old, kind);
}

void TFHDataSetFieldValueChangeNotifier::OnFieldChange(core::TComEvent& event) {
  core::PassEvent(event);
  TField* changed = event.DataAs<TField>();
  if (changed && changed == Field()) Report(fvcEdited);
}

void TFHDataSetFieldValueChangeNotifier::OnScroll(core::TComEvent& event) {
  core::PassEvent(event);
  Report(fvcRecordReplaced);
}

void TFHDataSetFieldValueChangeNotifier::OnStateChange(core::TComEvent& event) {
  core::PassEvent(event);
  // A cancelled edit puts the stored value back without a write.
  value_ = CurrentValue();
  if (resync_) resync_();
}

void TFHDataSetFieldValueChangeNotifier::OnDataSetChange(core::TComEvent& event) {
  core::PassEvent(event);
  TDataSourceComponent* source = source_.Get();
  const core::Variant before = value_;
  Leave();
  Follow(source ? source->DataSet() : nullptr);
  // Follow has just stored the new dataset's value, so the earlier one is put back for Report to
  // hand over. If the old dataset held 5 and the new one holds 9, the handler gets 5 as the old
  // value while the field reads 9.
  value_ = before;
  Report(fvcRecordReplaced);
}

}  // namespace ui
