// The conditions of the cutting of administrative sites (RIFLING elements): which
// elements cover an address, and which elements contradict an element (would cover some
// of the same houses). Both are request strings on RIFLING (ui/requeststring.h) whose
// values (keys, house numbers, letters, modifiers) are bound, never spliced; the callers
// select RIFLING rows with them.
//
//   std::string covering = qel::GetSelectStr_AdmSiteCutByAddress(address);
//   auto rows = ui::SelectByReqStr(connection, "RIFLING", covering);
//
// The dataset must belong to RIFLING, O_ADRESS or OBJECT_ADDRESS (contract). An address
// or element whose federal object ADDROBJ does not know raises EAddrObjCodesError.
#pragma once

#include <string>

#include "qel/core/housenumbermodifierlist.h"

namespace ui {
class TDataSet;
}

namespace qel {

// The dataset attribute of the notices a cutting card makes itself before the save.
extern const char* const kAttrAdmSiteRecordInFormChanged;  // "4GFBEU78K_informrecchanged"

// The elements covering the address of the dataset: on its street (or settlement without
// a street) those that fit its house number, side, letter and modifiers, and the
// whole-object elements on any object above it. The first form reads the address's
// modifiers from MDF_ADDR. An address with neither street nor settlement is covered by
// no element.
std::string GetSelectStr_AdmSiteCutByAddress(ui::TDataSet& dataSet);
std::string GetSelectStr_AdmSiteCutByAddress(ui::TDataSet& dataSet, const THouseNumberModifiers& modifiers);

// The elements contradicting the element of the dataset (its own row satisfies it too).
// The first form reads the element's modifiers from MDF_CUTT.
std::string CreateContradictSelectStrForCuttingElement(ui::TDataSet& dataSet);
std::string CreateContradictSelectStrForCuttingElement(ui::TDataSet& dataSet, const THouseNumberModifiers& modifiers);

// Appends a notice of the card's own changes (kAttrAdmSiteRecordInFormChanged, "$" before
// each notice).
void AddAdmSiteRecordInFormChangedMessage(ui::TDataSet& dataSet, const std::string& text);

}  // namespace qel
