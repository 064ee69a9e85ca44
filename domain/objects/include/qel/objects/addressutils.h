// Small questions about federal addresses: the city district of a street, the town of a
// street, whether an object is a town, whether a district or a street belongs to a town,
// and the split of a house number into number and letter. None of them raises on missing
// data: they answer false or Null.
//
//   core::Variant district;
//   if (qel::GetDistrictCodeByStreetAOID(connection, street, district)) ...
//   std::string number, letter;
//   qel::SplitHouseNumberAndLetter("12А", number, letter);   // true, "12", "А"
#pragma once

#include <string>

#include "core/variant.h"
#include "qel/objects/addrobjcodes.h"

namespace ui {
class TDravoConnection;
class TDataSet;
}  // namespace ui

namespace qel {

// The largest house number a house-number text may hold.
inline constexpr std::int64_t kMaxHouseNumber = 65000;

// districtCode := Null, then the "КодГрРайон" of the one S_DISTR row whose OKATO is the
// street's; two rows on that OKATO, none, or a Null street: false.
bool GetDistrictCodeByStreetAOID(ui::TDravoConnection& connection, const core::Variant& streetAOID,
                                 core::Variant& districtCode);

// number := the leading decimal digits of text, letter := the rest unchanged; true when
// the number lies in 1..65000 (an empty number reads as 0).
bool SplitHouseNumberAndLetter(const std::string& text, std::string& number, std::string& letter);

// Whether the object is a town: its level is in group 220 of GR_LV_AD, or it is a region
// (level 1, type 3) or a district (level 3, type 1014) whose actual version is found once.
bool IsAddressObjectTown(ui::TDravoConnection& connection, const IAddrObjCodesPtr& codes);

// The first ancestor of codes that is a town; townAOID := the key of its actual version
// (Null when none). Without a town and with useParentIfNoTown the direct parent's key is
// given instead, and the answer stays false: true only for a town found.
bool GetTownByStreetCodes(ui::TDravoConnection& connection, const IAddrObjCodesPtr& codes, bool useParentIfNoTown,
                          core::Variant& townAOID);

// Whether the S_DISTR row of districtCode names the town townAOID; no row: false.
bool IsDistrictMatchTown(ui::TDravoConnection& connection, const core::Variant& townAOID,
                         const core::Variant& districtCode);

// Whether the record's street ("Улица") lies in its settlement ("НаселПункт"): directly,
// or through one intermediate district (level 3) or intra-town territory (level 5).
bool IsStreetMatchTown(ui::TDataSet& dataSet);

}  // namespace qel
