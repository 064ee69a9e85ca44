// The field validators of the administrative-offence protocol card (SU_ADM), attached by
// the field-validator chain through the factory CreateFieldValidators_SU_ADM:
// - TAdmProtocolFieldsValidator: the decision fields required together, the protocol's
//   dates against today and each other, the offender alive and of age for a new
//   protocol, a collected fine for an executed resolution, the foreign-citizen section
//   and the fine against the article's limits (asked, not refused);
// - admprotocolcard::TFVAdmProtocolForCriminalResp: a confirmation before the punishment
//   of a protocol that served for bringing a supervised person to criminal
//   responsibility is saved;
// - TFVDisturberAndCriminalResp: the offender of a protocol used for an appeal to court
//   cannot change.
//
//   qel::InstallAdmProtocolValidators(true);   // fills the chain's factory at start-up
//
// Refusals raise ui::EAbortValidation; an answer other than Yes to a question is a silent
// abort (ui::EAbort) or a refusal without a message.
#pragma once

#include <string>

#include "core/variant.h"
#include "qel/admpractice/admprotocolcard.h"  // kFineLimitsRequest
#include "qel/admpractice/criminalrespchecks.h"
#include "qel/core/fieldtitles.h"
#include "ui/fieldvalidator.h"

namespace qel {

// The age below which no protocol is drawn up on a person.
inline constexpr int kAdmResponsibilityAge = 16;

extern const char* const SAdmProtocolUnderageOffender;  // "%d": the age
extern const char* const SAdmProtocolFineLimit;         // "%f %s ... (%f рублей)"

class TAdmProtocolFieldsValidator : public ui::TFieldValidator {
 public:
  explicit TAdmProtocolFieldsValidator(ui::TDataSetRecordController& controller);
  const char* ClassName() const override { return "TAdmProtocolFieldsValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
  void DoValidateRecord(ui::TDataSet& dataSet) override;

 private:
  std::string DatePairTitle(const ui::TField& field, const char* firstWord) const;
  void CheckDatePair(const ui::TField& field, const char* later, const char* earlier) const;

  TFieldTitles titles_;
};

class TFVDisturberAndCriminalResp : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TFVDisturberAndCriminalResp"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
};

namespace admprotocolcard {

// Guards "Наказание" when the person leaves the field: on a protocol used for criminal
// responsibility a punishment that cannot stand on it is asked about (Yes/No, No the
// default); any answer but Yes refuses without a message.
class TFVAdmProtocolForCriminalResp : public TFVAdmProtocolForCriminalResp_Base {
 public:
  using TFVAdmProtocolForCriminalResp_Base::TFVAdmProtocolForCriminalResp_Base;
  const char* ClassName() const override { return "TFVAdmProtocolForCriminalResp"; }
  // The base's reason and question behind the protocol's own opening.
  std::string GetConfirmationMessage(const std::string& reason) override;

 protected:
  std::string GetGuardedFieldName() override { return "Наказание"; }
  bool IsCheckNeeded(ui::TDataSet& dataSet) override;
  core::Variant GetGuardedValue(ui::TField& field) override;
};

}  // namespace admprotocolcard

// The three validators on the controller of an SU_ADM card, in this order.
void CreateFieldValidators_SU_ADM(ui::TDataSetRecordController& controller);

// Fills (true) or empties (false) the chain's factory "CreateFieldValidators_SU_ADM".
void InstallAdmProtocolValidators(bool install);

}  // namespace qel
