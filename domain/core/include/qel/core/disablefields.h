// Fields disabled on a dataset and on the cards opened from it: the listed fields the
// dataset has are disabled through its record controller (reason kDisableFieldsReason)
// whenever the controller prepares a record, and the same fields are disabled on every
// other dataset of the same table prepared for a row command from it.
//
//   qel::DisableFields(dataSet, {"КодОбъекта", "Категория"});
#pragma once

#include <string>
#include <vector>

#include "core/saferef.h"
#include "core/wbase.h"

namespace core {
struct TComEvent;
}

namespace ui {
class TDataSet;
class TDataSetRecordController;
}  // namespace ui

namespace qel {

inline constexpr const char* kDisableFieldsReason = "5CU6CPCUP";

class TDSHDisableFields : public core::TWBaseClass {
 public:
  TDSHDisableFields(ui::TDataSet& dataSet, std::vector<std::string> fieldNames);
  ~TDSHDisableFields() override;
  const char* ClassName() const override { return "TDSHDisableFields"; }

 private:
  void Apply();
  void OnPrepareRecord(core::TComEvent& event);
  void OnRowCommandDataSet(core::TComEvent& event);
  ui::TDataSet& dataSet_;
  ui::TDataSetRecordController& controller_;
  std::vector<std::string> fieldNames_;
};

// Makes a TDSHDisableFields (freed with the dataset) when the dataset is given and the
// list is not empty; answers it (nullptr otherwise).
TDSHDisableFields* DisableFields(ui::TDataSet* dataSet, const std::vector<std::string>& fieldNames);

}  // namespace qel
