#include "enginecells.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <string>

#include "appserver/javatime.h"

namespace appserver {

void StoreStoredText(core::Variant& cell, std::string_view text, TValueForm form, TStorageDateTimeReader* dates) {
  try {
    if (form == TValueForm::DateTime) {
      cell = core::Variant(
          static_cast<long long>(dates ? dates->Millis(text) : StorageDateTimeToJavaMillis(text)));
      return;
    }
    if (form == TValueForm::Code && text.size() % 2 == 0 &&
        text.find_first_not_of("0123456789ABCDEFabcdef") == std::string_view::npos) {
      core::Bytes bytes;
      bytes.reserve(text.size() / 2);
      for (size_t k = 0; k < text.size(); k += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(k, 2)), nullptr, 16)));
      cell = core::Variant(std::move(bytes));
      return;
    }
  } catch (const std::exception&) {
    // A value that is not in the column's storage form is sent as the text it is.
  }
  cell.AssignText(text);
}

void AppendStoredText(core::VariantArray& row, std::string_view text, TValueForm form,
                      TStorageDateTimeReader* dates) {
  StoreStoredText(row.emplace_back(), text, form, dates);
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
