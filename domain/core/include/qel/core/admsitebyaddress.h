// The administrative site of a card follows its address: the site of the address
// ("АдмУчасток" of O_ADRESS) goes into the card's site field when the address is edited,
// and the site field is open for input only while the address gives no site (a site of 0
// counts as none). A record shown anew only opens or closes the field.
//
//   card.AddHandler(std::make_unique<qel::TFHAdmSiteByAddress>(card, "ГдеСоверш.", "АдмУчасток"));
#pragma once

#include <string>

#include "core/saferef.h"
#include "core/variant.h"
#include "ui/card.h"

namespace ui {
class TDravoConnection;
class TField;
}  // namespace ui

namespace qel {

// The reason under which the site field is closed.
inline constexpr const char* kAdmSiteByAddressReason = "5EM9NQRX7";

// The site of the address in addressField: false when the field is null or the address has
// no site (no row, a null site or 0).
bool TryFoundAdmSiteByAddress(ui::TDravoConnection& connection, const ui::TField& addressField, core::Variant& site);

class TFHAdmSiteByAddress : public ui::TCommonViewEditFormHandler {
 public:
  // reason: the lock key the card's site field is closed under.
  TFHAdmSiteByAddress(ui::tCommonViewEditForm& form, const std::string& addressFieldName,
                      const std::string& siteFieldName, std::string reason = kAdmSiteByAddressReason);
  const char* ClassName() const override { return "TFHAdmSiteByAddress"; }

 private:
  void OnAddressChange(ui::TField& address, bool edited);
  std::string siteFieldName_;
  std::string reason_;
};

}  // namespace qel
