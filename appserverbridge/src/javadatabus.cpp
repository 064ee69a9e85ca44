/*
 * Converts field values between the form the application server sends and the form a dataset
 * keeps. The field's type is looked up first, from the query's column data or else from the
 * dictionary, and it selects the conversion. On the way in, strings, Java times and decimals are
 * converted and other values are stored as they came; on the way out, values pass unchanged except
 * that decimals are refused.
 */
#include "appserverbridge/javadatabus.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "appserverbridge/functionutils.h"
#include "appserverbridge/javaquery.h"
#include "core/exceptions.h"
#include "dataschema/fieldtypes.h"

namespace apsbridge {

const char* const SFmtBcdChangeNotSupported = "Изменение записи с полем типа FMTBCD не поддерживается.";

// Writes a number as plain decimal text with 18 decimals, built from its 15 significant digits.
// 1234.5 has the digits 123450000000000 and exponent 3, so four digits go before the point:
// 1234.500000000000000000.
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
  // Below one, zeros are put in front of the digits: 0.05 has exponent -2, so before is -1 and one
  // zero precedes the 5.
  if (before <= 0) {
    whole = "0";
    fraction = std::string(-before, '0') + mantissa;
  } else if (before >= kPrecision) {
    // Large numbers are filled up with zeros: 1e20 needs 21 digits, so six follow the fifteen.
    whole = mantissa + std::string(before - kPrecision, '0');
  } else {
    whole = mantissa.substr(0, before);
    fraction = mantissa.substr(before);
  }
  // The resize cuts as well as pads: digits past the 18th decimal are dropped without rounding.
  fraction.resize(kDecimals, '0');
  // A tiny negative number such as -1e-20 has only zeros left by now, and this keeps it from being
  // written with a minus sign.
  const bool zero =
      whole.find_first_not_of('0') == std::string::npos && fraction.find_first_not_of('0') == std::string::npos;
  return (negative && !zero ? "-" : "") + whole + "." + fraction;
}

// The type recorded by the query for the column takes precedence. Dictionary types not listed
// here, numbers among them, give ftUnknown, and their values are then stored without conversion.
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

void TJavaServerDBusDriver::MakeServerInnerFormValue(ui::TField& field, const core::Variant& value) {
  using namespace stmtree;
  switch (JavaDataTypeOf(field)) {
    case ftString:
    case ftMemo:
      // Only real strings go through the server's string conversion; a null or a value of another
      // type is kept as it is.
      field.set_Value(value.Type() == core::VarType::String ? core::Variant(ConvStrFromAppServer(value.AsString()))
                                                            : value);
      return;
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
    case ftOraTimeStamp:
      // A number is taken as a Java time. Anything else, a null or a ready date for instance,
      // falls through to the plain assignment at the end.
      if (value.Type() == core::VarType::Int || value.Type() == core::VarType::Double) {
        field.set_Value(core::Variant::FromDateTime(JavaTimeToDateTime(value.AsInt64())));
        return;
      }
      break;
    case ftBlob:
      if (value.Type() == core::VarType::Bytes) {
        field.set_Value(value);
        return;
      }
      break;
    case ftFMTBcd:
      if (value.Type() == core::VarType::Double) {
        field.set_Value(core::Variant(FmtBcdFixedText(value.AsDouble())));
        return;
      }
      break;
    default: break;
  }
  field.set_Value(value);
}

core::Variant TJavaServerDBusDriver::MakeServerOuterFormValue(const ui::TField& field, const core::Variant& value) {
  // Only an actual value is refused for such a field; an empty or null one passes, so rows where
  // it is unset can still be written.
  core::Contract(JavaDataTypeOf(field) != stmtree::ftFMTBcd || value.IsEmptyOrNull(), SFmtBcdChangeNotSupported);
  return value;
}

}  // namespace apsbridge
