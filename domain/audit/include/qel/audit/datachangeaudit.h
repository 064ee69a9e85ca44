// The card-view audit: a record shown in a card of a table that the card-protocol directory
// lists (TAB_PRT, КодВидКрт 1) writes one event of kind 10 (AUDIT_EV with AU_CARD) per
// distinct record, at idle time and never while the record is being entered. A card of an
// accounting-object table opened for modify or view first asks the reason of the request
// (AskRequestReason), unless the user holds the right not to give one or the card was
// opened from a card that holds a reason; the reason (AU_JRNUSREQ) goes with every event of
// the card.
//
//   qel::InstallDataChangeFormsAudit(true);    // InstallAudit does it
#pragma once

#include <string>

#include "core/wbase.h"
#include "qel/core/auditquestions.h"
#include "ui/rowcommand.h"

namespace ui {
class TDataSet;
class TDravoConnection;
class tCommonViewEditForm;
}  // namespace ui

namespace qel {

extern const char* const evGetAuditReasonHolder;     // "GO15PX8LZ"
extern const char* const SReasonRequired;  // "Без указания основания операция невозможна!"
extern const char* const SReasonFormCaption;  // "Укажите основание запроса"

struct TRequestReason {
  int ReasonCode = 0;  // КодОснЗап
  std::string Remark;  // Примечание
};

// "3GG7J7JB" (TNeedReasonForDataChangeEvent, auditquestions.h): must the reason be asked?
// The default answers as the module says.

class TReasonHolder;
// Payload of "GO15PX8LZ": the reason holder for a new card; the default looks along the
// card's begetters (the cards of its source dataset, one after another).
struct TGetAuditReasonHolderEvent {
  ui::tCommonViewEditForm* Form = nullptr;
  TReasonHolder* Holder = nullptr;
};

// The reason given for one card; lives as long as the card.
class TReasonHolder : public core::TWBaseClass {
 public:
  static TReasonHolder& Create(ui::tCommonViewEditForm& form, TRequestReason reason);
  static TReasonHolder* Find(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "TReasonHolder"; }
  const TRequestReason& Reason() const { return reason_; }

 private:
  explicit TReasonHolder(TRequestReason reason) : reason_(std::move(reason)) {}
  TRequestReason reason_;
};

// The holder of the card's begetter chain, asked with "GO15PX8LZ"; nullptr when none.
TReasonHolder* FindAuditReasonHolder(ui::tCommonViewEditForm& form);

// The reason dialog: a form captioned "Укажите основание запроса" over a one-row record
// (КодОснЗап, Примечание) preset with the user's last reason; raises core::EError
// SReasonRequired when the person cancels.
TRequestReason AskRequestReason(ui::TDravoConnection& connection);

void InstallDataChangeFormsAudit(bool install);

}  // namespace qel
