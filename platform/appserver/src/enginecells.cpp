/*
 * Turns the hex text of a code column into bytes, and hands out rows already in memory in
 * portions. The cursor's position next_ only moves forward, so fetched rows cannot be read again.
 */
#include "enginecells.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <string>

#include "appserver/javatime.h"

namespace appserver {

bool StoredTextAsCodeBytes(std::string_view text, TValueForm form, core::Bytes& bytes) {
  // Only an upper- or lower-case hex text is a code's bytes.
  if (form != TValueForm::Code || text.size() % 2 != 0 ||
      text.find_first_not_of("0123456789ABCDEFabcdef") != std::string_view::npos)
    return false;
  const auto digit = [](char c) {
    // Setting bit 0x20 makes a letter lower-case, so 'B' and 'b' both give 11. The check above has
    // left only hex digits.
    return static_cast<std::uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  };
  bytes.reserve(text.size() / 2);
  for (size_t k = 0; k < text.size(); k += 2) bytes.push_back(static_cast<std::uint8_t>(digit(text[k]) << 4 | digit(text[k + 1])));
  return true;
}

std::vector<core::Variant> TBufferedRowsCursor::Fetch(int count, bool& finished, const std::atomic<bool>&) {
  // A count of zero or less takes all that remains. With 5 rows, next_ at 3 and a count of 10,
  // take is 2.
  const size_t take = count <= 0 ? rows_.size() - next_ : std::min(rows_.size() - next_, static_cast<size_t>(count));
  // A row is handed out once: moved, not copied.
  std::vector<core::Variant> out(std::make_move_iterator(rows_.begin() + static_cast<long>(next_)),
                                 std::make_move_iterator(rows_.begin() + static_cast<long>(next_ + take)));
  next_ += take;
  // Set together with the last rows, so no extra empty fetch is needed.
  finished = next_ >= rows_.size();
  return out;
}

}  // namespace appserver
