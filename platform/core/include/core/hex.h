// Hex text of bytes, both ways: one encoder and one strict decoder for every caller.
//
//   std::string text = core::HexEncode(bytes);                       // "0A1B"
//   core::Bytes back = core::HexDecode(text);                        // EConvertError on "0A1" or "0G"
//   std::optional<core::Bytes> maybe = core::TryHexDecode("0a1b");   // either case of letters reads
//
// The decoder takes an even number of digits, letters in either case, and nothing else: no
// blanks, no "0x", no sign. A failed decode writes nothing to the caller's buffer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core {

using Bytes = std::vector<std::uint8_t>;

enum class THexCase { Upper, Lower };

void AppendHex(std::string& out, std::span<const std::uint8_t> bytes, THexCase letters = THexCase::Upper);
std::string HexEncode(std::span<const std::uint8_t> bytes, THexCase letters = THexCase::Upper);
// The bytes of a string (a binary buffer held as std::string).
std::string HexEncode(std::string_view bytes, THexCase letters = THexCase::Upper);

// Raises EConvertError naming the text when it has an odd length or a character that is no hex digit.
Bytes HexDecode(std::string_view hex);
std::optional<Bytes> TryHexDecode(std::string_view hex);
// Exactly out.size() bytes from 2 * out.size() digits, with no allocation (key material
// stays in the caller's buffer); false, and out unchanged, for any other text.
bool TryHexDecodeInto(std::string_view hex, std::span<std::uint8_t> out);

}  // namespace core
