#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "sqlmodel/exprutil_tags.h"
#include "sqlmodel/exprutil_tree.h"
#include "sqlmodel/stmtree.h"

namespace stmtree {
namespace {

std::unique_ptr<TExpression> Expr(const std::string& text) {
  auto e = std::make_unique<TExpression>("", false);
  e->set_Expr(text);
  return e;
}

TEST(ExprutilExpressionTree, NestedTagsBecomeNodesAndTheInputStays) {
  auto input = Expr(EXPR_Upper(EXPR_QName("T", "F")));
  ASSERT_EQ(input->get_Expr(),
            "#B2EX505KE#expr_upper_dravo#ACW4SN50U##B2EX505KE#expr_qname_dravo#ACW4SN50U#T.F#BRXPHD63Y##BRXPHD63Y#");
  auto before = input->GetClone();

  auto tree = ExpressionAsTree(input.get());
  auto* upper = dynamic_cast<TExpression*>(tree.get());
  ASSERT_NE(upper, nullptr);
  EXPECT_EQ(upper->get_Expr(), "#B2EX505KE#expr_upper_dravo#ACW4SN50U#??#BRXPHD63Y#");
  EXPECT_FALSE(upper->get_IsPureSql());
  ASSERT_EQ(upper->get_ItemCount(), 1);
  auto* field = dynamic_cast<TQualifiedField*>(upper->get_FirstSubItem());
  ASSERT_NE(field, nullptr);
  EXPECT_FALSE(field->IsA(TQualifiedRField::ClassInfo));
  EXPECT_EQ(field->get_Alias(), "T");
  EXPECT_EQ(field->get_FieldName(), "F");
  EXPECT_TRUE(SqlObjectsEqual(input.get(), before.get()));
}

TEST(ExprutilExpressionTree, WholeTextOneTagUnwrapsToTheColumnNode) {
  auto qname = ExpressionAsTree(Expr(EXPR_QName("A", "F")).get());
  ASSERT_TRUE(qname->IsA(TQualifiedField::ClassInfo));
  EXPECT_FALSE(qname->IsA(TQualifiedRField::ClassInfo));

  auto rname = ExpressionAsTree(Expr("#b2ex505ke#EXPR_QRNAME_DRAVO#acw4sn50u#R.Поле#brxphd63y#").get());
  auto* r = dynamic_cast<TQualifiedRField*>(rname.get());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->get_Alias(), "R");
  EXPECT_EQ(r->get_FieldName(), "Поле");

  // Other tags (binary-to-text included) stay expression nodes.
  auto bin = ExpressionAsTree(Expr(EXPR_BinDataToText("B", "F")).get());
  ASSERT_TRUE(bin->IsA(TExpression::ClassInfo));
  EXPECT_EQ(static_cast<TExpression*>(bin.get())->get_Expr(), EXPR_BinDataToText("B", "F"));
}

TEST(ExprutilExpressionTree, PositionalArgumentsAreClonedInOrder) {
  auto input = Expr("UPPER(??) || ??");
  input->NewChild<TQualifiedField>("A", "F1");
  input->NewChild<TValueConst>(core::Variant(5), "INTEGER");
  auto tree = ExpressionAsTree(input.get());
  auto* e = dynamic_cast<TExpression*>(tree.get());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->get_Expr(), "UPPER(??) || ??");
  EXPECT_TRUE(e->get_IsPureSql());
  ASSERT_EQ(e->get_ItemCount(), 2);
  EXPECT_TRUE(SqlObjectsEqual(e->get_SubItems()[0], input->get_SubItems()[0]));
  EXPECT_TRUE(SqlObjectsEqual(e->get_SubItems()[1], input->get_SubItems()[1]));
  EXPECT_EQ(input->get_ItemCount(), 2);
}

TEST(ExprutilExpressionTree, ArgumentsGoToTheTagThatHoldsTheirPlace) {
  // COALESCE(UPPER(?), :P) || 'x:y' with the argument named by role Id
  auto input = Expr(EXPR_Coalesce({EXPR_Upper("?arg"), ":P"}) + " || 'x:??'");
  auto* arg = input->NewChild<TQualifiedField>("A", "F");
  arg->set_Id("arg");
  auto tree = ExpressionAsTree(input.get());
  auto* root = dynamic_cast<TExpression*>(tree.get());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->get_Expr(), "?? || 'x:??'");
  auto* coalesce = dynamic_cast<TExpression*>(root->get_FirstSubItem());
  ASSERT_NE(coalesce, nullptr);
  EXPECT_EQ(coalesce->get_Expr(), "#B2EX505KE#expr_coalesce_dravo#ACW4SN50U#??,??#BRXPHD63Y#");
  ASSERT_EQ(coalesce->get_ItemCount(), 2);
  auto* upper = dynamic_cast<TExpression*>(coalesce->get_SubItems()[0]);
  ASSERT_NE(upper, nullptr);
  EXPECT_EQ(upper->get_Expr(), "#B2EX505KE#expr_upper_dravo#ACW4SN50U#??#BRXPHD63Y#");
  ASSERT_EQ(upper->get_ItemCount(), 1);
  EXPECT_EQ(upper->get_FirstSubItem()->get_Id(), "arg");
  auto* ref = dynamic_cast<TParamRef*>(coalesce->get_SubItems()[1]);
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->get_ParameterName(), "P");
}

TEST(ExprutilExpressionTree, ParameterMatchedByRoleIdIsCloned) {
  auto input = Expr("X = :P");
  auto* p = input->NewChild<TParamRef>("P");
  p->set_Id("P");
  p->TechInfo.Edit().FieldTypeID = "DATE";
  auto tree = ExpressionAsTree(input.get());
  ASSERT_EQ(tree->get_ItemCount(), 1);
  auto* ref = dynamic_cast<TParamRef*>(tree->get_FirstSubItem());
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->TechInfo->FieldTypeID, "DATE");  // the clone, not a fresh reference

  auto wrong = Expr("X = :P");
  wrong->NewChild<TQualifiedField>("A", "P")->set_Id("P");
  EXPECT_THROW(ExpressionAsTree(wrong.get()), core::EContractFailed);
}

TEST(ExprutilExpressionTree, InnerExpressionChildrenAreConvertedFirst) {
  auto input = Expr("?? + 1");
  auto* inner = input->NewChild<TExpression>("", false);
  inner->set_Expr(EXPR_Max(EXPR_QName("T", "F")));
  inner->set_Id("keep");
  auto tree = ExpressionAsTree(input.get());
  ASSERT_EQ(tree->get_ItemCount(), 1);
  auto* max = dynamic_cast<TExpression*>(tree->get_FirstSubItem());
  ASSERT_NE(max, nullptr);
  EXPECT_EQ(max->get_Id(), "keep");
  EXPECT_EQ(max->get_Expr(), "#B2EX505KE#expr_max_dravo#ACW4SN50U#??#BRXPHD63Y#");
  EXPECT_TRUE(max->get_FirstSubItem()->IsA(TQualifiedField::ClassInfo));
  EXPECT_EQ(inner->get_ItemCount(), 0);  // the input's inner expression is untouched
}

TEST(ExprutilExpressionTree, RefusalsLeaveNothingBehind) {
  struct Case {
    std::string text;
    int children;
    const char* id;
  } cases[] = {
      {"?? + ?a", 1, "a"},                       // positional then named
      {"?a + ??", 1, "a"},                       // named then positional
      {"?? + ??", 1, nullptr},                   // more places than children
      {"?b", 1, "a"},                            // no child with that role
      {"#B2EX505KE#f#ACW4SN50U#x", 0, nullptr},  // tag not closed
      {"x#BRXPHD63Y#", 0, nullptr},              // close without open
  };
  for (const auto& c : cases) {
    auto input = Expr(c.text);
    for (int i = 0; i < c.children; ++i) {
      auto* child = input->NewChild<TQualifiedField>("A", "F");
      if (c.id) child->set_Id(c.id);
    }
    const long live = LiveSqlObjectCount();
    EXPECT_THROW(ExpressionAsTree(input.get()), core::EContractFailed) << c.text;
    EXPECT_EQ(LiveSqlObjectCount(), live) << c.text;
    EXPECT_EQ(input->get_Expr(), c.text);
  }
  EXPECT_THROW(ExpressionAsTree(Expr("'open").get()), EStmtree);
}

TEST(ExprutilExpressionTree, BuildTreesReplacesExpressionsInPlace) {
  auto select = std::make_unique<TSelect>();
  auto* columns = select->NewColumns();
  columns->AddColumn(std::make_unique<TExpression>(EXPR_Sum(EXPR_QRName("T", "Сумма")), false), "S");
  columns->AddColumn(std::make_unique<TQualifiedField>("T", "F"), "F");
  auto* where = select->NewWhere();
  auto cmp = std::make_unique<TPredicateComparison>(coEqual);
  cmp->set_Left(std::make_unique<TExpression>(EXPR_QName("T", "G"), false));
  cmp->set_Right(std::make_unique<TExpression>("?? + 1", true));
  cmp->get_Right()->NewChild<TExpression>(EXPR_QName("T", "H"), false);
  auto* cmpRaw = where->AddCondition(std::move(cmp));
  (void)cmpRaw;

  BuildTreesForExpressions(select.get());

  auto* sum = dynamic_cast<TExpression*>(columns->get_Columns(0)->get_ColExpr());
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(sum->get_Expr(), "#B2EX505KE#expr_sum_dravo#ACW4SN50U#??#BRXPHD63Y#");
  EXPECT_TRUE(sum->get_FirstSubItem()->IsA(TQualifiedRField::ClassInfo));
  auto* comparison = where->FindFirst<TPredicateComparison>();
  ASSERT_NE(comparison, nullptr);
  auto* left = dynamic_cast<TQualifiedField*>(comparison->get_Left());
  ASSERT_NE(left, nullptr);  // found by its role Id, taken over from the replaced node
  EXPECT_EQ(left->get_FieldName(), "G");
  auto* right = dynamic_cast<TExpression*>(comparison->get_Right());
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(right->get_Expr(), "?? + 1");
  EXPECT_TRUE(right->get_FirstSubItem()->IsA(TQualifiedField::ClassInfo));

  auto e = Expr("x");
  EXPECT_THROW(BuildTreesForExpressions(e.get()), core::EContractFailed);
}

}  // namespace
}  // namespace stmtree
