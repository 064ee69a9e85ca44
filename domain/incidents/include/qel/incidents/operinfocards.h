// Card rules of the criminal police's operative information (OBJECT_OPERINFO, table
// O_INFO) and its control dates (OI_D_KNT). The edition's dispatchers call them by the
// card dataset's table or database-object name:
//
//   qel::InstallFormHandlers_OperInfo(card, command);
//   qel::CreateFieldValidators_OperInfo(controller);    // OBJECT_OPERINFO
//   qel::CreateFieldValidators_OI_D_KNT(controller);    // OI_D_KNT
//
// The card's subdivision follows the receiving employee; its control-date record
// ("DataSource_OI_D_KNT") is validated after the main record and answers the leading-record
// query ("19G3FCT2N") with the card's main dataset. The kind of information (S_VD_OPR
// "Агент", "Опер") asks for the pseudonym and source, or the receiver; control and decision
// dates are not before the information's receipt date; nor is a disclosure card's date
// (OI_DISCLOS, CreateFieldValidators_OI_DISCLOS).
#pragma once

#include <string>
#include <vector>

#include "core/saferef.h"
#include "core/variant.h"
#include "ui/card.h"
#include "ui/fieldvalidator.h"
#include "ui/rowcommand.h"

namespace core {
struct TComEvent;
}
namespace ui {
class TDataSet;
class TDataSetRecordController;
}  // namespace ui

namespace qel {

// Sent on a dataset to ask for the record it depends on (payload TLeadingRecordQuery).
extern const char* const evLeadingRecordQuery;  // "19G3FCT2N"
struct TLeadingRecordQuery {
  ui::TDataSet* Leading = nullptr;
};
// The dataset's leading record as its handlers answer; nullptr when none does.
ui::TDataSet* QueryLeadingRecord(ui::TDataSet& dataSet);

inline constexpr const char* kOperInfoJournalsRequest = "OIJOURNAL";
inline constexpr const char* kActivePseudonymsRequest = "OIPSEUDONYM";
inline constexpr const char* kThroughPseudonymsRequest = "OITHROUGH";
inline constexpr int kThroughPseudonymSource = 4;
inline constexpr const char* SOperInfoKindNeeds = "Вид оперинформации подразумевает заполненность %s.";
inline constexpr const char* SDisclosureBeforeReceipt =
    "Дата регистрации ОИ не должна быть больше даты выставления карточки на раскрытие.";
inline constexpr const char* SControlDateBeforeReceipt = "Дата %s не должна быть меньше даты регистрации ОИ.";

// "a", "a и b", "a, b и c".
std::string JoinWithAnd(const std::vector<std::string>& words);

void InstallFormHandlers_OperInfo(ui::tCommonViewEditForm& form, ui::TRowCommand command);
void CreateFieldValidators_OperInfo(ui::TDataSetRecordController& controller);
void CreateFieldValidators_OI_D_KNT(ui::TDataSetRecordController& controller);
void CreateFieldValidators_OI_DISCLOS(ui::TDataSetRecordController& controller);

// After the main record's final check, the control-date record's, unless that dataset is
// being edited, inserted or searched (its own post checks it then).
class TRCHJointValidation_2 : public ui::TCommonViewEditFormHandler {
 public:
  TRCHJointValidation_2(ui::tCommonViewEditForm& form, ui::TDataSet& detail);
  ~TRCHJointValidation_2() override;
  const char* ClassName() const override { return "TRCHJointValidation_2"; }

 private:
  void OnValidateRecord(core::TComEvent& event);
  core::TSafeRef<ui::TDataSetRecordController> main_;
  core::TSafeRef<ui::TDataSet> detail_;
};

// Answers the control-date dataset's leading-record query with the card's main dataset.
class TDSHLeadingOperInfoDataSet : public ui::TCommonViewEditFormHandler {
 public:
  TDSHLeadingOperInfoDataSet(ui::tCommonViewEditForm& form, ui::TDataSet& detail);
  ~TDSHLeadingOperInfoDataSet() override;
  const char* ClassName() const override { return "TDSHLeadingOperInfoDataSet"; }

 private:
  void OnQuery(core::TComEvent& event);
  core::TSafeRef<ui::TDataSet> detail_;
  core::TSafeRef<ui::TDataSet> main_;
};

class TOperInfoFieldValidator : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TOperInfoFieldValidator"; }
  void DoValidateRecord(ui::TDataSet& dataSet) override;
};

// Control and decision dates against the information's receipt date; the information's
// row is read once per record check.
class TFVDatesRelatedToOperInfoDate : public ui::TFieldValidator {
 public:
  explicit TFVDatesRelatedToOperInfoDate(ui::TDataSetRecordController& controller);
  ~TFVDatesRelatedToOperInfoDate() override;
  const char* ClassName() const override { return "TFVDatesRelatedToOperInfoDate"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
  void DoValidateRecord(ui::TDataSet& dataSet) override;

 private:
  void Check(ui::TField& field);
  void OnValidateRecord(core::TComEvent& event);
  core::Variant ReceiptDate(ui::TDataSet& dataSet);
  bool inRecordCheck_ = false;
  bool cached_ = false;
  core::Variant receipt_;
};

// The disclosure card's date against the information's receipt date: that of the
// operative-information card it was opened from (the card whose section shows the
// disclosure card's source dataset), otherwise the stored one.
class TFVCardDateCheck : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TFVCardDateCheck"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
};

}  // namespace qel
