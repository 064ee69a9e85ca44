// The login audit: who logs in from which station, the refused logins, the logins,
// logouts and clock differences of a session, and the program stamp of every audit row.
//
// InstallAudit (true/false; counted, so the package start-up and InstallSQLAudit together
// install once) handles:
//   "8BE7ER5FE" (the connection's user is authenticated): the login check. The station's
//     addresses (os/stationidentity.h) against the user's USER_FILTER rows, the station's
//     STAT_REG row and the session's IDENTIF row; a refusal writes kind 13 and raises, so
//     the connection does not log in;
//   "DYAKC87Y2": the login event (kind 1) with its AU_RELAT links to the user's open
//     sessions; a failure to write it logs the person out again and raises;
//   "6UTI54NQY": the logout event (kind 2);
//   "175EMZHXC": the clock difference (kind 11), then the logout event at the server's time.
// It registers the AUDIT_EV program stamp with the application triggers of each server-side
// connection and calls the installers of the audit record cards, the archive periods and the
// card-view audit with the same flag (empty slots are skipped).
//
// The check runs only on a client connection: the bridge's own connection on the server side
// is the same person's session and is not audited twice.
#pragma once

#include <functional>

namespace qel {

extern const char* const kLoginWriteFailedAttr;  // "AALJEW9ML"

void InstallAudit(bool install);
// What later units add to InstallAudit: the audit record cards, and the archive periods'
// table-browser and client-context handlers with their translators.
void SetAuditFormsInstaller(std::function<void(bool)> installer);
void SetAuditArchiveInstaller(std::function<void(bool)> installer);

}  // namespace qel
