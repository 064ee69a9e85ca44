/*
 * Connects the address functions to four hooks or, with install false, sets the same four back to
 * null. The two condition hooks get captureless lambdas that choose an overload by whether a
 * modifier list was passed.
 */
#include "qel/objects/addressservices.h"

#include <string>

#include "qel/core/addressrecords.h"
#include "qel/core/admsitecutting.h"
#include "qel/core/qeldbc.h"
#include "qel/objects/addressutils.h"
#include "qel/objects/admsitecut.h"
#include "qel/objects/okatoutils.h"
#include "ui/requeststring.h"

namespace qel {

void InstallAddressServices(bool install) {
  if (!install) {
    SetDistrictCodeByStreetLookup(nullptr);
    SetTrimOKATO(nullptr);
    SetAdmSiteCutByAddressRequest(nullptr);
    SetContradictCuttingCondition(nullptr);
    return;
  }
  SetDistrictCodeByStreetLookup(&GetDistrictCodeByStreetAOID);
  SetTrimOKATO(&TrimOKATO);
  SetAdmSiteCutByAddressRequest(
      [](ui::TDravoConnection& connection, ui::TDataSet& address, const THouseNumberModifiers* modifiers) {
        // A null pointer means the address's own stored modifiers are read from the database. An
        // empty list that is passed in is different: it is used as it stands and asks for elements
        // without modifiers.
        const std::string condition = modifiers ? GetSelectStr_AdmSiteCutByAddress(address, *modifiers)
                                                : GetSelectStr_AdmSiteCutByAddress(address);
        return ui::CreateRequest(connection, std::string(snRIFLING), condition);
      });
  SetContradictCuttingCondition(
      [](ui::TDravoConnection&, ui::TDataSet& cutting, const THouseNumberModifiers* modifiers) {
        return modifiers ? CreateContradictSelectStrForCuttingElement(cutting, *modifiers)
                         : CreateContradictSelectStrForCuttingElement(cutting);
      });
}

}  // namespace qel
