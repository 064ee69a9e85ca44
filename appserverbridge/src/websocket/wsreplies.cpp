/*
 * Turns reply bodies into variants, reading each field in the order it lies in the stream, so
 * every read depends on the ones before it having consumed exactly their own bytes. Blocks whose
 * leading count is absent yield an empty result, while a value missing after that raises.
 */
#include "websocket/wsreplies.h"

#include <algorithm>

#include "appserverbridge/wsmsgpack.h"
#include "core/exceptions.h"

namespace apsbridge::websocket {

namespace {
constexpr std::int64_t kRowsReservedAtMost = 1 << 16;
}  // namespace

int ReadRowsBlock(core::TStream& in, core::Variant& rows) {
  int perRow = 0;
  if (!TryReadIntFromStrm(in, perRow) || perRow < 1) {
    rows = core::Variant::Null();
    return 0;
  }
  core::VariantArray all;
  const std::int64_t start = in.Position();
  for (;;) {
    core::VariantArray row;
    // Every value takes at least one byte: what is left bounds a forged width.
    row.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(in.Size() - in.Position(), 0, perRow)));
    // A cut row is emptied but still counted: with perRow 3 and seven values left, the result is
    // two full rows and one empty row, count 3.
    const int read = TryReadVariantsFromStrm(in, perRow, row);
    if (read == 0) break;
    if (read < perRow) row.clear();
    all.emplace_back(std::move(row));
    if (all.size() == 1) {
      // The rows that fit in the rest at the first row's size (and a few more), so that the
      // batch is not moved as the array grows; a forged message reserves a bounded room.
      const std::int64_t first = std::max<std::int64_t>(in.Position() - start, 1);
      const std::int64_t left = std::max<std::int64_t>(in.Size() - in.Position(), 0);
      // An eighth is added for smaller rows to come: a first row of 10 bytes with 800 left gives
      // 80 + 10 + 1 = 91, so room for 92 rows.
      const std::int64_t guess = std::min<std::int64_t>(left / first + left / first / 8 + 1, kRowsReservedAtMost);
      all.reserve(static_cast<std::size_t>(1 + guess));
    }
  }
  // Taken before the move below, which leaves the array without its rows.
  const int count = static_cast<int>(all.size());
  rows = count == 0 ? core::Variant::Null() : core::Variant(std::move(all));
  return count;
}

mwhost::TJavaDBCursorDescription ReadCursorDescriptionBlock(core::TStream& in) {
  mwhost::TJavaDBCursorDescription description;
  description.CursorId = ReadStringFromStrm(in);
  const int columns = ReadIntFromStrm(in);
  // A count of zero or less leaves Columns empty.
  for (int i = 0; i < columns; ++i) {
    mwhost::TJavaDBColumnDescription col;
    col.ColumnName = ReadStringFromStrm(in);
    col.ColumnLabel = ReadStringFromStrm(in);
    col.SqlType = ReadIntFromStrm(in);
    col.TypeName = ReadStringFromStrm(in);
    col.Size = ReadIntFromStrm(in);
    col.ExtraInt1 = ReadIntFromStrm(in);
    col.ExtraInt2 = ReadIntFromStrm(in);
    col.ExtraFlag = ReadBooleanFromStrm(in);
    description.Columns.push_back(std::move(col));
  }
  return description;
}

core::VariantArray ReadOutValuesBlock(core::TStream& in) {
  core::VariantArray values;
  int count = 0;
  if (!TryReadIntFromStrm(in, count)) return values;
  // Once the count is there, each value is required, so a short body raises instead of returning a
  // partial list.
  for (int i = 0; i < count; ++i) values.push_back(ReadVariantFromStrm(in));
  return values;
}

core::VariantArray ReadServerTimeReply(core::TStream& in) {
  const std::int64_t number = ReadInt64FromStrm(in);
  return {core::Variant(number), core::Variant(ReadDoubleFromStrm(in))};
}

int ReadSchedulerStateReply(core::TStream& in) {
  try {
    // Just the missing value maps to 2; other read failures go on to the caller.
    return ReadBooleanFromStrm(in) ? 0 : 1;
  } catch (const core::EReadError&) {  // the reply carries no value
    return 2;
  }
}

core::VariantArray ReadCheckClientUpdatesReply(core::TStream& in) {
  core::VariantArray values;
  for (int i = 0; i < 2; ++i) values.emplace_back(ReadBooleanFromStrm(in));
  for (int i = 0; i < 3; ++i) values.emplace_back(ReadStringFromStrm(in));
  return values;
}

core::VariantArray ReadVersionsReply(core::TStream& in) {
  // Read into a local first, which keeps the two texts in stream order.
  const std::string first = ReadStringFromStrm(in);
  return {core::Variant(first), core::Variant(ReadStringFromStrm(in))};
}

}  // namespace apsbridge::websocket
