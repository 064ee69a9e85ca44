/*
 * Answers questions about a statement tree by walking it: climbing to the root, an enclosing
 * SELECT or query, reading the main table's name, schema and alias, cloning, and resolving WITH
 * names. Most lookups come in pairs, where the TryGet form reports failure by its result and the
 * Get form raises a contract failure. For a SELECT or a cursor, the request properties start from
 * the first FROM item; data-change statements hold their table themselves. Separate helpers
 * compute bounds for codifier-code ranges.
 */
#include "sqlmodel/navigation.h"

#include "core/exceptions.h"
#include "sqlmodel/statements.h"
#include "sqlmodel/values.h"

namespace stmtree {

namespace {

// Climbs until a node has no parent, so a detached node is its own root and null gives null. The
// const_cast lets lookups that start from a const node return a mutable one.
TSqlObject* RootOf(const TSqlObject* node) {
  auto* n = const_cast<TSqlObject*>(node);
  while (n && n->get_Parent()) n = n->get_Parent();
  return n;
}

// Starts at the parent, so the node itself is never the answer even when it is a T. The nearest
// matching ancestor wins, and result is null on failure.
template <class T>
bool TryAncestor(const TSqlObject* node, T*& result) {
  result = nullptr;
  for (TSqlObject* p = node ? node->get_Parent() : nullptr; p; p = p->get_Parent())
    if (auto* t = SqlCast<T>(p)) {
      result = t;
      return true;
    }
  return false;
}

// The main table expression: the first FROM item of the SELECT.
TFromClauseItem* MainItem(const TSelect* select) {
  // Null covers three cases alike: no select, no FROM, and a FROM without items.
  TFromContainer* from = nullptr;
  if (!select || !select->TryGetFrom(from)) return nullptr;
  return from->FindFirst<TFromClauseItem>();
}

TSource* MainSource(const TSelect* select) {
  TFromClauseItem* item = MainItem(select);
  TTableExpression* t = item ? item->FindFirst<TTableExpression>() : nullptr;
  return t ? t->get_Source() : nullptr;
}

// Unwraps a cursor to its SELECT and returns a bare SELECT as it is; a cursor without one and
// other statements give null.
const TSelect* InnerSelect(const TSqlObject* statement) {
  if (auto* c = SqlCast<TCursorSpecification>(statement)) {
    TSelect* s = nullptr;
    c->TryGetSelect(s);
    return s;
  }
  return SqlCast<TSelect>(statement);
}

bool TrySelectTable(const TSelect* select, std::string& name, bool schema) {
  TSource* source = MainSource(select);
  if (!source) return false;
  // When the main source is a subquery, the search goes on inside it: for SELECT from (SELECT from
  // T) the answer is T. name is written only once a source that is not a subquery is reached.
  if (auto* q = SqlCast<TSource_Query>(source)) return TrySelectTable(q->get_Select(), name, schema);
  name = schema ? source->get_Schema() : source->get_Table();
  return true;
}

bool TryRequestPart(const TSqlObject* statement, std::string& out, bool schema) {
  out.clear();
  // Data-change statements hold schema and table themselves, so this branch succeeds even when the
  // value is empty.
  if (auto* d = SqlCast<TDataChangeSqlQuery>(statement)) {
    out = schema ? d->get_Schema() : d->get_Table();
    return true;
  }
  if (SqlCast<TCursorSpecification>(statement) || SqlCast<TSelect>(statement)) {
    const TSelect* s = InnerSelect(statement);
    return s && TrySelectTable(s, out, schema);
  }
  return false;
}

// Used by the Get functions to turn a missing SELECT into a contract failure before MainItem is
// called.
const TSelect* RequiredSelect(const TSqlObject* statement) {
  const TSelect* s = InnerSelect(statement);
  SqlContract(s != nullptr, "В запросе отсутствует основное табличное выражение");
  return s;
}

}  // namespace

// ---- navigation ----------------------------------------------------------------------

bool TryGetCursorSpecification(const TSqlObject* node, TCursorSpecification*& result) {
  // Looks only at the root: a cursor further down the tree is not reported.
  result = SqlCast<TCursorSpecification>(RootOf(node));
  return result != nullptr;
}

TCursorSpecification* GetCursorSpecification(const TSqlObject* node) {
  TCursorSpecification* r = nullptr;
  SqlContract(TryGetCursorSpecification(node, r), "Корень дерева запроса не является курсором");
  return r;
}

bool TryGetRootQuery(const TSqlObject* node, TSqlQuery*& result) {
  result = SqlCast<TSqlQuery>(RootOf(node));
  return result != nullptr;
}

TSqlQuery* GetRootQuery(const TSqlObject* node) {
  TSqlQuery* r = nullptr;
  SqlContract(TryGetRootQuery(node, r), "Корень дерева не является запросом");
  return r;
}

// Searches strictly above node, so for a SELECT this gives the enclosing one, not the SELECT
// itself.
bool TryGetParentSelect(const TSqlObject* node, TSelect*& result) { return TryAncestor(node, result); }

TSelect* GetParentSelect(const TSqlObject* node) {
  TSelect* r = nullptr;
  SqlContract(TryGetParentSelect(node, r), "Объект не содержится в запросе SELECT");
  return r;
}

// Finds the nearest enclosing query, whereas TryGetRootQuery looks only at the top of the tree.
bool TryGetParentQuery(const TSqlObject* node, TSqlQuery*& result) { return TryAncestor(node, result); }

TSqlQuery* GetParentQuery(const TSqlObject* node) {
  TSqlQuery* r = nullptr;
  SqlContract(TryGetParentQuery(node, r), "Объект не содержится в запросе");
  return r;
}

// ---- request properties ------------------------------------------------------------

bool TryGetRequestTableName(const TSqlObject* statement, std::string& name) {
  return TryRequestPart(statement, name, false);
}

bool TryGetRequestSchemaName(const TSqlObject* statement, std::string& schema) {
  return TryRequestPart(statement, schema, true);
}

bool TryGetRequestTableAlias(const TSqlObject* statement, std::string& alias) {
  alias.clear();
  if (!SqlCast<TCursorSpecification>(statement) && !SqlCast<TSelect>(statement)) return false;
  TFromClauseItem* item = MainItem(InnerSelect(statement));
  if (!item) return false;
  TTableExpression* t = item->FindFirst<TTableExpression>();
  if (!t) return false;
  // The alias is that of the outer FROM item; unlike the table name, it is not looked up inside a
  // subquery. It may be empty while the result is true.
  alias = t->get_Alias();
  return true;
}

bool TryGetRequestFullTableName(const TSqlObject* statement, std::string& name) {
  name.clear();
  std::string schema, table;
  if (!TryGetRequestSchemaName(statement, schema) || !TryGetRequestTableName(statement, table)) return false;
  // No dot is added for an empty schema: "" and "T" give "T", while "S" and "T" give "S.T".
  name = schema.empty() ? table : schema + "." + table;
  return true;
}

bool TryGetRequestHint(const TSqlObject* statement, std::string& hint) {
  hint.clear();
  // Hints are read from a SELECT only, so data-change statements give false.
  if (!SqlCast<TCursorSpecification>(statement) && !SqlCast<TSelect>(statement)) return false;
  const TSelect* s = InnerSelect(statement);
  if (!s) return false;
  hint = s->get_Hint();
  return true;
}

std::string GetRequestTableName(const TSqlObject* statement) {
  if (SqlCast<TCursorSpecification>(statement) || SqlCast<TSelect>(statement)) {
    TFromClauseItem* item = MainItem(RequiredSelect(statement));
    SqlContract(item != nullptr, "В запросе отсутствует основное табличное выражение");
    // For a SELECT the name comes from the FROM item's own get_TableName, not from the subquery
    // descent that the TryGet form uses.
    return item->get_TableName();
  }
  std::string name;
  SqlContract(TryGetRequestTableName(statement, name), "Не удалось определить таблицу запроса");
  return name;
}

std::string GetRequestTableAlias(const TSqlObject* statement) {
  if (SqlCast<TCursorSpecification>(statement) || SqlCast<TSelect>(statement)) {
    TFromClauseItem* item = MainItem(RequiredSelect(statement));
    SqlContract(item != nullptr, "В запросе отсутствует основное табличное выражение");
    TTableExpression* t = item->FindFirst<TTableExpression>();
    SqlContract(t != nullptr, "В запросе отсутствует основное табличное выражение");
    return t->get_Alias();
  }
  std::string alias;
  SqlContract(TryGetRequestTableAlias(statement, alias), "Не удалось определить алиас таблицы запроса");
  return alias;
}

std::string GetRequestSchemaName(const TSqlObject* statement) {
  if (SqlCast<TCursorSpecification>(statement) || SqlCast<TSelect>(statement)) {
    TFromClauseItem* item = MainItem(RequiredSelect(statement));
    SqlContract(item != nullptr, "В запросе отсутствует основное табличное выражение");
    TTableExpression* t = item->FindFirst<TTableExpression>();
    // The schema is read from the main item's direct source, so both the table expression and its
    // source must be present.
    SqlContract(t != nullptr && t->get_Source() != nullptr,
                "Основное табличное выражение запроса не содержит источника");
    return t->get_Source()->get_Schema();
  }
  std::string schema;
  SqlContract(TryGetRequestSchemaName(statement, schema), "Не удалось определить схему запроса");
  return schema;
}

std::string GetRequestFullTableName(const TSqlObject* statement) {
  // The schema is fetched first, so a SELECT without FROM fails there, before the table name is
  // asked for.
  std::string schema = GetRequestSchemaName(statement);
  std::string table = GetRequestTableName(statement);
  return schema.empty() ? table : schema + "." + table;
}

std::string GetRequestHint(const TSqlObject* statement) {
  std::string hint;
  SqlContract(TryGetRequestHint(statement, hint), "Не удалось определить подсказку запроса");
  return hint;
}

// ---- copies --------------------------------------------------------------------------

std::unique_ptr<TSqlQuery> CloneRequest(const TSqlQuery* statement) {
  SqlContract(statement != nullptr, "Запрос не задан");
  auto copy = statement->CloneAs<TSqlQuery>();
  // The parameter handlers are copied as a separate step after the tree, so code that needs them
  // in the copy should clone through this function.
  copy->ParamHandlers().CopyFrom(statement->ParamHandlers());
  return copy;
}

std::unique_ptr<TSqlObject> CloneSqlObject(const TSqlObject* node) {
  SqlContract(node != nullptr, "Объект не задан");
  // Queries take the CloneRequest path so that the copy gets the handlers too; other nodes need
  // only GetClone.
  if (auto* q = SqlCast<TSqlQuery>(node)) return CloneRequest(q);
  return node->GetClone();
}

// ---- codifier-code ranges ----------------------------------------------------------

dataschema::TCodeValue CodeComparison_RangeLo(const dataschema::TCodeValue& code) {
  // Works on a copy, so the caller's code stays as it was; a null code comes back null.
  dataschema::TCodeValue r = code.Copy();
  if (r.IsNull()) return r;
  const int level = r.Level();
  // The increment below needs a byte just past the level. With level 2 and size 2 a zero is
  // appended as byte 3, and that byte is then raised by 1.
  if (r.Size() == level) r.AppendByte(0);
  r.TryIncrement(level + 1, 1);
  return r;
}

dataschema::TCodeValue CodeComparison_RangeHi(const dataschema::TCodeValue& code) {
  dataschema::TCodeValue r = code.Copy();
  if (r.IsNull()) return r;
  const int level = r.Level();
  if (r.Size() == level) r.AppendByte(0xFF);
  // Positions count from 1. With level 2 and size 4, bytes 3 and 4 become 0xFF, which gives the
  // highest code under the same first two bytes.
  for (int pos = level + 1; pos <= r.Size(); ++pos) r.SetByte(pos, 0xFF);
  return r;
}

int CodeComparison_Level(const dataschema::TCodeValue& code) { return code.Level(); }

// Position of the first byte past the level: level 2 gives 3, the byte that the range functions
// above alter.
int CodeComparison_CSB1(const dataschema::TCodeValue& code) { return code.Level() + 1; }

std::uint8_t CodeComparison_CSB2(const dataschema::TCodeValue& code) {
  // Falls as the level grows: level 2 gives 252. The result is cut to one byte.
  return static_cast<std::uint8_t>(254 - code.Level());
}

void EnsureSizeForCodeValue(int size, TValue* value) {
  auto* c = SqlCast<TValueConst>(value);
  // Values that are not constants carry no code to resize and are left alone.
  if (!c) return;
  dataschema::TCodeValue code = c->get_CodeValue();
  // Size 0 means no required length. A code of size 2 with a required 4 is extended to 4, while a
  // longer code keeps its length. The change is made on a local value, so it has to be written
  // back.
  if (size != 0 && size != code.Size()) {
    if (code.Size() < size) code.SetSize(size);
    c->set_CodeValue(code);
  }
}

// ---- WITH lookups --------------------------------------------------------------------

TCommonTableExpression* FindCTE(const TFromClauseItem* item) {
  bool top = false;
  return FindCTE(item, top);
}

TCommonTableExpression* FindCTE(const TFromClauseItem* item, bool& fromTopWith) {
  fromTopWith = false;
  SqlContract(item != nullptr, "Элемент раздела FROM не задан");
  TTableExpression* t = item->FindFirst<TTableExpression>();
  auto* table = t ? SqlCast<TSource_Table>(t->get_Source()) : nullptr;
  // Only a plain table can refer to a WITH entry; for a subquery or a missing source there is
  // nothing to look up.
  if (!table) return nullptr;
  TSelect* select = nullptr;
  SqlContract(TryGetParentSelect(item, select), "Элемент раздела FROM не содержится в запросе SELECT");
  return FindCTE(table->get_Table(), select, fromTopWith);
}

TCommonTableExpression* FindCTE(const std::string& name, const TSelect* select) {
  bool top = false;
  return FindCTE(name, select, top);
}

TCommonTableExpression* FindCTE(const std::string& name, const TSelect* select, bool& fromTopWith) {
  fromTopWith = false;
  TCommonTableExpression* cte = nullptr;
  // Whether the SELECT lies inside a WITH entry decides which names it can see, so the nearest
  // enclosing entry is looked up first.
  TryAncestor(select, cte);
  if (cte) {
    // An entry that names itself is a recursive reference and resolves to itself.
    if (cte->get_Alias() == name) return cte;
    TSqlObject* list = cte->get_Parent();
    SqlContract(list != nullptr, "Элемент WITH не содержится в списке WITH");
    // Read-only walks over the live lists: a lookup changes nothing.
    for (TSqlObject* sibling : *list) {
      // Only entries declared earlier are visible. In WITH a, b, c a lookup from inside b finds a,
      // but stops before c.
      if (sibling == cte) break;
      auto* other = SqlCast<TCommonTableExpression>(sibling);
      if (other && other->get_Alias() == name) return other;
    }
    // A name not found among the earlier entries is not searched for in an outer WITH, and
    // fromTopWith stays false.
    return nullptr;
  }
  const TSelect* top = select;
  // Climbs to the root and keeps the last SELECT met, so a lookup from a nested subquery uses the
  // WITH of the outermost SELECT.
  for (TSqlObject* p = select ? select->get_Parent() : nullptr; p; p = p->get_Parent())
    if (auto* s = SqlCast<TSelect>(p)) top = s;
  TCTEsContainer* with = nullptr;
  if (!top || !top->TryGetWith(with)) return nullptr;
  for (TSqlObject* child : *with)
    if (auto* item = SqlCast<TCommonTableExpression>(child); item && item->get_Alias() == name) {
      // Set only on this path, so a caller can tell an entry of the outermost WITH from one found
      // through an enclosing entry.
      fromTopWith = true;
      return item;
    }
  return nullptr;
}

}  // namespace stmtree
