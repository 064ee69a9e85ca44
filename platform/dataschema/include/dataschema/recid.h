// TRecIdValueWrapper: the identifier of one record, of one or more values (a composite
// key holds the values of the table's record-id fields in order).
//
// Serialised text: empty for no identifier, otherwise the variant serialiser's text of
// the array of values; like that text it never contains "/" or ";".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/variant.h"

namespace dataschema {

class TRecIdValueWrapper {
 public:
  TRecIdValueWrapper() = default;
  explicit TRecIdValueWrapper(std::vector<core::Variant> values) : values_(std::move(values)) {}

  // Raises EVariantSerializer on a corrupt text (the wrapper is left unchanged).
  static TRecIdValueWrapper FromSerialized(std::string_view text);

  bool IsEmpty() const { return values_.empty(); }
  int Count() const { return static_cast<int>(values_.size()); }
  const std::vector<core::Variant>& Values() const { return values_; }
  const core::Variant& Value(int index) const;  // raises when out of range
  void SetValues(std::vector<core::Variant> values) { values_ = std::move(values); }
  void Clear() { values_.clear(); }

  std::string Serialized() const;
  // Replaces the identifier by the one in text ("" clears it); raises on corrupt text.
  void SetSerialized(std::string_view text);

  bool operator==(const TRecIdValueWrapper& other) const { return values_ == other.values_; }

 private:
  std::vector<core::Variant> values_;
};

}  // namespace dataschema
