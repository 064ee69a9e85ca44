// The kinds a typed read of a parameter or configuration default asks for, and which
// value types belong to each (shared by projparams.cpp and configdefaults.cpp).
#pragma once

#include <string_view>

#include "dataschema/fieldtypes.h"

namespace dataschema::detail {

enum class TValueKind { Boolean, Integer, Text, DateTime, Code };

inline bool TypeIsOfKind(std::string_view typeName, TValueKind kind) {
  switch (kind) {
    case TValueKind::Boolean: return IsBooleanDataType(typeName);
    case TValueKind::Integer: return IsIntegerDataType(typeName);
    case TValueKind::Text: return IsTextDataType(typeName);
    case TValueKind::DateTime: return IsDateTimeDataType(typeName);
    case TValueKind::Code: return IsCodeDataType(typeName);
  }
  return false;
}

// The type names of the kind, as messages name them.
inline const char* KindTypeNames(TValueKind kind) {
  switch (kind) {
    case TValueKind::Boolean: return "BOOLEAN";
    case TValueKind::Integer: return "INTEGER";
    case TValueKind::Text: return "STRING";
    case TValueKind::DateTime: return "DATETIME";
    case TValueKind::Code: return "CODE";
  }
  return "";
}

}  // namespace dataschema::detail
