#include "qel/core/enginereads.h"

#include <atomic>

#include "appserver/sqltranslation.h"
#include "core/exceptions.h"
#include "sqlmodel/distil.h"
#include "sqlmodel/predicates.h"
#include "sqlmodel/statements.h"
#include "sqlmodel/store_json.h"

namespace qel::detail {

using namespace stmtree;

namespace {

std::unique_ptr<TSqlQuery> Distilled(appserver::IEngine& engine, const ISqlQueryPtr& request) {
  std::unique_ptr<TSqlObject> built = request->Build();
  auto* query = SqlCast<TSqlQuery>(built.get());
  core::Contract(query != nullptr, "Запрос правила сервера не построен");
  return DistilateQuery(query, UnownedDictionary(engine), engine.DriverId(), false);
}

}  // namespace

dataschema::IDBSchemaSpecPtr UnownedDictionary(const appserver::IEngine& engine) {
  return dataschema::IDBSchemaSpecPtr(const_cast<dataschema::IDBSchemaSpec*>(&engine.Dictionary()),
                                      [](dataschema::IDBSchemaSpec*) {});
}

std::vector<core::VariantArray> ReadEngineRows(appserver::IEngine& engine, appserver::IEngineSession& db,
                                               const ICursorSpecificationPtr& request) {
  const std::unique_ptr<TSqlQuery> distilled = Distilled(engine, request);
  const appserver::TSqlTranslator translate = appserver::FindSqlTranslator(engine.DriverId());
  core::Contract(static_cast<bool>(translate), "Нет перевода деревьев запросов для ядра базы данных");
  const appserver::TEngineStatement statement =
      translate(SerializeToJson(distilled.get()), {}, engine.Dictionary(), {});
  const std::atomic<bool> cancel{false};
  std::unique_ptr<appserver::IEngineCursor> cursor = db.OpenCursor(statement, cancel);
  bool finished = false;
  std::vector<core::VariantArray> rows;
  for (const core::Variant& row : cursor->Fetch(0, finished, cancel))
    if (row.Type() == core::VarType::Array) rows.push_back(row.AsArray());
  return rows;
}

long long ExecuteEngineChange(appserver::IEngine& engine, appserver::IEngineSession& db, const ISqlQueryPtr& change) {
  const std::unique_ptr<TSqlQuery> distilled = Distilled(engine, change);
  const appserver::TSqlTranslator translate = appserver::FindSqlTranslator(engine.DriverId());
  core::Contract(static_cast<bool>(translate), "Нет перевода деревьев запросов для ядра базы данных");
  const appserver::TEngineStatement statement =
      translate(SerializeToJson(distilled.get()), {}, engine.Dictionary(), {});
  core::Contract(statement.Kind == appserver::TStatementKind::DataChange, "Дерево не является изменением данных");
  const std::atomic<bool> cancel{false};
  return db.Execute(statement, cancel).RowsAffected;
}

std::unique_ptr<TPredicate> DistilledWhere(appserver::IEngine& engine, const ICursorSpecificationPtr& request) {
  const std::unique_ptr<TSqlQuery> distilled = Distilled(engine, request);
  auto* cursor = SqlCast<TCursorSpecification>(distilled.get());
  TConditions* where = nullptr;
  core::Contract(cursor && cursor->GetSelect()->TryGetWhere(where), "Условие правила сервера не построено");
  return TakeOutAs<TPredicate>(where);
}

}  // namespace qel::detail
