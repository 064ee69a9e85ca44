/*
 * Runs one stored method at an idle moment and then destroys the call object, having ended any
 * wait on the component's connection and checked that the target is still alive.
 */
#include "controller/idlecall.h"

#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/idleblocker.h"

namespace ui {

tIdleCallMethod::tIdleCallMethod(core::TWBaseClass* component, std::weak_ptr<void> alive, bool shared,
                                 std::function<void()> method)
    : core::tIdleClient({}, true), alive_(std::move(alive)), shared_(shared), method_(std::move(method)) {
  if (!component) return;
  core::CloseSelf(this, component);
  TDravoConnection* connection = dynamic_cast<TDravoConnection*>(component);
  if (auto* dataSet = dynamic_cast<TDataSet*>(component)) connection = dataSet->GetDBConnection();
  if (connection) BlockWhileAsyncRequest(*this, *connection);
}

void tIdleCallMethod::DoIdle() {
  std::shared_ptr<void> keep;
  bool gone;
  if (shared_) {
    keep = alive_.lock();
    gone = !keep;
  } else {
    gone = alive_.expired();
  }
  // The call frees itself after running once, also when the method raises.
  std::function<void()> method = std::move(method_);
  // From here on only locals may be used: the method was moved out and the target's liveness
  // worked out beforehand.
  delete this;
  if (!gone) method();
}

}  // namespace ui
