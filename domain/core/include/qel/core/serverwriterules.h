// The row rules for writes the domain library adds to the application server's engine, so
// they hold for every client (the bridge's row checks are only the early, friendlier check):
// - the department lock: an UPDATE of a table under the lock (S_TABLES algorithm 1 or 3) that
//   sets a field without the exemption mark, and every DELETE of such a table, touch only rows
//   the session's user may change: the row's own department ("КодОМ"), or the department of
//   the record its first property-reference key leads to, passes the algorithm; for O_ORUJ
//   and O_ADRESS (once they have such a way) also the department of the weapon's newest
//   control card or of the address's administrative site; EDIT_RTS grants the table; an OB_D_FAB row of an event
//   belongs to the event's department; an SU_ADM protocol with an open ADM_TRANS movement to
//   the user's territorial department (the accepted protocol) passes; an ADM_TRANS movement
//   under the lock is changed by no client (the movement procedures of the domain write it).
//   An INSERT is never held (a record being inserted is not locked);
// - the desk-menu storage owner: an UPDATE or DELETE of DSKSTRG touches only the rows whose
//   "Ответств." is the user's personal code, below access level 0;
// - the server's own settings: no UPDATE, DELETE or INSERT of any account touches the SETTINGS
//   rows the programs own (kProgramSettingKeys);
// - the duty controls of events: an INSERT, UPDATE or DELETE of SB_RAION, SB_UVD, SBREGION or
//   FAB3_SB touches, and leaves, only rows of no event or of an event ("КодСобытия" of
//   O_SOBIT) whose "КодОМ" is the user's territorial department or an S_OVD department
//   under it; moving a row onto another department's event is refused too.
// Each refusal rolls the session's transaction back with kNoRightsForOperationText, or for
// the settings kProgramSettingRefusal. What a rule reads (the user's department and personal
// code, S_TABLES, EDIT_RTS, S_OVD) is read at login.
#pragma once

#include <string>
#include <vector>

namespace qel {

// "dbd", "general.dbd.version" and "nax.region_id".
extern const std::vector<std::string> kProgramSettingKeys;
extern const char* const kProgramSettingRefusal;  // "Настройки программы изменяет только сама программа"

// Adds (true) or removes (false) the four rules.
void InstallServerWriteRules(bool install);

}  // namespace qel
