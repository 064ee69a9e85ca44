// The one-time ticket that lets a background executor open a session as its customer's
// user: the customer's session asks for it through the server function "issue-bkg-ticket"
// (no arguments; the answer is the ticket), which runs on the bridge's server-side
// connection and asks the engine's procedure for the caller's own session. The executor
// logs in with kBkgTicketLogin and the ticket as its password (appserver/bkgtickets.h).
#pragma once

#include <string>

namespace ui {
class TDravoConnection;
}

namespace qel {

extern const char* const kIssueBkgTicketFunc;  // "issue-bkg-ticket"
extern const char* const kBkgTicketLogin;      // ""

// A fresh ticket of the connection's session (a middleware client connection); raises what
// the server raises.
std::string RequestBkgTicket(ui::TDravoConnection& connection);

// The server function's handler on "HRPWYD3ZK"; installing twice installs once.
void InstallBkgTicketServerFunction(bool install);

}  // namespace qel
