/*
 * Gives access to two installable callbacks for site cutting and collects change messages on a
 * dataset. The setters and getters share one mutex, which is held only while a callback is stored
 * or copied.
 */
#include "qel/core/admsitecutting.h"

#include <mutex>

#include "ui/dataset.h"

namespace qel {

const char* const kAttrAdmSiteRecordChanged = "C63L5DCUS_recchanged";

namespace {

std::mutex g_siteCuttingSlotsMutex;
TAdmSiteCutByAddressRequest g_coveringRequest;
TContradictCuttingCondition g_contradictCondition;

}  // namespace

void SetAdmSiteCutByAddressRequest(TAdmSiteCutByAddressRequest request) {
  std::lock_guard lock(g_siteCuttingSlotsMutex);
  g_coveringRequest = std::move(request);
}

void SetContradictCuttingCondition(TContradictCuttingCondition condition) {
  std::lock_guard lock(g_siteCuttingSlotsMutex);
  g_contradictCondition = std::move(condition);
}

stmtree::ICursorSpecificationPtr GetAdmSiteCutByAddressRequest(ui::TDravoConnection& connection, ui::TDataSet& address,
                                                               const THouseNumberModifiers* modifiers) {
  // The callback is copied under the lock and called outside it, so it may run long or install
  // another one without blocking on this mutex.
  TAdmSiteCutByAddressRequest request;
  {
    std::lock_guard lock(g_siteCuttingSlotsMutex);
    request = g_coveringRequest;
  }
  // Null tells the caller that no request builder is installed.
  return request ? request(connection, address, modifiers) : nullptr;
}

bool TryGetContradictCuttingCondition(ui::TDravoConnection& connection, ui::TDataSet& cutting,
                                      const THouseNumberModifiers* modifiers, std::string& condition) {
  TContradictCuttingCondition make;
  {
    std::lock_guard lock(g_siteCuttingSlotsMutex);
    make = g_contradictCondition;
  }
  // On false the caller's condition stays untouched; true means only that a callback supplied it,
  // and the text may be empty.
  if (!make) return false;
  condition = make(connection, cutting, modifiers);
  return true;
}

void AddAdmSiteRecordChangedMessage(ui::TDataSet& dataSet, const std::string& text) {
  const core::Variant current =
      dataSet.HasAttr(kAttrAdmSiteRecordChanged) ? dataSet.get_Attr(kAttrAdmSiteRecordChanged) : core::Variant();
  const std::string collected = current.IsEmptyOrNull() ? std::string() : current.AsString();
  // Each message is preceded by "$", the first one too: adding "A" and then "B" gives "$A$B".
  dataSet.set_Attr(kAttrAdmSiteRecordChanged, collected + "$" + text);
}

}  // namespace qel
