/*
 * Converts the SQL model's enums to text and back. Each name table is indexed by enum value, and
 * the Decode functions search a table through FindText and cast the index found to the enum. Table
 * order must therefore match the enum declarations, in both directions. Text that is not found
 * ends in Refuse, which throws EContractFailed with the text in its message.
 */
#include "sqlmodel/enums.h"

#include <cstring>

#include "core/casefold.h"
#include "core/exceptions.h"

namespace stmtree {

const char* const BooleanOpToString[2] = {"and", "or"};
// Position is meaning: "<>" stands at index 1, so decoding it yields the enum member with value 1.
// Swapping two entries would silently swap two operators.
const char* const ComparisonToString[6] = {"=", "<>", "<", ">", "<=", ">="};
const char* const ComparisonCodeToString[6] = {
    "подчинено непосредственно", "подчинено непосредственно или равно", "лист", "лист или равно", "подчинено",
    "подчинено или равно"};
// The full join is one word here and two words in the SQL table below; DecodeJoinTypeStr accepts
// the one-word form.
const char* const JoinTypeToStringForJson[4] = {"left", "right", "inner", "fullouter"};
const char* const JoinTypeToStringForSql[4] = {"left", "right", "inner", "full outer"};
const char* const OrderDirectionToStr[2] = {"asc", "desc"};
const char* const UnionTypeToString[4] = {"union", "union all", "intersect", "minus"};
const char* const TransactionCommandToString[6] = {"tcSetTransaction", "tcRollBack",   "tcCommit",
                                                   "tcSetSavePoint",   "tcRollBackTo", "tcRemoveSavePoint"};
const char* const ParamTypeToString[5] = {"ptUnknown", "ptInput", "ptOutput", "ptInputOutput", "ptResult"};
// The size 42 is repeated in DecodeFieldType, so both must change when a type is added.
const char* const FieldTypeToString[42] = {
    "ftUnknown",     "ftString",    "ftSmallint",  "ftInteger",       "ftWord",     "ftBoolean",      "ftFloat",
    "ftCurrency",    "ftBCD",       "ftDate",      "ftTime",          "ftDateTime", "ftBytes",        "ftVarBytes",
    "ftAutoInc",     "ftBlob",      "ftMemo",      "ftGraphic",       "ftFmtMemo",  "ftParadoxOle",   "ftDBaseOle",
    "ftTypedBinary", "ftCursor",    "ftFixedChar", "ftWideString",    "ftLargeint", "ftADT",          "ftArray",
    "ftReference",   "ftDataSet",   "ftOraBlob",   "ftOraClob",       "ftVariant",  "ftInterface",    "ftIDispatch",
    "ftGuid",        "ftTimeStamp", "ftFMTBcd",    "ftFixedWideChar", "ftWideMemo", "ftOraTimeStamp", "ftOraInterval"};

namespace {

// The separator goes before each name but the first: two commands joined with ", " give
// "tcSetTransaction, tcCommit", and an empty list gives "".
std::string JoinNames(const std::vector<TTransactionCommand>& commands, const std::string& sep) {
  std::string result;
  for (size_t i = 0; i < commands.size(); ++i) {
    if (i > 0) result += sep;
    result += TransactionCommandToString[commands[i]];
  }
  return result;
}

// Index of the entry equal to text (exactly, or folding Latin letters only), or -1.
int FindText(const char* const* table, int count, const std::string& text, bool latinFold) {
  for (int i = 0; i < count; ++i) {
    if (latinFold ? core::SameTextLatin(table[i], text) : text == table[i]) return i;
  }
  return -1;
}

// Marked noreturn because callers cast the index right after the check; coming back would turn -1
// into an enum value.
[[noreturn]] void Refuse(const char* prefix, const std::string& text) {
  throw core::EContractFailed(std::string(prefix) + text);
}

}  // namespace

// Names come out in the set's iteration order, while the vector overload keeps the caller's order
// and any repeats.
std::string TransactionCommands(const TTransactionCommandSet& commands, const std::string& separator) {
  return JoinNames(std::vector<TTransactionCommand>(commands.begin(), commands.end()), separator);
}

std::string TransactionCommands(const std::vector<TTransactionCommand>& commands, const std::string& separator) {
  return JoinNames(commands, separator);
}

TComparisonOperation DecodeComparisonStr(const std::string& text) {
  // The last argument turns on Latin-only folding, which makes no difference to operators made of
  // symbols.
  int i = FindText(ComparisonToString, 6, text, true);
  if (i < 0) Refuse("Не удалось распознать операцию сравнения ", text);
  return static_cast<TComparisonOperation>(i);
}

TComparisonCodeOperation DecodeCodeComparisonStr(const std::string& text) {
  // These names are Cyrillic and only Latin letters are folded, so the Cyrillic letters must match
  // in case.
  int i = FindText(ComparisonCodeToString, 6, text, true);
  if (i < 0) Refuse("Не удалось распознать операцию кодификаторного сравнения ", text);
  return static_cast<TComparisonCodeOperation>(i);
}

TJoinType DecodeJoinTypeStr(const std::string& text) {
  static const char* const kNames[4] = {"LEFT", "RIGHT", "INNER", "FULLOUTER"};
  // Case is removed by upper-casing the input, so "Left" matches "LEFT" and gives 0. "full outer"
  // with a space matches nothing and is refused.
  int i = FindText(kNames, 4, core::UpperCase(text), false);
  if (i < 0) Refuse("Не удалось распознать тип слияния ", text);
  return static_cast<TJoinType>(i);
}

TUnionType DecodeUnionTypeStr(const std::string& text) {
  static const char* const kNames[4] = {"UNION", "UNION ALL", "INTERSECT", "MINUS"};
  // "Union All" becomes "UNION ALL" and gives 1; the single space between the words is required.
  int i = FindText(kNames, 4, core::UpperCase(text), false);
  if (i < 0) Refuse("Не удалось распознать тип объединения ", text);
  return static_cast<TUnionType>(i);
}

TFieldType DecodeFieldType(const std::string& text) {
  // Compared exactly, so case matters: "ftInteger" gives 3 and "ftinteger" is refused.
  int i = FindText(FieldTypeToString, 42, text, false);
  if (i < 0) Refuse("Не удалось распознать тип поля ", text);
  return static_cast<TFieldType>(i);
}

TParamType DecodeParamType(const std::string& text) {
  int i = FindText(ParamTypeToString, 5, text, false);
  if (i < 0) Refuse("Не удалось распознать тип параметра ", text);
  return static_cast<TParamType>(i);
}

}  // namespace stmtree
