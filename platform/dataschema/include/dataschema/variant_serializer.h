// TVariantSerializer: a Variant as text and back, exactly.
//
// Every kind round-trips: Empty apart from Null, Boolean, 64-bit integers, Double
// (bit-exact), strings of any bytes, date-times (bit-exact), byte arrays and variant
// arrays (nested). Object handles are refused. The text never contains "/" or ";",
// so it may sit inside lists that use those separators.
//
// Grammar: "E" Empty | "N" Null | "B0"/"B1" | "I" decimal | "D" 16 hex digits (IEEE
// bits) | "T" 16 hex digits (TDateTime bits) | "S" escaped text | "X" hex bytes |
// "A(" items separated by "," ")". In text, "%", "/", ";", ",", "(", ")" and control
// characters are written as "%" and two hex digits.
#pragma once

#include <string>
#include <string_view>

#include "core/exceptions.h"
#include "core/variant.h"

namespace dataschema {

// A text that is not a serialised variant, or a variant that cannot be serialised.
class EVariantSerializer : public core::EConvertError {
 public:
  using core::EConvertError::EConvertError;
  const char* ClassName() const override { return "EVariantSerializer"; }
};

class TVariantSerializer {
 public:
  static std::string Serialize(const core::Variant& value);
  static core::Variant Deserialize(std::string_view text);
};

}  // namespace dataschema
