// Joins the two halves of row-command access control: the binding of checkers to tables
// (rowcommandcheckerbinding.h, browser plug-ins) reaches the checkers of the registry
// (rowcommandcheckers.h) by class name, the context checker, the event rows' checkers and
// the list's last preparation; the checkers read the user's access level the server's
// session holds (useraccesslevel.h).
#pragma once

namespace qel {

// Fills (true) or empties (false) those slots.
void InstallAccessControlWiring(bool install);

}  // namespace qel
