// The restrictions a middleware client connection brings in as it starts, and the answer
// to whether a table's rows are restricted:
//
// - "KYP01N1Y6" (a DB link was made) of a middleware client connection: the record-choice
//   restriction settings are read at once (GetChoiceRestrictionData), so that bad settings
//   are reported at login, not at the first choice.
// - "DYAKC87Y2" (after login) of a middleware client connection: the server function
//   "load_table_restrictions" with the user's access level. The server keeps the
//   restrictions of its session's own level and does not trust the argument; the answer is
//   not used, and a failure reaches the login.
// - "JXKCY1G0J" (evIsTableRestricted), when the answer is still false and the dataset names
//   its connection and table: a middleware client connection asks the server function
//   "is_table_restrictions_exists", the bridge's server-side connection asks its engine
//   session (which holds the restrictions there), any other connection its own holder
//   (IsTableRestrictionsExists). Handled only when the answer is true.
//
// Installed by the domain library's start-up: (true) at Initialize, (false) at Finalize;
// installing twice installs once.
#pragma once

namespace qel {

void InstallMiddlewareRestrictionHooks(bool install);

}  // namespace qel
