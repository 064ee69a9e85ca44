// Fills the field-validator chain's named factories of the offence, court and detention
// cards and of the user, staff and requisites cards (true), or empties them (false), with
// what those validators need beside them: the stored request of an employee's users and
// the USERS trigger of the login index.
#pragma once

namespace qel {

void InstallOffenceAndUserValidatorFactories(bool install);

}  // namespace qel
