// A protocol that served as ground for bringing a supervised person to criminal
// responsibility (an appeal to court whose purpose is in record group 276 of GR_CELSUD)
// may keep only a punishment that allows it. Two bases ask before such a protocol gets
// another punishment: a record-choice handler (the punishment or protocol choice) and a
// field validator (the final check of the record). The protocol and appeal cards derive
// from them and say when the check applies and how the question reads.
//
//   std::string reason;
//   if (!qel::IsPunishmentAllowedForCriminalResp(connection, punishment, reason)) ask(reason);
#pragma once

#include <string>

#include "core/saferef.h"
#include "core/variant.h"
#include "core/wbase.h"
#include "ui/fieldvalidator.h"

namespace core {
struct TComEvent;
}
namespace ui {
class TDataSet;
class TDBObjectChoice;
class TDravoConnection;
}  // namespace ui

namespace qel {

// The punishment of a protocol ending in a crime: its proceedings are to be stopped.
extern const char* const SPunishmentMeansCrime;
// A protocol already punished: one deed is not punished twice.
extern const char* const SPunishmentAlreadyImposed;
// Appended to the reason when the final check asks.
extern const char* const SContinueSavingQuestion;

// The punishment test: true when the punishment is in record group 274 of GRSPR043;
// otherwise false with the reason (SPunishmentMeansCrime for group 227, else
// SPunishmentAlreadyImposed).
bool IsPunishmentAllowedForCriminalResp(ui::TDravoConnection& connection, const core::Variant& punishment,
                                        std::string& reason);

// Whether an APPEAL_SUD row of the dataset's "КодАдмНар." has a purpose in group 276 of
// GR_CELSUD; false when the dataset's "КодАдмНар." is empty.
bool IsAdmProtocolUsedForCriminalResp(const ui::TDataSet& dataSet);

// On the record choice's key check ("IWTFNQ1N4"), after the rest of the chain: when the
// check applies, reads "Наказание" of the chosen row and, when the punishment test fails,
// asks GetQuestion(reason) (Yes/No, No the default); any answer but Yes is a silent abort.
// Freed with its choice.
class TObjChHAdmProtocolForCriminalResp_Base : public core::TWBaseClass {
 public:
  explicit TObjChHAdmProtocolForCriminalResp_Base(ui::TDBObjectChoice& choice);
  ~TObjChHAdmProtocolForCriminalResp_Base() override;
  const char* ClassName() const override { return "TObjChHAdmProtocolForCriminalResp_Base"; }
  ui::TDBObjectChoice* Choice() const { return choice_.Get(); }

 protected:
  virtual bool IsCheckNeeded() = 0;
  virtual std::string GetQuestion(const std::string& reason) = 0;

 private:
  void OnValidateKeyValue(core::TComEvent& event);
  core::TSafeRef<ui::TDBObjectChoice> choice_;
};

// At the check of the guarded field when the person leaves it (the validator's second
// flag): when the check applies to the dataset and the punishment test fails for the
// guarded value, asks GetConfirmationMessage(reason) (Yes/No, No the default); any answer
// but Yes refuses without a message.
class TFVAdmProtocolForCriminalResp_Base : public ui::TFieldValidator {
 public:
  using ui::TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TFVAdmProtocolForCriminalResp_Base"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;

 protected:
  virtual std::string GetGuardedFieldName() = 0;
  virtual bool IsCheckNeeded(ui::TDataSet& dataSet) = 0;
  virtual core::Variant GetGuardedValue(ui::TField& field) = 0;
  // The reason followed by SContinueSavingQuestion.
  virtual std::string GetConfirmationMessage(const std::string& reason);
  virtual void DoValidateTargetField(ui::TField& field);
};

}  // namespace qel
