#include "engine/enginecells.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <string>

#include "appserver/javatime.h"
#include "core/hex.h"

namespace appserver {

bool StoredTextAsCodeBytes(std::string_view text, TValueForm form, core::Bytes& bytes) {
  // Only an upper- or lower-case hex text is a code's bytes.
  if (form != TValueForm::Code) return false;
  std::optional<core::Bytes> decoded = core::TryHexDecode(text);
  if (!decoded) return false;
  bytes.insert(bytes.end(), decoded->begin(), decoded->end());
  return true;
}

std::vector<core::Variant> TBufferedRowsCursor::Fetch(int count, bool& finished, const std::atomic<bool>&) {
  const size_t take = count <= 0 ? rows_.size() - next_ : std::min(rows_.size() - next_, static_cast<size_t>(count));
  // A row is handed out once: moved, not copied.
  std::vector<core::Variant> out(std::make_move_iterator(rows_.begin() + static_cast<long>(next_)),
                                 std::make_move_iterator(rows_.begin() + static_cast<long>(next_ + take)));
  next_ += take;
  finished = next_ >= rows_.size();
  return out;
}

}  // namespace appserver
