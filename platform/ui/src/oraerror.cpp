#include "ui/oraerror.h"

namespace ui {

// Returns the first code written as "ORA-" and five digits, so "ORA-00942" gives 942; 0 means none
// was found.
int GetOracleErrorCode(std::string_view message) {
  constexpr std::string_view kPrefix = "ORA-";
  constexpr std::size_t kDigits = 5;
  for (std::size_t at = message.find(kPrefix); at != std::string_view::npos; at = message.find(kPrefix, at + 1)) {
    const std::string_view rest = message.substr(at + kPrefix.size());
    // Later prefixes would have even fewer characters behind them.
    if (rest.size() < kDigits) break;
    int code = 0;
    std::size_t i = 0;
    for (; i < kDigits && rest[i] >= '0' && rest[i] <= '9'; ++i) code = code * 10 + (rest[i] - '0');
    if (i == kDigits) return code;
  }
  return 0;
}

}  // namespace ui
