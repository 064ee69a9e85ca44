/*
 * Picks the error code and the constraint name out of Oracle message text. Both public functions
 * rely on FindCode, which finds the first "ORA-" followed by five digits.
 */
#include "ui/oraerror.h"

namespace ui {

namespace {

constexpr std::string_view kPrefix = "ORA-";
constexpr std::size_t kDigits = 5;

// Where the first code's digits end (npos when there is none); code receives it.
std::size_t FindCode(std::string_view message, int& code) {
  for (std::size_t at = message.find(kPrefix); at != std::string_view::npos; at = message.find(kPrefix, at + 1)) {
    const std::string_view rest = message.substr(at + kPrefix.size());
    // A later match would have even less text after it, so the search can stop.
    if (rest.size() < kDigits) break;
    int value = 0;
    std::size_t i = 0;
    for (; i < kDigits && rest[i] >= '0' && rest[i] <= '9'; ++i) value = value * 10 + (rest[i] - '0');
    if (i == kDigits) {
      code = value;
      return at + kPrefix.size() + kDigits;
    }
  }
  return std::string_view::npos;
}

}  // namespace

// Returns 0 when the message has no code.
int GetOracleErrorCode(std::string_view message) {
  int code = 0;
  return FindCode(message, code) == std::string_view::npos ? 0 : code;
}

// For "ORA-00001: unique constraint (APP.PK_A) violated" the code is 1 and the name "PK_A". The
// name is looked for only after the code; without a closed pair of brackets the result is still
// true and the name stays empty.
bool TryGetOraErrorCode(std::string_view message, int& code, std::string& constraintName) {
  code = 0;
  constraintName.clear();
  const std::size_t end = FindCode(message, code);
  if (end == std::string_view::npos) return false;
  const std::size_t open = message.find('(', end);
  if (open == std::string_view::npos) return true;
  const std::size_t close = message.find(')', open + 1);
  if (close == std::string_view::npos) return true;
  std::string_view inside = message.substr(open + 1, close - open - 1);
  // The schema before the dot is not part of the name.
  if (const std::size_t dot = inside.rfind('.'); dot != std::string_view::npos) inside.remove_prefix(dot + 1);
  constraintName.assign(inside);
  return true;
}

}  // namespace ui
