/*
 * Holds the rules for building the identifier and for deciding whether one is needed, with no
 * database access of its own: outside codes arrive through IUinSources. FirstPart checks its
 * inputs and joins the leading digits; WholeUin adds the number and the check digit to that text.
 * Both choose the scheme with IsNewScheme, so they must see the same dates or the lengths no
 * longer add up. Gaps found by FirstPart raise ECalcUINError with a message, while those found by
 * WholeUin fail a contract.
 */
#include "uin/uincompute.h"

#include <cmath>
#include <string_view>
#include <vector>

#include "core/advice.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/strutils.h"
#include "dataschema/codecompare.h"
#include "uin/uin.h"

namespace qel {

namespace {

const char* const kNoDrawUpDate =
    "Невозможно сформировать значение УИН: не указана дата составления протокола об административном "
    "правонарушении.";
const char* const kNoProtocolNumber = "Невозможно сформировать значение УИН: не указан № протокола в журнале.";
const char* const kNoRegistrationDate =
    "Невозможно сформировать значение УИН: не указана дата регистрации протокола в журнале.";
const char* const kNoRegionCode = "Невозможно сформировать значение УИН: не указан код региона в реквизитах региона.";
const char* const kNoTerritorialBodyCode =
    "Невозможно сформировать значение УИН: не указан код территориального органа Tamrel России в реквизитах ОВД "
    "(настройки взаимодействия) в закладке \"Настройки линий службы/ИАЗ/УИН\"";
const char* const kNoSubdivisionCode =
    "УИН не был сформирован, поскольку для подразделения, должностное лицо которого составило протокол, не указан "
    "код.";
const char* const kInvalidCharacters = "Невозможно сформировать значение УИН: обнаружены недопустимые символы %s.";

// The ruling group whose fine is paid under an identifier.
constexpr std::int64_t kUinRulingGroup = 241;
// The punishment a police body imposes directly (a fine) that needs an identifier.
constexpr std::int64_t kPolicePunishment = 6;

// Delphi's CompareDateTime: values less than one millisecond apart are equal.
int CompareDateTime(core::TDateTime a, core::TDateTime b) {
  // TDateTime counts days, and a day has 86400000 milliseconds.
  constexpr double kOneMillisecond = 1.0 / 86400000.0;
  if (std::fabs(a - b) < kOneMillisecond) return 0;
  return a < b ? -1 : 1;
}

// The number modulo modulus, left-padded with "0" to width.
std::string NumberPart(std::int64_t number, std::int64_t modulus, int width) {
  // With modulus 10000 and width 4, 7 gives "0007" and 123456 gives "3456": the high digits are
  // dropped, so different numbers can share a text.
  std::string text = std::to_string(number % modulus);
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), '0');
  return text;
}

// "yy" and "mm".
std::string TwoDigits(int value) { return NumberPart(value, 100, 2); }

void CheckOnlyDigits(const std::string& firstPart) {
  std::vector<std::string> invalid;
  for (std::size_t pos = 0; pos < firstPart.size();) {
    const std::size_t start = pos;
    // NextUtf8 moves pos past a whole character, so a multi-byte letter is reported in one piece.
    const char32_t c = core::NextUtf8(firstPart, pos);
    if (c < U'0' || c > U'9') invalid.push_back(firstPart.substr(start, pos - start));
  }
  if (invalid.empty()) return;
  std::string list;
  for (const std::string& c : invalid) list += (list.empty() ? "" : ", ") + c;
  throw ECalcUINError(core::Format(kInvalidCharacters, {list}) + "\r" + core::stCallToAdm);
}

core::TDateTime RequireDrawUpDate(const uin::TUinProtocol& protocol) {
  if (!protocol.DrawUpDate) throw ECalcUINError(kNoDrawUpDate);
  return *protocol.DrawUpDate;
}

std::string RegionCode(uin::IUinSources& sources) {
  std::string code = sources.RegionCode();
  if (code.empty()) throw ECalcUINError(kNoRegionCode);
  return code;
}

}  // namespace

namespace uin {

// From 1 September 2015 on, the old scheme uses the protocol number; protocols drawn up earlier
// use the record key.
core::TDateTime NumberedProtocolsFrom() { return core::EncodeDate(2015, 9, 1); }

bool IsNewScheme(const std::optional<core::TDateTime>& startDate,
                 const std::optional<core::TDateTime>& registrationDate) {
  if (!startDate) return false;
  return CompareDateTime(registrationDate.value_or(core::SDateNulInDate), *startDate) >= 0;
}

std::string FirstPart(const TUinProtocol& protocol, IUinSources& sources) {
  const core::TDateTime drawnUp = RequireDrawUpDate(protocol);
  const bool isNew = IsNewScheme(sources.NewSchemeStartDate(), protocol.RegistrationDate);
  // The protocol number is demanded only where WholeUin will use it: in the new scheme, or in the
  // old one for protocols drawn up on or after the boundary date.
  if ((isNew || CompareDateTime(NumberedProtocolsFrom(), drawnUp) <= 0) && !protocol.ProtocolNumber)
    throw ECalcUINError(kNoProtocolNumber);

  std::string result;
  if (isNew) {
    result = "18880";
    // The sixth digit tells a protocol with a ruling from one without. With a ruling, region code
    // "12" and registration in 2024 the result is "1888041224", 10 characters.
    result += protocol.RulingKind ? "4" : "2";
    result += RegionCode(sources);
    if (!protocol.RegistrationDate) throw ECalcUINError(kNoRegistrationDate);
    result += TwoDigits(core::DecodeDateTime(*protocol.RegistrationDate).year);
  } else {
    result = "1888";
    result += RegionCode(sources);
    const core::DateParts drawn = core::DecodeDateTime(drawnUp);
    result += TwoDigits(drawn.year);
    result += TwoDigits(drawn.month);
    const std::string territorialBody = sources.TerritorialBodyCode();
    if (territorialBody.empty()) throw ECalcUINError(kNoTerritorialBodyCode);
    result += territorialBody;
    const std::string subdivision = sources.SubdivisionCode();
    // Checked last among the codes, so the warning appears only when the region and territorial
    // body codes are present.
    if (subdivision.empty()) throw ECalcUINWarning(kNoSubdivisionCode);
    result += subdivision;
  }
  // The codes come from dictionaries and may hold other characters, while the check digit is
  // defined over digits only.
  CheckOnlyDigits(result);
  return result;
}

std::string WholeUin(const TUinProtocol& protocol, IUinSources& sources, const std::string& firstPart) {
  core::Contract(protocol.DrawUpDate.has_value(), "Не заполнена дата составления адмпротокола");
  std::optional<std::int64_t> number;
  std::int64_t modulus = 10000;
  int width = 4;
  if (IsNewScheme(sources.NewSchemeStartDate(), protocol.RegistrationDate)) {
    number = protocol.ProtocolNumber;
    modulus = 1000000000;
    width = 9;
  } else {
    number = CompareDateTime(*protocol.DrawUpDate, NumberedProtocolsFrom()) < 0 ? protocol.RecordKey
                                                                                : protocol.ProtocolNumber;
  }
  core::Contract(number.has_value(), "Не заполнен номер адмпротокола");
  // Both layouts end at 20 characters: 10 + 9 + 1 in the new scheme and 15 + 4 + 1 in the old,
  // given codes of standard width.
  std::string result = firstPart + NumberPart(*number, modulus, width);
  result += CalcUINCheckDigit(result);
  return result;
}

bool NeedsUin(const TUinProtocol& protocol, IUinSources& sources, bool force) {
  if (!force && protocol.HasUin) return false;
  // A fine imposed directly by a police body: its codifier code is "03.00" or lies below it.
  if (protocol.Punishment == kPolicePunishment && !protocol.RulingKind) {
    // Looked up only for a fine without a ruling; an unknown body falls through and, having no
    // ruling, ends in false.
    const dataschema::TCodeValue body = sources.DecidingBodyCode();
    if (!body.IsNull()) {
      const int relation = dataschema::CompareCodeValues(body, dataschema::TCodeValue::FromHex("0300"));
      if (relation == dataschema::kFirstIsChild || relation == dataschema::kFirstIsDescendant ||
          relation == dataschema::kCodesEqual)
        return true;
    }
  }
  if (!protocol.RulingKind) return false;
  // A ruling without a group gives nullopt, which does not equal the number, so the answer is
  // false.
  return sources.RulingGroup() == kUinRulingGroup;
}

}  // namespace uin

char CalcUINCheckDigit(std::string_view digits) {
  auto weightedSum = [&](int firstWeight) {
    std::int64_t sum = 0;
    int weight = firstWeight;
    for (const char c : digits) {
      sum += static_cast<std::int64_t>(weight) * (c - '0');
      // The weights run up to 10 and start again from 1, whichever weight came first.
      weight = weight == 10 ? 1 : weight + 1;
    }
    return sum;
  };
  // For "12" the sum is 1 * 1 + 2 * 2 = 5, so the check digit is 5.
  std::int64_t remainder = weightedSum(1) % 11;
  // A remainder of 10 is not one digit, so the weights start again from 3: "05" gives 10 at first,
  // then 4 * 5 = 20, and 20 % 11 = 9. If this pass gives 10 too, the digit is 0.
  if (remainder == 10) remainder = weightedSum(3) % 11 % 10;
  return static_cast<char>('0' + remainder);
}

}  // namespace qel
