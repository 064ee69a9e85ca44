/*
 * Turns bytes into hex text and back, high digit first. The encoders all end in AppendHex and the
 * decoders in DecodeDigits, after checking the length themselves. The decoders differ in how they
 * report bad text: an exception, an empty optional, or false with the result going to the caller's
 * buffer.
 */
#include "core/hex.h"

#include "core/exceptions.h"
#include "core/format.h"
#include "core/variant.h"

namespace core {

namespace {

// Returns -1 for a character that is no digit, so callers need to test the sign before combining.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Decodes into out (sized hex.size() / 2); false at the first character that is no digit.
bool DecodeDigits(std::string_view hex, std::uint8_t* out) {
  // An odd last digit would be left unread without an error, which is why callers check the length
  // first.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int hi = DigitValue(hex[i]), lo = DigitValue(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    // "3F" gives hi 3 and lo 15, so 3 * 16 + 15 = 63.
    out[i / 2] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return true;
}

}  // namespace

void AppendHex(std::string& out, std::span<const std::uint8_t> bytes, THexCase letters) {
  const char* digits = letters == THexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  out.reserve(out.size() + bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    // 0xA7 splits into 10 and 7 and is written as "A7" or "a7".
    out += digits[b >> 4];
    out += digits[b & 15];
  }
}

std::string HexEncode(std::span<const std::uint8_t> bytes, THexCase letters) {
  std::string out;
  AppendHex(out, bytes, letters);
  return out;
}

std::string HexEncode(std::string_view bytes, THexCase letters) {
  return HexEncode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), letters);
}

Bytes HexDecode(std::string_view hex) {
  if (hex.size() % 2 != 0)
    throw EConvertError(Format("Нечётное число шестнадцатеричных цифр в \"%s\"", {std::string(hex)}));
  Bytes out(hex.size() / 2);
  if (!DecodeDigits(hex, out.data()))
    throw EConvertError(Format("Недопустимый шестнадцатеричный текст \"%s\"", {std::string(hex)}));
  return out;
}

std::optional<Bytes> TryHexDecode(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  Bytes out(hex.size() / 2);
  if (!DecodeDigits(hex, out.data())) return std::nullopt;
  return out;
}

bool TryHexDecodeInto(std::string_view hex, std::span<std::uint8_t> out) {
  if (hex.size() != out.size() * 2) return false;
  // A full check before decoding keeps out untouched on bad text; DecodeDigits alone would already
  // have written the pairs ahead of the bad one.
  for (char c : hex)
    if (DigitValue(c) < 0) return false;
  return DecodeDigits(hex, out.data());
}

}  // namespace core
