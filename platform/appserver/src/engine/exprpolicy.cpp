/*
 * Answers yes or no for the pieces of an SQL expression. A word passes when it stands in a fixed
 * list or when a registered recognizer accepts it, and a symbol passes when it is one of a fixed
 * set of single characters. Two further checks test how parameter names and plain names are
 * spelled. The recognizer list is the state that changes at run time: it is shared by the whole
 * process and guarded by one mutex, so recognizers may come and go while words are being checked.
 */
#include "appserver/exprpolicy.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace appserver {

namespace {

// Works byte by byte. The lambda takes unsigned char because std::toupper is undefined for a
// negative char, which a UTF-8 byte could be.
std::string Upper(std::string_view s) {
  std::string r(s);
  std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return r;
}

// Keywords of expressions (never of statements: no SELECT, FROM, PRAGMA, ATTACH...) and
// the functions that the engines provide and the writers emit.
const std::set<std::string>& AllowedWords() {
  // Entries must be in upper case: the lookup upper-cases the word it is given, so a lower-case
  // entry would not be found.
  static const std::set<std::string> words = {
      // keywords
      "AND", "OR", "NOT", "NULL", "IS", "IN", "BETWEEN", "LIKE", "ESCAPE", "CASE", "WHEN", "THEN", "ELSE", "END", "AS",
      "DISTINCT", "ALL", "ASC", "DESC", "NULLS", "FIRST", "LAST", "CAST", "INTEGER", "REAL", "TEXT", "NUMBER",
      "NUMERIC", "VARCHAR2", "CHAR", "DATE", "TIMESTAMP", "INTERVAL", "TRUE", "FALSE", "OVER", "PARTITION", "BY",
      "ORDER", "ROWS", "RANGE", "UNBOUNDED", "PRECEDING", "FOLLOWING", "CURRENT", "ROW", "FOR", "YEAR", "MONTH", "DAY",
      "HOUR", "MINUTE", "SECOND", "NEXTVAL", "DBMS_RANDOM", "VALUE", "SYSDATE", "LEVEL", "PRIOR",
      // functions of SQLite and of the engine
      "ABS", "AVG", "COUNT", "MAX", "MIN", "SUM", "TOTAL", "COALESCE", "IFNULL", "NULLIF", "IIF", "NVL", "NVL2",
      "DECODE", "UPPER", "LOWER", "LENGTH", "SUBSTR", "SUBSTRING", "INSTR", "TRIM", "LTRIM", "RTRIM", "REPLACE", "LPAD",
      "RPAD", "ROUND", "TRUNC", "FLOOR", "CEIL", "CEILING", "SIGN", "MOD", "POWER", "SQRT", "EXTRACT", "STRFTIME",
      "DATETIME", "JULIANDAY", "TIME", "PRINTF", "FORMAT", "HEX", "UNHEX", "UNICODE", "QUOTE", "GROUP_CONCAT",
      "LISTAGG", "WITHIN", "GROUP", "ROW_NUMBER", "RANK", "DENSE_RANK", "TO_CHAR", "TO_DATE", "TO_NUMBER", "GREATEST",
      "LEAST", "REGEXP", "REGEXP_LIKE", "ADD_MONTHS", "TRUNC_DATE", "LAST_DAY", "RANDOM_VALUE", "TRANSLATE", "CONCAT",
      "DUAL"};
  return words;
}

// A static inside a function is made at its first use, so a recognizer can be registered even
// while other static objects are still being built.
std::mutex& RecognizersMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<TEngineFunctionRecognizer>& Recognizers() {
  static std::vector<TEngineFunctionRecognizer> list;
  return list;
}

bool IsRecognizedFunction(std::string_view word) {
  std::vector<TEngineFunctionRecognizer> list;
  {
    // The list is copied under the lock and the recognizers are called after it is released, so a
    // recognizer that itself adds or removes one does not deadlock. The price is that a check
    // already under way may still call a recognizer that has just been removed.
    std::lock_guard<std::mutex> lock(RecognizersMutex());
    list = Recognizers();
  }
  return std::any_of(list.begin(), list.end(), [&](TEngineFunctionRecognizer r) { return r(word); });
}

// Plain ASCII ranges, so the answer does not depend on the process locale as std::isalpha would.
bool IsLatinLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool IsAllowedExpressionWord(std::string_view word) {
  // The fixed list goes first, which spares listed words the lock and the copy. Recognizers get
  // the word as it was written, not upper-cased.
  return AllowedWords().count(Upper(word)) > 0 || IsRecognizedFunction(word);
}

void AddEngineFunctionRecognizer(TEngineFunctionRecognizer recognizer) {
  std::lock_guard<std::mutex> lock(RecognizersMutex());
  std::vector<TEngineFunctionRecognizer>& list = Recognizers();
  // A recognizer already present is not added again, so repeated registration does not lengthen
  // each check.
  if (std::find(list.begin(), list.end(), recognizer) == list.end()) list.push_back(recognizer);
}

void RemoveEngineFunctionRecognizer(TEngineFunctionRecognizer recognizer) {
  std::lock_guard<std::mutex> lock(RecognizersMutex());
  std::vector<TEngineFunctionRecognizer>& list = Recognizers();
  list.erase(std::remove(list.begin(), list.end(), recognizer), list.end());
}

bool IsAllowedExpressionSymbol(std::string_view symbol) {
  static const std::string allowed = "(),+-*/|=<>!.%?:";
  // Longer operators pass only one character at a time: "<" and "=" are each accepted, while "<="
  // given as one symbol is refused for its size.
  return symbol.size() == 1 && allowed.find(symbol[0]) != std::string::npos;
}

bool IsValidParameterName(std::string_view name) {
  // The first character must be a letter: "p_1" passes, "_p" and "1p" do not. The empty test comes
  // first because name[0] is read next.
  if (name.empty() || !IsLatinLetter(static_cast<unsigned char>(name[0]))) return false;
  return std::all_of(name.begin(), name.end(),
                     [](unsigned char c) { return IsLatinLetter(c) || IsDigit(c) || c == '_' || c == '$'; });
}

bool IsPlainName(std::string_view name) {
  // Looser than a parameter name: only a leading digit is refused, so "_T" and "T#1" pass while
  // "1T" and "A B" do not.
  if (name.empty() || IsDigit(static_cast<unsigned char>(name[0]))) return false;
  for (unsigned char c : name) {
    // Bytes of multi-byte UTF-8 letters pass; ASCII must be a letter, digit or _ $ #.
    if (c >= 0x80) continue;
    if (!(IsLatinLetter(c) || IsDigit(c) || c == '_' || c == '$' || c == '#')) return false;
  }
  return true;
}

}  // namespace appserver
