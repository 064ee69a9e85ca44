// Text encodings at the boundaries: UTF-8 inside, Windows-1251 / cp866 / UTF-16 outside.
//
// Rule for a character with no cp1251 form (and for invalid UTF-8 input): it is written
// as '?' and, when the caller passes a flag, the flag is set to true. Utf8ToCp1251Strict
// raises EConvertError instead. Byte 0x98 is unassigned in cp1251 and decodes to U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace core {

std::string Cp1251ToUtf8(std::string_view bytes);
std::string Utf8ToCp1251(std::string_view utf8, bool* lost = nullptr);
std::string Utf8ToCp1251Strict(std::string_view utf8);
// True when every character of utf8 has a cp1251 form.
bool IsCp1251Encodable(std::string_view utf8);

std::string Cp866ToUtf8(std::string_view bytes);

// UTF-16 to UTF-8: unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// From little-endian UTF-16 bytes (an odd last byte is dropped as U+FFFD).
std::string Utf16LEBytesToUtf8(std::string_view bytes);
std::u16string Utf8ToUtf16(std::string_view utf8);

}  // namespace core
