// The application server applies the table restrictions itself: at each login the engine
// session gets the restrictions of the account's level (CLOS_INF read on the session's own
// connection; a restriction that cannot be loaded refuses the login), and the engine's tree
// translation narrows every SELECT of the session's trees, and the WHERE of its UPDATEs and
// DELETEs, with them. The middleware server functions:
//   "load_table_restrictions" [level]: the session keeps the restrictions of its own level
//     (loaded at login); the argument is not trusted and changes nothing;
//   "is_table_restrictions_exists" [table name]: whether the caller's session restricts it,
//     as the engine answers (the procedure "NAX_TABLE_RESTRICTED"), on either route.
#pragma once

#include <string>

namespace ui {
class TDravoConnection;
}

namespace qel {

extern const char* const kLoadTableRestrictionsFunc;      // "load_table_restrictions"
extern const char* const kIsTableRestrictionsExistsFunc;  // "is_table_restrictions_exists"

void InstallServerRowRestrictions(bool install);

// Whether the engine's session behind the connection (a client connection or the bridge's
// server-side one) restricts the rows of the table.
bool IsSessionTableRestricted(ui::TDravoConnection& connection, const std::string& tableName);

}  // namespace qel
