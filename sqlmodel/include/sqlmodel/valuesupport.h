// TValuesSupport: normalisation of a value for its value-type name.
#pragma once

#include <string>

#include "core/variant.h"

namespace dataschema {
class TCodeValue;
}

namespace stmtree {

class TValuesSupport {
 public:
  static const char* ClassName() { return "TValuesSupport"; }

  // The value normalised for the type: Null/Empty unchanged; a byte array checked and
  // unchanged; "CODE" -> the code's variant form; "DATE"/"TIME" -> a date-time with the
  // null time/date part; otherwise the value converted to the type's variant kind.
  static core::Variant PrepareValue(const core::Variant& value, const std::string& type);
  // A byte array is accepted only for "CODE" (EValuesSupport otherwise).
  static void CheckArray(const core::Variant& value, const std::string& type);
  // A string is read as hex digits of the raw code; other values by their bytes.
  static void CodeValue(const core::Variant& value, dataschema::TCodeValue& code);
  static dataschema::TCodeValue CodeValue_FromHexString(const std::string& hex);
  static dataschema::TCodeValue CodeValue_FromOneValue(const core::Variant& value);

  static bool TryGetAsNullOrEmpty(const core::Variant& value, core::Variant& out);
  static bool TryGetAsArray(const core::Variant& value, const std::string& type, core::Variant& out);
  static bool TryGetAsCode(const core::Variant& value, const std::string& type, core::Variant& out);
  static bool TryGetAsDateOrTime(const core::Variant& value, const std::string& type, core::Variant& out);
};

}  // namespace stmtree
