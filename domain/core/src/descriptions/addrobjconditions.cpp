/*
 * Holds one installable callback that builds the predicate for the subordinates of an address
 * object, and passes calls on to it.
 */
#include "qel/core/addrobjconditions.h"

#include <utility>

#include "core/exceptions.h"

namespace qel {

namespace {
TAddrObjSubordinatesCondition& Slot() {
  static TAddrObjSubordinatesCondition slot;
  return slot;
}
}  // namespace

void SetAddrObjSubordinatesCondition(TAddrObjSubordinatesCondition condition) { Slot() = std::move(condition); }

stmtree::IPredicatePtr GetAddrObjSubordinatesCondition(ui::TDravoConnection& connection,
                                                       const dataschema::TFieldValue& key, bool actualOnly) {
  // Calling before SetAddrObjSubordinatesCondition is a programming error, reported here before
  // the empty slot is invoked.
  core::Contract(static_cast<bool>(Slot()), "The address-object subordinates condition is not installed");
  return Slot()(connection, key, actualOnly);
}

}  // namespace qel
