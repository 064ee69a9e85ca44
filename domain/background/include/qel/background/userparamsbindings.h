// The current user's parameters bound to the session events of both connection kinds:
//
// - "38S3JGXR2" (a database session opened): FillCurrentUserParams with the user's record
//   of the session, true on a middleware client connection, false on a server-side
//   connection (the one that answers the trigger-registry interface). A server-side
//   connection keeps no user record of its own: its user's USERS row is read by its login.
// - "DYAKC87Y2" (after login): SetupUserConfig with the connection's user record.
// - "6UTI54NQY" (after logout): ClearUserConfig.
//
// Installed by the domain library's start-up: InstallUserParamsBindings(true) at
// Initialize, (false) at Finalize; installing twice installs once.
#pragma once

namespace qel {

void InstallUserParamsBindings(bool install);

}  // namespace qel
