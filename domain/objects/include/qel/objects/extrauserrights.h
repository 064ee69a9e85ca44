// The eight extra rights of a user, kept in DOP_RTS ("ЛичныйКод", "КодПрав" 1..8). After
// each login through the connection's authorization they are read once and kept as
// boolean attributes of the connection; the logout removes them. Every right is asked
// through its getter, a cheap attribute lookup; a connection nobody is logged in on through
// its authorization holds none. Delete-relations (4) and input-format (6) are also held at
// access level 0 (qel/core/checkerrights.h).
//
//   qel::InstallQelAuthorization(true);            // the package start-up does it
//   if (qel::GetDepartCodeEditRight(connection)) ...
#pragma once

namespace ui {
class TDravoConnection;
}

namespace qel {

// The connection attributes of rights 1 to 8, in order.
extern const char* const kRightAttrDepartCodeEdit;    // "9E6HOYOA5"
extern const char* const kRightAttrFIASMapping;       // "I9GUHOJCD"
extern const char* const kRightAttrChangePrjOptions;  // "D467YB0ZX"
extern const char* const kRightAttrDeleteRelations;   // "WFJY38ZH"
extern const char* const kRightAttrRemoveReliable;    // "68C76XC9X"
extern const char* const kRightAttrInputFormat;       // "DTP3L5QD3"
extern const char* const kRightAttrNotFillReqReason;  // "AT842H28N"
extern const char* const kRightAttrOSK;               // "1Y2UTRSDK"

// Installs (true) or removes (false) the handlers of "DYAKC87Y2" and "6UTI54NQY" and
// fills (empties) the domain core's right sources; counted, so twice installs once.
void InstallQelAuthorization(bool install);

// Rights 1 and 3 (the other six getters are the domain core's).
bool GetDepartCodeEditRight(ui::TDravoConnection& connection);
bool GetChangePrjOptionsRight(ui::TDravoConnection& connection);

}  // namespace qel
