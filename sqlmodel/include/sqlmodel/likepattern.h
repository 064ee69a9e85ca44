// Outside text in a LIKE pattern. A user's text must never act as a wildcard: each "%",
// "_" and escape character in it is preceded by the escape character kLikeEscape, and
// the predicate is written with ESCAPE '\' ("ora" and "sqlite" write it the same way):
//
//   Like(Field("p", "NAME"), Param("P"), kLikeEscape)      P = LikeLiteralPattern(text) + "%"
//
// finds the names that start with text, whatever it holds. The wildcards the caller adds
// around the escaped text stay wildcards. The pattern goes to SQL as a bound parameter or
// as a literal the dialect quotes; the escape character is not a letter, so the UPPER a
// case-insensitive LIKE gets leaves it as it is.
#pragma once

#include <string>

namespace stmtree {

// The escape text of a LIKE whose pattern comes from LikeLiteralPattern: a backslash.
inline constexpr const char* kLikeEscape = "\\";

// The LIKE pattern that matches text literally (text is UTF-8; only ASCII bytes change).
std::string LikeLiteralPattern(const std::string& text);

}  // namespace stmtree
