// The taxpayer number and pension insurance number checks, on the numbers' published
// check-digit rules.
#include <gtest/gtest.h>

#include <string>

#include "validators/checkinn.h"
#include "validators/checksnils.h"

namespace {

struct TINNCase {
  const char* Text;
  qel::TINNKind Kind;
  qel::TINNCheckStatus Status;
};

TEST(CheckINN, StatusByTextAndKind) {
  const TINNCase cases[] = {
      {"7707083893", qel::innCompany, qel::inncsValid},
      {"7707083894", qel::innCompany, qel::inncsInvalidCheckSum},
      // 1*2+0*4+0*10+0*3+0*5+0*9+0*4+0*6+1*8 = 10: modulo 11 is 10, the check digit 0.
      {"1000000010", qel::innCompany, qel::inncsValid},
      {"1000000011", qel::innCompany, qel::inncsInvalidCheckSum},
      {"500100732259", qel::innPerson, qel::inncsValid},
      // The eleventh digit right, the twelfth wrong.
      {"500100732258", qel::innPerson, qel::inncsInvalidCheckSum},
      // The eleventh digit wrong.
      {"500100732269", qel::innPerson, qel::inncsInvalidCheckSum},
      {"500100732259", qel::innCompany, qel::inncsInvalidLength},
      {"7707083893", qel::innPerson, qel::inncsInvalidLength},
      {"", qel::innCompany, qel::inncsInvalidLength},
      {"77070838 3", qel::innCompany, qel::inncsInvalidChar},
      {"77O7083893", qel::innCompany, qel::inncsInvalidChar},
      {"-707083893", qel::innCompany, qel::inncsInvalidChar},
  };
  for (const TINNCase& c : cases) EXPECT_EQ(qel::CheckINN(c.Text, c.Kind), c.Status) << c.Text;
}

struct TSNILSCase {
  const char* Text;
  qel::TSNILSCheckStatus Status;
};

TEST(CheckSNILS, StatusByText) {
  const TSNILSCase cases[] = {
      {"112-233-445 95", qel::snilscsValid},
      {"112-233-445 96", qel::snilscsInvalidCheckSum},
      // Numbers up to 001-001-998 carry no check number.
      {"001-001-998 00", qel::snilscsValid},
      {"001-001-998 47", qel::snilscsValid},
      {"000-000-001 99", qel::snilscsValid},
      // 001-001-999: the weighted sum 65 is its own check number.
      {"001-001-999 65", qel::snilscsValid},
      {"001-001-999 66", qel::snilscsInvalidCheckSum},
      // Weighted sums of exactly 100 and 101 both expect 00.
      {"920-000-003 00", qel::snilscsValid},
      {"920-000-003 01", qel::snilscsInvalidCheckSum},
      {"920-000-004 00", qel::snilscsValid},
      {"112 233 445 95", qel::snilscsInvalidChar},
      {"112-233-445-95", qel::snilscsInvalidChar},
      {"112-2a3-445 95", qel::snilscsInvalidChar},
      {"112-233-44595", qel::snilscsInvalidLength},
      {"", qel::snilscsInvalidLength},
  };
  for (const TSNILSCase& c : cases) EXPECT_EQ(qel::CheckSNILS(c.Text), c.Status) << c.Text;
}

}  // namespace
