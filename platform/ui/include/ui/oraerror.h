// The Oracle error code a database error's message carries ("ORA-00001: unique constraint
// (NAX.BEXAZA88V) violated" carries 1), as both engines of the application server word
// their violations.
#pragma once

#include <string_view>

namespace ui {

// The number of the first "ORA-" followed by five digits in the message; 0 when none.
int GetOracleErrorCode(std::string_view message);

}  // namespace ui
