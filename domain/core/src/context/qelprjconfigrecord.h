// TQelPrjConfigRecord: the configuration record of the dialog of the project parameters
// (ui::EnterValuesForConfigParameters with the frame kQelPrjParamsFrame). Made, it gives
// the frame's dataset "PrjParamDS" one field per parameter the dialog's controls edit
// (typed as the parameter), fills one record with the public storage's values, leaves it
// being edited and sends "8JK4IL074" with the dialog and the dataset. Closed with OK, the
// record is posted through its record controller (a refusal is shown, the dialog answers
// Cancel and nothing is stored) and every value that changed is stored; a value the
// parameter refuses raises EProjParamError before anything is stored. Any other close
// stores nothing.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "core/variant.h"
#include "dataschema/projparams.h"
#include "ui/configrecord.h"

namespace ui {
class TDataSet;
}

namespace qel {

extern const char* const kPrjParamDataSet;  // "PrjParamDS"

class TQelPrjConfigRecord : public ui::TEnterConfigRecord {
 public:
  // Raises core::EError when no project parameters are public and ui::EFormError when
  // the form has no "PrjParamDS".
  TQelPrjConfigRecord(ui::TDravoConnection& connection, ui::TForm& form);
  const char* ClassName() const override { return "TQelPrjConfigRecord"; }

  ui::TDataSet& ParamDataSet() const { return *dataSet_; }
  // Posts the record and stores what changed; false when the post was refused.
  bool SaveValues();

 private:
  void OnFormClose(ui::TForm& form);

  std::shared_ptr<dataschema::TProjParamsStorage> storage_;
  ui::TDataSet* dataSet_ = nullptr;
  std::map<std::string, std::string> shown_;  // key -> the value's text form as shown
};

std::unique_ptr<ui::TEnterConfigRecord> MakeQelPrjConfigRecord(ui::TDravoConnection& connection, ui::TForm& form);

}  // namespace qel
