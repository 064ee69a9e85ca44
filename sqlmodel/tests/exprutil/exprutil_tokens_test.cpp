#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "dataschema/renamingdict.h"
#include "sqlmodel/exceptions.h"
#include "sqlmodel/exprutil_qnames.h"
#include "sqlmodel/exprutil_tags.h"
#include "sqlmodel/exprutil_tokens.h"

namespace stmtree {
namespace {

TEST(ExprutilScanners, ReadTheTokenAtThePosition) {
  EXPECT_EQ(GetToken("a ?? b", 3), "??");
  EXPECT_EQ(GetToken("f(?arg_1$x)", 3), "?arg_1$x");
  EXPECT_EQ(GetToken("?Сумма+1", 1), "?Сумма");
  EXPECT_EQ(GetParamName("A = :P1_$x+1", 5), ":P1_$x");
  EXPECT_EQ(GetParamName(":Dата", 1), ":D");  // parameter names are Latin only
  EXPECT_EQ(GetLiteral("x = 'it''s' + 1", 5), "'it''s'");
  EXPECT_EQ(GetLiteral("\"a\"\"b\"", 1), "\"a\"\"b\"");
  EXPECT_EQ(GetLiteral("`a'b`", 1), "`a'b`");
}

TEST(ExprutilScanners, RefuseWhatIsNoToken) {
  struct Case {
    std::string text;
    int pos;
    int scanner;  // 0 GetToken, 1 GetParamName, 2 GetLiteral
  } cases[] = {
      {"", 1, 0},       {"a ? b", 3, 0}, {"a?", 2, 0}, {"?1", 1, 0}, {"a", 1, 0},   {"a :: b", 3, 1},
      {"a := b", 3, 1}, {":1", 1, 1},    {"x", 1, 1},  {"", 1, 2},   {"abc", 1, 2}, {"'a'", 4, 2},
  };
  for (const auto& c : cases) {
    auto run = [&] {
      if (c.scanner == 0) GetToken(c.text, c.pos);
      if (c.scanner == 1) GetParamName(c.text, c.pos);
      if (c.scanner == 2) GetLiteral(c.text, c.pos);
    };
    EXPECT_THROW(run(), core::EContractFailed) << c.text;
  }
}

TEST(ExprutilScanners, UnclosedQuoteNamesQuoteAndText) {
  try {
    GetLiteral("a = 'abc", 5);
    FAIL() << "no exception";
  } catch (const EStmtree& e) {
    EXPECT_STREQ(e.what(), "Незакрытая кавычка ' в выражении a = 'abc");
  }
}

// Each piece with its kind, and the pieces joined give the text back.
TEST(ExprutilScanners, LexemesCoverTheWholeText) {
  const std::string text = "nax.Сумма_1/ 2.5e-3 -- x/y\n+ 'a''b' || :P1 ?? ?Имя /* c?d */ ? : 10.x #B2EX505KE#";
  const std::vector<std::pair<TExprLexemeKind, std::string>> expected = {
      {TExprLexemeKind::Word, "nax"},
      {TExprLexemeKind::Symbol, "."},
      {TExprLexemeKind::Word, "Сумма_1"},
      {TExprLexemeKind::Symbol, "/"},
      {TExprLexemeKind::Blank, " "},
      {TExprLexemeKind::Number, "2.5e-3"},
      {TExprLexemeKind::Blank, " "},
      {TExprLexemeKind::Comment, "-- x/y"},
      {TExprLexemeKind::Blank, "\n"},
      {TExprLexemeKind::Symbol, "+"},
      {TExprLexemeKind::Blank, " "},
      {TExprLexemeKind::Literal, "'a''b'"},
      {TExprLexemeKind::Blank, " "},
      {TExprLexemeKind::Symbol, "|"},
      {TExprLexemeKind::Symbol, "|"},
      {TExprLexemeKind::Blank, " "},
      {TExprLexemeKind::Parameter, ":P1"},
      {TExprLexemeKind::Blank, " "},
      {TExprLexemeKind::ArgumentPlace, "??"},
      {TExprLexemeKind::Blank, " "},
      {TExprLexemeKind::ArgumentPlace, "?Имя"},
      {TExprLexemeKind::Blank, " "},
      {TExprLexemeKind::Comment, "/* c?d */"},
      {TExprLexemeKind::Blank, " "},
      {TExprLexemeKind::Symbol, "?"},
      {TExprLexemeKind::Blank, " "},
      {TExprLexemeKind::Symbol, ":"},
      {TExprLexemeKind::Blank, " "},
      {TExprLexemeKind::Number, "10"},
      {TExprLexemeKind::Symbol, "."},
      {TExprLexemeKind::Word, "x"},
      {TExprLexemeKind::Blank, " "},
      {TExprLexemeKind::Word, "#B2EX505KE#"},
  };
  const std::vector<TExprLexeme> lexemes = ScanExpressionLexemes(text);
  std::string joined;
  std::vector<std::pair<TExprLexemeKind, std::string>> got;
  for (const TExprLexeme& l : lexemes) {
    joined += l.Text;
    got.emplace_back(l.Kind, l.Text);
  }
  EXPECT_EQ(joined, text);
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(ScanExpressionLexemes("").empty());
  EXPECT_THROW(ScanExpressionLexemes("a 'b"), EStmtree);
  EXPECT_THROW(ScanExpressionLexemes("a /* b"), EStmtree);
}

TEST(ExprutilTokenExtractor, FindsTokensAndRebuildsUnchanged) {
  TExpressionTokenExtractor x;
  x.set_Expr("A = :P1 and B = ??");
  ASSERT_EQ(x.TokensCount(), 2);
  EXPECT_EQ(x.Token(0), "P1");
  EXPECT_TRUE(x.IsParamName(0));
  EXPECT_FALSE(x.IsUnnamed(0));
  EXPECT_EQ(x.Token(1), "?");
  EXPECT_FALSE(x.IsParamName(1));
  EXPECT_TRUE(x.IsUnnamed(1));
  EXPECT_EQ(x.get_Template(), "A = <F2HC1BBTQ> and B = <F2HC1BBTQ>");
  EXPECT_EQ(x.get_Expr(), "A = :P1 and B = ??");
}

TEST(ExprutilTokenExtractor, LiteralsHideTheirColonsAndQuestionMarks) {
  TExpressionTokenExtractor x;
  x.set_Expr("T = '12:30' and Q = 'why?''s :X' and N = ?name");
  ASSERT_EQ(x.TokensCount(), 1);
  EXPECT_EQ(x.Token(0), "name");
  EXPECT_EQ(x.Kind(0), '?');
  EXPECT_EQ(x.get_Template(), "T = '12:30' and Q = 'why?''s :X' and N = <F2HC1BBTQ>");
  EXPECT_EQ(x.get_Expr(), "T = '12:30' and Q = 'why?''s :X' and N = ?name");

  TExpressionTokenExtractor none;
  none.set_Expr("plain SQL");
  EXPECT_EQ(none.TokensCount(), 0);
  EXPECT_EQ(none.get_Template(), "plain SQL");
  EXPECT_EQ(none.get_Expr(), "plain SQL");
}

TEST(ExprutilTokenExtractor, ReplacementsAndEdits) {
  TExpressionTokenExtractor x;
  x.set_Expr("f(:P, ??, ?a)");
  x.ReplaceToken(1, "T.F");
  x.set_Expr("f(:P, ??, ?a)");  // the same text: no new parse, the replacement stays
  EXPECT_EQ(x.get_Expr(), "f(:P, T.F, ?a)");
  x.set_Token(0, "?");  // a parameter made anonymous is written as "?"
  EXPECT_EQ(x.get_Expr(), "f(?, T.F, ?a)");
  x.set_IsParamName(2, true);
  EXPECT_EQ(x.get_Expr(), "f(?, T.F, :a)");
  x.set_Expr("g(??)");  // a new text forgets the replacements
  EXPECT_EQ(x.get_Expr(), "g(??)");
  EXPECT_THROW(x.Token(1), core::EContractFailed);
}

TEST(ExprutilTokenExtractor, ErrorsOfTheTextPassOn) {
  TExpressionTokenExtractor x;
  EXPECT_THROW(x.set_Expr("a = 'open"), EStmtree);
  EXPECT_THROW(x.set_Expr("a::int"), core::EContractFailed);
}

// ---- qualified-name tags -----------------------------------------------------------

TEST(ExprutilQNames, AliasReplacementRenamesBothTagKinds) {
  const std::string text =
      EXPR_QName("A", "F1") + EXPR_QName("B", "F2") + " + " + EXPR_QRName("A", "Поле") + " + " + EXPR_QName("", "F3");
  dataschema::TRenamingDict dict;
  dict.Add("a", "X");
  dict.Add("", "E");
  EXPECT_EQ(EXPR_ReplaceAliasesForQNames(text, &dict), EXPR_QName("X", "F1") + EXPR_QName("B", "F2") + " + " +
                                                           EXPR_QRName("X", "Поле") + " + " + EXPR_QName("E", "F3"));
  EXPECT_EQ(EXPR_ReplaceAliasesForQNames(text, nullptr), text);
}

TEST(ExprutilQNames, AliasReplacementForms) {
  const std::string text = "f(" + EXPR_QName("A", "F") + "," + EXPR_QName("", "G") + ")";
  EXPECT_EQ(EXPR_ReplaceAliasesForQNames(text, std::vector<std::string>{"A"}), text);
  EXPECT_EQ(EXPR_ReplaceAliasesForQNames(text, std::vector<std::string>{"A", "B", "odd"}),
            "f(" + EXPR_QName("B", "F") + "," + EXPR_QName("", "G") + ")");
  EXPECT_EQ(EXPR_ReplaceAliasesForQNames(text, "A", "C"),
            "f(" + EXPR_QName("C", "F") + "," + EXPR_QName("", "G") + ")");
  EXPECT_EQ(EXPR_ReplaceEmptyAliasesForQNames(text, "T"),
            "f(" + EXPR_QName("A", "F") + "," + EXPR_QName("T", "G") + ")");
  EXPECT_EQ(EXPR_ReplaceEmptyAliasesForQNames(text, ""), text);
  EXPECT_THROW(EXPR_ReplaceAliasesForQNames("#B2EX505KE#expr_qname_dravo#ACW4SN50U#A.F", "A", "B"),
               core::EContractFailed);
}

TEST(ExprutilQNames, ExtractionInTextOrder) {
  const std::string text = EXPR_QName("A", "F1") + " || " + EXPR_QRName("R", "Имя") + " || " + EXPR_QName("", "F2") +
                           " || " + EXPR_BinDataToText("B", "BLOBF");
  using Q = dataschema::TQualifiedName;
  EXPECT_EQ(EXPR_ExtractQualifiedNames(text), (std::vector<Q>{{"A", "F1"}, {"", "F2"}}));
  EXPECT_EQ(EXPR_ExtractQualifiedNamesStr(text), (std::vector<std::string>{"A.F1", "F2"}));
  EXPECT_EQ(EXPR_ExtractQualifiedRNames(text), (std::vector<Q>{{"R", "Имя"}}));
  EXPECT_EQ(EXPR_ExtractQualifiedRNamesStr(text), (std::vector<std::string>{"R.Имя"}));
  EXPECT_EQ(EXPR_ExtractAllQualifiedNames(text), (std::vector<Q>{{"R", "Имя"}, {"A", "F1"}, {"", "F2"}}));
  EXPECT_EQ(EXPR_ExtractBinToTextFields(text), (std::vector<std::string>{"B.BLOBF"}));
  EXPECT_TRUE(EXPR_ExtractQualifiedNames("no tags").empty());
  EXPECT_THROW(EXPR_ExtractQualifiedNames("#B2EX505KE#expr_qname_dravo#ACW4SN50U##BRXPHD63Y#"), core::EContractFailed);
}

TEST(ExprutilQNames, TagReplacement) {
  const std::string bin = EXPR_BinDataToText("B", "F");
  EXPECT_EQ(EXPR_ReplaceBinToTextField("x(" + bin + ")+" + bin, "B.F", "TXT"), "x(TXT)+TXT");
  // A replacement that holds the tag itself is written once, not searched again.
  EXPECT_EQ(EXPR_ReplaceBinToTextField(bin, "B.F", "[" + bin + "]"), "[" + bin + "]");
  // The extracted field texts find their tags again.
  const std::string odd = EXPR_BinDataToText("NADZORLC", "N дела");
  EXPECT_EQ(EXPR_ReplaceBinToTextFields(odd + bin, EXPR_ExtractBinToTextFields(odd + bin), {"1", "2"}), "12");
  EXPECT_THROW(EXPR_ReplaceBinToTextFields(bin, {"B.F"}, {}), core::EContractFailed);

  const std::string text = EXPR_QName("A", "F") + "=" + EXPR_QRName("A", "F");
  EXPECT_EQ(EXPR_ReplaceQNames(text, {{"A", "F"}}, {"a.f"}), "a.f=" + EXPR_QRName("A", "F"));
  EXPECT_EQ(EXPR_ReplaceQRNames(text, {{"A", "F"}}, {"a.rf"}), EXPR_QName("A", "F") + "=a.rf");
  EXPECT_THROW(EXPR_ReplaceQNames(text, {{"A", "F"}}, {}), core::EContractFailed);
}

}  // namespace
}  // namespace stmtree
