#include "sqlmodel/sources.h"

#include <map>

#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/strutils.h"
#include "sqlmodel/navigation.h"
#include "sqlmodel/statements.h"

namespace stmtree {

STMTREE_DEFINE_CLASS(TSource, TSqlObject)
STMTREE_DEFINE_CLASS(TSource_Table, TSource)
STMTREE_DEFINE_CLASS(TSource_Query, TSource)
STMTREE_DEFINE_CLASS(TTableExpression, TSqlObject)
STMTREE_DEFINE_CLASS(TJoin, TSqlObject)
STMTREE_DEFINE_CLASS(TFromClauseItem, TSqlObject)
STMTREE_DEFINE_CLASS(TFromContainer, TSqlObject)

// ---- TSource -----------------------------------------------------------------------

std::string TSource::get_FullTableName() const {
  std::string schema = get_Schema();
  return schema.empty() ? get_Table() : schema + "." + get_Table();
}

void TSource::set_FullTableName(const std::string& name) {
  dataschema::TQualifiedTableName q = dataschema::StringToQualifiedTableName(name);
  set_Schema(q.Schema);
  set_Table(q.Table);
}

void TSource_Table::set_Table(const std::string& table) { DoSetTable(core::Trim(table)); }

void TSource_Table::DoSetTable(const std::string& name) {
  if (name.empty()) throw core::EWException(core::Format("%s: Не задано имя таблицы", {ClassName()}));
  names_.replace(0, tableLength_, name);
  tableLength_ = static_cast<std::uint32_t>(name.size());
}

void TSource_Table::DoCopyPropertiesToClone(TSqlObject* clone) const {
  TSource::DoCopyPropertiesToClone(clone);
  auto* c = static_cast<TSource_Table*>(clone);
  c->names_ = names_;
  c->tableLength_ = tableLength_;
}

void TSource_Table::DoCollectProperties(TSqlPropertyList& props) const {
  TSource::DoCollectProperties(props);
  props.emplace_back("Schema", get_Schema());
  props.emplace_back("Table", get_Table());
}

std::string TSource_Query::get_Schema() const {
  std::string s;
  TryGetRequestSchemaName(get_Select(), s);
  return s;
}

std::string TSource_Query::get_Table() const {
  std::string t;
  TryGetRequestTableName(get_Select(), t);
  return t;
}

TSelect* TSource_Query::get_Select() const { return FindFirst<TSelect>(); }

void TSource_Query::set_Select(std::unique_ptr<TSelect>&& select) { ReplaceFirst<TSelect>(std::move(select)); }

void TSource_Query::DoValidateClassOfChild(const TSqlObject* child) const {
  if (child->IsA(TSelect::ClassInfo)) return;
  TSource::DoValidateClassOfChild(child);
}

void TSource_Query::DoValidateInsertingPossibility(const TSqlObject* child) const {
  if (CheckSingleChild(child, TSelect::ClassInfo)) return;
  TSource::DoValidateInsertingPossibility(child);
}

// ---- TTableExpression --------------------------------------------------------------

TTableExpression::TTableExpression(const std::string& tableName, std::string alias) : alias_(std::move(alias)) {
  NewChild<TSource_Table>(tableName);
}

void TTableExpression::set_Source(std::unique_ptr<TSource>&& source) { ReplaceFirst<TSource>(std::move(source)); }

TSelect* TTableExpression::get_Select() const {
  auto* q = SqlCast<TSource_Query>(get_Source());
  return q ? q->get_Select() : nullptr;
}

void TTableExpression::set_Select(std::unique_ptr<TSelect>&& select) {
  std::unique_ptr<TSelect> held = std::move(select);
  auto source = std::make_unique<TSource_Query>();
  if (held) source->InsertItem(std::move(held));
  set_Source(std::move(source));
}

std::string TTableExpression::get_TableName() const {
  TSource* s = get_Source();
  return s ? s->get_Table() : std::string();
}

void TTableExpression::set_TableName(const std::string& name) { set_Source(std::make_unique<TSource_Table>(name)); }

void TTableExpression::DoCopyPropertiesToClone(TSqlObject* clone) const {
  TSqlObject::DoCopyPropertiesToClone(clone);
  static_cast<TTableExpression*>(clone)->alias_ = alias_;
}

void TTableExpression::DoCollectProperties(TSqlPropertyList& props) const {
  TSqlObject::DoCollectProperties(props);
  props.emplace_back("Alias", alias_);
}

void TTableExpression::DoValidateClassOfChild(const TSqlObject* child) const {
  if (child->IsA(TSource::ClassInfo)) return;
  TSqlObject::DoValidateClassOfChild(child);
}

void TTableExpression::DoValidateInsertingPossibility(const TSqlObject* child) const {
  if (CheckSingleChild(child, TSource::ClassInfo)) return;
  TSqlObject::DoValidateInsertingPossibility(child);
}

// ---- TJoin -------------------------------------------------------------------------

std::unique_ptr<TJoin> TJoin::CreateEquiJoin(const std::vector<dataschema::TQualifiedName>& left,
                                             const std::vector<dataschema::TQualifiedName>& right, TJoinType type,
                                             bool byNames) {
  SqlContract(left.size() == right.size(), "Списки полей левой и правой части соединения должны быть одной длины");
  auto join = std::make_unique<TJoin>(type);
  auto* group = join->NewChild<TConditions>(boAnd);
  for (size_t i = 0; i < left.size(); ++i) {
    auto* cmp = group->NewChild<TPredicateComparison>(coEqual);
    if (byNames) {
      cmp->set_Left(std::make_unique<TQualifiedRField>(left[i].Alias, left[i].Name));
      cmp->set_Right(std::make_unique<TQualifiedRField>(right[i].Alias, right[i].Name));
    } else {
      cmp->set_Left(std::make_unique<TQualifiedField>(left[i].Alias, left[i].Name));
      cmp->set_Right(std::make_unique<TQualifiedField>(right[i].Alias, right[i].Name));
    }
  }
  return join;
}

TPredicate* TJoin::get_JoinOn() const { return FindFirst<TPredicate>(); }

void TJoin::set_JoinOn(std::unique_ptr<TPredicate>&& predicate) { ReplaceFirst<TPredicate>(std::move(predicate)); }

void TJoin::DoCopyPropertiesToClone(TSqlObject* clone) const {
  TSqlObject::DoCopyPropertiesToClone(clone);
  static_cast<TJoin*>(clone)->joinType_ = joinType_;
}

void TJoin::DoCollectProperties(TSqlPropertyList& props) const {
  TSqlObject::DoCollectProperties(props);
  props.emplace_back("JoinType", static_cast<int>(joinType_));
}

void TJoin::DoValidateClassOfChild(const TSqlObject* child) const {
  if (child->IsA(TPredicate::ClassInfo)) return;
  TSqlObject::DoValidateClassOfChild(child);
}

void TJoin::DoValidateInsertingPossibility(const TSqlObject* child) const {
  if (CheckSingleChild(child, TPredicate::ClassInfo)) return;
  TSqlObject::DoValidateInsertingPossibility(child);
}

// ---- TFromClauseItem ---------------------------------------------------------------

TTableExpression* TFromClauseItem::get_TableExpr() {
  if (TTableExpression* t = FindTableExpr()) return t;
  return NewChild<TTableExpression>();
}

void TFromClauseItem::set_TableExpr(std::unique_ptr<TTableExpression>&& expr) {
  ReplaceFirst<TTableExpression>(std::move(expr));
}

void TFromClauseItem::set_Join(std::unique_ptr<TJoin>&& join) { ReplaceFirst<TJoin>(std::move(join)); }

std::string TFromClauseItem::get_Alias() { return get_TableExpr()->get_Alias(); }

void TFromClauseItem::set_Alias(const std::string& alias) { get_TableExpr()->set_Alias(alias); }

std::string TFromClauseItem::get_TableName() const {
  TTableExpression* t = FindTableExpr();
  SqlContract(t != nullptr, "Элемент раздела FROM не содержит табличного выражения");
  SqlContract(t->get_Source() != nullptr, "Табличное выражение не содержит источника");
  return t->get_Source()->get_Table();
}

void TFromClauseItem::set_TableName(const std::string& name) { get_TableExpr()->set_TableName(name); }

std::string TFromClauseItem::get_AliasOrName() const {
  TTableExpression* t = FindTableExpr();
  if (!t) return {};
  return t->get_Alias().empty() ? t->get_TableName() : t->get_Alias();
}

bool TFromClauseItem::get_IsRaw() const {
  if (isRaw_) return true;
  TSelect* select = nullptr;
  return TryGetParentSelect(this, select) && select->get_IsRawTableAliases();
}

bool TFromClauseItem::get_IsFirst() const { return get_Parent() && get_Parent()->get_FirstSubItem() == this; }

bool TFromClauseItem::get_IsJoined() const {
  return (get_Parent() && get_Parent()->get_FirstSubItem() != this) || get_Join() != nullptr;
}

int TFromClauseItem::get_OrderOfJoining() const {
  if (!get_Parent()) throw core::EWException("Элемент не содержится в разделе FROM запроса");
  TTableExpression* t = FindTableExpr();
  if (t && SqlCast<TSource_Query>(t->get_Source())) return 0;
  const std::string name = t ? t->get_TableName() : std::string();
  int count = 0;
  for (TSqlObject* sibling : get_Parent()->get_SubItems()) {
    if (sibling == this) break;
    auto* item = SqlCast<TFromClauseItem>(sibling);
    if (!item) continue;
    TTableExpression* st = item->FindTableExpr();
    if (st && core::SameText(st->get_TableName(), name)) ++count;
  }
  return count;
}

void TFromClauseItem::DoCopyPropertiesToClone(TSqlObject* clone) const {
  TSqlObject::DoCopyPropertiesToClone(clone);
  static_cast<TFromClauseItem*>(clone)->isRaw_ = isRaw_;
}

void TFromClauseItem::DoCollectProperties(TSqlPropertyList& props) const {
  TSqlObject::DoCollectProperties(props);
  props.emplace_back("IsRaw", isRaw_);
}

void TFromClauseItem::DoValidateClassOfChild(const TSqlObject* child) const {
  if (child->IsA(TTableExpression::ClassInfo) || child->IsA(TJoin::ClassInfo)) return;
  TSqlObject::DoValidateClassOfChild(child);
}

void TFromClauseItem::DoValidateInsertingPossibility(const TSqlObject* child) const {
  if (CheckSingleChild(child, TTableExpression::ClassInfo) || CheckSingleChild(child, TJoin::ClassInfo)) return;
  TSqlObject::DoValidateInsertingPossibility(child);
}

// ---- TFromContainer ----------------------------------------------------------------

TFromClauseItem* TFromContainer::get_From(int index) const {
  SqlContract(Items() != nullptr, "Раздел FROM пуст");
  return SqlCast<TFromClauseItem>(Items()->ItemByIndex(index));
}

TFromContainer* TFromContainer::AddItem(std::unique_ptr<TFromClauseItem>&& item) {
  InsertItem(std::move(item));
  return this;
}

TFromContainer* TFromContainer::AddTable(const std::string& fullTableName, const std::string& alias,
                                         std::unique_ptr<TJoin> join) {
  auto item = std::make_unique<TFromClauseItem>();
  item->InsertItem(std::make_unique<TTableExpression>(fullTableName, alias));
  item->set_Join(std::move(join));
  InsertItem(std::move(item));
  return this;
}

TFromContainer* TFromContainer::AddQuery(std::unique_ptr<TSelect> select, const std::string& alias,
                                         std::unique_ptr<TJoin> join) {
  auto item = std::make_unique<TFromClauseItem>();
  item->set_Join(std::move(join));
  auto* expr = item->NewChild<TTableExpression>(alias);
  expr->set_Select(std::move(select));
  InsertItem(std::move(item));
  return this;
}

bool TFromContainer::TryFindItem(const std::string& name, TFromClauseItem*& item) const {
  item = nullptr;
  auto items = GetEnumerator();
  if (items.size() == 0) return false;
  if (name.empty()) {
    item = *items.begin();
    return true;
  }
  for (TFromClauseItem* candidate : items) {
    TTableExpression* t = candidate->FindFirst<TTableExpression>();
    if (!t) continue;
    if (t->get_Alias() == name ||
        (t->get_Alias().empty() && SqlCast<TSource_Table>(t->get_Source()) && t->get_TableName() == name)) {
      item = candidate;
      return true;
    }
  }
  return false;
}

bool TFromContainer::IsExistsItem(const std::string& name) const {
  TFromClauseItem* item = nullptr;
  return TryFindItem(name, item);
}

TFromClauseItem* TFromContainer::FindItem(const std::string& name) const {
  TFromClauseItem* item = nullptr;
  if (!TryFindItem(name, item))
    throw core::EWException(core::Format("Элемент раздела FROM с алиасом (или именем) \"%s\" не найден", {name}));
  return item;
}

void TFromContainer::EndUpdate() {
  if (updateCount_ > 0) --updateCount_;
  if (updateCount_ != 0) return;
  std::map<std::string, int> counts;  // folded name -> occurrences
  std::vector<std::string> order;     // first spelling of each folded name
  std::map<std::string, std::string> spelling;
  for (TFromClauseItem* item : GetEnumerator()) {
    std::string name = item->get_AliasOrName();
    std::string key = core::FoldCase(name);
    if (counts[key]++ == 0) {
      order.push_back(key);
      spelling[key] = name;
    }
  }
  std::string duplicates;
  for (const std::string& key : order)
    if (counts[key] > 1) duplicates += spelling[key] + "\n";
  if (!duplicates.empty())
    throw core::EWException(
        core::Format("Дублирование следующих алиасов (имён) табличных выражений: %s в контейнере \"%s\"",
                     {duplicates, ClassName()}));
}

void TFromContainer::DoValidateClassOfChild(const TSqlObject* child) const {
  if (child->IsA(TFromClauseItem::ClassInfo)) return;
  TSqlObject::DoValidateClassOfChild(child);
}

}  // namespace stmtree
