// TFHDataSetFieldValueChangeNotifier: calls a handler with a field of a dataset and its
// previous value when that value changes: fvcEdited when the field is written in the
// current record (only when the value differs), fvcRecordReplaced when the dataset
// stands on another record (open, refresh, a move, a delete) whatever the value. Made
// on a data source it follows the source's dataset ("HDJW9DSHM"); the new dataset's
// record counts as a replaced record. It lives as long as its owner (and no longer
// than the dataset or data source it watches).
//
//   new ui::TFHDataSetFieldValueChangeNotifier(form, *dataSet, "КодОбъекта", ui::FieldChangeKinds({ui::fvcEdited}),
//       [&](ui::TField& field, const core::Variant& old, ui::TFieldValueChangeKind kind) { ... });
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "core/saferef.h"
#include "core/variant.h"
#include "core/wbase.h"

namespace core {
struct TComEvent;
}

namespace ui {

class TDataSet;
class TDataSourceComponent;
class TField;

enum TFieldValueChangeKind : std::uint8_t { fvcEdited = 0, fvcRecordReplaced = 1 };
using TFieldValueChangeKinds = std::uint8_t;  // bit 1 << kind
TFieldValueChangeKinds FieldChangeKinds(std::initializer_list<TFieldValueChangeKind> kinds);

using TFieldValueChangeHandler =
    std::function<void(TField& field, const core::Variant& oldValue, TFieldValueChangeKind kind)>;

class TFHDataSetFieldValueChangeNotifier : public core::TWBaseClass {
 public:
  TFHDataSetFieldValueChangeNotifier(core::TWBaseClass& owner, TDataSet& dataSet, std::string fieldName,
                                     TFieldValueChangeKinds kinds, TFieldValueChangeHandler handler);
  TFHDataSetFieldValueChangeNotifier(core::TWBaseClass& owner, TDataSourceComponent& source, std::string fieldName,
                                     TFieldValueChangeKinds kinds, TFieldValueChangeHandler handler);
  ~TFHDataSetFieldValueChangeNotifier() override;
  const char* ClassName() const override { return "TFHDataSetFieldValueChangeNotifier"; }
  TDataSet* DataSet() const { return dataSet_.Get(); }
  // Called when the value is taken again without a change being reported (a state change:
  // a cancelled edit puts the stored value back without a write).
  void SetResyncHandler(std::function<void()> handler) { resync_ = std::move(handler); }

 private:
  void Follow(TDataSet* dataSet);
  void Leave();
  TField* Field() const;
  core::Variant CurrentValue() const;
  void Report(TFieldValueChangeKind kind);
  void OnFieldChange(core::TComEvent& event);
  void OnScroll(core::TComEvent& event);
  void OnStateChange(core::TComEvent& event);
  void OnDataSetChange(core::TComEvent& event);

  core::TSafeRef<TDataSet> dataSet_;
  core::TSafeRef<TDataSourceComponent> source_;
  std::string fieldName_;
  TFieldValueChangeKinds kinds_;
  TFieldValueChangeHandler handler_;
  core::Variant value_;  // the value last seen
  std::function<void()> resync_;
};

}  // namespace ui
