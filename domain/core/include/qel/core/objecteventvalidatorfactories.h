// Fills (true) or empties (false) the named factories of the field-validator chain that
// attach the object, directory, event and wanted-object validators of this library, so
// that the chain gives each such card its validators. Called at library start-up and
// unload.
//
//   qel::InstallObjectAndEventFieldValidators(true);
#pragma once

namespace qel {

void InstallObjectAndEventFieldValidators(bool install);

}  // namespace qel
