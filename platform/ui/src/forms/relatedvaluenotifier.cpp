/*
 * Watches one field of a data set and reports a value derived from it whenever that derived value
 * changes. An inner field notifier passes edits and record moves to OnChange, which recomputes the
 * value, compares it with the stored one and calls the handler with old and new. A resync takes
 * the other path: it refreshes the stored value without calling the handler.
 */
#include "ui/relatedvaluenotifier.h"

#include "ui/dataset.h"
#include "ui/field.h"

namespace ui {

namespace {
// The inner notifier listens for both kinds whatever the caller asked for, so the stored value
// keeps up with changes the caller does not want reported. The caller's own choice is applied in
// OnChange.
const TFieldValueChangeKinds kBothKinds = FieldChangeKinds({fvcEdited, fvcRecordReplaced});
}  // namespace

TFHRelatedValueNotifier::TFHRelatedValueNotifier(core::TWBaseClass& owner, TDataSet& dataSet, std::string fieldName,
                                                 TFieldValueChangeKinds kinds, TRelatedValueFunction related,
                                                 TRelatedValueHandler handler)
    : fieldName_(std::move(fieldName)), kinds_(kinds), function_(std::move(related)), handler_(std::move(handler)) {
  core::CloseSelf(this, &owner);
  notifier_ = new TFHDataSetFieldValueChangeNotifier(
      *this, dataSet, fieldName_, kBothKinds,
      [this](TField& field, const core::Variant&, TFieldValueChangeKind kind) { OnChange(field, kind); });
  notifier_->SetResyncHandler([this] { Reset(); });
  Reset();
}

TFHRelatedValueNotifier::TFHRelatedValueNotifier(core::TWBaseClass& owner, TDataSourceComponent& source,
                                                 std::string fieldName, TFieldValueChangeKinds kinds,
                                                 TRelatedValueFunction related, TRelatedValueHandler handler)
    : fieldName_(std::move(fieldName)), kinds_(kinds), function_(std::move(related)), handler_(std::move(handler)) {
  core::CloseSelf(this, &owner);
  notifier_ = new TFHDataSetFieldValueChangeNotifier(
      *this, source, fieldName_, kBothKinds,
      [this](TField& field, const core::Variant&, TFieldValueChangeKind kind) { OnChange(field, kind); });
  notifier_->SetResyncHandler([this] { Reset(); });
  Reset();
}

TFHRelatedValueNotifier::~TFHRelatedValueNotifier() = default;

core::Variant TFHRelatedValueNotifier::CurrentRelated() const {
  TFHDataSetFieldValueChangeNotifier* notifier = notifier_.Get();
  TDataSet* dataSet = notifier ? notifier->DataSet() : nullptr;
  TField* field = dataSet ? dataSet->FindField(fieldName_) : nullptr;
  core::Variant value = core::Variant::Null();
  // A browsing data set at RecNo 0 is treated as having no current record, so the related function
  // receives Null instead of a field value.
  if (field && dataSet->Active() && !(dataSet->State() == dsBrowse && dataSet->RecNo() == 0))
    value = field->get_Value();
  return function_ ? function_(value) : value;
}

void TFHRelatedValueNotifier::Reset() { related_ = CurrentRelated(); }

void TFHRelatedValueNotifier::OnChange(TField&, TFieldValueChangeKind kind) {
  const core::Variant old = related_;
  // The stored value moves on before the filters below. If only edits are wanted and a record move
  // takes it from A to B, a later edit to C is reported as B to C.
  related_ = CurrentRelated();
  if (!(kinds_ & (1u << kind)) || !handler_ || old == related_) return;
  handler_(old, related_, kind);
}

}  // namespace ui
