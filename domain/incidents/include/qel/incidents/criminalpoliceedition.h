// The criminal police's database edition: applies to a connection whose dictionary uses the
// criminal-police addition. While an instance lives on a connection's "6I20RFMOV" feature
// that connection gets the three crime-police database objects, their compound keys (on its
// open link), the crime-police triggers (when its "DWDLZQQHQ" feature follows), the request
// file "CRIMINAL_KP.WRQ" of the crime-colouring conditions, the card frames of the
// crime-police tables, the card handlers of the case-file, group and information cards
// (when the card is prepared, "AAUJ6K6D5") and the validators of those three and of
// PSVD_COV, OI_D_KNT and OI_DISCLOS (when a record controller is made, "I4CW6EQWP"; both
// after the library's own), a person card whose "КодГос-ва" and "Имя" are optional, and "no" to
// the audit's and the login control's three questions (auditquestions.h). The main-window
// caption carries "-КП" and photo sections show category 6 while any instance lives (those
// requests name no connection).
//
//   qel::RegisterDBSpecificityHandler_CriminalPolice();   // at the library's start-up
#pragma once

#include <string>

#include "qel/core/dbspecificity.h"

namespace qel {

extern const TDBSpecificityHandlerClass kCriminalPoliceEdition;  // attribute "CJ42Q6HSV"

inline constexpr const char* kCriminalPoliceCaptionMark = "-КП";
inline constexpr const char* kCriminalPoliceRequestFile = "CRIMINAL_KP.WRQ";
inline constexpr int kCriminalPolicePhotoCategory = 6;

void RegisterDBSpecificityHandler_CriminalPolice();

// The edition's frame of a crime-police table (names without regard to case); "" when the
// connection has no criminal-police edition or the table is not one of its nine.
std::string CriminalPoliceFrameId(const ui::TDravoConnection& connection, const std::string& tableName);

// The project title with the edition's mark: inside the first "«Nax»" before its "»", else
// at the end.
std::string MarkCriminalPoliceTitle(const std::string& title);

}  // namespace qel
