// Function tags of expression texts and their builders.
//
// A tag is "#B2EX505KE#" + function name + "#ACW4SN50U#" + argument text + "#BRXPHD63Y#";
// tags nest freely. The SQL writer turns them into the dialect's SQL; the tree builder
// (exprutil_tree.h) turns them into expression nodes. Builders never check their input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace stmtree {

// Marks, exactly 11 characters each.
extern const char* const kExprTagOpen;       // "#B2EX505KE#"
extern const char* const kExprTagArgs;       // "#ACW4SN50U#"
extern const char* const kExprTagClose;      // "#BRXPHD63Y#"
extern const char* const kExprTagOffsetSep;  // "#ACW19UGBL#" (relative-offset tags only)
constexpr int kExprTagMarkLength = 11;

// Names of the qualified-name tags.
extern const char* const kExprQName;          // "expr_qname_dravo"
extern const char* const kExprQRName;         // "expr_qrname_dravo"
extern const char* const kExprBinDataToText;  // "expr_bindata_to_text_dravo"

// Relative-date scale; the ordinals are fixed (0 years ... 4 weeks).
enum TRDVScaleType : std::uint8_t { rdvYears, rdvMonths, rdvDays, rdvQuarters, rdvWeeks };

// Names of the relative-offset tags, indexed by TRDVScaleType.
extern const char* const RelativeOffsetTagNames[5];

// Open mark, name, argument mark, the arguments joined by ",", close mark.
std::string ExprFunction_Common(const std::string& name, const std::vector<std::string>& args);

// Qualified-name tags. The (alias, field) forms write the qualified-name text of the
// pair; the one-text forms take an already formed qualified-name text as it stands.
std::string EXPR_QName(const std::string& alias, const std::string& field);
std::string EXPR_QName(const std::string& qualifiedText);
std::string EXPR_QRName(const std::string& alias, const std::string& field);
std::string EXPR_QRName(const std::string& qualifiedText);
std::string EXPR_BinDataToText(const std::string& alias, const std::string& field);
std::string EXPR_BinDataToText(const std::string& qualifiedText);

std::string EXPR_Upper(const std::string& expr);
std::string EXPR_Count(const std::string& expr);
std::string EXPR_Max(const std::string& expr);
std::string EXPR_Min(const std::string& expr);
std::string EXPR_Sum(const std::string& expr);
std::string EXPR_Avg(const std::string& expr);
std::string EXPR_Coalesce(const std::vector<std::string>& exprs);
std::string EXPR_Round(const std::string& expr, int digits);
std::string EXPR_YearFromDate(const std::string& expr);
// No tag: the texts joined by " || ".
std::string EXPR_Concat(const std::vector<std::string>& exprs);

// Relative dates; every date argument is expression text that yields a date.
std::string EXPR_Today();
std::string EXPR_CurrentTime();
std::string EXPR_YearStart(const std::string& date);
std::string EXPR_YearEnd(const std::string& date);
std::string EXPR_MonthStart(const std::string& date);
std::string EXPR_MonthEnd(const std::string& date);
std::string EXPR_WeekStart(const std::string& date);
std::string EXPR_WeekEnd(const std::string& date);
std::string EXPR_QuartStart(const std::string& date);
std::string EXPR_QuartEnd(const std::string& date);
std::string EXPR_NextDay(const std::string& date);
// date + "#ACW19UGBL#" + offset under the relative-offset tag of the scale.
std::string EXPR_RelativeDate(const std::string& date, const std::string& offset, TRDVScaleType scale);
// The start or end of the period of the scale that holds the date (days, start: the
// date itself). A scale outside 0-4 is a contract failure.
std::string EXPR_DateModifier(const std::string& date, TRDVScaleType scale, bool start);

}  // namespace stmtree
