// Inner joins turned into left joins plus IS NOT NULL tests in the request's own WHERE.
#include <memory>
#include <set>
#include <string>

#include "core/casefold.h"
#include "core/exceptions.h"
#include "dataschema/qualifiedname.h"
#include "sqlmodel/exprutil_qnames.h"
#include "sqlmodel/joinpath.h"
#include "sqlmodel/stmtree.h"

namespace stmtree {
namespace {

using TNameSet = std::set<std::string, core::TextLess>;

// Columns of the alias that a join condition reads, each once (keys: qualified-name
// texts without regard to case).
class TOwnColumnsCollector {
 public:
  TOwnColumnsCollector(std::string alias, TTupleExpressions& columns) : alias_(std::move(alias)), columns_(columns) {}

  void Collect(const TSqlObject* node) {
    if (node->IsA(TSelect::ClassInfo)) return;
    if (auto* field = dynamic_cast<const TQualifiedField*>(node)) {
      if (core::SameText(field->get_Alias(), alias_) && TakeKey(field->get_Alias(), field->get_FieldName()))
        columns_.InsertItem(field->CloneAs<TColumnExpression>());
    } else if (auto* expr = dynamic_cast<const TExpression*>(node)) {
      for (const dataschema::TQualifiedName& q : EXPR_ExtractQualifiedRNames(expr->get_Expr()))
        if (core::SameText(q.Alias, alias_) && TakeKey(alias_, q.Name))
          columns_.InsertItem(std::make_unique<TQualifiedRField>(alias_, q.Name));
      for (const dataschema::TQualifiedName& q : EXPR_ExtractQualifiedNames(expr->get_Expr()))
        if (core::SameText(q.Alias, alias_) && TakeKey(alias_, q.Name))
          columns_.InsertItem(std::make_unique<TQualifiedField>(alias_, q.Name));
    }
    for (TSqlObject* child : node->get_SubItems()) Collect(child);
  }

 private:
  bool TakeKey(const std::string& alias, const std::string& field) {
    return keys_.insert(dataschema::FormQualifiedNameString(alias, field)).second;
  }

  std::string alias_;
  TTupleExpressions& columns_;
  TNameSet keys_;
};

// The group to which the tests are appended: the WHERE itself, or a new AND group around
// it when appending would change its meaning (an OR group or a negated group).
TConditions* WhereForTests(TSelect* select) {
  TConditions* where = nullptr;
  if (!select->TryGetWhere(where)) return select->NewWhere();
  if (where->get_BooleanOp() != boOr && !where->get_Not()) return where;
  auto wrapper = std::make_unique<TConditions>(boAnd, false);
  wrapper->InsertItem(TakeOutAs(where));
  TConditions* raw = wrapper.get();
  select->SetWhere(std::move(wrapper));
  return raw;
}

}  // namespace

void ConvertInnerJoinsToLeftJoins(TSelect* select) {
  core::Contract(select != nullptr, "ConvertInnerJoinsToLeftJoins: запрос не задан");
  TFromContainer* from = nullptr;
  if (!select->TryGetFrom(from)) return;

  std::unique_ptr<TTupleExpressions> columns;
  bool converted = false;
  for (TFromClauseItem* item : from->GetEnumerator()) {
    TJoin* join = item->get_Join();
    if (!join || join->get_JoinType() != jtInner) continue;
    join->set_JoinType(jtLeft);
    converted = true;
    TPredicate* on = join->get_JoinOn();
    core::Contract(on != nullptr, "Внутреннее соединение без условия");
    // A condition that is not a group (the request text parser writes a lone comparison
    // so) reads as an AND group of that one condition.
    if (!columns) columns = std::make_unique<TTupleExpressions>();
    TOwnColumnsCollector(item->get_AliasOrName(), *columns).Collect(on);
  }

  if (columns && columns->get_ItemCount() > 0) {
    TConditions* where = WhereForTests(select);
    for (TColumnExpression* column : columns->GetEnumerator()) {
      auto test = std::make_unique<TPredicateIsNull>(true, std::string());
      test->set_IsRaw(true);
      test->set_Expr(TakeOutAs(column));
      where->AddCondition(std::move(test));
    }
  }
  TConditions* where = nullptr;
  if (converted && select->TryGetWhere(where) && where->IsEmpty()) TakeOut(where);
}

}  // namespace stmtree
