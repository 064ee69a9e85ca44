// The fields of a weapon control card (KART_OR) that its parts read.
#pragma once

namespace qel::controlcard {

inline constexpr const char* kCardKey = "КодКарточ.";
inline constexpr const char* kKind = "КодТипаУч";  // 1 (or empty) a weapon, 2 cartridges, 3 and 4 substances

}  // namespace qel::controlcard
