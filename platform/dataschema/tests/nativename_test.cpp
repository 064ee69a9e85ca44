#include "dataschema/nativename.h"

#include <gtest/gtest.h>

namespace dataschema {
namespace {

TEST(NativeName, TransliterationRule) {
  const std::pair<const char*, const char*> cases[] = {
      {"КлючНастр", "KLYUCHNASTR"},
      {"ЗначТекст", "ZNACHTEKST"},
      {"BinData", "BINDATA"},
      {"N дела", "N_DELA"},
      {"КодАдмНар.", "KODADMNAR"},
      {"ДатаРожден", "DATAROZHDEN"},
      {"ЁжЩуЪь", "YOZHSHCHU"},
      {"Связь от", "SVYAZ_OT"},
      {"  a--b  ", "A_B"},
      {"ИВС/СИЗкод", "IVS_SIZKOD"},
      {"1поле", "F_1POLE"},
      {"...", "F"},
      {"Order", "ORDER_"},
      {"SSEL$CTG", "SSEL$CTG"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NativeNameOf(in), out) << in;
}

TEST(NativeName, CollisionsAreNumbered) {
  TNativeNameAllocator alloc;
  EXPECT_EQ(alloc.Allocate("N дела"), "N_DELA");
  EXPECT_EQ(alloc.Allocate("N-дела"), "N_DELA_2");
  EXPECT_EQ(alloc.Allocate("n дела"), "N_DELA_3");
  EXPECT_TRUE(alloc.Reserve("OWN"));
  EXPECT_FALSE(alloc.Reserve("own"));
  EXPECT_EQ(alloc.Allocate("Own"), "OWN_2");
}

}  // namespace
}  // namespace dataschema
