// TDSHFieldNotRequired: keeps one field of a dataset optional. The field is made not
// required when the handler is made and again after every open of the dataset (an open
// takes the flag from the dictionary anew); a dataset without the field is left alone.
// The handler frees itself with the dataset.
//
//   new qel::TDSHFieldNotRequired(*dataSet, "КодОбъекта");
#pragma once

#include <string>

#include "core/wbase.h"

namespace core {
struct TComEvent;
}
namespace ui {
class TDataSet;
}

namespace qel {

class TDSHFieldNotRequired : public core::TWBaseClass {
 public:
  TDSHFieldNotRequired(ui::TDataSet& dataSet, std::string fieldName);
  ~TDSHFieldNotRequired() override;
  const char* ClassName() const override { return "TDSHFieldNotRequired"; }

  ui::TDataSet* DataSet() const { return dataSet_; }
  const std::string& FieldName() const { return fieldName_; }
  void SetFieldNotRequired();

 private:
  void hnd_DataSet_AfterOpen(core::TComEvent& event);
  void OnDataSetDestroying(core::TComEvent& event);

  ui::TDataSet* dataSet_;
  std::string fieldName_;
};

}  // namespace qel
