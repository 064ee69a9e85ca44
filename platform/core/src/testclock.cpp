/*
 * Turns the text of an environment variable into a fixed clock and installs it through SetClock.
 * The text is a 19-character date and time, then optionally a space and a UTC offset, then
 * optionally another space and a zone name. A part that fails its check raises EConvertError
 * quoting the whole text, and since parsing comes first, the current clock is then left in place.
 */
#include "core/testclock.h"

#include <cstdlib>
#include <string>

#include "core/exceptions.h"

namespace core {

namespace {

[[noreturn]] void BadTestClock(std::string_view text) {
  throw EConvertError("Неверное значение " + std::string(kTestClockVariable) + ": \"" + std::string(text) + "\"");
}

// "+HH:MM" or "-HH:MM" to minutes east of UTC.
int ParseOffset(std::string_view text, std::string_view whole) {
  // The size test comes first because the fixed indexes here and in digit rely on six characters.
  if (text.size() != 6 || (text[0] != '+' && text[0] != '-') || text[3] != ':') BadTestClock(whole);
  auto digit = [&](size_t i) {
    if (text[i] < '0' || text[i] > '9') BadTestClock(whole);
    return text[i] - '0';
  };
  int hours = digit(1) * 10 + digit(2);
  int minutes = digit(4) * 10 + digit(5);
  if (hours > 14 || minutes > 59) BadTestClock(whole);
  // "-03:30" gives 3 * 60 + 30 = 210, returned as -210.
  int offset = hours * 60 + minutes;
  return text[0] == '-' ? -offset : offset;
}

}  // namespace

std::shared_ptr<FixedClock> ParseTestClock(std::string_view text) {
  constexpr size_t kDateTimeLength = 19;  // YYYY-MM-DD HH:MM:SS
  if (text.size() < kDateTimeLength) BadTestClock(text);
  TDateTime local = 0;
  try {
    local = ParseStorageDateTime(text.substr(0, kDateTimeLength));
  } catch (const EConvertError&) {
    BadTestClock(text);
  }
  int offset = 0;
  std::string zone = "UTC";
  std::string_view rest = text.substr(kDateTimeLength);
  if (!rest.empty()) {
    if (rest[0] != ' ') BadTestClock(text);
    rest.remove_prefix(1);
    size_t blank = rest.find(' ');
    // Without a second blank, find yields npos and substr takes all that remains, so "+03:00"
    // serves as both the offset (180) and the zone name.
    offset = ParseOffset(rest.substr(0, blank), text);
    if (blank != std::string_view::npos) {
      zone = std::string(rest.substr(blank + 1));
      if (zone.empty() || zone.find(' ') != std::string::npos) BadTestClock(text);
    } else {
      zone = std::string(rest.substr(0, blank));
    }
  }
  return std::make_shared<FixedClock>(local, offset, zone);
}

bool InstallTestClockFromEnvironment() {
  const char* value = std::getenv(kTestClockVariable);
  if (value == nullptr || *value == '\0') return false;
  SetClock(ParseTestClock(value));
  return true;
}

}  // namespace core
