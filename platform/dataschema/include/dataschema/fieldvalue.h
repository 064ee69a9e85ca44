// TFieldValue: a typed value, a Variant with its value-type name.
#pragma once

#include <cstdint>
#include <string>

#include "core/variant.h"

namespace dataschema {

class TFieldValue {
 public:
  TFieldValue() = default;
  TFieldValue(std::string typeId, core::Variant value) : typeId_(std::move(typeId)), value_(std::move(value)) {}

  const std::string& TypeId() const { return typeId_; }
  void SetTypeId(std::string typeId) { typeId_ = std::move(typeId); }
  const core::Variant& AsVariant() const { return value_; }
  void SetAsVariant(const core::Variant& value) { value_ = value; }
  // False for Empty and Null.
  bool HasData() const { return !value_.IsEmptyOrNull(); }
  // The value as a 64-bit integer; 0 when it holds no data.
  std::int64_t AsInt64() const { return HasData() ? value_.AsInt64() : 0; }

 private:
  std::string typeId_ = "UNKNOWN";
  core::Variant value_;
};

}  // namespace dataschema
