// The payment identifier on plain values: both schemes with their worked examples, the
// check digit's two passes, the number part's widths, every refusal in its order, and the
// decision whether a protocol needs an identifier.
#include "uin/uincompute.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "uin/uin.h"

namespace {

using qel::ECalcUINError;
using qel::ECalcUINWarning;
using qel::uin::TUinProtocol;

core::TDateTime UinDate(int y, int m, int d) { return core::EncodeDate(y, m, d); }

// Dictionary values of a region with code 52, territorial body 123 and subdivision 45, the
// new scheme starting on 2019-01-01; each lookup is recorded.
class TFakeSources : public qel::uin::IUinSources {
 public:
  // Set by default, so a test of the old scheme must reset it: OldSchemeProtocol is registered in
  // September 2019, after this start, and would otherwise be numbered by the new scheme.
  std::optional<core::TDateTime> Start = UinDate(2019, 1, 1);
  std::string Region = "52";
  std::string TerritorialBody = "123";
  std::string Subdivision = "45";
  dataschema::TCodeValue DecidingBody;
  std::optional<std::int64_t> Group;
  // Names of the lookups in call order. NewSchemeStartDate adds nothing here, so the lists
  // expected by the refusal cases begin with the region at the earliest.
  std::vector<std::string> Asked;

  std::optional<core::TDateTime> NewSchemeStartDate() override { return Start; }
  std::string RegionCode() override { return Ask("region", Region); }
  std::string TerritorialBodyCode() override { return Ask("territorial body", TerritorialBody); }
  std::string SubdivisionCode() override { return Ask("subdivision", Subdivision); }
  dataschema::TCodeValue DecidingBodyCode() override {
    Asked.push_back("deciding body");
    return DecidingBody;
  }
  std::optional<std::int64_t> RulingGroup() override {
    Asked.push_back("ruling group");
    return Group;
  }

 private:
  // Recorded before the value is returned, so a lookup that yields an empty string still counts: a
  // refusal for a missing region code leaves {"region"}.
  std::string Ask(const char* what, const std::string& value) {
    Asked.push_back(what);
    return value;
  }
};

// A new-scheme protocol (registered 2019-05-20) without a ruling, number 25.
TUinProtocol NewSchemeProtocol() {
  // The record key 777 is far from the number 25, so an identifier built on the wrong one of the
  // two shows at once in the expected digits.
  TUinProtocol p;
  p.DrawUpDate = UinDate(2019, 5, 18);
  p.RegistrationDate = UinDate(2019, 5, 20);
  p.ProtocolNumber = 25;
  p.RecordKey = 777;
  return p;
}

// An old-scheme protocol drawn up in September 2019, number 45 (the region has no start date).
TUinProtocol OldSchemeProtocol() {
  TUinProtocol p;
  p.DrawUpDate = UinDate(2019, 9, 3);
  p.RegistrationDate = UinDate(2019, 9, 4);
  p.ProtocolNumber = 45;
  p.RecordKey = 777;
  return p;
}

std::string Uin(const TUinProtocol& p, TFakeSources& sources) {
  return qel::uin::WholeUin(p, sources, qel::uin::FirstPart(p, sources));
}

// The digits are weighted 1 to 10, over and over, and the sum is taken modulo 11. For the number
// ending in 006 that is 289, remainder 3. A remainder of 10 calls for a second pass with weights
// starting at 3: the one ending in 025 gives 296, remainder 10, then 248, remainder 6. For the one
// ending in 073 the sums are 318 and 296, both with remainder 10, which becomes 0.
TEST(UinCheckDigit, FirstPassAndSecondPassWithItsTenBecomingZero) {
  const struct {
    const char* digits;
    char expected;
  } cases[] = {
      {"1888025219000000006", '3'},  // S1 = 289: first pass only
      {"1888025219000000025", '6'},  // S1 mod 11 = 10, S3 = 248
      {"1888025219000000073", '0'},  // remainder 10 in both passes
      {"1888521909123450045", '4'},  // S1 = 411
  };
  for (const auto& c : cases) EXPECT_EQ(qel::CalcUINCheckDigit(c.digits), c.expected) << c.digits;
}

// The new first part 1888025219 ends in region 52 and year 19, followed by nine number digits,
// 000000025, and the check digit 6. The old one, 188852190912345, holds region 52, year and month
// 1909, body 123 and subdivision 45, followed by four number digits, 0045, and the check digit 4.
// Both come to 20 digits.
TEST(UinCompute, WorkedExamplesOfBothSchemes) {
  TFakeSources newRegion;
  EXPECT_EQ(qel::uin::FirstPart(NewSchemeProtocol(), newRegion), "1888025219");
  EXPECT_EQ(Uin(NewSchemeProtocol(), newRegion), "18880252190000000256");

  TFakeSources oldRegion;
  oldRegion.Start.reset();
  EXPECT_EQ(qel::uin::FirstPart(OldSchemeProtocol(), oldRegion), "188852190912345");
  EXPECT_EQ(Uin(OldSchemeProtocol(), oldRegion), "18885219091234500454");

  // A ruling makes position 6 a "4".
  TUinProtocol ruled = NewSchemeProtocol();
  // The group in newRegion stays unset, so the presence of a ruling kind alone changes 1888025219
  // to 1888045219.
  ruled.RulingKind = 12;
  EXPECT_EQ(qel::uin::FirstPart(ruled, newRegion), "1888045219");
}

// The boundary is tested twice, by IsNewScheme itself and by the length of the first part: 10
// digits in the new scheme, 15 in the old. The two agree only while the date passed to IsNewScheme
// equals the default Start of TFakeSources.
TEST(UinCompute, RegisteredOnTheStartDateTakesTheNewScheme) {
  const struct {
    core::TDateTime registered;
    bool isNew;
  } cases[] = {
      {UinDate(2019, 1, 1), true},
      {UinDate(2019, 1, 1) - 0.4 / 86400000.0, true},  // under a millisecond earlier: the same moment
      {UinDate(2018, 12, 31), false},
      {UinDate(2019, 1, 2), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qel::uin::IsNewScheme(UinDate(2019, 1, 1), c.registered), c.isNew) << c.registered;
    TFakeSources sources;
    TUinProtocol p = OldSchemeProtocol();
    p.RegistrationDate = c.registered;
    EXPECT_EQ(qel::uin::FirstPart(p, sources).size(), c.isNew ? 10u : 15u) << c.registered;
  }
  // A region without a start date always takes the old scheme.
  EXPECT_FALSE(qel::uin::IsNewScheme(std::nullopt, UinDate(2030, 1, 1)));
}

// The number is cut to its last digits or padded with zeros on the left, to nine in the new scheme
// and four in the old: 1234567890 gives 234567890 and 7890, while 7 gives 000000007 and 0007. The
// record key differs from the number in each row, so the expected digits tell which field was
// read.
TEST(UinCompute, NumberPartWidthsAndTheNumberFieldByDrawUpDate) {
  TFakeSources newRegion;
  TFakeSources oldRegion;
  oldRegion.Start.reset();
  const struct {
    bool isNew;
    core::TDateTime drawnUp;
    std::optional<std::int64_t> number;
    std::int64_t recordKey;
    const char* numberPart;
  } cases[] = {
      {true, UinDate(2019, 5, 18), 1234567890, 5, "234567890"},
      {true, UinDate(2019, 5, 18), 7, 5, "000000007"},
      {false, UinDate(2019, 9, 3), 1234567890, 5, "7890"},
      {false, UinDate(2019, 9, 3), 12345, 5, "2345"},
      {false, UinDate(2019, 9, 3), 7, 5, "0007"},
      {false, UinDate(2015, 9, 1), 31, 5, "0031"},
      // Drawn up before 2015-09-01: the record key, and no number is needed.
      {false, UinDate(2015, 8, 31), 31, 123456, "3456"},
      {false, UinDate(2015, 8, 31), std::nullopt, 123456, "3456"},
  };
  for (const auto& c : cases) {
    TUinProtocol p = c.isNew ? NewSchemeProtocol() : OldSchemeProtocol();
    p.DrawUpDate = c.drawnUp;
    p.ProtocolNumber = c.number;
    p.RecordKey = c.recordKey;
    TFakeSources& sources = c.isNew ? newRegion : oldRegion;
    const std::string first = qel::uin::FirstPart(p, sources);
    const std::string uin = qel::uin::WholeUin(p, sources, first);
    EXPECT_EQ(uin.substr(first.size(), uin.size() - first.size() - 1), c.numberPart) << c.numberPart;
    EXPECT_EQ(uin.back(), qel::CalcUINCheckDigit(uin.substr(0, uin.size() - 1)));
  }
}

// The refusals, each with its class and text, and which dictionary lookups ran before it.
TEST(UinCompute, RefusalsInTheOrderOfTheSteps) {
  const std::string prefix = "Невозможно сформировать значение УИН: ";
  struct Case {
    const char* name;
    bool isNew;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*change)(TUinProtocol&, TFakeSources&);
    bool warning;
    std::string message;
    std::vector<std::string> asked;
  };
  const Case cases[] = {
      {"no draw-up date",
       false,
       [](TUinProtocol& p, TFakeSources&) { p.DrawUpDate.reset(); },
       false,
       prefix + "не указана дата составления протокола об административном правонарушении.",
       {}},
      {"no number, new scheme",
       true,
       [](TUinProtocol& p, TFakeSources&) { p.ProtocolNumber.reset(); },
       false,
       prefix + "не указан № протокола в журнале.",
       {}},
      {"no number, old scheme from 2015-09-01",
       false,
       [](TUinProtocol& p, TFakeSources&) {
         // The first day on which the number is required; a protocol drawn up one day earlier
         // would use the record key and not be refused for lacking a number.
         p.DrawUpDate = UinDate(2015, 9, 1);
         p.ProtocolNumber.reset();
       },
       false,
       prefix + "не указан № протокола в журнале.",
       {}},
      {"no region code",
       false,
       [](TUinProtocol&, TFakeSources& s) { s.Region.clear(); },
       false,
       prefix + "не указан код региона в реквизитах региона.",
       {"region"}},
      // A start date no later than the empty date makes an unregistered protocol new.
      {"no registration date, new scheme",
       true,
       [](TUinProtocol& p, TFakeSources& s) {
         // The region is asked first and the registration date is checked next, which is why this
         // case still records one lookup.
         s.Start = UinDate(1870, 1, 1);
         p.RegistrationDate.reset();
       },
       false,
       prefix + "не указана дата регистрации протокола в журнале.",
       {"region"}},
      {"no territorial-body code",
       false,
       [](TUinProtocol&, TFakeSources& s) {
         // Both codes are missing, which shows the order: the territorial body is refused first,
         // as an error, and the subdivision, whose absence is only a warning, is not asked for.
         s.TerritorialBody.clear();
         s.Subdivision.clear();
       },
       false,
       prefix + "не указан код территориального органа Tamrel России в реквизитах ОВД (настройки "
                "взаимодействия) в закладке \"Настройки линий службы/ИАЗ/УИН\"",
       {"region", "territorial body"}},
      {"no subdivision code",
       false,
       [](TUinProtocol&, TFakeSources& s) { s.Subdivision.clear(); },
       true,
       "УИН не был сформирован, поскольку для подразделения, должностное лицо которого составило протокол, не "
       "указан код.",
       {"region", "territorial body", "subdivision"}},
  };
  for (const Case& c : cases) {
    TUinProtocol p = c.isNew ? NewSchemeProtocol() : OldSchemeProtocol();
    TFakeSources sources;
    if (!c.isNew) sources.Start.reset();
    // Applied after the sources are set up, so a case can put in its own start date, as the one
    // without a registration date does.
    c.change(p, sources);
    try {
      qel::uin::FirstPart(p, sources);
      ADD_FAILURE() << c.name << ": no refusal";
    } catch (const ECalcUINWarning& e) {
      // With the warning's handler first, a warning cannot end up in the error branch below,
      // however the two classes are related.
      EXPECT_TRUE(c.warning) << c.name;
      EXPECT_EQ(e.what(), c.message) << c.name;
    } catch (const ECalcUINError& e) {
      EXPECT_FALSE(c.warning) << c.name;
      EXPECT_STREQ(e.ClassName(), "ECalcUINError");
      EXPECT_EQ(e.what(), c.message) << c.name;
    }
    EXPECT_EQ(sources.Asked, c.asked) << c.name;
  }
}

// Characters are reported in the order of the first part, region before subdivision, and repeats
// are kept: ББ and 4x give Б, Б, x. The valid digits around them are left out.
TEST(UinCompute, NonDigitCharactersAreListedInOrderWithRepeats) {
  const std::string tail = ".\rОбратитесь к администратору.";
  const struct {
    const char* region;
    const char* subdivision;
    std::string list;
  } cases[] = {
      {"5Б", "45", "Б"},
      {"A5", "4 ", "A,  "},  // the blank itself is listed
      {"ББ", "4x", "Б, Б, x"},
  };
  for (const auto& c : cases) {
    TFakeSources sources;
    sources.Start.reset();
    sources.Region = c.region;
    sources.Subdivision = c.subdivision;
    try {
      qel::uin::FirstPart(OldSchemeProtocol(), sources);
      ADD_FAILURE() << c.region << ": no refusal";
    } catch (const ECalcUINWarning&) {
      ADD_FAILURE() << c.region << ": a warning";
    } catch (const ECalcUINError& e) {
      EXPECT_EQ(e.what(), "Невозможно сформировать значение УИН: обнаружены недопустимые символы " + c.list + tail);
    }
  }
  // The new scheme checks its shorter first part the same way.
  TFakeSources sources;
  sources.Region = "5Б";
  EXPECT_THROW(qel::uin::FirstPart(NewSchemeProtocol(), sources), ECalcUINError);
}

// WholeUin leaves the worded refusals to FirstPart: a date or number missing at this stage is a
// broken contract, raised as EContractFailed.
TEST(UinCompute, WholeUinContractsOnDrawUpDateAndNumber) {
  TFakeSources sources;
  TUinProtocol noDate = NewSchemeProtocol();
  noDate.DrawUpDate.reset();
  EXPECT_THROW(qel::uin::WholeUin(noDate, sources, "1888025219"), core::EContractFailed);
  TUinProtocol noNumber = NewSchemeProtocol();
  noNumber.ProtocolNumber.reset();
  EXPECT_THROW(qel::uin::WholeUin(noNumber, sources, "1888025219"), core::EContractFailed);
  // The first part is taken as given.
  EXPECT_EQ(qel::uin::WholeUin(NewSchemeProtocol(), sources, "1888025219"), "18880252190000000256");
}

// Three rules decide. A filled identifier is not replaced unless forced. Punishment 6 without a
// ruling needs one when the deciding body is 03.00 or below it. Otherwise the group of the ruling
// decides, and 241 needs one whatever the body.
TEST(UinNeed, FilledUinPoliceFineAndRulingGroup) {
  struct Case {
    const char* name;
    bool hasUin;
    bool force;
    const char* body;  // hex of "КодифОрг"; "" for none
    std::optional<std::int64_t> punishment;
    std::optional<std::int64_t> ruling;
    std::optional<std::int64_t> group;
    bool expected;
  };
  const Case cases[] = {
      {"filled UIN", true, false, "0300", 6, std::nullopt, std::nullopt, false},
      {"filled UIN, forced", true, true, "0300", 6, std::nullopt, std::nullopt, true},
      {"organ 03.00", false, false, "0300", 6, std::nullopt, std::nullopt, true},
      {"organ 03 (the same code)", false, false, "03", 6, std::nullopt, std::nullopt, true},
      {"organ below 03.00", false, false, "0301", 6, std::nullopt, std::nullopt, true},
      {"organ two levels below", false, false, "030105", 6, std::nullopt, std::nullopt, true},
      {"organ 04.00", false, false, "0400", 6, std::nullopt, std::nullopt, false},
      {"no organ", false, false, "", 6, std::nullopt, std::nullopt, false},
      {"punishment 5 falls to the group test", false, false, "0300", 5, std::nullopt, std::nullopt, false},
      {"ruling issued, group 240", false, false, "0300", 6, 11, 240, false},
      {"group 241 whatever the organ", false, false, "0400", 2, 11, 241, true},
      {"group 241 without an organ", false, false, "", std::nullopt, 11, 241, true},
      {"group 241, filled UIN", true, false, "", std::nullopt, 11, 241, false},
  };
  for (const Case& c : cases) {
    TUinProtocol p;
    p.HasUin = c.hasUin;
    p.Punishment = c.punishment;
    p.RulingKind = c.ruling;
    TFakeSources sources;
    // An empty text leaves the default-constructed code, which stands for no deciding body.
    if (*c.body) sources.DecidingBody = dataschema::TCodeValue::FromHex(c.body);
    sources.Group = c.group;
    EXPECT_EQ(qel::uin::NeedsUin(p, sources, c.force), c.expected) << c.name;
  }
}

}  // namespace
