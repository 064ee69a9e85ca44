// The idle blocker for asynchronous requests: an idle client marked with it is held
// (passed by, its time-out period kept) while its connection performs an asynchronous
// request, so idle work never talks to a connection that is busy with another call. The
// connection answers through its IsPerformingAsyncRequest; a destroyed connection no
// longer holds anything.
#pragma once

namespace core {
class tIdleClient;
}

namespace ui {

class TDravoConnection;

void BlockWhileAsyncRequest(core::tIdleClient& client, TDravoConnection& connection);
// Removes the mark.
void UnblockIdleClient(core::tIdleClient& client);

}  // namespace ui
