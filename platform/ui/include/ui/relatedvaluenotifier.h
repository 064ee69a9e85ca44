// TFHRelatedValueNotifier: watches a field of a dataset through a value function (a protocol
// key read as its offender's category, a date read as its calendar year, a kind read as its
// algorithm code) and calls its handler only when that related value differs from the one
// last seen, for the change kinds asked (edited, record replaced). The related value is
// worked out on every change of the field, also for kinds not asked, so that a later change
// compares against the record the dataset really stands on. A dataset without a current
// record, or without the field, gives the value function a Null. It lives as long as its
// owner (and no longer than the dataset or data source it watches), like the plain field
// notifier it stands on.
//
//   auto* n = new ui::TFHRelatedValueNotifier(form, *dataSet, "ДатаДостав",
//       ui::FieldChangeKinds({ui::fvcEdited}), YearOfDate,
//       [&](const core::Variant& oldYear, const core::Variant& newYear, ui::TFieldValueChangeKind) { ... });
//   n->Value();  // the related value of the current record
#pragma once

#include <functional>
#include <string>

#include "core/saferef.h"
#include "core/variant.h"
#include "core/wbase.h"
#include "ui/fieldnotifier.h"

namespace ui {

using TRelatedValueFunction = std::function<core::Variant(const core::Variant& fieldValue)>;
using TRelatedValueHandler =
    std::function<void(const core::Variant& oldRelated, const core::Variant& newRelated, TFieldValueChangeKind kind)>;

class TFHRelatedValueNotifier : public core::TWBaseClass {
 public:
  TFHRelatedValueNotifier(core::TWBaseClass& owner, TDataSet& dataSet, std::string fieldName,
                          TFieldValueChangeKinds kinds, TRelatedValueFunction related, TRelatedValueHandler handler);
  TFHRelatedValueNotifier(core::TWBaseClass& owner, TDataSourceComponent& source, std::string fieldName,
                          TFieldValueChangeKinds kinds, TRelatedValueFunction related, TRelatedValueHandler handler);
  ~TFHRelatedValueNotifier() override;
  const char* ClassName() const override { return "TFHRelatedValueNotifier"; }

  // The related value last worked out (that of the current record).
  const core::Variant& Value() const { return related_; }
  // Works the related value out again from the current record, without calling the handler.
  void Reset();

 private:
  void OnChange(TField& field, TFieldValueChangeKind kind);
  core::Variant CurrentRelated() const;

  std::string fieldName_;
  TFieldValueChangeKinds kinds_;
  TRelatedValueFunction function_;
  TRelatedValueHandler handler_;
  // Owned: closes with this object; watches both kinds so the related value stays current.
  core::TSafeRef<TFHDataSetFieldValueChangeNotifier> notifier_;
  core::Variant related_;
};

}  // namespace ui
