// Scanners of expression texts and the token extractor.
//
// An expression text mixes SQL with quoted literals ('...', "...", `...`; a doubled quote
// stands for one), parameter references (":" + a Latin name), positional argument places
// ("??") and named argument places ("?" + a name). Positions are 1-based byte offsets;
// every mark the scanners look for is ASCII, names may hold Cyrillic letters (UTF-8).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace stmtree {

// At the "?" of position pos: "??", or "?" + the argument name.
std::string GetToken(const std::string& text, int pos);
// At the ":" of position pos: ":" + the parameter name.
std::string GetParamName(const std::string& text, int pos);
// At the quote character of position pos: the whole literal with both quotes; an
// unclosed literal raises EStmtree "Незакрытая кавычка %s в выражении %s".
std::string GetLiteral(const std::string& text, int pos);

// True for the three quote characters.
bool IsExprQuoteChar(char c);

// True for a parameter name as a ":" reference carries it: a Latin letter, then Latin
// letters, digits, "$" or "_".
bool IsValidParamName(std::string_view name);

// One lexical piece of an expression text.
enum class TExprLexemeKind {
  Blank,          // a run of blanks, tabs and line ends
  Word,           // letters (any script), digits, "_", "$", "#", not starting with a digit
  Number,         // digits with an optional fraction and exponent
  Literal,        // a quoted literal, whole (GetLiteral)
  Parameter,      // ":" + a parameter name (GetParamName)
  ArgumentPlace,  // "??" or "?" + an argument name (GetToken)
  Comment,        // "--" to the line end, or "/*" to "*/"
  Symbol          // any other single character
};

struct TExprLexeme {
  TExprLexemeKind Kind;
  std::string Text;
};

// The pieces of an expression text in order; their texts joined give the text back. A
// "?" or ":" that starts no place or parameter is a symbol. An unclosed literal or "/*"
// comment raises EStmtree (a comment left open would swallow the rest of a statement).
std::vector<TExprLexeme> ScanExpressionLexemes(const std::string& text);

// Base of the extractors: a text, its template and its items.
class TExpressionItemsExtractor {
 public:
  virtual ~TExpressionItemsExtractor() = default;

  // Setting a different text parses it; setting the same text does nothing.
  void set_Expr(const std::string& text);
  // The text rebuilt from the template and the items.
  std::string get_Expr() const { return DoBuildExpr(); }
  // The text with every item replaced by kExprTokenMarker.
  const std::string& get_Template() const { return template_; }

 protected:
  virtual std::string DoBuildExpr() const = 0;
  virtual void DoParse() = 0;
  virtual void DoReset() { tokens_.clear(); }

  std::string expr_;
  std::string template_;
  std::vector<std::string> tokens_;
};

extern const char* const kExprTokenMarker;  // "<F2HC1BBTQ>"

// Finds every parameter reference and argument place of a text. A token is stored
// without its first character: a parameter as its name, a named place as its name,
// "??" as "?". Each token may get a replacement text used when the text is rebuilt.
class TExpressionTokenExtractor : public TExpressionItemsExtractor {
 public:
  int TokensCount() const { return static_cast<int>(tokens_.size()); }
  const std::string& Token(int index) const;
  void set_Token(int index, const std::string& text);
  bool IsParamName(int index) const;
  // Also sets the kind character (":" for true, "?" for false).
  void set_IsParamName(int index, bool value);
  bool IsUnnamed(int index) const;
  char Kind(int index) const;
  void ReplaceToken(int index, const std::string& text);
  const std::string& Replacement(int index) const;

 protected:
  std::string DoBuildExpr() const override;
  void DoParse() override;
  void DoReset() override;

 private:
  void CheckIndex(int index) const;

  std::vector<std::string> replacements_;
  std::vector<bool> isParam_;
  std::vector<bool> isUnnamed_;
  std::string kinds_;
  // The template split at the markers: pieces_.size() == tokens_.size() + 1, so a marker
  // text inside the input cannot be mistaken for a token place.
  std::vector<std::string> pieces_;
};

}  // namespace stmtree
