/*
 * Builds the SQL fragments that dialects can share: the caller supplies the words and this code
 * decides where they go. A value passes through WriteValueLiteral, which settles null, empty and
 * typed cases before asking the dialect's TValueLiterals for a form. Relative dates go through
 * Period or Offset, which wrap already written argument text in the strings held by texts_.
 * Registration is counted under a mutex, so several users can install the same writer.
 */
#include "dialects/dialect_common.h"

#include <cmath>

#include "core/format.h"
#include "dataschema/codevalue.h"
#include "dataschema/fieldtypes.h"
#include "sqlmodel/stmtree.h"
#include "sqlmodel/valuesupport.h"
#include "sqlmodel/writer_registry.h"

namespace stmtree {

std::string RegExpLikeText(const std::string& left, const std::string& right, const TPredicate_RegExpMatch& p) {
  // Exactly one of c and i comes first, then the optional letters. A case-insensitive match with
  // both options set gives 'inm'.
  std::string flags = p.get_CaseSensitive() ? "c" : "i";
  if (p.get_PointAsCRLF()) flags += "n";
  if (p.get_MultiLine()) flags += "m";
  return "REGEXP_LIKE(" + left + "," + right + ",'" + flags + "')";
}

// On false, text is left untouched and the caller must write the command itself. Savepoint names
// go through CheckSqlIdentifier before they are joined to the command.
bool TryWriteCommonTransactionCommand(const TSqlTransactionCommand& node, std::string& text) {
  switch (node.get_Command()) {
    case tcCommit: text = "COMMIT"; return true;
    case tcRollBack: text = "ROLLBACK"; return true;
    case tcSetSavePoint:
      text = "SAVEPOINT " + CheckSqlIdentifier(node.get_Statement(), "точка сохранения");
      return true;
    case tcRollBackTo:
      text = "ROLLBACK TO SAVEPOINT " + CheckSqlIdentifier(node.get_Statement(), "точка сохранения");
      return true;
    default: return false;
  }
}

std::unique_ptr<TExpression> FieldExpression(const char* text, const std::string& alias, const std::string& name) {
  auto e = std::make_unique<TExpression>(text, true);
  e->InsertItem(std::make_unique<TQualifiedField>(alias, name));
  return e;
}

std::unique_ptr<TExpression> BinDataToTextExpression(const char* text, const std::string& alias,
                                                     const TColumnExprTechInfo& info) {
  return FieldExpression(text, alias, info.NativeFieldName.empty() ? info.FieldName : info.NativeFieldName);
}

std::unique_ptr<TPredicateComparison> LengthIsZero(const dataschema::TQualifiedName& name, const char* lengthText) {
  auto p = std::make_unique<TPredicateComparison>(coEqual);
  p->set_Left(FieldExpression(lengthText, name.Alias, name.Name));
  p->set_Right(std::make_unique<TExpression>("0", true));
  return p;
}

std::string WriteValueLiteral(const TStmtreeDBSupport& hooks, TValue* value, const TValueLiterals& literals) {
  core::Variant v = value->get_Value();
  std::string type = value->get_ValueType();
  // Null and empty are settled before any branch reads the value's content. Null wins whatever the
  // column type, while an empty value still depends on it.
  if (v.IsNull()) return "NULL";
  if (v.IsEmpty()) return hooks.ExpressionStrForEmptyValue(type);
  // No SQL literal stands for an infinity or NaN.
  if (v.Type() == core::VarType::Double && !std::isfinite(v.AsDouble()))
    throw EStmtree(core::Format("Значение %s не может быть записано в SQL", {v.AsString()}));
  if (type == "CODE") {
    // The code of the value already read (get_CodeValue would read it once more).
    dataschema::TCodeValue code;
    TValuesSupport::CodeValue(v, code);
    return literals.Code(code.AsStorageHex());
  }
  if (dataschema::IsDateTimeDataType(type)) {
    // Any date type that is neither DATE nor TIME is handed on as DATETIME.
    const char* exact = dataschema::FieldTypeIDIs(type, {"DATE"})   ? "DATE"
                        : dataschema::FieldTypeIDIs(type, {"TIME"}) ? "TIME"
                                                                    : "DATETIME";
    return literals.TypedDateTime(hooks, v, exact);
  }
  std::string text;
  // Must precede the switch, because the column type can overrule the value's own kind. With the
  // Oracle literals, integer 16 in a BYTE column becomes HEXTORAW('10'), where the switch would
  // write 16.
  if (literals.TryTyped(type, v, text)) return text;
  switch (v.Type()) {
    case core::VarType::Boolean: return literals.Boolean(v.AsBool());
    case core::VarType::Int: return std::to_string(v.AsInt64());
    case core::VarType::Double: return literals.Float(v.AsDouble());
    case core::VarType::String: return QuoteSqlString(v.AsString());
    case core::VarType::DateTime: return literals.DateTime(v.AsDateTime());
    case core::VarType::Bytes: return literals.Bytes(dataschema::BytesToHex(v.AsBytes()));
    default: break;
  }
  // The qualified name bypasses virtual dispatch. A dialect's override may be what called this
  // function, as in TOraDBSupport, and a virtual call would then recurse without end.
  return hooks.TStmtreeDBSupport::ExpressionStrForValue(value);
}

std::string RelativeDateOffsetTerm(const std::string& offset) {
  size_t i = (!offset.empty() && (offset[0] == '-' || offset[0] == '+')) ? 1 : 0;
  // Starts false when nothing follows the sign, so a lone "-" is not taken for a number.
  bool digits = i < offset.size();
  for (size_t j = i; j < offset.size(); ++j)
    if (offset[j] < '0' || offset[j] > '9') digits = false;
  return digits ? offset : "(" + offset + ")";
}

namespace {

std::string Period(const TRelativeDateTexts::TPeriod& form, const std::string& args) {
  return form.Before + args + form.After;
}

// The brackets from RelativeDateOffsetTerm keep a multiplier applied to the whole offset. With
// Between ",3*", date D and offset n+1 give ADD_MONTHS(D,3*(n+1)), while offset 2 gives
// ADD_MONTHS(D,3*2).
std::string Offset(const TRelativeDateTexts::TOffset& form, const std::string& args) {
  std::string date, offset;
  TStmtreeDBSupport_RelativeDate::SplitOffsetArgs(args, date, offset);
  return form.Before + date + form.Between + RelativeDateOffsetTerm(offset) + form.After;
}

}  // namespace

std::string TTextRelativeDate::DBToday() const {
  // The null test comes first because building a std::string from a null pointer is undefined
  // behaviour.
  if (!texts_.Today) Abstract("DBToday");
  return texts_.Today;
}
std::string TTextRelativeDate::DBCurrentTime() const {
  if (!texts_.CurrentTime) Abstract("DBCurrentTime");
  return texts_.CurrentTime;
}

// Throws without consulting texts_, so a Today text supplied there has no effect in this class.
std::string TClockParameterRelativeDate::DBToday() const {
  throw EStmtree("SQL не читает часы базы данных: текущая дата передаётся параметром");
}

std::string TClockParameterRelativeDate::DBCurrentTime() const {
  throw EStmtree("SQL не читает часы базы данных: текущее время передаётся параметром");
}
std::string TTextRelativeDate::DBYearStart(TExpression*, const std::string& a) const {
  return Period(texts_.YearStart, a);
}
std::string TTextRelativeDate::DBYearEnd(TExpression*, const std::string& a) const { return Period(texts_.YearEnd, a); }
std::string TTextRelativeDate::DBMonthStart(TExpression*, const std::string& a) const {
  return Period(texts_.MonthStart, a);
}
std::string TTextRelativeDate::DBMonthEnd(TExpression*, const std::string& a) const {
  return Period(texts_.MonthEnd, a);
}
std::string TTextRelativeDate::DBWeekStart(TExpression*, const std::string& a) const {
  return Period(texts_.WeekStart, a);
}
std::string TTextRelativeDate::DBWeekEnd(TExpression*, const std::string& a) const { return Period(texts_.WeekEnd, a); }
std::string TTextRelativeDate::DBQuartStart(TExpression*, const std::string& a) const {
  return Period(texts_.QuartStart, a);
}
std::string TTextRelativeDate::DBQuartEnd(TExpression*, const std::string& a) const {
  return Period(texts_.QuartEnd, a);
}
std::string TTextRelativeDate::DBNextDay(TExpression*, const std::string& a) const { return Period(texts_.NextDay, a); }
std::string TTextRelativeDate::DBOffsetYears(TExpression*, const std::string& a) const {
  return Offset(texts_.Years, a);
}
std::string TTextRelativeDate::DBOffsetMonths(TExpression*, const std::string& a) const {
  return Offset(texts_.Months, a);
}
std::string TTextRelativeDate::DBOffsetDays(TExpression*, const std::string& a) const { return Offset(texts_.Days, a); }
std::string TTextRelativeDate::DBOffsetQuarts(TExpression*, const std::string& a) const {
  return Offset(texts_.Quarts, a);
}
std::string TTextRelativeDate::DBOffsetWeeks(TExpression*, const std::string& a) const {
  return Offset(texts_.Weeks, a);
}

void TDialectRegistration::Setup(bool install) {
  // The lock covers both the count and the registry call, so a concurrent install and removal
  // cannot interleave between them.
  std::lock_guard<std::mutex> lock(mutex_);
  if (install) {
    // Two installs take the count from 0 to 2 and register once. The first removal only lowers it
    // to 1, and the second reaches 0 and unregisters. A removal at 0 does nothing, since the count
    // is tested before it is decremented and so never goes negative.
    if (count_++ == 0) Register_DriverId_Convertor(driverId_, writer_);
  } else if (count_ > 0 && --count_ == 0) {
    UnRegister_DriverId_Convertor(driverId_);
  }
}

}  // namespace stmtree
