// The card installers of the person card (OBJECT_PERSON) and of the satellite records of
// accounting objects: documents (OBJECT_DOCUMENT), release data (LC_P_OSV), photos
// (OB_PHOTO) and appearances (OB_P_VN), each of these two followed by the appearance-photo
// section, file documents (OB_FILE), access restrictions (OB_ACNTS), fingerprint cards
// (OB_P_DTF), nicknames (OB_P_NCK), accounts (OB_P_SCH), owners (OB_OWNER) and
// appearance-photo links (VN_PHOTO). Called once from the library's start-up; the core's registry is cleared at
// its end.
#pragma once

namespace qel {

void RegisterObjectFileCards();

}  // namespace qel
