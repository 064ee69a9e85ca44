// A request written with the Russian words compiles to the tree of its English twin.
#include "support.h"

namespace parser_test {
namespace {

// Uses the plain parser fixture, since comparing trees needs neither a dictionary nor a database.
class Twins : public ParserTest {};

TEST_F(Twins, RussianAndEnglishWordsGiveTheSameTree) {
  // The second pair uses И both to join conditions and to separate the bounds of BETWEEN, so the
  // parser must tell the two apart.
  struct Case {
    const char* russian;
    const char* english;
  } cases[] = {
      {"SELECT УНИКАЛЬНЫЙ a.x, КОЛИЧЕСТВО(*), SUM(ВСЕ a.y), MAX(УНИКАЛЬНЫЙ a.z) FROM T a "
       "WHERE a.z = 1 И НЕ a.w = 2 ИЛИ a.v IS НЕ NULL GROUP BY a.x",
       "SELECT DISTINCT a.x, COUNT(*), SUM(ALL a.y), MAX(DISTINCT a.z) FROM T a "
       "WHERE a.z = 1 AND NOT a.w = 2 OR a.v IS NOT NULL GROUP BY a.x"},
      {"SELECT ВСЕ a.x FROM T a WHERE a.x НЕ IN (1, 2) И a.y НЕ LIKE 'a%' И a.z НЕ BETWEEN 1 И 2",
       "SELECT ALL a.x FROM T a WHERE a.x NOT IN (1, 2) AND a.y NOT LIKE 'a%' AND a.z NOT BETWEEN 1 AND 2"},
      {"SELECT КОЛИЧЕСТВО(*) OVER (PARTITION BY a.x) FROM T a WHERE НЕ (a.x = 1 ИЛИ a.y = 2)",
       "SELECT COUNT(*) OVER (PARTITION BY a.x) FROM T a WHERE NOT (a.x = 1 OR a.y = 2)"},
  };
  for (const Case& c : cases) {
    for (TCompileMode mode : {stmtreeparser::cmForDesigner, stmtreeparser::cmForFinishing}) {
      // A failure names the English text and marks designer mode; no suffix means finishing mode.
      SCOPED_TRACE(std::string(c.english) + (mode == stmtreeparser::cmForDesigner ? " (designer)" : ""));
      auto russian = Parse(c.russian, mode);
      auto english = Parse(c.english, mode);
      EXPECT_TRUE(SameTree(russian.get(), english.get()));
    }
  }
}

// The designer's texts use the Russian words; parsed back they give the same tree.
TEST_F(Twins, DesignerTextsParseBack) {
  auto designed = ParseExpr("SUM(DISTINCT a.y)", stmtreeparser::cmForDesigner);
  auto* expr = As<stmtree::TExpression>(designed);
  ASSERT_NE(expr, nullptr);
  std::string text = expr->get_Expr();
  text.replace(text.find("??"), 2, "a.y");
  EXPECT_EQ(text, "SUM(УНИКАЛЬНЫЙ a.y)");
  auto again = ParseExpr(text, stmtreeparser::cmForDesigner);
  EXPECT_TRUE(SameTree(again.get(), designed.get()));
  // COUNT(*) has no operand to put back, so its designer text goes straight into the second parse.
  // The temporary tree lives until that call ends.
  auto count = ParseExpr(As<stmtree::TExpression>(ParseExpr("COUNT(*)", stmtreeparser::cmForDesigner))->get_Expr(),
                         stmtreeparser::cmForDesigner);
  EXPECT_EQ(As<stmtree::TExpression>(count)->get_Expr(), "КОЛИЧЕСТВО(*)");
}

}  // namespace
}  // namespace parser_test
