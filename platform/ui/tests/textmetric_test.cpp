// The fixed text metric: every character, Latin or Cyrillic, is as wide as every other.
#include "ui/textmetric.h"

#include <gtest/gtest.h>

namespace {

TEST(TextMetric, EveryCharacterHasTheSameWidth) {
  struct Case {
    const char* text;
    int width;
  };
  for (const Case& c : {Case{"", 0}, Case{"OK", 14}, Case{"Отмена", 42}, Case{"Продолжить", 70}, Case{"№ 5", 21}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ui::TextWidth(c.text), c.width);
  }
}

}  // namespace
