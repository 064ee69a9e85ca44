// Start-up of the table dictionary: the whole block of table-name constants (qeldbc.h,
// kTableNames, in declaration order) is handed to the visual framework as one list, and
// taken back when the library unloads.
#pragma once

namespace qel {

void InitializeQeldbc();
void FinalizeQeldbc();

}  // namespace qel
