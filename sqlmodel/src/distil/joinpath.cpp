// Joining paths of FROM items.
#include "sqlmodel/joinpath.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <vector>

#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/renamingdict.h"
#include "sqlmodel/exprutil_qnames.h"
#include "sqlmodel/exprutil_tokens.h"
#include "sqlmodel/stmtree.h"

namespace stmtree {
namespace {

// Numbers the sub-query sources so that no two of them ever get the same path.
std::atomic<long long> gSubQuerySourceCounter{0};

// Names sorted without regard to case, without duplicates.
using TNameSet = std::set<std::string, core::TextLess>;

// The aliases an operand refers to, in the order met (empty aliases are no reference).
void CollectOperandAliases(const TSqlObject* node, std::vector<std::string>& aliases) {
  if (!node || node->IsA(TSelect::ClassInfo)) return;
  if (auto* field = dynamic_cast<const TQualifiedField*>(node)) {
    if (!field->get_Alias().empty()) aliases.push_back(field->get_Alias());
    return;
  }
  if (auto* expr = dynamic_cast<const TExpression*>(node)) {
    for (const dataschema::TQualifiedName& q : EXPR_ExtractAllQualifiedNames(expr->get_Expr()))
      if (!q.Alias.empty()) aliases.push_back(q.Alias);
  }
  const bool isCase = node->IsA(TCase::ClassInfo);
  for (TSqlObject* child : node->get_SubItems()) {
    // Of a CASE only the WHEN-THEN items count, not its operand or ELSE.
    if (isCase && !child->IsA(TCase::TCaseWhenThen::ClassInfo)) continue;
    CollectOperandAliases(child, aliases);
  }
}

std::string OperandText(const TSqlObject* node);

// The expression text with each "??" replaced by the text of the matching child.
std::string ExpressionOperandText(const TExpression* expr) {
  TExpressionTokenExtractor tokens;
  tokens.set_Expr(expr->get_Expr());
  const TSqlObjectArray children = expr->get_SubItems();
  size_t next = 0;
  for (int i = 0; i < tokens.TokensCount(); ++i) {
    if (tokens.IsParamName(i)) continue;  // parameter references stay as written
    core::Contract(tokens.IsUnnamed(i),
                   core::Format("Именованный аргумент ?%s в условии соединения", {tokens.Token(i)}));
    core::Contract(next < children.size(), "Аргументов выражения меньше, чем мест для них");
    tokens.ReplaceToken(i, OperandText(children[next++]));
  }
  return tokens.get_Expr();
}

std::string OperandText(const TSqlObject* node) {
  core::Contract(node != nullptr, "ColumnExpressionAsString(nil)");
  if (auto* field = dynamic_cast<const TQualifiedField*>(node)) return field->get_FieldName();
  if (auto* value = dynamic_cast<const TValueConst*>(node)) return value->get_Value().AsString();
  if (auto* param = dynamic_cast<const TParameter*>(node)) return ":" + param->get_ParameterName();
  if (auto* expr = dynamic_cast<const TExpression*>(node)) return ExpressionOperandText(expr);
  core::Contract(false, std::string("ColumnExpressionAsString(") + node->ClassName() + ")");
  return {};
}

// a < b read from the other side is b > a.
TComparisonOperation Mirrored(TComparisonOperation op) {
  switch (op) {
    case coLess: return coGreat;
    case coGreat: return coLess;
    case coLessEqual: return coGreatEqual;
    case coGreatEqual: return coLessEqual;
    default: return op;
  }
}

std::string PlainConditionText(const TPredicate* predicate, const std::string& ownAlias, TNameSet& referred);

// The condition text relative to the own alias; the other aliases go into referred. A
// negated condition reads "_not(...)": a join on NOT C is another join than one on C.
std::string ConditionText(const TPredicate* predicate, const std::string& ownAlias, TNameSet& referred) {
  std::string text = PlainConditionText(predicate, ownAlias, referred);
  return predicate->get_Not() ? "_not(" + text + ")" : text;
}

std::string PlainConditionText(const TPredicate* predicate, const std::string& ownAlias, TNameSet& referred) {
  if (auto* cmp = dynamic_cast<const TPredicateComparison*>(predicate)) {
    const TColumnExpression* left = cmp->get_Left();
    const TColumnExpression* right = cmp->get_Right();
    core::Contract(left && right, "Сравнение в условии соединения без операнда");
    std::vector<std::string> leftAliases, rightAliases;
    CollectOperandAliases(left, leftAliases);
    CollectOperandAliases(right, rightAliases);
    auto refersToOwn = [&](const std::vector<std::string>& aliases) {
      return std::find(aliases.begin(), aliases.end(), ownAlias) != aliases.end();
    };
    const bool leftOwn = refersToOwn(leftAliases);
    const bool rightOwn = refersToOwn(rightAliases);
    core::Contract(
        leftOwn != rightOwn,
        core::Format("Ровно один операнд сравнения в условии соединения должен ссылаться на %s", {ownAlias}));
    for (const auto* list : {&leftAliases, &rightAliases})
      for (const std::string& alias : *list)
        if (alias != ownAlias) referred.insert(alias);
    // The operand of the own alias always comes last; an order comparison is mirrored
    // when its operands change places, so that A.X<B.Y and B.Y>A.X read the same.
    if (rightOwn) return OperandText(left) + ComparisonToString[cmp->get_Comparison()] + OperandText(right);
    return OperandText(right) + ComparisonToString[Mirrored(cmp->get_Comparison())] + OperandText(left);
  }
  if (auto* group = dynamic_cast<const TConditions*>(predicate)) {
    auto children = group->GetEnumerator();
    if (children.size() == 0) return {};
    TNameSet texts;
    for (const TPredicate* child : children) {
      std::string text = ConditionText(child, ownAlias, referred);
      if (!text.empty()) texts.insert(std::move(text));
    }
    std::string joined;
    for (const std::string& text : texts) joined += text;
    if (children.size() > 1) return std::string("_") + BooleanOpToString[group->get_BooleanOp()] + "(" + joined + ")";
    return joined;
  }
  throw EStmtree("Условиями слияния могут быть только сравнения");
}

std::string SourceText(const TFromClauseItem* item, const dataschema::TRenamingDict* dict) {
  const auto* tableExpr = item->FindFirst<TTableExpression>();
  core::Contract(tableExpr && tableExpr->get_Source(), "Элемент раздела FROM без источника");
  const TSource* source = tableExpr->get_Source();
  if (source->IsA(TSource_Table::ClassInfo)) {
    std::string name = source->get_Table();
    if (dict && FindCTE(item)) name = dict->Rename(name);
    return name;
  }
  if (source->IsA(TSource_Query::ClassInfo))
    return "IWXPHVRCF_SELECT_" + std::to_string(gSubQuerySourceCounter.fetch_add(1));
  core::Contract(false, source->ClassName());
  return {};
}

std::string PathOf(const TFromClauseItem* item, const dataschema::TRenamingDict* dict,
                   std::vector<const TFromClauseItem*>& visiting) {
  // Items whose conditions refer to each other in a ring have no path.
  core::Contract(std::find(visiting.begin(), visiting.end(), item) == visiting.end(),
                 core::Format("Условия соединения %s ссылаются друг на друга по кругу", {item->get_AliasOrName()}));
  const std::string source = SourceText(item, dict);
  const TJoin* join = item->get_Join();
  if (!join) return source;

  visiting.push_back(item);
  TNameSet referred;
  std::string condition;
  if (const TPredicate* on = join->get_JoinOn()) condition = ConditionText(on, item->get_AliasOrName(), referred);

  const auto* from = dynamic_cast<const TFromContainer*>(item->get_Parent());
  core::Contract(from != nullptr, "Элемент раздела FROM вне раздела FROM");
  std::string referredPaths;
  for (const std::string& alias : referred) {
    TFromClauseItem* other = nullptr;
    core::Contract(from->TryFindItem(alias, other),
                   core::Format("В разделе FROM нет элемента %s из условия соединения", {alias}));
    std::string path = PathOf(other, dict, visiting);
    referredPaths += referred.size() >= 2 ? "(" + path + ")" : path;
  }
  visiting.pop_back();
  return BuildJoiningPath(referredPaths, JoinTypeToStringForSql[join->get_JoinType()], condition, source);
}

}  // namespace

std::string BuildJoiningPath(const std::string& referredPaths, const std::string& joinType,
                             const std::string& condition, const std::string& source) {
  return "(" + referredPaths + ")(" + joinType + ")(" + condition + ")(" + source + ")";
}

std::string JoiningPathAsString(const TFromClauseItem* item, const dataschema::TRenamingDict* dict) {
  core::Contract(item != nullptr, "JoiningPathAsString: элемент не задан");
  std::vector<const TFromClauseItem*> visiting;
  return core::UpperCase(PathOf(item, dict, visiting));
}

}  // namespace stmtree
