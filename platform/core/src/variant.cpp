/*
 * Converts a tagged value held in v_ to plain C++ types, compares two values and prints them for
 * diagnosis. The conversions switch on Type() before reading the matching alternative, and a kind
 * without a conversion ends in CannotConvert, which throws EVariantError; AsObject answers nullptr
 * instead. Empty reads as a zero or blank value in the scalar conversions, while Null converts to
 * nothing but an empty string. Object values are held by a handle that does not keep the object
 * alive.
 */
#include "core/variant.h"

#include <cmath>
#include <limits>

#include "core/exceptions.h"
#include "core/formatsettings.h"
#include "core/hex.h"
#include "core/strutils.h"
#include "core/wbase.h"

namespace core {

namespace {

const char* KindName(VarType t) {
  switch (t) {
    case VarType::Empty: return "Empty";
    case VarType::Null: return "Null";
    case VarType::Boolean: return "Boolean";
    case VarType::Int: return "Int64";
    case VarType::Double: return "Double";
    case VarType::String: return "String";
    case VarType::DateTime: return "Date";
    case VarType::Bytes: return "Bytes";
    case VarType::Array: return "Array";
    case VarType::Object: return "Object";
  }
  return "?";
}

[[noreturn]] void CannotConvert(VarType from, const char* to) {
  throw EVariantError(std::string("Невозможно преобразовать вариант типа (") + KindName(from) + ") в тип (" + to + ")");
}

std::int64_t RoundToInt64(double d, VarType from) {
  if (!std::isfinite(d)) CannotConvert(from, "Int64");
  const double r = std::nearbyint(d);  // round half to even, as the classic Round
  // The bounds are -2^63 and 2^63. The lower one is itself a valid int64, so it passes; the upper
  // one is one past the largest int64, which a double cannot hold exactly, so it is excluded with
  // >=.
  if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) CannotConvert(from, "Int64");
  return static_cast<std::int64_t>(r);
}

// Folds only A to Z, so the result does not depend on the locale. The loop ends at the terminator
// of b, and the final size test rejects a longer a: "trueX" against "true" stops at n = 4 while
// a.size() is 5.
bool EqualsIgnoringCaseAscii(const std::string& a, const char* b) {
  size_t n = 0;
  for (; b[n]; ++n) {
    if (n >= a.size()) return false;
    char c = a[n];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    char d = b[n];
    if (d >= 'A' && d <= 'Z') d = static_cast<char>(d - 'A' + 'a');
    if (c != d) return false;
  }
  return n == a.size();
}

}  // namespace

// The handle pairs a raw pointer with a weak liveness token. It does not own the object; the token
// only lets Get notice that the object has gone, so the pointer should be reached through Get.
ObjectHandle::ObjectHandle(TWBaseClass* obj) : obj_(obj) {
  if (obj) alive_ = obj->AliveToken();
}

TWBaseClass* ObjectHandle::Get() const { return (obj_ && !alive_.expired()) ? obj_ : nullptr; }

Variant Variant::Null() {
  Variant v;
  v.v_ = NullTag{};
  return v;
}

Variant Variant::FromDateTime(TDateTime value) {
  Variant v;
  v.v_ = DateTag{value};
  return v;
}

Variant Variant::FromObject(TWBaseClass* obj) {
  Variant v;
  v.v_ = ObjectHandle(obj);
  return v;
}

// Text is tried as the words true and false in any ASCII case, then as a number that is true when
// nonzero; other text throws. Null and DateTime have no truth value and throw too.
bool Variant::AsBool() const {
  switch (Type()) {
    case VarType::Empty: return false;
    case VarType::Boolean: return std::get<bool>(v_);
    case VarType::Int: return std::get<std::int64_t>(v_) != 0;
    case VarType::Double: return std::get<double>(v_) != 0;
    case VarType::String: {
      const std::string& s = std::get<std::string>(v_);
      if (EqualsIgnoringCaseAscii(s, "true")) return true;
      if (EqualsIgnoringCaseAscii(s, "false")) return false;
      double d = 0;
      if (TryStrToFloat(s, d)) return d != 0;
      CannotConvert(Type(), "Boolean");
    }
    default: CannotConvert(Type(), "Boolean");
  }
}

std::int64_t Variant::AsInt64() const {
  switch (Type()) {
    case VarType::Empty: return 0;
    case VarType::Boolean: return std::get<bool>(v_) ? 1 : 0;
    case VarType::Int: return std::get<std::int64_t>(v_);
    case VarType::Double: return RoundToInt64(std::get<double>(v_), Type());
    case VarType::DateTime: return RoundToInt64(std::get<DateTag>(v_).value, Type());
    case VarType::String: {
      const std::string& s = std::get<std::string>(v_);
      long long i = 0;
      // The integer parse goes first to keep long numbers exact: a double holds each integer only
      // up to 2^53, so 9007199254740993 would lose its last unit. The floating parse is the
      // fallback, and its result is rounded.
      if (TryStrToInt64(s, i)) return i;
      double d = 0;
      if (TryStrToFloat(s, d)) return RoundToInt64(d, Type());
      CannotConvert(Type(), "Int64");
    }
    default: CannotConvert(Type(), "Int64");
  }
}

int Variant::AsInt() const {
  const std::int64_t v = AsInt64();
  // The range is tested in 64 bits before narrowing, so 3000000000 throws where int has 32 bits,
  // instead of wrapping to a negative number.
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) CannotConvert(Type(), "Integer");
  return static_cast<int>(v);
}

double Variant::AsDouble() const {
  switch (Type()) {
    case VarType::Empty: return 0;
    case VarType::Boolean: return std::get<bool>(v_) ? 1 : 0;
    case VarType::Int: return static_cast<double>(std::get<std::int64_t>(v_));
    case VarType::Double: return std::get<double>(v_);
    case VarType::DateTime: return std::get<DateTag>(v_).value;
    case VarType::String: {
      double d = 0;
      if (TryStrToFloat(std::get<std::string>(v_), d)) return d;
      CannotConvert(Type(), "Double");
    }
    default: CannotConvert(Type(), "Double");
  }
}

// Empty and Null both give an empty string, so a caller who must tell them apart has to look at
// Type(). Bytes, Array and Object throw.
std::string Variant::AsString() const {
  switch (Type()) {
    case VarType::Empty:
    case VarType::Null: return {};
    case VarType::Boolean: return std::get<bool>(v_) ? "True" : "False";
    case VarType::Int: return std::to_string(std::get<std::int64_t>(v_));
    case VarType::Double: {
      TFormatSettings plain;  // culture-free: always '.'
      return FloatToStr(std::get<double>(v_), plain);
    }
    case VarType::String: return std::get<std::string>(v_);
    case VarType::DateTime: return FormatStorageDateTime(std::get<DateTag>(v_).value);
    default: CannotConvert(Type(), "String");
  }
}

// Numbers are taken as day counts with the time in the fraction. Boolean is refused here although
// AsDouble accepts it, and exceptions from ParseStorageDateTime pass through to the caller
// unchanged.
TDateTime Variant::AsDateTime() const {
  switch (Type()) {
    case VarType::Empty: return 0;
    case VarType::Int: return static_cast<double>(std::get<std::int64_t>(v_));
    case VarType::Double: return std::get<double>(v_);
    case VarType::DateTime: return std::get<DateTag>(v_).value;
    case VarType::String: return ParseStorageDateTime(std::get<std::string>(v_));
    default: CannotConvert(Type(), "Date");
  }
}

// Makes no conversion, so a number throws here although AsString would print it. The reference
// points into this variant and is valid only while the variant keeps this string.
const std::string& Variant::AsStringRef() const {
  if (Type() != VarType::String) CannotConvert(Type(), "String");
  return std::get<std::string>(v_);
}

void Variant::AssignText(std::string_view text) {
  // A string already held is overwritten in place, which lets repeated assignments reuse its
  // buffer; another kind is replaced by a new string.
  if (auto* held = std::get_if<std::string>(&v_))
    held->assign(text);
  else
    v_.emplace<std::string>(text);
}

const Bytes& Variant::AsBytes() const {
  // The static gives the returned reference something that outlives the call when the variant is
  // Empty.
  static const Bytes kEmpty;
  if (Type() == VarType::Empty) return kEmpty;
  if (Type() != VarType::Bytes) CannotConvert(Type(), "Bytes");
  return std::get<Bytes>(v_);
}

const std::vector<Variant>& Variant::AsArray() const {
  if (Type() != VarType::Array) CannotConvert(Type(), "Array");
  return std::get<std::vector<Variant>>(v_);
}

std::vector<Variant>& Variant::AsArray() {
  if (Type() != VarType::Array) CannotConvert(Type(), "Array");
  return std::get<std::vector<Variant>>(v_);
}

// A different kind, a null handle and an object already destroyed all give nullptr, so callers
// need a null check rather than a catch.
TWBaseClass* Variant::AsObject() const {
  if (Type() != VarType::Object) return nullptr;
  return std::get<ObjectHandle>(v_).Get();
}

bool Variant::operator==(const Variant& other) const {
  const VarType a = Type(), b = other.Type();
  if (IsNumeric() && other.IsNumeric()) {
    // Two Ints are compared as integers, because 9007199254740992 and 9007199254740993 become the
    // same double. A mixed numeric pair is compared as doubles, so 2 equals 2.0 although the kinds
    // differ.
    if (a == VarType::Int && b == VarType::Int) return std::get<std::int64_t>(v_) == std::get<std::int64_t>(other.v_);
    return AsDouble() == other.AsDouble();
  }
  // Past the numeric pairs, differing kinds are unequal, so Empty does not equal Null; Null equals
  // Null, unlike in SQL.
  if (a != b) return false;
  switch (a) {
    case VarType::Empty:
    case VarType::Null: return true;
    case VarType::Boolean: return std::get<bool>(v_) == std::get<bool>(other.v_);
    case VarType::String: return std::get<std::string>(v_) == std::get<std::string>(other.v_);
    case VarType::DateTime: return std::get<DateTag>(v_).value == std::get<DateTag>(other.v_).value;
    case VarType::Bytes: return std::get<Bytes>(v_) == std::get<Bytes>(other.v_);
    case VarType::Array: return std::get<std::vector<Variant>>(v_) == std::get<std::vector<Variant>>(other.v_);
    case VarType::Object: return std::get<ObjectHandle>(v_) == std::get<ObjectHandle>(other.v_);
    default: return false;
  }
}

std::string Variant::DebugString() const {
  switch (Type()) {
    case VarType::Empty: return "Empty";
    case VarType::Null: return "Null";
    case VarType::String: return "'" + std::get<std::string>(v_) + "'";
    case VarType::DateTime: {
      const double d = std::get<DateTag>(v_).value;
      // A day number the formatter rejects is printed as a plain number, so that dumping a bad
      // date does not itself throw EConvertError.
      try {
        return "#" + FormatStorageDateTime(d);
      } catch (const EConvertError&) {
        return "#" + FloatToStr(d, TFormatSettings{});
      }
    }
    case VarType::Bytes: {
      return "x" + HexEncode(std::get<Bytes>(v_));
    }
    case VarType::Array: {
      std::string s = "[";
      bool first = true;
      // Nested arrays recurse, so an array of 1, "a" and an array holding Null prints as [1, 'a',
      // [Null]].
      for (const Variant& item : std::get<std::vector<Variant>>(v_)) {
        if (!first) s += ", ";
        first = false;
        s += item.DebugString();
      }
      return s + "]";
    }
    case VarType::Object: {
      TWBaseClass* obj = AsObject();
      return obj ? std::string("<") + obj->ClassName() + ">" : "<gone>";
    }
    default: return AsString();
  }
}

}  // namespace core
