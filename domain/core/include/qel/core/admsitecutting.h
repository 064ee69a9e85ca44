// The cutting of administrative sites into house ranges of streets (RIFLING) as the
// address services answer it: the cutting rows that cover an address and the rows of other
// sites that contradict a cutting row. The address library fills the two slots when the
// domain library starts; an empty slot leaves the step that needs it undone.
//
//   qel::SetAdmSiteCutByAddressRequest(MakeCoveringRequest);
//   if (auto request = qel::GetAdmSiteCutByAddressRequest(connection, address, &list)) ...
//
// Both answer with bound values (a query tree, a request string), never with SQL text
// built from the record's values.
#pragma once

#include <functional>
#include <string>

#include "qel/core/housenumbermodifierlist.h"
#include "sqlmodel/fluent.h"

namespace ui {
class TDravoConnection;
class TDataSet;
}  // namespace ui

namespace qel {

// The dataset attribute that collects the notices of a site card's save, "$"-joined.
extern const char* const kAttrAdmSiteRecordChanged;  // "C63L5DCUS_recchanged"

// The cursor of the RIFLING rows that cover the address record of the dataset; modifiers:
// the list in place of the address's stored modifiers, or nullptr for the stored ones.
using TAdmSiteCutByAddressRequest = std::function<stmtree::ICursorSpecificationPtr(
    ui::TDravoConnection& connection, ui::TDataSet& address, const THouseNumberModifiers* modifiers)>;
// A request string on RIFLING selecting the cutting rows of other sites that overlap the
// cutting row of the dataset (with the modifier list, or nullptr for the stored one).
using TContradictCuttingCondition = std::function<std::string(ui::TDravoConnection& connection, ui::TDataSet& cutting,
                                                              const THouseNumberModifiers* modifiers)>;

void SetAdmSiteCutByAddressRequest(TAdmSiteCutByAddressRequest request);
void SetContradictCuttingCondition(TContradictCuttingCondition condition);
// nullptr while the slot is empty.
stmtree::ICursorSpecificationPtr GetAdmSiteCutByAddressRequest(ui::TDravoConnection& connection, ui::TDataSet& address,
                                                               const THouseNumberModifiers* modifiers);
// False (condition untouched) while the slot is empty.
bool TryGetContradictCuttingCondition(ui::TDravoConnection& connection, ui::TDataSet& cutting,
                                      const THouseNumberModifiers* modifiers, std::string& condition);

// Appends "$" and text to the dataset's notices (kAttrAdmSiteRecordChanged); readers split at
// "$" and drop the empty pieces.
void AddAdmSiteRecordChangedMessage(ui::TDataSet& dataSet, const std::string& text);

}  // namespace qel
