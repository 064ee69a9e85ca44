/*
 * Holds a hierarchical code as raw bytes, one byte per level, and converts it to and from hex text
 * and variants. Levels and positions count from 1, and trailing zero bytes stand for unused
 * levels. Reading or writing a byte outside the current size raises, whereas a refused increment
 * is reported by its result.
 */
#include "dataschema/codevalue.h"

#include "core/exceptions.h"
#include "core/format.h"
#include "core/hex.h"
#include "core/variant.h"

namespace dataschema {

std::string BytesToHex(const core::Bytes& bytes) { return core::HexEncode(bytes); }

core::Bytes HexToBytes(std::string_view hex) { return core::HexDecode(hex); }

// Drops an odd last digit, then trailing zero pairs, but keeps one pair: "010200" gives "0102",
// while "0000" and an empty text give "00".
std::string RTrimHex(std::string_view hex) {
  std::size_t n = hex.size() - hex.size() % 2;
  while (n > 2 && hex[n - 1] == '0' && hex[n - 2] == '0') n -= 2;
  if (n == 0) return "00";
  return std::string(hex.substr(0, n));
}

TCodeValue TCodeValue::FromHex(std::string_view hex) { return TCodeValue(HexToBytes(hex)); }

TCodeValue TCodeValue::FromVariant(const core::Variant& value) {
  switch (value.Type()) {
    case core::VarType::Empty:
    case core::VarType::Null: return TCodeValue();
    case core::VarType::Bytes: return TCodeValue(value.AsBytes());
    case core::VarType::String: return FromHex(value.AsString());
    default:
      throw core::EConvertError(core::Format("Значение %s не является кодом кодификатора", {value.DebugString()}));
  }
}

// Zero bytes before the last non-zero one still count: 01 00 02 00 has level 3.
int TCodeValue::Level() const {
  int level = Size();
  while (level > 0 && raw_[level - 1] == 0) --level;
  return level;
}

std::uint8_t TCodeValue::Byte(int position) const {
  if (position < 1 || position > Size())
    throw core::EConvertError(core::Format("Позиция %d вне кода длиной %d", {position, Size()}));
  return raw_[position - 1];
}

void TCodeValue::SetByte(int position, std::uint8_t value) {
  if (position < 1 || position > Size())
    throw core::EConvertError(core::Format("Позиция %d вне кода длиной %d", {position, Size()}));
  raw_[position - 1] = value;
}

void TCodeValue::SetSize(int size) { raw_.resize(size < 0 ? 0 : size, 0); }

std::string TCodeValue::AsHex() const { return BytesToHex(raw_); }

std::string TCodeValue::AsStorageHex() const { return RTrimHex(AsHex()); }

core::Variant TCodeValue::AsVariant() const {
  if (IsNull()) return core::Variant::Null();
  return core::Variant(raw_);
}

// Both checks precede the first write, so false leaves the code unchanged. Deeper levels are
// cleared: 01 02 03 at level 2, step 1, becomes 01 03 00.
bool TCodeValue::TryIncrement(int level, int step) {
  if (level < 1 || level > Size()) return false;
  int v = raw_[level - 1] + step;
  if (v < 0 || v > 255) return false;
  raw_[level - 1] = static_cast<std::uint8_t>(v);
  for (int i = level; i < Size(); ++i) raw_[i] = 0;
  return true;
}

}  // namespace dataschema
