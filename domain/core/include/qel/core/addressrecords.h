// Keeping an address record's codes in step: the city district taken from the street,
// the old-style address codes matching the federal ones, and the town choices limited to
// the installation's subject of the federation.
//
//   qel::SetDistrictCodeByStreetLookup(GetDistrictCodeByStreetAOID);  // filled at start-up
//   qel::SetTrimOKATO(TrimOKATO);
//   qel::SetDistrictByStreetIfNeeded(connection, *address);           // address in edit
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/variant.h"

namespace ui {
class TDravoConnection;
class TDataSet;
class TComponent;
}  // namespace ui

namespace qel {

// The request name under which the town choices get the subject's condition.
extern const char* const kSubjectTownsRequestName;  // "EWHPBEXJW"

// The city district of a street: true with the code when exactly one district matches the
// street's OKATO (false for a Null street).
using TDistrictCodeByStreetLookup =
    std::function<bool(ui::TDravoConnection& connection, const core::Variant& streetAOID, core::Variant& districtCode)>;
// An OKATO code cut to the length of its level ("" for a code of zeros only).
using TTrimOKATO = std::function<std::string(const std::string& code)>;

// Slots for the address utilities; an empty function empties a slot.
void SetDistrictCodeByStreetLookup(TDistrictCodeByStreetLookup lookup);
void SetTrimOKATO(TTrimOKATO trim);

// When the street ("Улица") has an OKATO code in ADDROBJ that is not empty once trimmed,
// and the settlement ("НаселПункт") has none or another one, "КодГрРайон" := the district
// of the street when the lookup finds one. Does nothing while either slot is empty. The
// dataset is expected in edit or insert state.
void SetDistrictByStreetIfNeeded(ui::TDravoConnection& connection, ui::TDataSet& dataSet);

// Only for an address of the home country ("КодГос-ва" 143): asks the database-specific
// operation for the old-style codes of the federal settlement, city district and street;
// with a settlement, "ПунктВ_Гор", "КодНасПунк", "КодРайона" and "КодОбласти" take the old
// codes; "КодУлицы" takes the old street code when it is neither Null nor 0, and also
// when "КодУлицы" is Null, names no SO_UL row or one bound to a federal object ("AOID").
// Raises the operation's not-supported error while no unit answers it.
void Address_SetOldAddrObj(ui::TDataSet& dataSet);

// When the project parameter "Субъект" exists and holds a value: every object choice of
// component named in choiceNames (at any depth) gets, under "EWHPBEXJW", the condition
// selecting the objects subordinate to that address object (actual or not). Names that
// are no object choice are passed over. A value ADDROBJ does not know raises the
// address-object library's not-found error.
void SetTownByConfigRFSubjectRequests(ui::TDravoConnection& connection, ui::TComponent& component,
                                      const std::vector<std::string>& choiceNames);

}  // namespace qel
