// Copying a patrol (SO_PATRL) copies its crew (SOST_PAT): in one transaction the copy is
// saved provisionally as a write of the system, and each crew row of the source patrol is
// written again for the new patrol. A patrol without crew is copied as any record; a
// failure rolls the whole copy back and is raised.
//
//   qel::InstallRecordDoubleHandler_Patrol(true);   // row 22 of the start-up
#pragma once

namespace qel {

void InstallRecordDoubleHandler_Patrol(bool install);

}  // namespace qel
