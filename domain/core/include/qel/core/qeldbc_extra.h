// Table names the domain library uses that stand outside the dictionary's block of
// qeldbc.h (the framework does not receive them with the block). Named once here, as the
// block's constants are.
#pragma once

#include <string_view>

namespace qel {

inline constexpr std::string_view snS_TABLES = "S_TABLES";

}  // namespace qel
