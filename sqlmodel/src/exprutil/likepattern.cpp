/*
 * Escapes a text so that a LIKE pattern matches it literally, wildcards and escape character
 * included.
 */
#include "sqlmodel/likepattern.h"

namespace stmtree {

std::string LikeLiteralPattern(const std::string& text) {
  std::string pattern;
  pattern.reserve(text.size());
  for (char c : text) {
    if (c == '%' || c == '_' || c == kLikeEscape[0]) pattern += kLikeEscape[0];
    pattern += c;
  }
  return pattern;
}

}  // namespace stmtree
