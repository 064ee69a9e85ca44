#include "connection/javadatabus.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <typeinfo>

#include "connection/javaquery.h"
#include "core/exceptions.h"
#include "dataschema/fieldtypes.h"
#include "memtable/memtable.h"
#include "servercalls/functionutils.h"

namespace apsbridge {

const char* const SFmtBcdChangeNotSupported = "Изменение записи с полем типа FMTBCD не поддерживается.";

std::string FmtBcdFixedText(double value) {
  constexpr int kPrecision = 15;
  constexpr int kDecimals = 18;
  // The 15 significant digits and the exponent, rounded as printf's "%.14e" rounds
  // (to_chars does the same, without printf's cost on every fetched value).
  char text[64];
  const std::to_chars_result written =
      std::to_chars(text, text + sizeof text - 1, value, std::chars_format::scientific, kPrecision - 1);
  *written.ptr = '\0';
  std::string mantissa;
  const char* p = text;
  const bool negative = *p == '-';
  if (negative) ++p;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') mantissa += *p;
  const int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
  const int before = exponent + 1;  // digits before the decimal point
  std::string whole;
  std::string fraction;
  if (before <= 0) {
    whole = "0";
    fraction = std::string(-before, '0') + mantissa;
  } else if (before >= kPrecision) {
    whole = mantissa + std::string(before - kPrecision, '0');
  } else {
    whole = mantissa.substr(0, before);
    fraction = mantissa.substr(before);
  }
  fraction.resize(kDecimals, '0');
  const bool zero =
      whole.find_first_not_of('0') == std::string::npos && fraction.find_first_not_of('0') == std::string::npos;
  return (negative && !zero ? "-" : "") + whole + "." + fraction;
}

namespace {

// The number FmtBcdFixedText's text reads back as, found without making the text: its 15
// significant digits read as they stand. Only while all of them fit in the 18 decimals
// (the text cuts the ones past them) and the value is a finite non-zero number.
std::optional<double> FmtBcdFixedValue(double value) {
  if (!std::isfinite(value) || value == 0) return std::nullopt;
  // Most stored numbers have few decimals: a value that is m / 10^k exactly as read
  // (m a whole number of at most 15 digits, k at most 6) is its own rounding to 15
  // digits, and its text has no digit past the 18 decimals.
  double scale = 1;
  for (int k = 0; k <= 6; ++k, scale *= 10) {
    const double whole = std::nearbyint(value * scale);
    if (std::fabs(whole) >= 1e15) break;
    if (whole / scale == value) return value;
  }
  char text[64];
  const std::to_chars_result written =
      std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 14);
  const char* e = std::find(text, written.ptr, 'e');
  if (e == written.ptr) return std::nullopt;
  int exponent = 0;
  if (std::from_chars(e + (e[1] == '+' ? 2 : 1), written.ptr, exponent).ec != std::errc() || exponent < -4)
    return std::nullopt;
  double rounded = 0;
  if (std::from_chars(text, written.ptr, rounded).ec != std::errc()) return std::nullopt;
  return rounded;
}

}  // namespace

stmtree::TFieldType TJavaServerDBusDriver::JavaDataTypeOf(const ui::TField& field) {
  if (auto* query = dynamic_cast<const TkbmMWJavaDBQuery*>(&field.DataSet()))
    if (query->JavaFieldDataType(field.Index()) != stmtree::ftUnknown) return query->JavaFieldDataType(field.Index());
  // A field described by the dictionary: by its value type.
  const std::string& type = field.DataType();
  if (dataschema::FieldTypeIDIs(type, {dataschema::kFieldTypeString})) return stmtree::ftString;
  if (dataschema::FieldTypeIDIs(type, {dataschema::kFieldTypeMemo})) return stmtree::ftMemo;
  if (dataschema::FieldTypeIDIs(type, {dataschema::kFieldTypeDate})) return stmtree::ftDate;
  if (dataschema::FieldTypeIDIs(type, {dataschema::kFieldTypeTime})) return stmtree::ftTime;
  if (dataschema::FieldTypeIDIs(type, {dataschema::kFieldTypeDateTime})) return stmtree::ftDateTime;
  if (dataschema::FieldTypeIDIs(type, {dataschema::kFieldTypeBlob})) return stmtree::ftBlob;
  return stmtree::ftUnknown;
}

core::Variant TJavaServerDBusDriver::MakeServerInnerFormValue(const ui::TField& field, core::Variant&& value) {
  return ServerValue(field, std::move(value), ServerValueTypeOf(field));
}

TJavaServerDBusDriver::TServerValueType TJavaServerDBusDriver::ServerValueTypeOf(const ui::TField& field) {
  TServerValueType type{JavaDataTypeOf(field), dataschema::IsFloatDataType(field.DataType()),
                        typeid(field) == typeid(ui::TField)};
  // The framework's own field keeps a value by its kind alone for these two kinds.
  using memtable::TkbmMemTable;
  const std::uint32_t kept = TkbmMemTable::PlainFieldKeptKinds(field);
  type.KeepsDateTimes = (kept & TkbmMemTable::KindBit(core::VarType::DateTime)) != 0;
  type.KeepsReals = (kept & TkbmMemTable::KindBit(core::VarType::Double)) != 0;
  return type;
}

namespace {

// field.ValueForWrite(value), without the call for a value a plain field keeps as it is.
core::Variant FieldValue(const ui::TField& field, core::Variant&& value,
                         const TJavaServerDBusDriver::TServerValueType& type) {
  if (type.PlainField && field.KeepsForWrite(value)) return std::move(value);
  return field.ValueForWrite(std::move(value));
}

bool IsDateTimeType(stmtree::TFieldType type) {
  using namespace stmtree;
  return type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp || type == ftOraTimeStamp;
}

}  // namespace

void TJavaServerDBusDriver::MakeValuesInPlace(core::VariantArray& rows, std::vector<TServerValueType>& types) {
  std::vector<std::size_t> dates, reals;
  for (std::size_t i = 0; i < types.size(); ++i) {
    TServerValueType& type = types[i];
    if (IsDateTimeType(type.JavaType)) dates.push_back(i);
    if (type.JavaType == stmtree::ftFMTBcd && type.RealField && type.KeepsReals) {
      reals.push_back(i);
      type.RealsMade = true;
    }
  }
  if (dates.empty() && reals.empty()) return;
  // The dates of a column repeat (the empty date most of all): the last one made is kept
  // for each date column and given again for the same milliseconds.
  struct TLastDate {
    std::int64_t Millis = 0;
    core::Variant Made;
  };
  std::vector<TLastDate> lastDates(dates.size());
  for (core::Variant& row : rows) {
    if (row.Type() != core::VarType::Array) continue;
    core::VariantArray& cells = row.AsArray();
    if (cells.size() != types.size()) continue;
    for (std::size_t d = 0; d < dates.size(); ++d) {
      core::Variant& cell = cells[dates[d]];
      if (cell.Type() != core::VarType::Int) continue;
      const std::int64_t millis = cell.AsInt64();
      TLastDate& last = lastDates[d];
      if (last.Made.IsEmpty() || last.Millis != millis)
        last = {millis, core::Variant::FromDateTime(JavaTimeToDateTime(millis))};
      cell = last.Made;
    }
    for (std::size_t i : reals) {
      core::Variant& cell = cells[i];
      if (cell.Type() != core::VarType::Double) continue;
      const double value = cell.AsDouble();
      if (const std::optional<double> rounded = FmtBcdFixedValue(value)) {
        if (*rounded != value) cell = core::Variant(*rounded);
      } else {
        cell = core::Variant(FmtBcdFixedText(value));
      }
    }
  }
}

core::Variant TJavaServerDBusDriver::ServerValue(const ui::TField& field, core::Variant&& value,
                                                 const TServerValueType& type) {
  using namespace stmtree;
  switch (type.JavaType) {
    case ftString:
    case ftMemo:
      return field.ValueForWrite(ConvertJavaValue(std::move(value)));
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
    case ftOraTimeStamp:
      if (value.Type() == core::VarType::Int || value.Type() == core::VarType::Double) {
        core::Variant made = core::Variant::FromDateTime(JavaTimeToDateTime(value.AsInt64()));
        if (type.KeepsDateTimes) return made;
        return FieldValue(field, std::move(made), type);
      }
      break;
    case ftFMTBcd:
      if (value.Type() == core::VarType::Double) {
        // A real field reads the text back as a number: the number is taken at once.
        if (type.RealField)
          if (const std::optional<double> rounded = FmtBcdFixedValue(value.AsDouble()))
            return type.KeepsReals ? core::Variant(*rounded) : FieldValue(field, core::Variant(*rounded), type);
        return field.ValueForWrite(core::Variant(FmtBcdFixedText(value.AsDouble())));
      }
      // A whole number into a plain real field is that real, as the field would make it.
      if (value.Type() == core::VarType::Int && type.RealField && type.PlainField)
        return type.WholeNumbersPass ? std::move(value) : core::Variant(static_cast<double>(value.AsInt64()));
      break;
    default: break;
  }
  return FieldValue(field, std::move(value), type);
}

core::Variant TJavaServerDBusDriver::MakeServerOuterFormValue(const ui::TField& field, const core::Variant& value) {
  core::Contract(JavaDataTypeOf(field) != stmtree::ftFMTBcd || value.IsEmptyOrNull(), SFmtBcdChangeNotSupported);
  return value;
}

}  // namespace apsbridge
