// The house-number modifiers of an address record (building, block, structure ...) as
// one text for the address's "Корп." field.
#pragma once

#include <string>

namespace dataschema {
class TFieldValue;
}
namespace ui {
class TDravoConnection;
}

namespace qel {

// For each MDF_ADDR row of the address, in the order the rows come, the short name
// ("КорНазв") of its TP_MD_HS modifier type, ". " and the row's "Модификат"; the parts
// joined by ", " ("корп. 2, стр. 1"). Empty when the address has no modifiers or the id
// holds no data.
std::string GetCompositeHouseNumberModifierForAddress(ui::TDravoConnection& connection,
                                                      const dataschema::TFieldValue& addressId);

}  // namespace qel
