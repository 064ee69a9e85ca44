// The Oracle error code a database error's message carries ("ORA-00001: unique constraint
// (NAX.BEXAZA88V) violated" carries 1), as both engines of the application server word
// their violations, and the constraint it names.
//
//   int code = 0; std::string constraint;
//   if (ui::TryGetOraErrorCode(e.what(), code, constraint) && code == 1 && constraint == "IDX_X") retry();
#pragma once

#include <string>
#include <string_view>

namespace ui {

// The number of the first "ORA-" followed by five digits in the message; 0 when none.
int GetOracleErrorCode(std::string_view message);

// The code as GetOracleErrorCode reads it, and the constraint the text after it names in
// parentheses ("(NAX.NAME)" gives "NAME", "(NAME)" too; empty when there are none). False,
// with both cleared, when the message carries no code.
bool TryGetOraErrorCode(std::string_view message, int& code, std::string& constraintName);

}  // namespace ui
