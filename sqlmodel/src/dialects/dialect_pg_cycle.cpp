// WITH ... CYCLE on PostgreSQL. Its CYCLE clause needs a path column (USING), which
// Oracle's may leave out; the item then has a column more than the request names. An item
//   R(c1,...,cn) AS (anchor UNION ALL recursive) CYCLE k1,... SET m TO 'Y' DEFAULT 'N'
// without a path column is written as two items:
//   R$CYCLE(c1,...,cn) AS (anchor UNION ALL recursive reading R$CYCLE)
//       CYCLE k1,... SET m TO 'Y' DEFAULT 'N' USING CYCLE$PATH,
//   R(c1,...,cn,m) AS (SELECT c1,...,cn,m FROM R$CYCLE)
// so the request sees the mark column and not the path. As with Oracle, the row that
// closes a cycle is emitted once, marked, and the recursion goes no further from it.
#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/qualifiedname.h"
#include "sqlmodel/dialect_pg.h"
#include "sqlmodel/stmtree.h"

namespace stmtree {

namespace {

const char* const kPgCyclePathColumn = "CYCLE$PATH";
const char* const kPgCycleItemSuffix = "$CYCLE";

// Points every source of node's subtree that reads the item `from` to the item `to`.
void RenameSelfReferences(TSqlObject* node, const std::string& from, const std::string& to) {
  for (TSqlObject* child : node->get_SubItems()) {
    if (auto* table = dynamic_cast<TSource_Table*>(child)) {
      if (table->get_Schema().empty() && core::SameText(table->get_Table(), from)) table->set_Table(to);
    }
    RenameSelfReferences(child, from, to);
  }
}

}  // namespace

std::string TPgConvertor::ConvertWithItem(TCommonTableExpression* item) const {
  TCTECycleClause* cycle = item->get_Cycle();
  if (!cycle || !cycle->get_ColumnPath().empty()) return TStmtreeConvertor::ConvertWithItem(item);
  const std::vector<std::string>& columns = item->get_Columns();
  core::Contract(!columns.empty(), "TPgConvertor.ConvertWithItem");
  const std::string& name = item->get_Alias();
  const std::string mark = CheckColumnIdentifier(cycle->get_MarkerCycleColumn(), "столбец-признак цикла");
  if (cycle->get_Columns().empty()) throw EStmtree(core::Format("CYCLE: для %s не заданы столбцы цикла", {name}));

  auto taken = [&](const std::string& column) {
    if (core::SameText(column, mark)) return true;
    for (const std::string& c : columns)
      if (core::SameText(c, column)) return true;
    return false;
  };
  std::string path = kPgCyclePathColumn;
  while (taken(path)) path += "$";
  const std::string hidden = dataschema::DoubleDequoteIdentifier(name) + kPgCycleItemSuffix;

  std::unique_ptr<TSelect> body = item->get_Select()->CloneAs<TSelect>();
  RenameSelfReferences(body.get(), dataschema::DoubleDequoteIdentifier(name), hidden);

  std::string cols;
  for (const std::string& c : columns) {
    if (!cols.empty()) cols += ",";
    cols += QuoteIdentifier(c);
  }
  const std::string h = QuoteIdentifier(hidden);
  return h + "(" + cols + ") AS (" + ConvertQuerySelect(body.get()) + ")" + ConvertCycle(item) + " USING " +
         QuoteIdentifier(path) + "," + QuoteIdentifier(name) + "(" + cols + "," + QuoteIdentifier(mark) +
         ") AS (SELECT " + cols + "," + QuoteIdentifier(mark) + " FROM " + h + ")";
}

std::string TPgConvertor::ConvertCycle(TCommonTableExpression* item) const {
  TCTECycleClause* cycle = item->get_Cycle();
  if (!cycle) return {};
  std::string cols;
  for (const std::string& c : cycle->get_Columns()) {
    if (!cols.empty()) cols += ",";
    cols += QuoteIdentifier(c);
  }
  const std::string onCycle = CycleValueLiteral(cycle->get_MarkerCycleValue());
  const std::string otherwise = CycleValueLiteral(cycle->get_MarkerCycleValueDefault());
  if (onCycle == otherwise)
    throw EStmtree(core::Format("CYCLE: значение признака цикла %s совпадает со значением по умолчанию", {onCycle}));
  std::string t = " CYCLE " + cols + " SET " +
                  QuoteIdentifier(CheckColumnIdentifier(cycle->get_MarkerCycleColumn(), "столбец-признак цикла")) +
                  " TO " + onCycle + " DEFAULT " + otherwise;
  if (!cycle->get_ColumnPath().empty())
    t += " USING " + QuoteIdentifier(CheckColumnIdentifier(cycle->get_ColumnPath(), "столбец пути цикла"));
  return t;
}

}  // namespace stmtree
