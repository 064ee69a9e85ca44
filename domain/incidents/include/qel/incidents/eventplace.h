// The event's scene address (МестоСоврш) and its administrative site (АдмУчасток): an
// address whose O_ADRESS row names a site writes the site and locks the field; an address
// without one leaves the field as it is and editable. Showing a record only locks or
// unlocks.
//
//   form.AddHandler(std::make_unique<qel::TFHEvent_EventPlace>(form));
#pragma once

#include "qel/core/admsitebyaddress.h"

namespace qel {

inline constexpr const char* kEventAdmSiteLockKey = "2O3XPD8IZ";

class TFHEvent_EventPlace : public TFHAdmSiteByAddress {
 public:
  explicit TFHEvent_EventPlace(ui::tCommonViewEditForm& form)
      : TFHAdmSiteByAddress(form, "МестоСоврш", "АдмУчасток", kEventAdmSiteLockKey) {}
  const char* ClassName() const override { return "TFHEvent_EventPlace"; }
};

}  // namespace qel
