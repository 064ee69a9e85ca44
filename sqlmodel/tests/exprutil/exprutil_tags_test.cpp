/*
 * Pins the exact text that the expression builders write. A tag consists of an opening marker, a
 * function name, a separator, the arguments joined by commas and a closing marker, and an argument
 * can itself be a tag. The first test spells the markers out; the period test further down states
 * its expectations through those builders, so it checks which one is chosen, not the text itself.
 */
#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "sqlmodel/exprutil_tags.h"

namespace stmtree {
namespace {

// With no arguments the separator and the closing marker stand side by side. Arguments are not
// escaped, so {"a,b", "c"} reads the same as three arguments. EXPR_Concat writes no tag: it joins
// with " || ", returns a single piece as it is and gives an empty text for none. An empty alias
// drops the dot as well.
TEST(ExprutilTags, BuildersWriteExactTexts) {
  struct Case {
    std::string actual;
    std::string expected;
  } cases[] = {
      {EXPR_Today(), "#B2EX505KE#expr_reldate_today#ACW4SN50U##BRXPHD63Y#"},
      {EXPR_CurrentTime(), "#B2EX505KE#expr_reldate_current_time#ACW4SN50U##BRXPHD63Y#"},
      {EXPR_Round("SUMMA", 2), "#B2EX505KE#expr_round_dravo#ACW4SN50U#SUMMA,2#BRXPHD63Y#"},
      {EXPR_Round("X", -1), "#B2EX505KE#expr_round_dravo#ACW4SN50U#X,-1#BRXPHD63Y#"},
      {EXPR_Upper("A"), "#B2EX505KE#expr_upper_dravo#ACW4SN50U#A#BRXPHD63Y#"},
      {EXPR_Count(""), "#B2EX505KE#expr_count_dravo#ACW4SN50U##BRXPHD63Y#"},
      {EXPR_Max("A"), "#B2EX505KE#expr_max_dravo#ACW4SN50U#A#BRXPHD63Y#"},
      {EXPR_Min("A"), "#B2EX505KE#expr_min_dravo#ACW4SN50U#A#BRXPHD63Y#"},
      {EXPR_Sum("A"), "#B2EX505KE#expr_sum_dravo#ACW4SN50U#A#BRXPHD63Y#"},
      {EXPR_Avg("A"), "#B2EX505KE#expr_avg_dravo#ACW4SN50U#A#BRXPHD63Y#"},
      {EXPR_YearFromDate("D"), "#B2EX505KE#expr_year_from_date#ACW4SN50U#D#BRXPHD63Y#"},
      {EXPR_Coalesce({"A"}), "#B2EX505KE#expr_coalesce_dravo#ACW4SN50U#A#BRXPHD63Y#"},
      {EXPR_Coalesce({"A", "B"}), "#B2EX505KE#expr_coalesce_dravo#ACW4SN50U#A,B#BRXPHD63Y#"},
      {EXPR_Concat({"A"}), "A"},
      {EXPR_Concat({"A", "B"}), "A || B"},
      {EXPR_Concat({}), ""},
      {ExprFunction_Common("f", {"a,b", "c"}), "#B2EX505KE#f#ACW4SN50U#a,b,c#BRXPHD63Y#"},
      {EXPR_QName("T", "F"), "#B2EX505KE#expr_qname_dravo#ACW4SN50U#T.F#BRXPHD63Y#"},
      {EXPR_QName("", "F"), "#B2EX505KE#expr_qname_dravo#ACW4SN50U#F#BRXPHD63Y#"},
      {EXPR_QName("T.F"), "#B2EX505KE#expr_qname_dravo#ACW4SN50U#T.F#BRXPHD63Y#"},
      {EXPR_QRName("T", "ДатаРегист"), "#B2EX505KE#expr_qrname_dravo#ACW4SN50U#T.ДатаРегист#BRXPHD63Y#"},
      {EXPR_BinDataToText("T", "F"), "#B2EX505KE#expr_bindata_to_text_dravo#ACW4SN50U#T.F#BRXPHD63Y#"},
      {EXPR_YearStart("D"), "#B2EX505KE#expr_reldate_year_start#ACW4SN50U#D#BRXPHD63Y#"},
      {EXPR_QuartEnd("D"), "#B2EX505KE#expr_reldate_quart_end#ACW4SN50U#D#BRXPHD63Y#"},
      {EXPR_NextDay("D"), "#B2EX505KE#expr_reldate_next_day#ACW4SN50U#D#BRXPHD63Y#"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(ExprutilTags, QualifiedNameWithBlankIsQuotedAndOneTextFormTakesItAsItStands) {
  // The blank makes the field name quoted, while the alias stays bare.
  const std::string tag = EXPR_QName("NADZORLC", "N дела");
  EXPECT_EQ(tag, "#B2EX505KE#expr_qname_dravo#ACW4SN50U#NADZORLC.\"N дела\"#BRXPHD63Y#");
  // The one-text form must not quote a second time, so text that is already quoted yields the same
  // tag.
  EXPECT_EQ(EXPR_QName("NADZORLC.\"N дела\""), tag);
}

// The date is embedded as a complete tag, and the offset follows a marker of its own instead of a
// comma.
TEST(ExprutilTags, RelativeDateNestsTheDateAndSeparatesTheOffset) {
  EXPECT_EQ(EXPR_RelativeDate(EXPR_Today(), "-1", rdvMonths),
            "#B2EX505KE#expr_reldate_relative_offset_months#ACW4SN50U#"
            "#B2EX505KE#expr_reldate_today#ACW4SN50U##BRXPHD63Y#"
            "#ACW19UGBL#-1#BRXPHD63Y#");
  // Indexed by the numeric value of the scale, so the order must follow the enum; the text for
  // quarters is "quarts".
  const char* names[] = {"years", "months", "days", "quarts", "weeks"};
  for (int s = 0; s < 5; ++s)
    EXPECT_EQ(
        EXPR_RelativeDate("D", "2", static_cast<TRDVScaleType>(s)),
        std::string("#B2EX505KE#expr_reldate_relative_offset_") + names[s] + "#ACW4SN50U#D#ACW19UGBL#2#BRXPHD63Y#");
}

// Days are the special case: the start of a day is the date text unchanged, and its end is written
// as the next day.
TEST(ExprutilTags, DateModifierPicksThePeriodBoundary) {
  const std::string d = "D";
  struct Case {
    TRDVScaleType scale;
    bool start;
    std::string expected;
  } cases[] = {
      {rdvYears, true, EXPR_YearStart(d)},
      {rdvYears, false, EXPR_YearEnd(d)},
      {rdvMonths, true, EXPR_MonthStart(d)},
      {rdvMonths, false, EXPR_MonthEnd(d)},
      {rdvDays, true, d},
      {rdvDays, false, EXPR_NextDay(d)},
      {rdvQuarters, true, EXPR_QuartStart(d)},
      {rdvQuarters, false, EXPR_QuartEnd(d)},
      {rdvWeeks, true, EXPR_WeekStart(d)},
      {rdvWeeks, false, EXPR_WeekEnd(d)},
  };
  for (const auto& c : cases) EXPECT_EQ(EXPR_DateModifier(d, c.scale, c.start), c.expected) << int(c.scale);
}

TEST(ExprutilTags, ScaleOutOfRangeIsAContractFailure) {
  // The loop above covers scales 0 to 4, so 5 is the first value past them. Both functions must
  // refuse it rather than build a tag with some default period.
  EXPECT_THROW(EXPR_DateModifier("D", static_cast<TRDVScaleType>(5), true), core::EContractFailed);
  EXPECT_THROW(EXPR_RelativeDate("D", "1", static_cast<TRDVScaleType>(5)), core::EContractFailed);
}

}  // namespace
}  // namespace stmtree
