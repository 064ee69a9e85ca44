// TEnterQelConfigRecordHandler: the chief of the department on the dialog of the project
// parameters. Hung on the dialog when it has an edit of "СотрНачРОВД"; frees itself when
// the dialog is destroyed. On creation:
//   - "СотрНачРОВД" is required (reason "DKIF1QC75") when it names a chief at that moment
//     (a chief once set cannot be cleared), not required otherwise;
//   - "НачРОВД" and "ЗваниеНач." are disabled (reasons "IXUDCDFPD" and "BHZP4BHDT"): they
//     follow the chief;
//   - choosing a chief while the record is edited sets "НачРОВД" to the chief's surname,
//     name and patronymic joined by single blanks and "ЗваниеНач." to the rank's name
//     (empty without a rank). Clearing the chief touches neither.
// An employee code of 0 (the parameter's default) names no chief.
#pragma once

#include "core/saferef.h"
#include "core/variant.h"
#include "core/wbase.h"

namespace core {
struct TComEvent;
}
namespace ui {
class TDataSet;
class TEditFrame;
class TField;
class TForm;
}  // namespace ui

namespace qel {

extern const char* const kChiefEmployeeParam;  // "СотрНачРОВД"
extern const char* const kChiefNameParam;      // "НачРОВД"
extern const char* const kChiefRankParam;      // "ЗваниеНач."

class TEnterQelConfigRecordHandler : public core::TWBaseClass {
 public:
  TEnterQelConfigRecordHandler(ui::TForm& dialog, ui::TDataSet& dataSet, ui::TEditFrame& chiefEdit);
  ~TEnterQelConfigRecordHandler() override;
  const char* ClassName() const override { return "TEnterQelConfigRecordHandler"; }

  ui::TForm* Dialog() const { return dialog_; }
  ui::TDataSet* DataSet() const { return dataSet_.Get(); }
  ui::TEditFrame* ChiefEdit() const { return chiefEdit_; }

 private:
  void OnChiefChanged(ui::TField& field);
  void OnDialogDestroying(core::TComEvent& event);

  ui::TForm* dialog_;
  core::TSafeRef<ui::TDataSet> dataSet_;
  ui::TEditFrame* chiefEdit_;
};

}  // namespace qel
