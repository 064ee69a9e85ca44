/*
 * Holds an idle client back while a connection performs an asynchronous request. The blocker keeps
 * a safe reference, so it stops blocking once the connection is gone.
 */
#include "ui/idleblocker.h"

#include "core/idle.h"
#include "core/saferef.h"
#include "ui/connection.h"

namespace ui {

void BlockWhileAsyncRequest(core::tIdleClient& client, TDravoConnection& connection) {
  core::TSafeRef<TDravoConnection> ref(&connection);
  client.SetBlocker([ref] {
    TDravoConnection* c = ref.Get();
    return c != nullptr && c->IsPerformingAsyncRequest();
  });
}

void UnblockIdleClient(core::tIdleClient& client) { client.SetBlocker({}); }

}  // namespace ui
