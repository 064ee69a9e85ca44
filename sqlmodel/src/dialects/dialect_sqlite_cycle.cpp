// WITH ... CYCLE on SQLite, which has no CYCLE clause. The item
//   R(c1,...,cn) AS (anchor UNION ALL recursive) CYCLE k1,... SET m TO 'Y' DEFAULT 'N'
// is written as two items:
//   R$CYCLE(c1,...,cn,CYCLE$PATH) AS (anchor with its path UNION ALL recursive with its
//       path, reading R$CYCLE),
//   R(c1,...,cn,m) AS (SELECT c1,...,cn,CASE WHEN CYCLE$PATH IS NULL THEN 'Y' ELSE 'N' END
//       FROM R$CYCLE)
// so the request sees the mark column and not the path.
//
// The path of a row holds the keys (the values of k1,...) of the row and of its ancestors,
// each as "/" + the values' quote() texts joined by "," + "/", with "%" written %25 and "/"
// written %2F inside a key: "/" then stands only between keys, so a key is found in a path
// only where a row of the same values stands. A row whose key is already in its parent's
// path closes a cycle: as Oracle emits that row once, marked, and goes no further from it,
// its path is NULL, which gives the cycle mark and stops the recursion. Values compare by
// their SQLite form: NULL equals NULL, the integer 1 differs from the real 1.0 and from the
// text '1'.
#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/qualifiedname.h"
#include "dialects/dialect_sqlite_private.h"
#include "sqlmodel/dialect_sqlite.h"
#include "sqlmodel/stmtree.h"

namespace stmtree {

namespace {

const char* const kPathColumn = "CYCLE$PATH";
const char* const kHiddenItemSuffix = "$CYCLE";

// The table expression of a member's FROM (a plain source or a join) that reads the WITH
// item itself; nullptr in an anchor member.
TTableExpression* SelfReference(TSelect* member, const std::string& itemName) {
  TFromContainer* from = nullptr;
  if (!member->TryGetFrom(from)) return nullptr;
  for (TSqlObject* child : from->get_SubItems()) {
    auto* expr = child->FindFirst<TTableExpression>();
    auto* table = expr ? dynamic_cast<TSource_Table*>(expr->get_Source()) : nullptr;
    if (table && table->get_Schema().empty() && core::SameText(table->get_Table(), itemName)) return expr;
  }
  return nullptr;
}

// One value of a key, never holding "/" (see above).
std::string KeyValueText(const std::string& expr) {
  return "replace(replace(quote(" + expr + "),'%','%25'),'/','%2F')";
}

}  // namespace

std::string TSqliteConvertor::ConvertWithItem(TCommonTableExpression* item) const {
  TCTECycleClause* cycle = item->get_Cycle();
  if (!cycle) return TStmtreeConvertor::ConvertWithItem(item);
  if (!cycle->get_ColumnPath().empty()) RefuseForSqlite("CYCLE ... USING (столбец пути цикла)");
  const std::vector<std::string>& columns = item->get_Columns();
  core::Contract(!columns.empty(), "TStmtreeConvertor.ConvertWith");
  const std::string& name = item->get_Alias();
  const std::string mark = CheckColumnIdentifier(cycle->get_MarkerCycleColumn(), "столбец-признак цикла");
  const std::string onCycle = CycleValueLiteral(cycle->get_MarkerCycleValue());
  const std::string otherwise = CycleValueLiteral(cycle->get_MarkerCycleValueDefault());
  if (onCycle == otherwise)
    throw EStmtree(core::Format("CYCLE: значение признака цикла %s совпадает со значением по умолчанию", {onCycle}));
  if (cycle->get_Columns().empty()) throw EStmtree(core::Format("CYCLE: для %s не заданы столбцы цикла", {name}));

  // The positions of the cycle columns among the item's columns.
  auto position = [&](const std::string& column) -> size_t {
    for (size_t i = 0; i < columns.size(); ++i)
      if (core::SameText(columns[i], column)) return i;
    return columns.size();
  };
  std::vector<size_t> keys;
  for (const std::string& c : cycle->get_Columns()) {
    keys.push_back(position(c));
    if (keys.back() == columns.size())
      throw EStmtree(core::Format("CYCLE: столбца %s нет среди столбцов %s", {c, name}));
  }
  std::string path = kPathColumn;
  while (position(path) != columns.size() || core::SameText(path, mark)) path += "$";
  const std::string hidden = dataschema::DoubleDequoteIdentifier(name) + kHiddenItemSuffix;

  // The members are written from a copy in which a recursive member reads the hidden item.
  std::unique_ptr<TSelect> body = item->get_Select()->CloneAs<TSelect>();
  std::unique_ptr<TSqlObject> unionsHolder;
  TUnionsContainer* unions = nullptr;
  if (body->TryGetUnions(unions)) unionsHolder = body->RemoveItem(unions);

  auto member = [&](TSelect* m) {
    std::string parent;  // the alias through which a recursive member reads its parent row
    if (TTableExpression* self = SelfReference(m, name)) {
      auto* table = static_cast<TSource_Table*>(self->get_Source());
      if (self->get_Alias().empty()) self->set_Alias(table->get_Table());
      parent = self->get_Alias();
      table->set_Table(hidden);
    }
    TSelectedColumnsContainer* selected = nullptr;
    if (!m->TryGetColumns(selected) || selected->get_ItemCount() != static_cast<int>(columns.size()))
      throw EStmtree(core::Format("CYCLE: каждый запрос элемента WITH %s должен перечислить его столбцы (%s)",
                                  {name, std::to_string(columns.size())}));
    std::string key;
    for (size_t k : keys) {
      if (!key.empty()) key += "||','||";
      key += KeyValueText(ConvertColumnExpression(selected->get_Columns(static_cast<int>(k))->get_ColExpr()));
    }
    // The key is written twice below: positional parameters would no longer match.
    if (Options().UnnamedParameters && key.find('?') != std::string::npos)
      RefuseForSqlite("CYCLE с безымянными параметрами в столбцах цикла");
    TSqlSelectExpression e;
    DoConvertSelectClauses(m, e);
    if (parent.empty()) {
      e.Columns += ",'/'||" + key + "||'/'";
    } else {
      const std::string p = QuoteIdentifier(parent) + "." + QuoteIdentifier(path);
      e.Columns += ",CASE WHEN instr(" + p + ",'/'||" + key + "||'/')>0 THEN NULL ELSE " + p + "||" + key + "||'/' END";
      const std::string goOn = p + " IS NOT NULL";
      e.Where = e.Where.empty() ? goOn : "(" + e.Where + ") AND " + goOn;
    }
    return e.AsString(m->get_Distinct(), GetHint(m));
  };

  std::string members = member(body.get());
  if (unions) {
    for (TUnionItem* u : unions->GetEnumerator()) {
      TSelect* s = u->get_Select();
      core::Contract(s != nullptr, "TSqliteConvertor.ConvertWithItem");
      TUnionsContainer* own = nullptr;
      if (s->TryGetUnions(own) && own->IsHasChilds())
        RefuseForSqlite("CYCLE над вложенной операцией над множествами в элементе WITH " + name);
      members += std::string(" ") + SqliteSetOperation(u->get_UnionType()) + " " + member(s);
    }
  }

  std::string cols;
  for (const std::string& c : columns) {
    if (!cols.empty()) cols += ",";
    cols += QuoteIdentifier(c);
  }
  const std::string h = QuoteIdentifier(hidden);
  const std::string p = QuoteIdentifier(path);
  return h + "(" + cols + "," + p + ") AS (" + members + ")," + QuoteIdentifier(name) + "(" + cols + "," +
         QuoteIdentifier(mark) + ") AS (SELECT " + cols + ",CASE WHEN " + p + " IS NULL THEN " + onCycle + " ELSE " +
         otherwise + " END FROM " + h + ")";
}

}  // namespace stmtree
