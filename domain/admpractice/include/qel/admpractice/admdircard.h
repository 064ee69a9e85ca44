// The ruling card (ADM_DIR): a decision taken on a protocol, among others the transfer of
// the case to another department. The card enables the destination fields by the ruling
// kind, names the employee who made the ruling, offers only departments of the user's
// territorial body and asks before a transfer is saved (after it the sending department
// may no longer edit the protocol). Its validators keep the ruling's date within the
// protocol's dates and after the case's other rulings, and require the destination of a
// transfer. What the saved ruling does to the protocol is the ADM_DIR triggers' work.
//
//   qel::InstallFormHandlers_ADM_DIR(card);             // from the prepare-form dispatcher
//   qel::CreateFieldValidators_ADM_DIR(controller);     // from the validator factory
#pragma once

#include <string>

#include "core/exceptions.h"
#include "core/variant.h"
#include "ui/card.h"
#include "ui/fieldvalidator.h"

namespace core {
struct TComEvent;
}
namespace qel {

// The ruling kinds in this group of GRSPR043 transfer the case by territoriality.
inline constexpr int kGroupTransferRulings = 240;
// The frame of the destination department's record choice and its restricting request.
extern const char* const kDestDepartFrame;    // "DBEditFrame_DepartDestCode"
extern const char* const kDestDepartRequest;  // "GB0SZK3WG"

extern const char* const STransferConfirmation;
extern const char* const SRulingBeforeProtocolDrawnUp;
extern const char* const SRulingAfterProtocolDecision;
extern const char* const SLaterRulingOfCase;  // "%s": the latest ruling date of the case
extern const char* const SDestDepartRequired;

// Enables "КудаНаправ" when the ruling kind's SPR043 row says the destination name is
// entered, "КодОМКуда" when the kind transfers the case; a chosen department names the
// destination.
class TFHDestDepartment : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHDestDepartment(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "TFHDestDepartment"; }

 private:
  void ApplyKind(const core::Variant& kind);
};

// An edit of "ВынесОпр" puts the employee's abbreviated name into "ОпрПринял" (the full
// name from the protocol card's slot GetFIOByOper; while it is empty, nothing changes).
class TFHSetGavePlacementByPlacementGivenBy : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHSetGavePlacementByPlacementGivenBy(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "TFHSetGavePlacementByPlacementGivenBy"; }
};

class TFHAdmProtocol_Confirmation;

// The person declined the transfer: the card closes without a message.
class EConfirmationCancel : public core::EWException {
 public:
  explicit EConfirmationCancel(const TFHAdmProtocol_Confirmation* handler)
      : core::EWException("Передача по территориальности отменена"), handler_(handler) {}
  const char* ClassName() const override { return "EConfirmationCancel"; }
  const TFHAdmProtocol_Confirmation* Handler() const { return handler_; }

 private:
  const TFHAdmProtocol_Confirmation* handler_;
};

// Before a new ruling of kind 11, 144 or 145 is written, asks STransferConfirmation (OK and
// Cancel, Cancel the default); Cancel raises EConfirmationCancel, on which the card closes
// cancelled without a message.
class TFHAdmProtocol_Confirmation : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHAdmProtocol_Confirmation(ui::tCommonViewEditForm& form);
  ~TFHAdmProtocol_Confirmation() override;
  const char* ClassName() const override { return "TFHAdmProtocol_Confirmation"; }

 private:
  void OnBeforePost(core::TComEvent& event);
  void OnPostFailed(core::TComEvent& event);
};

// "ДатаОпред." not before the protocol's "ДатаСостав" nor after its "ДатаРешен" (dates
// without time).
class TFVPlacementDateAndAdmProtocolDates : public ui::TFieldValidator {
 public:
  using ui::TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TFVPlacementDateAndAdmProtocolDates"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
};

// While the ruling is entered: no other ruling of the case may be dated later.
class TFVPlacementDateSequence : public ui::TFieldValidator {
 public:
  using ui::TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TFVPlacementDateSequence"; }
  void DoValidateRecord(ui::TDataSet& dataSet) override;
};

// A transfer ruling needs "КодОМКуда".
class TFVDestDepartCode : public ui::TFieldValidator {
 public:
  using ui::TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TFVDestDepartCode"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
};

// Attaches the card's handlers; answers the confirmation handler.
TFHAdmProtocol_Confirmation* InstallFormHandlers_ADM_DIR(ui::tCommonViewEditForm& form);
void CreateFieldValidators_ADM_DIR(ui::TDataSetRecordController& controller);
// Fills the ADM_DIR entries of the card installers and of the validator factories (the
// library's finalization empties them).
void RegisterAdmDirCard();

}  // namespace qel
