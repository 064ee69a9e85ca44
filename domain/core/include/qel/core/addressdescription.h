// The full text of an address record, as reports and messages show it: country and
// region only when they are not the installation's own, the district only where the
// settlement has no intra-town districts, then settlement, locality, street, house and
// flat.
//
//   std::string text;
//   if (qel::TryGetAddressDescription(connection, addressId, text)) show(text);
//   // "р-н Лаишевский, г. Лаишево, ул. Ленина, д. 12А корп. 2, кв. 5 лит. Б"
#pragma once

#include <string>

#include "core/variant.h"

namespace ui {
class TDravoConnection;
}

namespace qel {

// False (text empty) when no O_ADRESS row has the id; otherwise true and the text. A
// settlement address object that ADDROBJ does not know raises the address-object
// library's not-found error; database errors propagate.
bool TryGetAddressDescription(ui::TDravoConnection& connection, const core::Variant& addressId, std::string& text);

}  // namespace qel
