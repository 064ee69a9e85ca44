/*
 * Converts values on their way to and from the application server and makes request ids. The
 * process-wide g_transform decides whether the date-time pair shifts between local time and UTC;
 * the text pair ignores it. The two Java time functions undo each other, also for dates before day
 * zero.
 */
#include "servercalls/functionutils.h"

#include <openssl/rand.h>

#include <atomic>
#include <cmath>

#include "core/clock.h"
#include "core/exceptions.h"
#include "core/hex.h"

namespace apsbridge {

namespace {
std::atomic<bool> g_transform{true};
}  // namespace

void SetupJavaAppServerParamsTransformation(bool enabled) { g_transform = enabled; }
bool IsJavaAppServerParamsTransformation() { return g_transform; }

// Text is UTF-8 on both sides: nothing to convert (the switch only moves date-times).
std::string ConvStrToAppServer(const std::string& text) { return text; }
std::string ConvStrFromAppServer(const std::string& text) { return text; }

core::TDateTime ConvDateTimeToAppServer(core::TDateTime value) { return g_transform ? core::LocalToUtc(value) : value; }

core::TDateTime ConvDateTimeFromAppServer(core::TDateTime value) {
  return g_transform ? core::UtcToLocal(value) : value;
}

core::Variant ConvertJavaValue(const core::Variant& value) {
  if (value.Type() == core::VarType::String) return core::Variant(ConvStrFromAppServer(value.AsString()));
  return value;
}

// ConvStrFromAppServer keeps text as it is (see above), so every value moves on unchanged.
core::Variant ConvertJavaValue(core::Variant&& value) { return std::move(value); }

std::int64_t DateTimeToJavaTime(core::TDateTime value) {
  double d = value;
  // A TDateTime before day zero counts its fraction away from zero: -1.25 is day -1 at 06:00,
  // which lies at -0.75 on the plain number line.
  if (d < 0) d = std::trunc(d) - (d - std::trunc(d));  // the fraction counts forwards on that day
  return static_cast<std::int64_t>(std::llround((d - 25569.0) * 86400000.0));
}

core::TDateTime JavaTimeToDateTime(std::int64_t milliseconds) {
  const double r = static_cast<double>(milliseconds) / 86400000.0 + 25569.0;
  const double frac = r - std::trunc(r);
  // The reverse step: -0.75 has whole part 0 and fraction -0.75, which gives -2 + 0.75 = -1.25. A
  // whole negative day needs no change.
  if (r < 0 && frac != 0) return (std::trunc(r) - 2) - frac;
  return r;
}

std::string GetJavaRequestId() {
  unsigned char bytes[16];
  core::Contract(RAND_bytes(bytes, sizeof bytes) == 1,
                 "Не удалось получить случайные байты для идентификатора запроса");
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    core::AppendHex(out, std::span<const std::uint8_t>(bytes + i, 1));
  }
  return out;
}

}  // namespace apsbridge
