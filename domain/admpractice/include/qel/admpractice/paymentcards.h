// The payment card (AD_PAYS) and the acknowledgement-link card (AD_APAY). The payment card
// opened plainly has the search button: it opens the same card modally as the
// acknowledgement form, where the protocols that may take the payment are listed
// (actual ones, or all) and the acknowledgement button links the payment to the chosen
// one. The link card shows the offender's frame of its protocol: "LICO" for a person,
// "ORGANZ" for an organisation.
//
//   qel::RegisterPaymentCards(true);  // fills the AD_PAYS and AD_APAY installer entries
#pragma once

#include <string>

#include "core/variant.h"
#include "ui/card.h"
#include "ui/rowcommand.h"

namespace ui {
class TActionComponent;
class TTableBrowser;
}  // namespace ui

namespace qel {

extern const char* const SNoProtocolToAcknowledge;
extern const char* const SAcknowledgementDone;
// The named restriction of the acknowledgement form's protocols (actual ones only).
extern const char* const kActualAdmProtocolsRequest;  // "EYNM3VAHB"

// The protocols' browser of the acknowledgement form: "Action_ShowActualAdmProtocols"
// switches the restriction to actual protocols on, "Action_ShowAllAdmProtocols" off (on at
// the start); both are enabled while the browser has a dataset. Any other action is a
// contract violation.
class TFHAdmProtocolBrowserRestriction : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHAdmProtocolBrowserRestriction(ui::tCommonViewEditForm& card);
  const char* ClassName() const override { return "TFHAdmProtocolBrowserRestriction"; }
  void Execute(const std::string& actionName);
  bool Restricted() const { return restricted_; }

 private:
  void OnUpdate(core::TComEvent& event);
  void OnExecute(core::TComEvent& event);
  void Apply();
  ui::TTableBrowser& browser_;
  bool restricted_ = true;
};

void InstallFormHandlers_AD_Payments(ui::tCommonViewEditForm& form, ui::TRowCommand command);
void InstallFormHandlers_AD_APAY(ui::tCommonViewEditForm& form, ui::TRowCommand command);

// Fills (true) the installer entries of AD_PAYS and AD_APAY; false leaves them to the
// registry's clearing.
void RegisterPaymentCards(bool install);

}  // namespace qel
