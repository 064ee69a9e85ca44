#include "sqlmodel/writer_dbsupport.h"

#include <cstddef>
#include <string>

#include "core/casefold.h"
#include "core/clock.h"
#include "core/datetime.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/formatsettings.h"
#include "core/log.h"
#include "dataschema/codevalue.h"
#include "dataschema/fieldtypes.h"
#include "dataschema/schemaspec.h"
#include "sqlmodel/codecmp.h"
#include "sqlmodel/stmtree.h"

namespace stmtree {

using dataschema::IsDateTimeDataType;
using dataschema::IsFloatDataType;
using dataschema::IsNumericDataType;
using dataschema::IsTextDataType;

// Fixed names, so that LocalClockParameter can find a parameter it added earlier to the same query
// and reuse it.
const char* const kLocalTodayParamName = "P_TODAY_BQ593EQE9";
const char* const kLocalCurrentTimeParamName = "P_CURRTIME_BQ593EQE9";

namespace {
// Each tag is 11 characters long, and the parsing code skips tags by that number instead of
// measuring them. The Latin letters must stay upper case, because the argument tag and the offset
// separator are searched for in text already folded to upper case.
const char* const kTagOpen = "#B2EX505KE#";
const char* const kTagArgs = "#ACW4SN50U#";
const char* const kTagClose = "#BRXPHD63Y#";
const char* const kTagOffsetSeparator = "#ACW19UGBL#";
}  // namespace

// Hands out a pointer to one shared immutable instance, built on the first call. Callers must not
// delete it.
TStmtreeDBSupportClass StmtreeDBSupportClass() {
  static const TStmtreeDBSupport generic;
  return &generic;
}

// Many methods below consist of this call alone and have no return statement, so it must not come
// back to them. ClassName() puts the class of the actual object into the error.
void TStmtreeDBSupport::Abstract(const char* method) const { core::AbstractMethodError(ClassName(), method); }

// --- template comparisons --------------------------------------------------------------------

std::string TStmtreeDBSupport::TemplateComparison_PrepareExpr_Date(const std::string&, const std::string&) const {
  Abstract("TemplateComparison_PrepareExpr_Date");
}
std::string TStmtreeDBSupport::TemplateComparison_PrepareExpr_Time(const std::string&, const std::string&) const {
  Abstract("TemplateComparison_PrepareExpr_Time");
}
std::string TStmtreeDBSupport::TemplateComparison_PrepareExpr_Byte(const std::string&, const std::string&) const {
  Abstract("TemplateComparison_PrepareExpr_Byte");
}
std::string TStmtreeDBSupport::TemplateComparison_PrepareExpr_Boolean(const std::string&, const std::string&) const {
  Abstract("TemplateComparison_PrepareExpr_Boolean");
}
std::string TStmtreeDBSupport::TemplateComparison_PrepareExpr_Float(const std::string&, const std::string&) const {
  Abstract("TemplateComparison_PrepareExpr_Float");
}
std::string TStmtreeDBSupport::TemplateComparison_PrepareExpr_Code(const std::string&, const std::string&) const {
  Abstract("TemplateComparison_PrepareExpr_Code");
}
// The one comparison hook with a working default: text can be matched against a template without
// conversion. It also receives the template itself, which the other hooks do not.
std::string TStmtreeDBSupport::TemplateComparison_PrepareExpr_Text(const std::string& expr, const std::string&,
                                                                   const std::string&) const {
  return expr;
}
std::string TStmtreeDBSupport::TemplateComparison_PrepareExpr_Other(const std::string&, const std::string&) const {
  Abstract("TemplateComparison_PrepareExpr_Other");
}

// Picks the hook by data type, and the first test that accepts the type wins. CODE is compared
// exactly, while DATE, TIME, BYTE and BOOLEAN are matched without regard to case. A type that no
// test accepts ends in the Other hook, which a dialect has to override just like the rest, Text
// excepted.
std::string TStmtreeDBSupport::TemplateComparison_PrepareExpr(const std::string& expr, const std::string& templ,
                                                              const std::string& type) const {
  if (core::SameText(type, "DATE")) return TemplateComparison_PrepareExpr_Date(expr, type);
  if (core::SameText(type, "TIME")) return TemplateComparison_PrepareExpr_Time(expr, type);
  if (core::SameText(type, "BYTE")) return TemplateComparison_PrepareExpr_Byte(expr, type);
  if (IsTextDataType(type)) return TemplateComparison_PrepareExpr_Text(expr, templ, type);
  if (core::SameText(type, "BOOLEAN")) return TemplateComparison_PrepareExpr_Boolean(expr, type);
  if (IsFloatDataType(type)) return TemplateComparison_PrepareExpr_Float(expr, type);
  if (type == "CODE") return TemplateComparison_PrepareExpr_Code(expr, type);
  return TemplateComparison_PrepareExpr_Other(expr, type);
}

// Reads the separator on each call, so a change of the format settings takes effect at once. With
// '.' the result is 00.00.0000.
std::string TStmtreeDBSupport::TemplateComparison_ZeroDateStr() {
  std::string sep(1, core::FormatSettings().DateSeparator);
  return "00" + sep + "00" + sep + "0000";
}

// --- values and parameters -------------------------------------------------------------------

std::unique_ptr<TColumnExpression> TStmtreeDBSupport::BuildByteValueExpr(
    std::unique_ptr<TColumnExpression> expr) const {
  return expr;
}

std::unique_ptr<TPredicateForCodeComparisonTranslator>
TStmtreeDBSupport::CodeSupport_GetPredicateForCodeComparisonTranslator() const {
  return std::make_unique<TPredicateForCodeComparisonTranslator>();
}

core::Variant TStmtreeDBSupport::CheckValue(const core::Variant& value, const std::string& type) const {
  if (value.IsNull()) return value;
  if (IsNumericDataType(type)) return value.IsEmpty() ? core::Variant(0) : value;
  if (IsTextDataType(type)) {
    // A zero-length string counts as empty too, so text columns receive one space and never "".
    if (value.IsEmpty() || value.AsString().empty()) return core::Variant(" ");
    return value;
  }
  if (type == "CODE") {
    if (value.IsEmpty()) return core::Variant("00");
    return core::Variant(dataschema::TCodeValue::FromVariant(value).AsStorageHex());
  }
  if (type == "DATE") {
    // Date and time values always carry both halves, so the unused half is set to a fixed one. For
    // a DATE value with 14:30 in it, the day is kept and 14:30 gives way to the time of
    // SDateNulInTime; without this, equal days could compare as different.
    if (value.IsEmpty()) return core::Variant::FromDateTime(core::SDateNulInDateTime);
    return core::Variant::FromDateTime(
        core::CombineDateTime(core::DateOf(value.AsDateTime()), core::TimeOf(core::SDateNulInTime)));
  }
  if (type == "TIME") {
    // The mirror case of DATE: 14:30 on whatever day keeps 14:30 and takes the day of
    // SDateNulInDate.
    if (value.IsEmpty()) return core::Variant::FromDateTime(core::SDateNulInDateTime);
    return core::Variant::FromDateTime(
        core::CombineDateTime(core::DateOf(core::SDateNulInDate), core::TimeOf(value.AsDateTime())));
  }
  if (type == "DATETIME") {
    if (value.IsEmpty()) return core::Variant::FromDateTime(core::SDateNulInDateTime);
    return value;
  }
  return value;
}

// Goes together with CheckValue, which turns a code into hex text: the parameter has to be
// declared as a string to match.
std::string TStmtreeDBSupport::CheckValueTypeForParam(const std::string& type) const {
  return type == "CODE" ? std::string("STRING") : type;
}

std::string TStmtreeDBSupport::SequenceNameForTable(const std::string&) const { Abstract("SequenceNameForTable"); }

// Builds the constant that represents "no value" for a type. The choices agree with CheckValue for
// numbers, text and DATETIME, but BOOLEAN gets false here, and an unknown type throws instead of
// passing through.
std::unique_ptr<TValueConst> TStmtreeDBSupport::CreateColumnExprForEmptyValue(const std::string& type) const {
  if (IsNumericDataType(type)) return std::make_unique<TValueConst>(core::Variant(0), type);
  if (IsTextDataType(type)) return std::make_unique<TValueConst>(core::Variant(" "), type);
  if (IsDateTimeDataType(type))
    return std::make_unique<TValueConst>(core::Variant::FromDateTime(core::SDateNulInDateTime), type);
  if (type == "BOOLEAN") return std::make_unique<TValueConst>(core::Variant(false), type);
  if (type == "CODE") return TValueConst::CreateEmpty("CODE");
  throw EStmtree(core::Format("Создание выражения для \"%s\" не поддержано", {type}));
}

// Returns a clone, so the caller's parameter keeps its place and its owner.
std::unique_ptr<TParameter> TStmtreeDBSupport::CreateColumnExprForParameter(const TParameter& param,
                                                                            const std::string&) const {
  return param.CloneAs<TParameter>();
}

std::unique_ptr<TValueConst> TStmtreeDBSupport::CreateColumnExprForValue(const core::Variant& value,
                                                                         const std::string& type) const {
  if (value.IsNull()) return TValueConst::CreateNull("UNKNOWN");
  if (value.IsEmpty()) return CreateColumnExprForEmptyValue(type);
  return std::make_unique<TValueConst>(value, type);
}

// Ownership goes in and comes straight back out; a dialect can put something around the parameter
// here.
std::unique_ptr<TParameter> TStmtreeDBSupport::WrapParameter(std::unique_ptr<TParameter> param,
                                                             const std::string&) const {
  return param;
}

std::unique_ptr<TColumnExpression> TStmtreeDBSupport::WrapColumnExprForOrderItem(
    std::unique_ptr<TColumnExpression> expr, const std::string&, bool upper) const {
  if (!upper) return expr;
  auto wrapper = std::make_unique<TExpression>(Upper("??"), true);
  wrapper->InsertItem(std::move(expr));
  return wrapper;
}

namespace {
// Ends both full-text methods below, which is why neither returns anything. It tells a schema that
// names no search engine apart from one whose engine is not supported, so the message points to
// the right cause.
[[noreturn]] void RefuseFullText(dataschema::TFullTextEngine engine) {
  if (engine == dataschema::TFullTextEngine::None)
    throw core::ELog(core::EError("В метаописателе не указан способ полнотекстового поиска"));
  throw core::ELog(core::EError(core::Format("Указанный способ полнотекстового поиска (%s) не поддержан",
                                             {dataschema::FullTextEngineName(engine)})));
}

}  // namespace

std::unique_ptr<TPredicate> TStmtreeDBSupport::CreateFTSExpression(dataschema::TFullTextEngine engine,
                                                                   TPredicateFullTextSearch*, TQueryParams*) const {
  RefuseFullText(engine);
}

std::unique_ptr<TExpression> TStmtreeDBSupport::CreateFTSRangeExpression(dataschema::TFullTextEngine engine,
                                                                         int) const {
  RefuseFullText(engine);
}

// The counterpart of CreateColumnExprForEmptyValue for callers that need SQL text instead of a
// node. Quotes belong to the result: empty text yields three characters, a space between two
// apostrophes.
std::string TStmtreeDBSupport::ExpressionStrForEmptyValue(const std::string& type) const {
  if (IsNumericDataType(type)) return "0";
  if (IsTextDataType(type)) return "' '";
  if (IsDateTimeDataType(type)) return "01.01.1872 00:00:00";
  if (type == "BOOLEAN") return "FALSE";
  if (type == "CODE") return "'00'";
  throw core::ELog(core::EError(core::Format("Приведение пустого значения к строку для \"%s\" не поддержано", {type})));
}

// Covers just the two cases that need no dialect knowledge. An override can deal with real values
// itself and leave NULL and empty ones to this method; a real value that arrives here throws.
std::string TStmtreeDBSupport::ExpressionStrForValue(TValue* value) const {
  core::Variant v = value->get_Value();
  if (v.IsNull()) return "NULL";
  if (v.IsEmpty()) return ExpressionStrForEmptyValue(value->get_ValueType());
  throw core::ELog(core::EError(core::Format(
      "Приведение непустого и не-NULL значения \"%s\" к строке должно быть перекрыто в методе ExpressionStrForValue()",
      {value->get_ValueType()})));
}

std::string TStmtreeDBSupport::DBYearFromDateTemplate() const {
  throw EStmtree(std::string("Метод ") + ClassName() + ".DBYearFromDateTemplate не реализован");
}

// Start and count are written out as given, with no shift or range check: ("t.name", 1, 3) gives
// SubStr(t.name,1,3).
std::string TStmtreeDBSupport::SubStr(const std::string& text, int start, int count) const {
  return core::Format("SubStr(%s,%d,%d)", {text, start, count});
}

std::string TStmtreeDBSupport::PrepareFieldForAgregateFunction(const std::string& field, const std::string&,
                                                               int) const {
  return field;
}

std::unique_ptr<TExpression> TStmtreeDBSupport::CreateBinDataToTextExpression(const std::string&,
                                                                              const TColumnExprTechInfo&) const {
  Abstract("CreateBinDataToTextExpression");
}

TStmtreeConvertorClass TStmtreeDBSupport::SyntaxConvertor() const { return StmtreeConvertorClass(); }

// Large binary and memo columns have no neutral comparison with an empty value, so
// NullComparison_Translate relies on the dialect for these two.
std::unique_ptr<TPredicateComparison> TStmtreeDBSupport::NullComparison_Blob(const dataschema::TQualifiedName&) const {
  Abstract("NullComparison_Blob");
}
std::unique_ptr<TPredicateComparison> TStmtreeDBSupport::NullComparison_Memo(const dataschema::TQualifiedName&) const {
  Abstract("NullComparison_Memo");
}
TStmtreeDBSupport_RelativeDateClass TStmtreeDBSupport::RelativeDateSupport() const { Abstract("RelativeDateSupport"); }

// --- non-virtual operations ------------------------------------------------------------------

namespace {

// The template with a in place of its one "%s": these wrap a column on every write, so a
// template holding no other "%" is filled without the general formatter's argument list.
std::string FillTemplate(const std::string& fmt, const std::string& a) {
  const std::size_t p = fmt.find('%');
  // The short path needs exactly one '%' and an 's' right after it. No '%' at all, a '%' at the
  // very end, another specifier or a second '%' sends the template to the general formatter.
  if (p == std::string::npos || p + 1 >= fmt.size() || fmt[p + 1] != 's' || fmt.find('%', p + 2) != std::string::npos)
    return core::Format(fmt, {a});
  std::string out;
  // The two characters of "%s" drop out. UPPER(%s) has 9 characters and t.name has 6, so 9 - 2 + 6
  // = 13, the length of UPPER(t.name). A '%' inside the argument is copied as it is and not read
  // as a format.
  out.reserve(fmt.size() - 2 + a.size());
  out.append(fmt, 0, p).append(a).append(fmt, p + 2, std::string::npos);
  return out;
}

}  // namespace

// Each of these wrappers fills the template method of the same name, so a dialect changes the SQL
// by supplying another template. The argument goes in whole: with a template COALESCE(%s), the
// string "a,b" becomes COALESCE(a,b).
std::string TStmtreeDBSupport::Upper(const std::string& a) const { return FillTemplate(DBUpperTemplate(), a); }
std::string TStmtreeDBSupport::DBCount(const std::string& a) const { return FillTemplate(DBCountTemplate(), a); }
std::string TStmtreeDBSupport::DBMax(const std::string& a) const { return FillTemplate(DBMaxTemplate(), a); }
std::string TStmtreeDBSupport::DBMin(const std::string& a) const { return FillTemplate(DBMinTemplate(), a); }
std::string TStmtreeDBSupport::DBSum(const std::string& a) const { return FillTemplate(DBSumTemplate(), a); }
std::string TStmtreeDBSupport::DBAvg(const std::string& a) const { return FillTemplate(DBAvgTemplate(), a); }
std::string TStmtreeDBSupport::DBCoalesce(const std::string& a) const { return FillTemplate(DBCoalesceTemplate(), a); }
std::string TStmtreeDBSupport::DBRound(const std::string& a) const { return FillTemplate(DBRoundTemplate(), a); }
std::string TStmtreeDBSupport::DBYearFromDate(const std::string& a) const {
  return FillTemplate(DBYearFromDateTemplate(), a);
}

// Returns true once the expression's text has been replaced. The table is searched first, and a
// name it does not hold goes on to the relative dates, so a support class that lets such names
// through must override RelativeDateSupport.
bool TStmtreeDBSupport::TryReplaceFunctionTagWithNativeFunction(TSqlQuery* query, TExpression* expression,
                                                                const std::string& name,
                                                                const std::string& args) const {
  using Fn = std::string (TStmtreeDBSupport::*)(const std::string&) const;
  static const std::pair<const char*, Fn> kTable[] = {{"expr_upper_dravo", &TStmtreeDBSupport::Upper},
                                                      {"expr_count_dravo", &TStmtreeDBSupport::DBCount},
                                                      {"expr_max_dravo", &TStmtreeDBSupport::DBMax},
                                                      {"expr_min_dravo", &TStmtreeDBSupport::DBMin},
                                                      {"expr_sum_dravo", &TStmtreeDBSupport::DBSum},
                                                      {"expr_avg_dravo", &TStmtreeDBSupport::DBAvg},
                                                      {"expr_coalesce_dravo", &TStmtreeDBSupport::DBCoalesce},
                                                      {"expr_round_dravo", &TStmtreeDBSupport::DBRound},
                                                      {"expr_year_from_date", &TStmtreeDBSupport::DBYearFromDate}};
  for (const auto& [tag, fn] : kTable) {
    // This comparison is case-sensitive, unlike the one in TryTranslate. The method is called
    // through this, so the templates of the actual dialect are used.
    if (name == tag) {
      expression->set_Expr((this->*fn)(args));
      return true;
    }
  }
  return RelativeDateSupport()->TryTranslate(query, expression, name, args);
}

// The getter selects the translator, so a dialect needs to override only that to change how code
// comparisons are broken up. The translator lives for this one call.
std::unique_ptr<TPredicate> TStmtreeDBSupport::CodeSupport_ConvertPredicateForCodeComparisonToSimplePredicates(
    TPredicateForCodeComparison* predicate) const {
  std::unique_ptr<TPredicateForCodeComparisonTranslator> translator =
      CodeSupport_GetPredicateForCodeComparisonTranslator();
  return translator->Translate(predicate);
}

std::unique_ptr<TPredicateComparison> TStmtreeDBSupport::NullComparison_Comparison(
    const dataschema::TQualifiedName& name, const std::string& type) const {
  auto p = std::make_unique<TPredicateComparison>(coEqual);
  p->set_Left(std::make_unique<TQualifiedField>(name.Alias, name.Name));
  p->set_Right(CreateColumnExprForEmptyValue(type));
  return p;
}

std::unique_ptr<TPredicate> TStmtreeDBSupport::NullComparison_Translate(const dataschema::TQualifiedName& name,
                                                                        const std::string& type, bool negated) const {
  std::unique_ptr<TPredicateComparison> p;
  if (core::SameText(type, "MEMO"))
    p = NullComparison_Memo(name);
  else if (core::SameText(type, "BLOB"))
    p = NullComparison_Blob(name);
  else
    p = NullComparison_Comparison(name, type);
  // Negation is applied to the finished predicate, so the three builders above produce just the
  // positive form.
  p->set_Not(negated);
  return p;
}

// --- function tags ---------------------------------------------------------------------------

void ReplaceFunctionTagsWithNativeFunctions(TSqlQuery* query, TExpression* expression,
                                            const TStmtreeDBSupport& dbSupport) {
  // Empty text breaks the contract, while text without the opening tag is ordinary SQL and is left
  // alone. Once the opening tag is there, the closing one is required as well.
  const std::string& text = expression->get_Expr();
  core::Contract(!text.empty(), "ReplaceFunctionTagsWithNativeFunctions: пустой текст выражения");
  const size_t markLen = 11;
  if (text.size() < markLen || !core::SameTextLatin(text.substr(0, markLen), kTagOpen)) return;
  // The length check comes first: with fewer than 22 characters the two tags would overlap and the
  // length of inner would wrap around.
  core::Contract(text.size() >= 2 * markLen && core::SameTextLatin(text.substr(text.size() - markLen), kTagClose),
                 "ReplaceFunctionTagsWithNativeFunctions: нет закрывающей метки в \"" + text + "\"");
  std::string inner = text.substr(markLen, text.size() - 2 * markLen);
  std::string name, args;
  // Folding is for searching only; name and args are cut from inner to keep their original case.
  // The positions carry over because folding must not change the length.
  std::string folded = core::UpperCaseLatin(inner);
  size_t sep = folded.find(kTagArgs);
  if (sep == std::string::npos) {
    name = inner;
  } else {
    name = inner.substr(0, sep);
    size_t second = folded.find(kTagArgs, sep + markLen);
    // Arguments end at a second argument tag if there is one, and the rest is dropped. With a
    // four-letter name sep is 4 and args starts at 15; a second tag at 18 gives 18 - 4 - 11 = 3
    // characters.
    args = inner.substr(sep + markLen, second == std::string::npos ? std::string::npos : second - sep - markLen);
  }
  dbSupport.TryReplaceFunctionTagWithNativeFunction(query, expression, name, args);
}

// --- relative dates --------------------------------------------------------------------------

void TStmtreeDBSupport_RelativeDate::Abstract(const char* method) const {
  core::AbstractMethodError(ClassName(), method);
}

std::string TStmtreeDBSupport_RelativeDate::DBToday() const { Abstract("DBToday"); }
std::string TStmtreeDBSupport_RelativeDate::DBCurrentTime() const { Abstract("DBCurrentTime"); }
// Stamps out one body per date function; #Fn turns the method name into the string shown in the
// error, so the two cannot drift apart.
#define STMTREE_RELDATE_ABSTRACT(Fn) \
  std::string TStmtreeDBSupport_RelativeDate::Fn(TExpression*, const std::string&) const { Abstract(#Fn); }
STMTREE_RELDATE_ABSTRACT(DBYearStart)
STMTREE_RELDATE_ABSTRACT(DBYearEnd)
STMTREE_RELDATE_ABSTRACT(DBMonthStart)
STMTREE_RELDATE_ABSTRACT(DBMonthEnd)
STMTREE_RELDATE_ABSTRACT(DBWeekStart)
STMTREE_RELDATE_ABSTRACT(DBWeekEnd)
STMTREE_RELDATE_ABSTRACT(DBQuartStart)
STMTREE_RELDATE_ABSTRACT(DBQuartEnd)
STMTREE_RELDATE_ABSTRACT(DBNextDay)
STMTREE_RELDATE_ABSTRACT(DBOffsetYears)
STMTREE_RELDATE_ABSTRACT(DBOffsetMonths)
STMTREE_RELDATE_ABSTRACT(DBOffsetDays)
STMTREE_RELDATE_ABSTRACT(DBOffsetQuarts)
STMTREE_RELDATE_ABSTRACT(DBOffsetWeeks)
#undef STMTREE_RELDATE_ABSTRACT

void TStmtreeDBSupport_RelativeDate::SplitOffsetArgs(const std::string& args, std::string& date, std::string& offset) {
  // Searches from the end, because the date part may itself hold an offset expression with its own
  // separator. From A, separator, B, separator, 3 the date becomes "A, separator, B" and the
  // offset "3".
  size_t pos = core::UpperCaseLatin(args).rfind(kTagOffsetSeparator);
  core::Contract(pos != std::string::npos, "Относительная дата: нет разделителя смещения в \"" + args + "\"");
  date = args.substr(0, pos);
  offset = args.substr(pos + 11);
}

// Returns false and leaves the expression untouched for an unknown name. Today and the current
// time are handled outside the table because they need the query, to which they may add a
// parameter. The other functions get the expression and the unsplit arguments.
bool TStmtreeDBSupport_RelativeDate::TryTranslate(TSqlQuery* query, TExpression* expression, const std::string& name,
                                                  const std::string& args) const {
  using Fn = std::string (TStmtreeDBSupport_RelativeDate::*)(TExpression*, const std::string&) const;
  static const std::pair<const char*, Fn> kTable[] = {
      {"expr_reldate_year_start", &TStmtreeDBSupport_RelativeDate::DBYearStart},
      {"expr_reldate_year_end", &TStmtreeDBSupport_RelativeDate::DBYearEnd},
      {"expr_reldate_month_start", &TStmtreeDBSupport_RelativeDate::DBMonthStart},
      {"expr_reldate_month_end", &TStmtreeDBSupport_RelativeDate::DBMonthEnd},
      {"expr_reldate_week_start", &TStmtreeDBSupport_RelativeDate::DBWeekStart},
      {"expr_reldate_week_end", &TStmtreeDBSupport_RelativeDate::DBWeekEnd},
      {"expr_reldate_quart_start", &TStmtreeDBSupport_RelativeDate::DBQuartStart},
      {"expr_reldate_quart_end", &TStmtreeDBSupport_RelativeDate::DBQuartEnd},
      {"expr_reldate_next_day", &TStmtreeDBSupport_RelativeDate::DBNextDay},
      {"expr_reldate_relative_offset_years", &TStmtreeDBSupport_RelativeDate::DBOffsetYears},
      {"expr_reldate_relative_offset_months", &TStmtreeDBSupport_RelativeDate::DBOffsetMonths},
      {"expr_reldate_relative_offset_days", &TStmtreeDBSupport_RelativeDate::DBOffsetDays},
      {"expr_reldate_relative_offset_quarts", &TStmtreeDBSupport_RelativeDate::DBOffsetQuarts},
      {"expr_reldate_relative_offset_weeks", &TStmtreeDBSupport_RelativeDate::DBOffsetWeeks}};
  std::string text;
  if (core::SameText(name, "expr_reldate_today")) {
    text = Translate_Today(query, expression);
  } else if (core::SameText(name, "expr_reldate_current_time")) {
    text = Translate_CurrentTime(query, expression);
  } else {
    // Points into the static table, so it stays valid after the loop.
    const Fn* found = nullptr;
    for (const auto& [tag, fn] : kTable)
      if (core::SameText(name, tag)) {
        found = &fn;
        break;
      }
    if (!found) return false;
    text = (this->*(*found))(expression, args);
  }
  // Set last, after the handler has had its chance to add sub-items for the placeholders in the
  // text it returns.
  expression->set_Expr(text);
  return true;
}

namespace {
std::string LocalClockParameter(TSqlQuery* query, TExpression* expression, const char* name, const char* type,
                                const core::Variant& value) {
  core::Contract(query != nullptr, "Относительная дата: не задан запрос для параметра " + std::string(name));
  TQueryParams* params = query->NewParams();
  TQueryParam* found = nullptr;
  TParamStatic* param = nullptr;
  if (params->TryFindParam(name, found)) {
    // The name may already belong to a parameter of another kind that cannot hold a value; the
    // contract stops here before anything is written to it.
    param = SqlCast<TParamStatic>(found);
    core::Contract(param != nullptr, std::string("Параметр ") + name + " не может принять значение");
  } else {
    param = params->AddQueryParam(name, ptInput);
  }
  param->set_ValueType(type);
  param->set_Value(value);
  expression->InsertItem(std::make_unique<TParamRef>(name));
  return "??";
}
}  // namespace

// UseLocalCurrentDate decides whose clock counts. If it is false, the database computes the date
// through DBToday and the query needs no parameter.
std::string TStmtreeDBSupport_RelativeDate::Translate_Today(TSqlQuery* query, TExpression* expression) const {
  if (!UseLocalCurrentDate()) return DBToday();
  return LocalClockParameter(query, expression, kLocalTodayParamName, "DATE",
                             core::Variant::FromDateTime(core::Today()));
}

std::string TStmtreeDBSupport_RelativeDate::Translate_CurrentTime(TSqlQuery* query, TExpression* expression) const {
  if (!UseLocalCurrentDate()) return DBCurrentTime();
  // Only the time of day is bound, matching the type TIME.
  return LocalClockParameter(query, expression, kLocalCurrentTimeParamName, "TIME",
                             core::Variant::FromDateTime(core::TimeOf(core::Now())));
}

}  // namespace stmtree
