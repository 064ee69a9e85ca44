#include "ui/textmetric.h"

namespace ui {

int TextWidth(std::string_view text) {
  int characters = 0;
  // Continuation bytes (10xxxxxx) belong to the character before them.
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++characters;
  return characters * kTextCharWidth;
}

}  // namespace ui
