#include "sqlmodel/distil.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/strutils.h"
#include "dataschema/qualifiedname.h"
#include "sqlmodel/distil_registry.h"
#include "sqlmodel/navigation.h"
#include "sqlmodel/sources.h"
#include "sqlmodel/statements.h"

namespace stmtree {

namespace {

// The table of a FROM item (item) or a data-change statement (d) when the schema does not
// describe it (WITH items and DUAL left out), added once. Out of line: the caller, asked
// of every node, stays small enough to be inlined into the walks.
[[gnu::noinline]] void AddTableIfUndescribed(const TFromClauseItem* item, const TDataChangeSqlQuery* d,
                                             const dataschema::IDBSchemaSpec& schema,
                                             std::vector<std::string>& names) {
  std::string table;
  if (item) {
    TTableExpression* t = item->FindFirst<TTableExpression>();
    if (auto* source = t ? SqlCast<TSource_Table>(t->get_Source()) : nullptr) table = source->get_Table();
  } else {
    table = dataschema::StringToQualifiedTableName(d->get_Table()).Table;
  }
  dataschema::ITableSpecPtr ts;
  // The WITH-item search walks the enclosing statements: asked last, for a table the
  // schema does not know.
  if (!table.empty() && !core::SameText(table, "DUAL") && !schema.TryGetTableSpec(table, ts) &&
      !(item && FindCTE(item))) {
    std::string name = dataschema::FormQualifiedNameString("", table, "");
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
}

// The table a FROM item or a data-change statement names when the schema does not
// describe it: the usual reason why its fields stay unresolved.
inline void AddIfUndescribed(const TSqlObject* node, const dataschema::IDBSchemaSpec& schema,
                             std::vector<std::string>& names) {
  // Asked of every node: one walk up the class's ancestry answers both class tests.
  for (const TSqlClassInfo* c = &node->GetClass(); c; c = c->Parent)
    if (c == &TFromClauseItem::ClassInfo)
      return AddTableIfUndescribed(static_cast<const TFromClauseItem*>(node), nullptr, schema, names);
    else if (c == &TDataChangeSqlQuery::ClassInfo)
      return AddTableIfUndescribed(nullptr, static_cast<const TDataChangeSqlQuery*>(node), schema, names);
  // most nodes: nothing to look up
}

// The undescribed tables of a request as written, in tree order.
void CollectUndescribedTables(const TSqlObject* node, const dataschema::IDBSchemaSpec& schema,
                              std::vector<std::string>& names) {
  AddIfUndescribed(node, schema, names);
  for (const TSqlObject* child : *node) CollectUndescribedTables(child, schema, names);
}

// For a request taken over: what a deep copy would do (Loaded on every node, children
// first) and the undescribed tables, gathered before distillation renames the tables.
void PrepareTakenOver(TSqlObject* node, const dataschema::IDBSchemaSpec* schema, std::vector<std::string>& names) {
  if (schema) AddIfUndescribed(node, *schema, names);
  for (TSqlObject* child : *node) PrepareTakenOver(child, schema, names);
  node->Loaded();
}

// Distils the request in place. On failure the message names the tables the schema does
// not describe, given by undescribed (called only then).
template <class Undescribed>
std::unique_ptr<TSqlQuery> DistilInPlace(std::unique_ptr<TSqlQuery> tree, const TDbcRec& dbc, Undescribed undescribed) {
  TDistilNodeList notDistilated;
  TDistilNodeList paramRefs;
  TQParamsForDestroy qparamsForDestroy;
  // On failure the tree frees every node it holds, the obsolete parameters included.
  DistilateQueryEx(tree.get(), dbc, true, &notDistilated, &paramRefs, &qparamsForDestroy);
  std::vector<TSqlObject*> left = notDistilated.Items();
  if (!left.empty()) {
    std::string text;
    DoProtocol(tree.get(), left, text);
    if (text.empty()) throw core::EError("Ошибка при дистилляции запроса");
    std::vector<std::string> tables = undescribed();
    if (!tables.empty())
      text += core::Format(" Таблицы (%s), используемые в запросе, не найдены в описании базы данных.",
                           {core::Join(tables, ", ")});
    throw core::EError(text);
  }
  qparamsForDestroy.Release();
  return tree;
}

}  // namespace

std::unique_ptr<TSqlQuery> DistilateQuery(const TSqlQuery* query, const TDbcRec& dbc) {
  if (!dbc.DBSupport) throw core::EError("Для дистиляции запроса необходим класс поддержки СУБД");
  DistilContract(query != nullptr, "Объект не задан (nil)");
  std::unique_ptr<TSqlObject> copy = CloneSqlObject(query);
  DistilContract(copy && copy->IsA(TSqlQuery::ClassInfo), "Копия запроса должна быть запросом");
  std::unique_ptr<TSqlQuery> clone(static_cast<TSqlQuery*>(copy.release()));
  return DistilInPlace(std::move(clone), dbc, [&] {
    std::vector<std::string> tables;
    if (dbc.SchemaSpec) CollectUndescribedTables(query, *dbc.SchemaSpec, tables);
    return tables;
  });
}

std::unique_ptr<TSqlQuery> DistilateQuery(std::unique_ptr<TSqlQuery> query, const TDbcRec& dbc) {
  if (!dbc.DBSupport) throw core::EError("Для дистиляции запроса необходим класс поддержки СУБД");
  DistilContract(query != nullptr, "Объект не задан (nil)");
  std::vector<std::string> tables;
  PrepareTakenOver(query.get(), dbc.SchemaSpec.get(), tables);
  return DistilInPlace(std::move(query), dbc, [&] { return std::move(tables); });
}

std::unique_ptr<TSqlQuery> DistilateQuery(const TSqlQuery* query, dataschema::IDBConnectionSpec* connection) {
  return DistilateQuery(query, TDbcRec(connection));
}

std::unique_ptr<TSqlQuery> DistilateQuery(const TSqlQuery* query, dataschema::IDBSchemaSpecPtr schema,
                                          TStmtreeDBSupportClass dbSupport, bool useStandartNulls) {
  return DistilateQuery(query, TDbcRec(std::move(schema), dbSupport, useStandartNulls));
}

std::unique_ptr<TSqlQuery> DistilateQuery(const TSqlQuery* query, dataschema::IDBSchemaSpecPtr schema,
                                          const std::string& driverId, bool useStandartNulls) {
  return DistilateQuery(query, TDbcRec(std::move(schema), driverId, useStandartNulls));
}

std::unique_ptr<TSqlQuery> GetDistilatedRequest(std::unique_ptr<TSqlQuery>& query,
                                                dataschema::IDBConnectionSpec* connection) {
  DistilContract(query != nullptr, "Объект не задан (nil)");
  std::unique_ptr<TSqlQuery> held = std::move(query);
  return DistilateQuery(std::move(held), TDbcRec(connection));
}

}  // namespace stmtree
