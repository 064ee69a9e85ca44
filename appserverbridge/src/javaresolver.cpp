/*
 * Sends the row changes of a resolved dataset to the application server as JSON query trees. One
 * method makes the query dataset that runs a change, on the same connection, pool, session and
 * asynchronous manager; the other distils the change's tree and sets its text.
 */
#include "appserverbridge/javaresolver.h"

#include "core/exceptions.h"
#include "sqlmodel/distil.h"
#include "sqlmodel/stmtree.h"
#include "sqlmodel/store_json.h"
#include "ui/translators.h"

namespace apsbridge {

std::unique_ptr<mwhost::TkbmMWCustomServerDBQuery> TkbmMWDravoJavaDBResolver::CreateExecuteDataSet() {
  auto execute = std::make_unique<TkbmMWJavaDBQuery>(query_.GetDBConnection());
  execute->SetConnectionPool(query_.ConnectionPool());
  execute->SetSessionID(query_.SessionId());
  execute->SetAsyncManager(query_.AsyncManager());
  return execute;
}

void TkbmMWDravoJavaDBResolver::SetExecuteQueryToDataSet(mwhost::TkbmMWCustomServerDBQuery& executeDataSet,
                                                         std::unique_ptr<stmtree::TSqlObject> statement) {
  auto* query = dynamic_cast<stmtree::TSqlQuery*>(statement.get());
  // The cast gives null for a missing tree as well as for one that is no query, so both stop here.
  core::Contract(query != nullptr, "Изменение записи не построено");
  auto* connection = dynamic_cast<dataschema::IDBConnectionSpec*>(query_.GetDBConnection());
  std::unique_ptr<stmtree::TSqlQuery> distilled = stmtree::DistilateQuery(query, connection);
  // Table names are translated in the distilled tree, before serialising fixes them in the text.
  ui::ApplySqlQueryTableNameTranslators(*distilled, query_);
  executeDataSet.SetQueryText(stmtree::SerializeToJson(distilled.get()));
}

}  // namespace apsbridge
