// Conditions on the federal address objects (ADDROBJ) that the domain core asks of the
// address-object library: the objects subordinate to an object, found by its code chain.
// The library fills the slot when the domain library starts (qel::Initialize):
//
//   qel::SetAddrObjSubordinatesCondition(MakeSubordinatesCondition);
//   auto cond = qel::GetAddrObjSubordinatesCondition(connection, aoid, true);
//   select->From("ADDROBJ", "a")->Where(cond);
#pragma once

#include <functional>

#include "dataschema/fieldvalue.h"
#include "sqlmodel/fluent.h"

namespace ui {
class TDravoConnection;
}

namespace qel {

// The condition (unqualified field names of ADDROBJ) selecting every object below the
// ADDROBJ row whose "AOID" is key, only the actual versions when actualOnly. A key that
// ADDROBJ does not know raises the library's not-found error.
using TAddrObjSubordinatesCondition = std::function<stmtree::IPredicatePtr(
    ui::TDravoConnection& connection, const dataschema::TFieldValue& key, bool actualOnly)>;

// An empty function empties the slot.
void SetAddrObjSubordinatesCondition(TAddrObjSubordinatesCondition condition);
// The slot's condition; an empty slot fails the core framework's contract.
stmtree::IPredicatePtr GetAddrObjSubordinatesCondition(ui::TDravoConnection& connection,
                                                       const dataschema::TFieldValue& key, bool actualOnly);

}  // namespace qel
