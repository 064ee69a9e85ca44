/*
 * Splits the text of an SQL expression by scanning its UTF-8 bytes. GetToken, GetParamName and
 * GetLiteral take the 1-based position of an item's first character and return the item with that
 * character included, so a caller moves on by the size of the result. ScanExpressionLexemes uses
 * them to cut a text into lexemes that cover it without gaps. TExpressionTokenExtractor uses them
 * to part arguments and parameters from the text between them, so that the expression can be put
 * together again with some of them replaced. Malformed input ends in a contract failure or in
 * EStmtree.
 */
#include "sqlmodel/exprutil_tokens.h"

#include "core/exceptions.h"
#include "core/format.h"
#include "core/variant.h"
#include "core/strutils.h"
#include "sqlmodel/exceptions.h"

namespace stmtree {

// Fills the place of each cut-out token in template_: "a = :p" gives "a = " followed by this
// marker.
const char* const kExprTokenMarker = "<F2HC1BBTQ>";

namespace {

bool IsLatin(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }

// Latin letters, Ё, ё and А-я.
bool IsLetter(char32_t c) { return IsLatin(c) || c == U'Ё' || c == U'ё' || (c >= U'А' && c <= U'я'); }

bool IsDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

bool IsArgNameChar(char32_t c) { return c == U'$' || c == U'_' || IsDigit(c) || IsLetter(c); }

// Narrower than an argument name: Cyrillic letters end a parameter name, so ":abя" is read as
// ":ab".
bool IsParamNameChar(char32_t c) { return c == U'$' || c == U'_' || IsDigit(c) || IsLatin(c); }

// 0-based byte offset of a 1-based position holding the expected character.
size_t CheckedOffset(const std::string& text, int pos, char expected, const char* what) {
  // The conditions are tested outside Contract so that the message is formatted only on failure.
  if (text.empty()) core::Contract(false, core::Format("%s: пустое выражение", {what}));
  // The lower bound comes first: position 0 would otherwise index before the text.
  if (!(pos >= 1 && static_cast<size_t>(pos) <= text.size() && text[static_cast<size_t>(pos) - 1] == expected))
    core::Contract(false, core::Format("%s: в позиции %d выражения %s нет символа %s",
                                       {what, pos, text, std::string(1, expected)}));
  return static_cast<size_t>(pos) - 1;
}

// Byte offset after the run of name characters that starts at offset.
template <class Pred>
size_t ScanName(const std::string& text, size_t offset, Pred isNameChar) {
  while (offset < text.size()) {
    size_t next = offset;
    // Decoding moves next; offset follows only when the character is accepted, so the result never
    // falls inside a multi-byte character.
    char32_t c = core::NextUtf8(text, next);
    if (!isNameChar(c)) break;
    offset = next;
  }
  return offset;
}

}  // namespace

bool IsExprQuoteChar(char c) { return c == '"' || c == '\'' || c == '`'; }

bool IsValidParamName(std::string_view name) {
  // Bytes from 0x80 up are neither Latin nor digits, so testing single bytes rejects non-ASCII
  // names without decoding.
  if (name.empty() || !IsLatin(static_cast<unsigned char>(name.front()))) return false;
  for (char c : name.substr(1))
    if (!IsParamNameChar(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string GetToken(const std::string& text, int pos) {
  size_t at = CheckedOffset(text, pos, '?', "GetToken");
  size_t next = at + 1;
  if (next >= text.size())
    core::Contract(false, core::Format("За символом ? не следует имя аргумента в выражении %s", {text}));
  if (text[next] == '?') return "??";
  // The first character must be a letter, so "?1" fails while "?a1" passes. A copy of next is used
  // because decoding moves its argument.
  size_t probe = next;
  if (!IsLetter(core::NextUtf8(text, probe)))
    core::Contract(false, core::Format("За символом ? не следует имя аргумента в выражении %s", {text}));
  size_t end = ScanName(text, next, IsArgNameChar);
  return text.substr(at, end - at);
}

std::string GetParamName(const std::string& text, int pos) {
  size_t at = CheckedOffset(text, pos, ':', "GetParamName");
  size_t next = at + 1;
  if (!(next < text.size() && IsLatin(static_cast<unsigned char>(text[next]))))
    core::Contract(false, core::Format("За символом : не следует имя параметра в выражении %s", {text}));
  // The first name character is already checked and, being Latin, takes one byte.
  size_t end = ScanName(text, next + 1, IsParamNameChar);
  return text.substr(at, end - at);
}

// Returns the literal as written, with both quotes and any doubled quotes inside, so its size is
// the length to skip.
std::string GetLiteral(const std::string& text, int pos) {
  core::Contract(!text.empty(), "GetLiteral: пустое выражение");
  if (!(pos >= 1 && static_cast<size_t>(pos) <= text.size() && IsExprQuoteChar(text[static_cast<size_t>(pos) - 1])))
    core::Contract(false, core::Format("GetLiteral: в позиции %d выражения %s нет кавычки", {pos, text}));
  size_t at = static_cast<size_t>(pos) - 1;
  const char quote = text[at];
  size_t i = at + 1;
  while (i < text.size()) {
    // In 'a''b' the quote at offset 2 is followed by another, so the scan jumps to 4 and ends at
    // 5, returning six bytes.
    if (text[i] == quote) {
      if (i + 1 < text.size() && text[i + 1] == quote) {
        i += 2;  // a doubled quote stands for one
        continue;
      }
      return text.substr(at, i + 1 - at);
    }
    ++i;
  }
  throw EStmtree(core::Format("Незакрытая кавычка %s в выражении %s", {std::string(1, quote), text}));
}

// ---- lexemes ----------------------------------------------------------------------------

namespace {

bool IsBlankChar(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsWordByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Bytes from 0x80 up count as word bytes, which keeps multi-byte characters in one lexeme.
  return u >= 0x80 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
         c == '$' || c == '#';
}

bool IsDigitByte(char c) { return c >= '0' && c <= '9'; }

size_t SkipDigits(const std::string& text, size_t i) {
  while (i < text.size() && IsDigitByte(text[i])) ++i;
  return i;
}

// Byte offset after the number starting at offset i (a digit).
size_t ScanNumber(const std::string& text, size_t i) {
  i = SkipDigits(text, i);
  // A point belongs to the number only when a digit follows: "1." gives the number "1" and a
  // symbol.
  if (i + 1 < text.size() && text[i] == '.' && IsDigitByte(text[i + 1])) i = SkipDigits(text, i + 1);
  // An exponent counts only with digits: "1.5e-3" is one number, while "2e" gives the number "2"
  // and the word "e".
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && IsDigitByte(text[j])) i = SkipDigits(text, j);
  }
  return i;
}

}  // namespace

// Joining the lexemes in order gives the text back. The order of the branches matters, since
// several of them accept the same first character.
std::vector<TExprLexeme> ScanExpressionLexemes(const std::string& text) {
  std::vector<TExprLexeme> out;
  size_t i = 0;
  // Each branch passes an end beyond i, which keeps the loop moving.
  auto take = [&](TExprLexemeKind kind, size_t end) {
    out.push_back({kind, text.substr(i, end - i)});
    i = end;
  };
  while (i < text.size()) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (IsBlankChar(c)) {
      size_t j = i;
      while (j < text.size() && IsBlankChar(text[j])) ++j;
      take(TExprLexemeKind::Blank, j);
    } else if (IsExprQuoteChar(c)) {
      take(TExprLexemeKind::Literal, i + GetLiteral(text, static_cast<int>(i) + 1).size());
    } else if (c == '-' && next == '-') {
      // The line break is left out of the comment and starts a Blank lexeme.
      size_t end = text.find('\n', i);
      take(TExprLexemeKind::Comment, end == std::string::npos ? text.size() : end);
    } else if (c == '/' && next == '*') {
      size_t end = text.find("*/", i + 2);
      if (end == std::string::npos) throw EStmtree(core::Format("Незакрытый комментарий в выражении %s", {text}));
      take(TExprLexemeKind::Comment, end + 2);
    } else if (c == ':' && next != '\0' && IsLatin(static_cast<unsigned char>(next))) {
      take(TExprLexemeKind::Parameter, i + GetParamName(text, static_cast<int>(i) + 1).size());
    } else if (c == '?' && next == '?') {
      take(TExprLexemeKind::ArgumentPlace, i + 2);
    } else if (c == '?' && next != '\0') {
      size_t probe = i + 1;
      // GetToken would fail on a question mark without a name; this test turns it into a symbol
      // instead.
      if (IsLetter(core::NextUtf8(text, probe)))
        take(TExprLexemeKind::ArgumentPlace, i + GetToken(text, static_cast<int>(i) + 1).size());
      else
        take(TExprLexemeKind::Symbol, i + 1);
    } else if (IsDigitByte(c)) {
      // Digits are tested before word bytes: "1abc" gives a number and a word, "a1" a single word.
      take(TExprLexemeKind::Number, ScanNumber(text, i));
    } else if (IsWordByte(c)) {
      size_t j = i;
      while (j < text.size() && IsWordByte(text[j])) ++j;
      take(TExprLexemeKind::Word, j);
    } else {
      take(TExprLexemeKind::Symbol, i + 1);
    }
  }
  return out;
}

// ---- TExpressionItemsExtractor ---------------------------------------------------------

void TExpressionItemsExtractor::set_Expr(const std::string& text) {
  // Setting the same text again keeps the tokens and replacements made so far.
  if (text == expr_) return;
  expr_ = text;
  DoReset();
  DoParse();
}

// ---- TExpressionTokenExtractor ---------------------------------------------------------

void TExpressionTokenExtractor::DoReset() {
  TExpressionItemsExtractor::DoReset();
  replacements_.clear();
  isParam_.clear();
  isUnnamed_.clear();
  kinds_.clear();
  pieces_.clear();
  template_.clear();
}

// "a=:p+?x" gives the pieces "a=", "+" and an empty one, with the tokens "p" and "x".
void TExpressionTokenExtractor::DoParse() {
  const std::string& text = expr_;
  size_t pieceStart = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // Literals are skipped whole, so a colon or question mark inside quotes is not a token.
    if (IsExprQuoteChar(c)) {
      i += GetLiteral(text, static_cast<int>(i) + 1).size();
      continue;
    }
    if (c != ':' && c != '?') {
      ++i;
      continue;
    }
    const std::string token =
        c == ':' ? GetParamName(text, static_cast<int>(i) + 1) : GetToken(text, static_cast<int>(i) + 1);
    pieces_.push_back(text.substr(pieceStart, i - pieceStart));
    tokens_.push_back(token.substr(1));
    isParam_.push_back(c == ':');
    isUnnamed_.push_back(token == "??");
    kinds_ += c;
    i += token.size();
    pieceStart = i;
  }
  // Added even when empty: there must be one piece more than tokens, because DoBuildExpr reads
  // pieces_[t + 1].
  pieces_.push_back(text.substr(pieceStart));
  replacements_.assign(tokens_.size(), std::string());
  for (size_t t = 0; t < pieces_.size(); ++t) {
    if (t) template_ += kExprTokenMarker;
    template_ += pieces_[t];
  }
}

std::string TExpressionTokenExtractor::DoBuildExpr() const {
  if (pieces_.empty()) return expr_;
  std::string out = pieces_[0];
  for (size_t t = 0; t < tokens_.size(); ++t) {
    // An empty replacement means none, so a token cannot be replaced by nothing. An unnamed place
    // turned into a parameter is written as a lone "?", not as ":?".
    if (!replacements_[t].empty())
      out += replacements_[t];
    else if (isParam_[t] && tokens_[t] == "?")
      out += "?";
    else
      out += kinds_[t] + tokens_[t];
    out += pieces_[t + 1];
  }
  return out;
}

void TExpressionTokenExtractor::CheckIndex(int index) const {
  if (!(index >= 0 && index < TokensCount()))
    core::Contract(false, core::Format("Номер лексемы %d вне диапазона", {index}));
}

const std::string& TExpressionTokenExtractor::Token(int index) const {
  CheckIndex(index);
  return tokens_[static_cast<size_t>(index)];
}

// The text goes in without its leading colon or question mark, which DoBuildExpr adds.
void TExpressionTokenExtractor::set_Token(int index, const std::string& text) {
  CheckIndex(index);
  tokens_[static_cast<size_t>(index)] = text;
}

bool TExpressionTokenExtractor::IsParamName(int index) const {
  CheckIndex(index);
  return isParam_[static_cast<size_t>(index)];
}

void TExpressionTokenExtractor::set_IsParamName(int index, bool value) {
  CheckIndex(index);
  // isParam_ and kinds_ describe the same fact and must change together.
  isParam_[static_cast<size_t>(index)] = value;
  kinds_[static_cast<size_t>(index)] = value ? ':' : '?';
}

bool TExpressionTokenExtractor::IsUnnamed(int index) const {
  CheckIndex(index);
  return isUnnamed_[static_cast<size_t>(index)];
}

char TExpressionTokenExtractor::Kind(int index) const {
  CheckIndex(index);
  return kinds_[static_cast<size_t>(index)];
}

// The text is inserted as it stands, with no leading character added; an empty text cancels the
// replacement.
void TExpressionTokenExtractor::ReplaceToken(int index, const std::string& text) {
  CheckIndex(index);
  replacements_[static_cast<size_t>(index)] = text;
}

const std::string& TExpressionTokenExtractor::Replacement(int index) const {
  CheckIndex(index);
  return replacements_[static_cast<size_t>(index)];
}

}  // namespace stmtree
