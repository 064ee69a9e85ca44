/*
 * Two conversions without shared state: a number of seconds becomes a readable duration, and a
 * stored content kind becomes a content type with its parameters.
 */
#include <cstdlib>

#include "core/exceptions.h"
#include "core/format.h"
#include "qel/audit/auditforms.h"

namespace qel {

// 3725 gives 5 seconds and 62 minutes, hence "1 час. 2 мин. 5 сек."; -65 gives "-1 мин. 5 сек.".
// Hours are not split into days.
std::string AuditDurationText(std::int64_t seconds) {
  // The magnitude as unsigned: the lowest 64-bit value has no positive counterpart.
  const std::uint64_t a = seconds < 0 ? 0 - static_cast<std::uint64_t>(seconds) : static_cast<std::uint64_t>(seconds);
  std::string text = core::Format("%d сек.", {core::Variant(static_cast<std::int64_t>(a % 60))});
  const std::uint64_t m = a / 60;
  if (m > 0) {
    text = core::Format("%d мин. ", {core::Variant(static_cast<std::int64_t>(m % 60))}) + text;
    const std::uint64_t h = m / 60;
    if (h > 0) text = core::Format("%d час. ", {core::Variant(static_cast<std::int64_t>(h))}) + text;
  }
  return seconds < 0 ? "-" + text : text;
}

TAuditContentType AuditBinaryContentType(const core::Variant& contentKind) {
  if (contentKind.IsEmptyOrNull()) return {};
  std::int64_t kind = 0;
  // A kind that cannot be read as a number ends like an unknown one, with an empty content type.
  try {
    kind = contentKind.AsInt64();
  } catch (const core::EWException&) {
    return {};
  }
  switch (kind) {
    case 1:
      return {"K7NF1NR4D", {}};
    case 2:
    case 3:
    case 4:
      return {"97XMCBBBH", {{"encoding", "cp866"}}};
    case 5:
      return {"97XMCBBBH", {}};
    case 6:
      return {"HQ72GNHU5", {}};
    default:
      return {};
  }
}

}  // namespace qel
