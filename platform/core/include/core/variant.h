// Variant: the dynamically typed value that crosses every layer of the system.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/datetime.h"

namespace core {

class TWBaseClass;

using Bytes = std::vector<std::uint8_t>;

enum class VarType : std::uint8_t {
  Empty,  // unassigned
  Null,
  Boolean,
  Int,  // any integer up to 64 bits
  Double,
  String,    // UTF-8 text
  DateTime,  // TDateTime (days since 1899-12-30)
  Bytes,     // byte array
  Array,     // variant array
  Object     // safe weak handle to a TWBaseClass; never serialised
};

// A weak handle to a TWBaseClass: reads as nullptr once the object is gone.
class ObjectHandle {
 public:
  ObjectHandle() = default;
  explicit ObjectHandle(TWBaseClass* obj);
  TWBaseClass* Get() const;  // nullptr when the object has been destroyed
  bool operator==(const ObjectHandle& other) const { return Get() == other.Get(); }

 private:
  std::weak_ptr<void> alive_;
  TWBaseClass* obj_ = nullptr;
};

class Variant {
 public:
  Variant() = default;  // Empty
  Variant(bool v) : v_(v) {}
  Variant(int v) : v_(static_cast<std::int64_t>(v)) {}
  Variant(unsigned v) : v_(static_cast<std::int64_t>(v)) {}
  Variant(long v) : v_(static_cast<std::int64_t>(v)) {}
  Variant(long long v) : v_(static_cast<std::int64_t>(v)) {}
  // Sizes and counts; values above INT64_MAX wrap (they never occur as counts).
  Variant(unsigned long v) : v_(static_cast<std::int64_t>(v)) {}
  Variant(unsigned long long v) : v_(static_cast<std::int64_t>(v)) {}
  Variant(double v) : v_(v) {}
  Variant(const char* v) : v_(std::string(v)) {}
  Variant(std::string_view v) : v_(std::string(v)) {}
  Variant(std::string v) : v_(std::move(v)) {}
  Variant(Bytes v) : v_(std::move(v)) {}
  Variant(std::vector<Variant> v) : v_(std::move(v)) {}

  static Variant Null();
  static Variant FromDateTime(TDateTime v);
  static Variant FromObject(TWBaseClass* obj);

  // Inline: every conversion of every value asks it, often several times.
  VarType Type() const { return static_cast<VarType>(v_.index()); }
  bool IsEmpty() const { return Type() == VarType::Empty; }
  bool IsNull() const { return Type() == VarType::Null; }
  bool IsEmptyOrNull() const { return IsEmpty() || IsNull(); }
  bool IsNumeric() const { return Type() == VarType::Int || Type() == VarType::Double; }

  // Conversions raise core::EVariantError when the value cannot be read as asked.
  bool AsBool() const;
  std::int64_t AsInt64() const;
  int AsInt() const;
  double AsDouble() const;
  std::string AsString() const;  // culture-free text form; Null and Empty give ""
  TDateTime AsDateTime() const;
  const Bytes& AsBytes() const;
  // The text of a String value itself, without a copy; raises for every other kind.
  const std::string& AsStringRef() const;
  const std::vector<Variant>& AsArray() const;
  std::vector<Variant>& AsArray();
  TWBaseClass* AsObject() const;  // nullptr when gone or not an object

  // Makes this the String value text. A String value keeps its text's room, so a value
  // filled again and again (a reused row) allocates only when a text outgrows it.
  void AssignText(std::string_view text);

  // Exact equality of kind and value (Null equals Null, Empty equals Empty;
  // Int and Double compare numerically).
  bool operator==(const Variant& other) const;
  bool operator!=(const Variant& other) const { return !(*this == other); }

  // Debug form, e.g. "Null", "Empty", "12", "'text'", "#2024-01-01 00:00:00", "x0A1B".
  std::string DebugString() const;

 private:
  struct NullTag {
    bool operator==(const NullTag&) const = default;
  };
  struct DateTag {
    TDateTime value;
  };
  using Storage = std::variant<std::monostate, NullTag, bool, std::int64_t, double, std::string, DateTag, Bytes,
                               std::vector<Variant>, ObjectHandle>;
  Storage v_;
};

using VariantArray = std::vector<Variant>;

}  // namespace core
