// Diagnostic texts of Variant values, for error messages and logs: `JavaValueAsString`
// and `ParamsAsString` (the values of a failed request's parameters) and
// `VariantToStr` / `VariantArrayToStr` (the websocket link's log).
//
// Long texts are cut at 255 characters and arrays at 256 elements, with the full size
// said. Parameter values are shown, except the value of a parameter whose name is a
// secret one (`appserver::IsSecretName`: a password, token or ticket): that one is
// shown as `appserver::kHiddenSecretValue`, so no message or log line carries it.
#pragma once

#include <string>

#include "core/variant.h"

namespace apsbridge {

std::string JavaValueAsString(const core::Variant& value, bool fromUtf8);
// Empty unless value is an array of two or more elements; then prefix and the array
// text with the separator (secret parameter values hidden).
std::string ParamsAsString(const core::Variant& value, const std::string& prefix, const std::string& separator);

std::string VariantToStr(const core::Variant& value, bool withType);
std::string VariantArrayToStr(const core::VariantArray& values, bool withType);
// The type name VariantToStr writes in braces ("Default", "Null", "Int64", "string"...).
std::string VariantTypeName(const core::Variant& value);

}  // namespace apsbridge
