// TCodeValue: a codifier code, a hierarchical code held as raw bytes.
//
// Each level of the hierarchy is one byte. Size is the number of bytes, Level the number
// of significant leading bytes (the index of the last non-zero byte, counted from 1);
// the bytes after the level are zero. A code without bytes is the Null code.
// Variant form: a byte array (Null for the Null code). Text form: hexadecimal, two
// digits per byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/variant.h"

namespace dataschema {

class TCodeValue {
 public:
  TCodeValue() = default;  // the Null code
  explicit TCodeValue(core::Bytes raw) : raw_(std::move(raw)) {}

  // Hex digits in either case, two per byte; the empty text gives the Null code.
  // Raises core::EConvertError on an odd count or a non-hex character.
  static TCodeValue FromHex(std::string_view hex);
  static TCodeValue FromBytes(const core::Bytes& raw) { return TCodeValue(raw); }
  // A byte array as is; a string as hex text; Null and Empty give the Null code.
  // Raises core::EConvertError for any other kind.
  static TCodeValue FromVariant(const core::Variant& value);
  // The code of one zero byte (the code of an unassigned value).
  static TCodeValue Zero() { return TCodeValue(core::Bytes{0}); }

  bool IsNull() const { return raw_.empty(); }
  int Size() const { return static_cast<int>(raw_.size()); }
  int Level() const;
  const core::Bytes& Raw() const { return raw_; }
  std::uint8_t Byte(int position) const;  // position from 1; raises when out of range
  void SetByte(int position, std::uint8_t value);

  // Pads with zero bytes or cuts to the given size.
  void SetSize(int size);
  void AppendByte(std::uint8_t value) { raw_.push_back(value); }

  std::string AsHex() const;         // upper case, every byte
  std::string AsStorageHex() const;  // upper case, trailing zero bytes dropped, at least "00"
  core::Variant AsVariant() const;   // byte array, Null for the Null code
  TCodeValue Copy() const { return *this; }

  // Adds step to the byte at position level (from 1) and clears the bytes after it, so
  // the result is the step-th following code at that level. False (code unchanged)
  // when level is outside 1..Size or the byte would leave 0..255.
  bool TryIncrement(int level, int step = 1);

  bool operator==(const TCodeValue& other) const { return raw_ == other.raw_; }
  bool operator!=(const TCodeValue& other) const { return raw_ != other.raw_; }

 private:
  core::Bytes raw_;
};

// Hex text of bytes, upper case; and back (raises core::EConvertError on bad text).
std::string BytesToHex(const core::Bytes& bytes);
core::Bytes HexToBytes(std::string_view hex);
// Drops trailing "00" pairs of a hex text, keeping at least one byte ("00").
std::string RTrimHex(std::string_view hex);

}  // namespace dataschema
