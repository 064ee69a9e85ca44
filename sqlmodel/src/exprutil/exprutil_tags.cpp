/*
 * Builds the tagged text in which expressions carry functions, field names and relative dates. A
 * tag consists of the opening mark, a tag name, the argument mark, the argument text and the
 * closing mark, put together by one helper. Arguments go in as they are, so one tag can be the
 * argument of another, as in the start of the year of today's date. Joining expressions with
 * EXPR_Concat adds no tag of its own.
 */
#include "sqlmodel/exprutil_tags.h"

#include "core/exceptions.h"
#include "core/format.h"
#include "core/variant.h"
#include "dataschema/qualifiedname.h"

namespace stmtree {

// The scanners in exprutil_qnames.cpp search for the first three marks. They end a qualified name
// at the first closing mark, so the name itself must not contain one.
const char* const kExprTagOpen = "#B2EX505KE#";
const char* const kExprTagArgs = "#ACW4SN50U#";
const char* const kExprTagClose = "#BRXPHD63Y#";
const char* const kExprTagOffsetSep = "#ACW19UGBL#";

// These three names are searched for as well as written, so builders and scanners must go on
// sharing the same constants.
const char* const kExprQName = "expr_qname_dravo";
const char* const kExprQRName = "expr_qrname_dravo";
const char* const kExprBinDataToText = "expr_bindata_to_text_dravo";

// Indexed by the scale value in EXPR_RelativeDate, so the order has to follow the numbering of
// TRDVScaleType.
const char* const RelativeOffsetTagNames[5] = {
    "expr_reldate_relative_offset_years", "expr_reldate_relative_offset_months", "expr_reldate_relative_offset_days",
    "expr_reldate_relative_offset_quarts", "expr_reldate_relative_offset_weeks"};

namespace {

std::string Tag(const std::string& name, const std::string& argText) {
  std::string out = kExprTagOpen;
  out += name;
  out += kExprTagArgs;
  out += argText;
  out += kExprTagClose;
  return out;
}

std::string JoinAll(const std::vector<std::string>& items, const char* separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    // The separator goes before every item but the first, so a single item stays bare and an empty
    // list gives an empty text.
    if (i) out += separator;
    out += items[i];
  }
  return out;
}

void CheckScale(TRDVScaleType scale) {
  // Guards the array index in EXPR_RelativeDate. A scale added after rdvWeeks needs a name in
  // RelativeOffsetTagNames, a case in EXPR_DateModifier and a new limit here.
  if (scale > rdvWeeks)
    core::Contract(false, core::Format("Недопустимая шкала относительной даты: %d", {static_cast<int>(scale)}));
}

}  // namespace

std::string ExprFunction_Common(const std::string& name, const std::vector<std::string>& args) {
  return Tag(name, JoinAll(args, ","));
}

std::string EXPR_QName(const std::string& alias, const std::string& field) {
  // EXPR_ReplaceQNames makes its search text with this function, so a change of form here also
  // changes which tags it finds.
  return Tag(kExprQName, dataschema::FormQualifiedNameString(alias, field, ""));
}
// Takes the text as a finished qualified name, without checking or reforming it.
std::string EXPR_QName(const std::string& qualifiedText) { return Tag(kExprQName, qualifiedText); }

std::string EXPR_QRName(const std::string& alias, const std::string& field) {
  return Tag(kExprQRName, dataschema::FormQualifiedNameString(alias, field, ""));
}
std::string EXPR_QRName(const std::string& qualifiedText) { return Tag(kExprQRName, qualifiedText); }

std::string EXPR_BinDataToText(const std::string& alias, const std::string& field) {
  return Tag(kExprBinDataToText, dataschema::FormQualifiedNameString(alias, field, ""));
}
std::string EXPR_BinDataToText(const std::string& qualifiedText) { return Tag(kExprBinDataToText, qualifiedText); }

std::string EXPR_Upper(const std::string& expr) { return ExprFunction_Common("expr_upper_dravo", {expr}); }
std::string EXPR_Count(const std::string& expr) { return ExprFunction_Common("expr_count_dravo", {expr}); }
std::string EXPR_Max(const std::string& expr) { return ExprFunction_Common("expr_max_dravo", {expr}); }
std::string EXPR_Min(const std::string& expr) { return ExprFunction_Common("expr_min_dravo", {expr}); }
std::string EXPR_Sum(const std::string& expr) { return ExprFunction_Common("expr_sum_dravo", {expr}); }
std::string EXPR_Avg(const std::string& expr) { return ExprFunction_Common("expr_avg_dravo", {expr}); }
std::string EXPR_Coalesce(const std::vector<std::string>& exprs) {
  return ExprFunction_Common("expr_coalesce_dravo", exprs);
}
std::string EXPR_Round(const std::string& expr, int digits) {
  // The digit count travels as a second argument after a comma: x and 2 give x,2 inside the tag.
  return ExprFunction_Common("expr_round_dravo", {expr, std::to_string(digits)});
}
std::string EXPR_YearFromDate(const std::string& expr) { return ExprFunction_Common("expr_year_from_date", {expr}); }
// The operands get no parentheses: a and b give a || b, so an operand that binds more loosely than
// || must bring its own.
std::string EXPR_Concat(const std::vector<std::string>& exprs) { return JoinAll(exprs, " || "); }

std::string EXPR_Today() { return Tag("expr_reldate_today", ""); }
std::string EXPR_CurrentTime() { return Tag("expr_reldate_current_time", ""); }
std::string EXPR_YearStart(const std::string& date) { return Tag("expr_reldate_year_start", date); }
std::string EXPR_YearEnd(const std::string& date) { return Tag("expr_reldate_year_end", date); }
std::string EXPR_MonthStart(const std::string& date) { return Tag("expr_reldate_month_start", date); }
std::string EXPR_MonthEnd(const std::string& date) { return Tag("expr_reldate_month_end", date); }
std::string EXPR_WeekStart(const std::string& date) { return Tag("expr_reldate_week_start", date); }
std::string EXPR_WeekEnd(const std::string& date) { return Tag("expr_reldate_week_end", date); }
std::string EXPR_QuartStart(const std::string& date) { return Tag("expr_reldate_quart_start", date); }
std::string EXPR_QuartEnd(const std::string& date) { return Tag("expr_reldate_quart_end", date); }
std::string EXPR_NextDay(const std::string& date) { return Tag("expr_reldate_next_day", date); }

std::string EXPR_RelativeDate(const std::string& date, const std::string& offset, TRDVScaleType scale) {
  CheckScale(scale);
  // Date and offset are parted by a mark of their own and not by a comma, so commas inside the
  // date expression do not blur the split.
  return Tag(RelativeOffsetTagNames[scale], date + kExprTagOffsetSep + offset);
}

std::string EXPR_DateModifier(const std::string& date, TRDVScaleType scale, bool start) {
  CheckScale(scale);
  // The scale picks the period and start picks its edge: rdvMonths with start false wraps date in
  // the month-end tag.
  switch (scale) {
    case rdvYears: return start ? EXPR_YearStart(date) : EXPR_YearEnd(date);
    case rdvMonths: return start ? EXPR_MonthStart(date) : EXPR_MonthEnd(date);
    // A day starts at the date itself, which is returned without a tag; its end is expressed as
    // the next day.
    case rdvDays: return start ? date : EXPR_NextDay(date);
    case rdvQuarters: return start ? EXPR_QuartStart(date) : EXPR_QuartEnd(date);
    case rdvWeeks: return start ? EXPR_WeekStart(date) : EXPR_WeekEnd(date);
  }
  // Reached only by a value that passes CheckScale but has no case above; the date then comes back
  // unchanged.
  return date;
}

}  // namespace stmtree
