#include <gtest/gtest.h>

#include "mwhost/errors.h"

using namespace mwhost;

// A translation hands exceptions around by their base class; copying and raising must
// keep the class, the code and the statement text.
TEST(MwhostErrors, CopiesAndRaisesKeepClassCodeAndStatement) {
  const std::unique_ptr<mw::EkbmMWException> cases[] = {
      std::make_unique<EServerDBException>(33619956, "m1", "SELECT 1"),
      std::make_unique<EServerConnectionIsClosed>(33619966, "m2", "SELECT 2"),
      std::make_unique<EServerCancelRequestException>(33619964, SCancelRequestMessage, "SELECT 3"),
  };
  for (const auto& original : cases) {
    std::unique_ptr<mw::EkbmMWException> copy = original->Clone();
    try {
      copy->Raise();
    } catch (const EServerDBException& e) {
      EXPECT_STREQ(e.ClassName(), original->ClassName());
      EXPECT_EQ(e.ErrorCode(), original->ErrorCode());
      EXPECT_STREQ(e.what(), original->what());
      EXPECT_EQ(e.StatementText(), static_cast<const EServerDBException&>(*original).StatementText());
    }
  }
  EXPECT_THROW(cases[2]->Raise(), EServerCancelRequestException);
  EXPECT_THROW(cases[1]->Clone()->Raise(), EServerConnectionIsClosed);
}
