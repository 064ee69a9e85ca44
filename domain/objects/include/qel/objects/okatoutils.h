// OKATO codes (the state classifier of territories): a digit string whose significant
// part grows in steps of 2, 5, 8 and 11 characters, one step per level.
//
//   qel::GetParentOKATO("92401370000");  // "92401000000"
//   qel::TrimOKATO("92401370000");       // "92401370"
#pragma once

#include <string>

namespace qel {

// The code of the level above, zeros after that level's length (same total length); a
// code of level 0 (zeros only, or empty) comes back unchanged.
std::string GetParentOKATO(const std::string& code);
// The significant part: the first (length of the code's level) characters; "" for zeros.
std::string TrimOKATO(const std::string& code);

}  // namespace qel
