/*
 * Copies field values out of a dataset's current record into a map keyed by field name, and writes
 * them back by the same names. Both constructors go through Take and both
 * FieldValuesToDataSetFields overloads through Put; a null name list there means no filter.
 */
#include "lookups/datasetinfo.h"

#include <algorithm>

#include "ui/dataset.h"
#include "ui/field.h"

namespace qel {

namespace {

// A null pointer lets every name through, while an empty list lets none through.
bool IsListed(const std::vector<std::string>* names, const std::string& name) {
  return !names || std::find(names->begin(), names->end(), name) != names->end();
}

}  // namespace

TDataSetInfo::TDataSetInfo(const ui::TDataSet& dataSet) { Take(dataSet, nullptr); }

TDataSetInfo::TDataSetInfo(const ui::TDataSet& dataSet, const std::vector<std::string>& fieldNames) {
  Take(dataSet, &fieldNames);
}

void TDataSetInfo::Take(const ui::TDataSet& dataSet, const std::vector<std::string>* fieldNames) {
  for (int i = 0; i < dataSet.FieldCount(); ++i) {
    const ui::TField& field = dataSet.Fields(i);
    if (IsListed(fieldNames, field.FieldName())) values_[field.FieldName()] = field.get_Value();
  }
}

core::Variant TDataSetInfo::GetFieldValue(const std::string& name) const {
  const auto found = values_.find(name);
  return found == values_.end() ? core::Variant::Null() : found->second;
}

void TDataSetInfo::SetFieldValue(const std::string& name, const core::Variant& value) { values_[name] = value; }

void TDataSetInfo::FieldValuesToDataSetFields(ui::TDataSet& dataSet) const { Put(dataSet, nullptr); }

void TDataSetInfo::FieldValuesToDataSetFields(ui::TDataSet& dataSet, const std::vector<std::string>& fieldNames) const {
  Put(dataSet, &fieldNames);
}

void TDataSetInfo::Put(ui::TDataSet& dataSet, const std::vector<std::string>* fieldNames) const {
  for (int i = 0; i < dataSet.FieldCount(); ++i) {
    ui::TField& field = dataSet.Fields(i);
    // A listed field the snapshot lacks is overwritten with Null, not left as it was: restoring
    // {A=1} into fields A and B clears B.
    if (IsListed(fieldNames, field.FieldName())) field.set_Value(GetFieldValue(field.FieldName()));
  }
}

}  // namespace qel
