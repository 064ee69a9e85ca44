// TDataSetInfo: a snapshot of one record's field values by field name, which can be
// written back into a dataset (the same or another one with fields of those names).
//
//   qel::TDataSetInfo saved(*dataSet, {"КодЛица", "Фамилия"});
//   ...
//   saved.FieldValuesToDataSetFields(*other);   // fields the snapshot lacks become Null
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/variant.h"
#include "core/wbase.h"

namespace ui {
class TDataSet;
}

namespace qel {

class TDataSetInfo : public core::TWBaseClass {
 public:
  TDataSetInfo() = default;
  // Every field of the dataset's current record, in field order.
  explicit TDataSetInfo(const ui::TDataSet& dataSet);
  // Only the fields named (exact comparison of names).
  TDataSetInfo(const ui::TDataSet& dataSet, const std::vector<std::string>& fieldNames);
  const char* ClassName() const override { return "TDataSetInfo"; }

  // Null when the snapshot has no such name.
  core::Variant GetFieldValue(const std::string& name) const;
  void SetFieldValue(const std::string& name, const core::Variant& value);

  // Every field of the dataset (or every one named) gets the stored value of its name, or
  // Null when the snapshot has none. The dataset must be in insert or edit state.
  void FieldValuesToDataSetFields(ui::TDataSet& dataSet) const;
  void FieldValuesToDataSetFields(ui::TDataSet& dataSet, const std::vector<std::string>& fieldNames) const;

 private:
  void Take(const ui::TDataSet& dataSet, const std::vector<std::string>* fieldNames);
  void Put(ui::TDataSet& dataSet, const std::vector<std::string>* fieldNames) const;

  std::map<std::string, core::Variant> values_;
};

}  // namespace qel
