// What the server holds against clients that write datasets directly, past the cards'
// checks:
// - the bridge's row check, the early and friendlier one on the client's side (client rows
//   only; domain code on the server-side connection is not checked; the engine's row rules
//   for writes of serverwriterules.h hold the same for every client): an UPDATE or DELETE of
//   a table under the department lock is refused unless the stored row may be changed by the
//   user, or, for an UPDATE, every changed field is exempt; a protocol (SU_ADM) marked as
//   being accepted passes only when its accepted movement is open and goes to the user's
//   territorial department; a change of a movement (ADM_TRANS) is refused whatever its fields
//   (the engine's movement procedures write them); an update or delete of another user's
//   DSKSTRG row is refused below access level 0;
// - the application server's table-access rule of the duty-control tables: a write to
//   SB_RAION, SB_UVD, SBREGION or FAB3_SB needs the user's DCH_RIGH "Статус" 3, 5, 7 or 7.
#pragma once

namespace qel {

// The refusal of the row check.
extern const char* const kNoRightsForOperationText;  // "У вас недостаточно прав для выполнения данной операции."

// Adds (true) or removes (false) the row check and the table-access rule.
void InstallServerDepartChecks(bool install);

}  // namespace qel
