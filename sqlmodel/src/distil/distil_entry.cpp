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

// The tables of a request the schema does not describe (WITH items and DUAL left out),
// as written, each once: the usual reason why its fields stay unresolved.
void CollectUndescribedTables(const TSqlObject* node, const dataschema::IDBSchemaSpec& schema,
                              std::vector<std::string>& names) {
  std::string table;
  if (auto* item = dynamic_cast<const TFromClauseItem*>(node)) {
    TTableExpression* t = item->FindFirst<TTableExpression>();
    auto* source = t ? dynamic_cast<TSource_Table*>(t->get_Source()) : nullptr;
    if (source && !FindCTE(item)) table = source->get_Table();
  } else if (auto* d = dynamic_cast<const TDataChangeSqlQuery*>(node)) {
    table = dataschema::StringToQualifiedTableName(d->get_Table()).Table;
  }
  dataschema::ITableSpecPtr ts;
  if (!table.empty() && !core::SameText(table, "DUAL") && !schema.TryGetTableSpec(table, ts)) {
    std::string name = dataschema::FormQualifiedNameString("", table, "");
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
  for (const TSqlObject* child : *node) CollectUndescribedTables(child, schema, names);
}

}  // namespace

std::unique_ptr<TSqlQuery> DistilateQuery(const TSqlQuery* query, const TDbcRec& dbc) {
  if (!dbc.DBSupport) throw core::EError("Для дистиляции запроса необходим класс поддержки СУБД");
  DistilContract(query != nullptr, "Объект не задан (nil)");
  TDistilNodeList notDistilated;
  TDistilNodeList paramRefs;
  TQParamsForDestroy qparamsForDestroy;
  std::unique_ptr<TSqlObject> copy = CloneSqlObject(query);
  DistilContract(copy && copy->IsA(TSqlQuery::ClassInfo), "Копия запроса должна быть запросом");
  std::unique_ptr<TSqlQuery> clone(static_cast<TSqlQuery*>(copy.release()));
  // On failure the clone frees every node it holds, the obsolete parameters included.
  DistilateQueryEx(clone.get(), dbc, true, &notDistilated, &paramRefs, &qparamsForDestroy);
  std::vector<TSqlObject*> left = notDistilated.Items();
  if (!left.empty()) {
    std::string text;
    DoProtocol(clone.get(), left, text);
    if (text.empty()) throw core::EError("Ошибка при дистилляции запроса");
    std::vector<std::string> tables;
    if (dbc.SchemaSpec) CollectUndescribedTables(query, *dbc.SchemaSpec, tables);
    if (!tables.empty())
      text += core::Format(" Таблицы (%s), используемые в запросе, не найдены в описании базы данных.",
                           {core::Join(tables, ", ")});
    throw core::EError(text);
  }
  qparamsForDestroy.Release();
  return clone;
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
  return DistilateQuery(held.get(), connection);
}

}  // namespace stmtree
