// The validators of a verification of an event's facts (SB_VERIF): its assignment not
// before the event's registration and, for the event's first verification, not after the
// event's first decision; its term within the qualification's maximum; its end after its
// assignment; and its place among the event's other verifications (assigned in order, terms
// that do not shrink along the order).
//
//   qel::CreateFieldValidators_SB_VERIF(controller);   // the field-validator factory's entry
#pragma once

#include <string>

#include "core/events.h"
#include "ui/fieldvalidator.h"

namespace ui {
class TDataSetRecordController;
}

namespace qel {

extern const char* const SVerificationBeforeRegistration;
extern const char* const SVerificationTermTooLong;  // "%s" the term, the limit, the qualification
extern const char* const SFirstDecisionBeforeFirstVerification;
extern const char* const SVerificationOrderNext;
extern const char* const SVerificationOrderKept;
extern const char* const SVerificationTermBelowEarlier;
extern const char* const SVerificationTermAboveLater;

class TSbVerifFieldsValidator : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TSbVerifFieldsValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
};

class TFVCompareWithOtherVierifyings : public ui::TFieldValidator {
 public:
  explicit TFVCompareWithOtherVierifyings(ui::TDataSetRecordController& controller);
  ~TFVCompareWithOtherVierifyings() override;
  const char* ClassName() const override { return "TFVCompareWithOtherVierifyings"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
  void DoValidateRecord(ui::TDataSet& dataSet) override;

  bool Failed() const { return failed_; }
  const std::string& FailedField() const { return failedField_; }
  const std::string& FailedMessage() const { return failedMessage_; }
  // Finds the first order check the record fails (Failed false when none).
  void Check(ui::TDataSet& dataSet);

 private:
  void OnValidateRecord(core::TComEvent& event);
  [[noreturn]] void RaisePending();

  bool failed_ = false;
  std::string failedField_;
  std::string failedMessage_;
};

void CreateFieldValidators_SB_VERIF(ui::TDataSetRecordController& controller);
// Fills (true) or empties (false) the factory's entry.
void RegisterVerificationValidators(bool install);

}  // namespace qel
