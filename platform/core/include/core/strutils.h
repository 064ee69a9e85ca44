// Text and array helpers. Text is UTF-8; positions and lengths count characters.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/variant.h"

namespace core {

// Splits text at every occurrence of separator; empty items are kept ("a,,b" -> a, "", b).
// An empty text gives no items. An empty separator gives the whole text as one item.
std::vector<std::string> Split(const std::string& text, const std::string& separator);

// Joins the non-empty items with separator.
std::string Join(const std::vector<std::string>& items, const std::string& separator);

// Characters [start, end) of text, 1-based; end 0 means the end of the text; a negative
// start or end counts from the end (-1 is the last character). Out-of-range positions
// are clipped; an empty range gives "".
std::string SliceString(const std::string& text, int start, int end = 0);

// text without the blanks, tabs and line breaks at its start and end.
std::string Trim(const std::string& text);

// The open array as a variant array.
VariantArray ArrayToDynArray(std::initializer_list<Variant> items);

// Equality where Null (or Empty) equals Null (or Empty) and differs from any value;
// otherwise as Variant::operator== (numbers compare numerically).
bool dbIsVariantsEqual(const Variant& a, const Variant& b);

// Adds the path separator '/' when path does not end with it (an empty path stays empty).
std::string AddBackSlash(const std::string& path);

// UTF-8 helpers. Invalid bytes count as one character each.
bool IsValidUtf8(std::string_view text);
std::size_t Utf8Length(std::string_view text);
// count characters from the 0-based character index start (npos: to the end).
std::string Utf8Substr(std::string_view text, std::size_t start, std::size_t count = std::string::npos);
// Byte offset of the 0-based character index (text.size() when past the end).
std::size_t Utf8Offset(std::string_view text, std::size_t charIndex);
// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t cp);
// Decodes the code point at byte offset pos and advances pos; an invalid byte gives
// U+FFFD and advances by one.
char32_t NextUtf8(std::string_view text, std::size_t& pos);

}  // namespace core
