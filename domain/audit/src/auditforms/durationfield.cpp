#include "core/events.h"
#include "core/saferef.h"
#include "qel/audit/auditforms.h"
#include "ui/dataset.h"
#include "ui/field.h"

namespace qel {

namespace {

const char* const kDurationFieldAttr = "TDSHDurationStrField";
const char* const kDurationSecondsField = "ДлитОтчет";
constexpr int kDurationFieldSize = 24;

// Gives its dataset the calculated "ДлительСтр" each time the dataset makes its fields, and
// computes it from ДлитОтчет. It goes with the dataset.
class TDSHDurationStrField : public core::TWBaseClass {
 public:
  explicit TDSHDurationStrField(ui::TDataSet& dataSet) : dataSet_(&dataSet) {
    core::InstallEventHandler(&dataSet, ui::evDataSetBindFields, BindHandler());
    core::InstallEventHandler(&dataSet, ui::evDataSetCalcFields, CalcHandler());
    core::CloseSelf(this, &dataSet);
    // A dataset that has made its fields already gets the field at once.
    if (dataSet.FieldCount() > 0) AddField(dataSet);
  }
  ~TDSHDurationStrField() override {
    if (ui::TDataSet* dataSet = dataSet_.Get()) {
      core::RemoveEventHandler(dataSet, ui::evDataSetBindFields, BindHandler());
      core::RemoveEventHandler(dataSet, ui::evDataSetCalcFields, CalcHandler());
    }
  }
  const char* ClassName() const override { return "TDSHDurationStrField"; }

 private:
  core::TEventHandler BindHandler() { return core::EventMethod(this, &TDSHDurationStrField::OnBindFields); }
  core::TEventHandler CalcHandler() { return core::EventMethod(this, &TDSHDurationStrField::OnCalcFields); }
  static void AddField(ui::TDataSet& dataSet) {
    if (dataSet.FindField(kAuditDurationField)) return;
    ui::TFieldInfo info;
    info.Name = kAuditDurationField;
    info.TypeId = "STRING";
    info.Size = kDurationFieldSize;
    info.Caption = "Длительность";
    dataSet.AddCalculatedField(info);
  }
  void OnBindFields(core::TComEvent& event) {
    core::PassEvent(event);
    ui::TDataSet* dataSet = dataSet_.Get();
    if (dataSet && event.DataAs<ui::TDataSetBindFieldsData>()->Flag) AddField(*dataSet);
  }
  void OnCalcFields(core::TComEvent& event) {
    core::PassEvent(event);
    ui::TDataSet* dataSet = dataSet_.Get();
    ui::TField* text = dataSet ? dataSet->FindField(kAuditDurationField) : nullptr;
    ui::TField* seconds = dataSet ? dataSet->FindField(kDurationSecondsField) : nullptr;
    if (!text || !seconds) return;
    // The stored value, not IsNull: a connection that keeps no NULLs reads a duration of 0 as null.
    const core::Variant value = seconds->get_Value();
    text->set_Value(value.IsEmptyOrNull() ? core::Variant::Null() : core::Variant(AuditDurationText(value.AsInt64())));
  }

  core::TSafeRef<ui::TDataSet> dataSet_;
};

}  // namespace

void AttachAuditDurationField(ui::TDataSet& dataSet) {
  if (dataSet.HasAttr(kDurationFieldAttr)) return;
  dataSet.set_Attr(kDurationFieldAttr, core::Variant(true));
  new TDSHDurationStrField(dataSet);
}

}  // namespace qel
