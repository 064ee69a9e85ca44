#include "dialects/dialect_sqlite_exprtext.h"

#include <vector>

#include "core/casefold.h"
#include "core/format.h"
#include "core/variant.h"
#include "dataschema/qualifiedname.h"
#include "sqlmodel/columns.h"
#include "sqlmodel/dialect_sqlite.h"
#include "sqlmodel/dialect_sqlite_packages.h"
#include "sqlmodel/exceptions.h"
#include "sqlmodel/exprutil_tokens.h"

namespace stmtree {

namespace {

using K = TExprLexemeKind;

const char* EngineName(TExprTextTarget target) { return target == TExprTextTarget::Postgres ? "PostgreSQL" : "SQLite"; }

bool IsSymbol(const TExprLexeme& l, char c) { return l.Kind == K::Symbol && l.Text.size() == 1 && l.Text[0] == c; }
bool IsWord(const TExprLexeme& l, const char* word) { return l.Kind == K::Word && core::SameTextLatin(l.Text, word); }

// strftime formats of the EXTRACT parts the stored date form holds.
const char* ExtractFormat(const std::string& part) {
  static const struct {
    const char* part;
    const char* format;
  } kParts[] = {{"YEAR", "%Y"}, {"MONTH", "%m"}, {"DAY", "%d"}, {"HOUR", "%H"}, {"MINUTE", "%M"}, {"SECOND", "%S"}};
  for (const auto& p : kParts)
    if (core::SameTextLatin(part, p.part)) return p.format;
  return nullptr;
}

class TSqliteTextRewriter {
 public:
  TSqliteTextRewriter(const std::string& text, TExprTextTarget target)
      : text_(text), target_(target), lx_(ScanExpressionLexemes(text)) {}

  std::string Run() {
    std::string out;
    Rewrite(0, lx_.size(), out);
    return out;
  }

 private:
  [[noreturn]] void Refuse(const std::string& what) const {
    throw EStmtree(core::Format("%s: не поддерживается при работе с %s", {what, EngineName(target_)}));
  }
  bool ForPostgres() const { return target_ == TExprTextTarget::Postgres; }

  // The index of the ")" closing the "(" at open; `to` when there is none.
  size_t Closing(size_t open, size_t to) const {
    int depth = 0;
    for (size_t j = open; j < to; ++j) {
      if (IsSymbol(lx_[j], '(')) ++depth;
      if (IsSymbol(lx_[j], ')') && --depth == 0) return j;
    }
    return to;
  }

  // The next lexeme after i that is not blank; `to` when there is none before it.
  size_t Next(size_t i, size_t to) const {
    for (++i; i < to && lx_[i].Kind == K::Blank; ++i) {
    }
    return i;
  }
  // The lexeme before i that is not blank; npos when there is none.
  size_t Previous(size_t i) const {
    while (i > 0) {
      --i;
      if (lx_[i].Kind != K::Blank) return i;
    }
    return std::string::npos;
  }
  bool IsAt(size_t i, size_t to, char symbol) const { return i < to && IsSymbol(lx_[i], symbol); }

  void Rewrite(size_t from, size_t to, std::string& out) const {
    for (size_t i = from; i < to;) {
      const TExprLexeme& l = lx_[i];
      if (IsSymbol(l, '/')) {
        out += "*1.0/";
        ++i;
      } else if (l.Kind == K::Word) {
        i = Word(i, to, out);
      } else {
        out += l.Text;
        ++i;
      }
    }
  }

  // Writes the word at i, or the construct it starts; returns the index after it.
  size_t Word(size_t i, size_t to, std::string& out) const {
    const TExprLexeme& word = lx_[i];
    const size_t before = Previous(i);
    if (before != std::string::npos && IsSymbol(lx_[before], '.')) {
      // A part after a head that is no plain name (a quoted one): the tokens below need
      // a head this writer can read.
      const size_t head = Previous(before);
      const std::string named = (head == std::string::npos ? std::string() : lx_[head].Text) + "." + word.Text;
      if (IsWord(word, "NEXTVAL") || IsWord(word, "CURRVAL")) Refuse("Последовательность " + named);
      if (IsAt(Next(i, to), to, '(')) Refuse("Функция пакета " + named);
      out += word.Text;
      return i + 1;
    }
    // The dotted chain starting here: name(.name)*.
    std::vector<size_t> parts{i};
    for (size_t k = i;;) {
      const size_t point = Next(k, to);
      if (!IsAt(point, to, '.')) break;
      const size_t part = Next(point, to);
      if (part >= to || lx_[part].Kind != K::Word) break;
      parts.push_back(part);
      k = part;
    }
    const size_t last = parts.back();
    const size_t after = Next(last, to);
    const bool call = IsAt(after, to, '(');
    if (parts.size() >= 2) {
      std::string dotted;
      for (size_t p : parts) dotted += (dotted.empty() ? "" : ".") + lx_[p].Text;
      if (IsWord(lx_[last], "NEXTVAL")) {
        if (parts.size() > 3) Refuse("Последовательность " + dotted);
        const std::string& sequence = lx_[parts[parts.size() - 2]].Text;
        // PostgreSQL reads the text as a name: quoted, in upper case as Oracle folds it.
        out += "nextval(" +
               QuoteSqlString(ForPostgres() ? dataschema::DoubleQuoteIdentifier(core::UpperCaseLatin(sequence))
                                            : sequence) +
               ")";
        return last + 1;
      }
      if (IsWord(lx_[last], "CURRVAL")) Refuse("Последовательность " + dotted);
      if (call) {
        if (core::SameTextLatin(dotted, "dbms_random.value") && IsAt(Next(after, to), to, ')')) {
          out += ForPostgres() ? "random" : "RANDOM_VALUE";
          return last + 1;
        }
        // Package functions are registered on SQLite connections only.
        const std::string engine = ForPostgres() ? std::string() : FindSqlitePackageFunction(dotted);
        if (engine.empty()) Refuse("Функция пакета " + dotted);
        out += engine;
        return last + 1;
      }
    } else if (call && IsWord(word, "EXTRACT")) {
      return Extract(after, to, out);
    } else if (call && ForPostgres() && (IsWord(word, "UPPER") || IsWord(word, "LOWER"))) {
      return CaseMapping(i, after, to, out);
    }
    // A plain or qualified name: the next parts follow as they stand.
    out += word.Text;
    return i + 1;
  }

  // EXTRACT(part FROM x) with its "(" at open: the part read from the stored date text.
  size_t Extract(size_t open, size_t to, std::string& out) const {
    const size_t part = Next(open, to);
    const size_t fromWord = part < to ? Next(part, to) : to;
    const size_t close = Closing(open, to);
    if (part >= to || lx_[part].Kind != K::Word || fromWord >= to || !IsWord(lx_[fromWord], "FROM") || close == to ||
        fromWord > close)
      Refuse(core::Format("EXTRACT в выражении %s", {text_}));
    const char* format = ExtractFormat(lx_[part].Text);
    if (!format) Refuse("EXTRACT(" + lx_[part].Text + " FROM ...)");
    if (ForPostgres()) {
      out += "CAST(EXTRACT(" + lx_[part].Text + " FROM";
      Rewrite(fromWord + 1, close, out);
      out += ") AS INTEGER)";
      return close + 1;
    }
    out += std::string("CAST(strftime('") + format + "',";
    Rewrite(fromWord + 1, close, out);
    out += ") AS INTEGER)";
    return close + 1;
  }

  // UPPER(x) or LOWER(x) with its "(" at open, on PostgreSQL: under the database's "C"
  // collation they would map ASCII letters only, so the argument gets a Unicode one.
  size_t CaseMapping(size_t word, size_t open, size_t to, std::string& out) const {
    const size_t close = Closing(open, to);
    if (close == to) Refuse(core::Format("%s в выражении %s", {lx_[word].Text, text_}));
    out += lx_[word].Text + "((";
    Rewrite(open + 1, close, out);
    out += ") COLLATE \"C.utf8\")";
    return close + 1;
  }

  const std::string& text_;
  const TExprTextTarget target_;
  std::vector<TExprLexeme> lx_;
};

}  // namespace

std::string OracleExpressionText(const std::string& text, TExprTextTarget target) {
  // Every rewrite starts at a "/" or a "." or the word EXTRACT (on PostgreSQL also UPPER
  // and LOWER), and the scan also refuses an unclosed literal: a text holding none of
  // these (most argument-place templates) stands as it is without being scanned.
  const bool mayWord =
      text.find_first_of("xXrR") != std::string::npos &&
      (core::UpperCaseLatin(text).find("EXTRACT") != std::string::npos ||
       (target == TExprTextTarget::Postgres && (core::UpperCaseLatin(text).find("UPPER") != std::string::npos ||
                                                core::UpperCaseLatin(text).find("LOWER") != std::string::npos)));
  if (!mayWord && text.find_first_of("/.'\"`") == std::string::npos) return text;
  return TSqliteTextRewriter(text, target).Run();
}

std::string SqliteExpressionText(const std::string& text) {
  return OracleExpressionText(text, TExprTextTarget::Sqlite);
}

// Only pure SQL is rewritten: a text still holding function tags is no SQL yet and goes
// to the debug writer as it stands.
std::string TSqliteConvertor::ExpressionText(TExpression* expr) const {
  if (!expr->get_IsPureSql()) return TStmtreeConvertor::ExpressionText(expr);
  return SqliteExpressionText(expr->get_Expr());
}

}  // namespace stmtree
