/*
 * Runs a call on a dataset at once if it is active, otherwise once after its next open. The
 * waiting call lives in a TPendingCall shared with an after-open handler, which removes itself
 * when it first runs and drops the call if the owner has gone.
 */
#include "ui/callwhenactive.h"

#include <memory>
#include <utility>

#include "core/events.h"
#include "ui/dataset.h"

namespace ui {

namespace {

const char* const kCallCode = "call when active";

struct TPendingCall {
  std::weak_ptr<void> ownerAlive;
  // An empty weak_ptr also reads as expired, so this tells "no owner given" from "owner gone".
  bool hasOwner = false;
  std::function<void(TDataSet&)> call;
  bool done = false;
};

}  // namespace

void CallWhenActive(TDataSet& dataSet, core::TWBaseClass* owner, std::function<void(TDataSet&)> call) {
  if (dataSet.Active()) {
    call(dataSet);
    return;
  }
  auto pending = std::make_shared<TPendingCall>();
  pending->hasOwner = owner != nullptr;
  if (owner) pending->ownerAlive = owner->AliveToken();
  pending->call = std::move(call);
  TDataSet* target = &dataSet;
  // The address is unique to this pending call, so removing its handler leaves other calls waiting
  // on the same dataset.
  const void* identity = pending.get();
  core::InstallEventHandler(&dataSet, evDataSetAfterOpen,
                            core::TEventHandler(
                                [pending, target, identity](core::TComEvent& event) {
                                  core::PassEvent(event);
                                  if (pending->done) return;
                                  // Set before the call runs, so a reopen from inside it cannot
                                  // run it again.
                                  pending->done = true;
                                  // Handlers compare by identity: this removes the one running.
                                  std::shared_ptr<TPendingCall> keep = pending;
                                  core::RemoveEventHandler(target, evDataSetAfterOpen,
                                                           core::TEventHandler({}, identity, kCallCode));
                                  if (keep->hasOwner && keep->ownerAlive.expired()) return;
                                  keep->call(*target);
                                },
                                identity, kCallCode, dataSet.AliveToken(), true));
}

}  // namespace ui
