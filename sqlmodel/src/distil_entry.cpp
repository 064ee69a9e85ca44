/*
 * Distils a copy of a query against a database description, leaving the query passed in unchanged.
 * The overloads taking a connection, a schema with a support class or a schema with a driver id
 * only pack these into a TDbcRec and end in the first one. That one clones the query, runs
 * DistilateQueryEx on the clone and returns it only if no node is left undistilled.
 */
#include "sqlmodel/distil.h"

#include <utility>

#include "core/exceptions.h"
#include "sqlmodel/distil_registry.h"
#include "sqlmodel/navigation.h"
#include "sqlmodel/statements.h"

namespace stmtree {

std::unique_ptr<TSqlQuery> DistilateQuery(const TSqlQuery* query, const TDbcRec& dbc) {
  if (!dbc.DBSupport) throw core::EError("Для дистиляции запроса необходим класс поддержки СУБД");
  DistilContract(query != nullptr, "Объект не задан (nil)");
  TDistilNodeList notDistilated;
  TDistilNodeList paramRefs;
  TQParamsForDestroy qparamsForDestroy;
  std::unique_ptr<TSqlObject> copy = CloneSqlObject(query);
  DistilContract(copy && copy->IsA(TSqlQuery::ClassInfo), "Копия запроса должна быть запросом");
  // The IsA check above makes this downcast valid; from here the clone alone owns the tree.
  std::unique_ptr<TSqlQuery> clone(static_cast<TSqlQuery*>(copy.release()));
  // On failure the clone frees every node it holds, the obsolete parameters included.
  DistilateQueryEx(clone.get(), dbc, true, &notDistilated, &paramRefs, &qparamsForDestroy);
  // Any node left in the list fails the whole call. The text DoProtocol fills becomes the error
  // message, with a general one if it stays empty.
  std::vector<TSqlObject*> left = notDistilated.Items();
  if (!left.empty()) {
    std::string text;
    DoProtocol(clone.get(), left, text);
    throw core::EError(text.empty() ? std::string("Ошибка при дистилляции запроса") : text);
  }
  // Done only after the last throw, when the clone is about to be returned.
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

// Takes the query over: after the null check the caller's pointer is empty, even if distilling
// throws, and the source query is freed on leaving.
std::unique_ptr<TSqlQuery> GetDistilatedRequest(std::unique_ptr<TSqlQuery>& query,
                                                dataschema::IDBConnectionSpec* connection) {
  DistilContract(query != nullptr, "Объект не задан (nil)");
  std::unique_ptr<TSqlQuery> held = std::move(query);
  return DistilateQuery(held.get(), connection);
}

}  // namespace stmtree
