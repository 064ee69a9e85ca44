// The one text metric of the headless framework: every character (a UTF-8 code point) is
// kTextCharWidth pixels wide, whatever the font. Widths that code computes from captions
// (buttons sized to their caption, labels) are therefore the same on every machine.
//
//   button->Width = ui::TextWidth(button->Caption) + 20;
#pragma once

#include <string_view>

namespace ui {

inline constexpr int kTextCharWidth = 7;

// The width of text in pixels: kTextCharWidth per character; 0 for the empty text.
int TextWidth(std::string_view text);

}  // namespace ui
