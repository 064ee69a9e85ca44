/*
 * Turns the row changes of a resolved dataset into statements for the application server, and runs
 * the registered client row checks on them. One pair of methods makes a query dataset that shares
 * the resolved dataset's connection, pool, session and asynchronous manager, then gives it the
 * change's tree as JSON text. The check method describes a delta entry as a TClientRowChange and
 * passes it on; an exception thrown by a check travels out to the caller.
 */
#include "connection/javaresolver.h"

#include "appserverbridge/rowchecks.h"
#include "core/casefold.h"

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
  // A null tree, or one that is not a query, fails the contract on the next line before anything
  // is distilled.
  auto* query = dynamic_cast<stmtree::TSqlQuery*>(statement.get());
  core::Contract(query != nullptr, "Изменение записи не построено");
  auto* connection = dynamic_cast<dataschema::IDBConnectionSpec*>(query_.GetDBConnection());
  std::unique_ptr<stmtree::TSqlQuery> distilled = stmtree::DistilateQuery(query, connection);
  // The translators work on the distilled tree and must run before it is serialised, because the
  // JSON text is all that the executing dataset receives.
  ui::ApplySqlQueryTableNameTranslators(*distilled, query_);
  executeDataSet.SetQueryText(stmtree::SerializeToJson(distilled.get()));
}

void TkbmMWDravoJavaDBResolver::CheckClientChange(const memtable::TDeltaEntry& entry, const ui::TFieldInfoList& fields,
                                                  ui::TDataSet& record) {
  ui::TDravoConnection* connection = query_.GetDBConnection();
  core::Contract(connection != nullptr, "Набор данных не связан с соединением");
  TClientRowChange change{*connection, query_.GetTableName(), ui::toInsert, record, {}, {}};
  if (entry.Kind == memtable::TChangeKind::Modified) change.Operation = ui::toUpdate;
  if (entry.Kind == memtable::TChangeKind::Deleted) change.Operation = ui::toDelete;
  // Only an update lists changed fields. With fields ID and NAME, old values (7, "A") and new
  // values (7, "B"), the list is NAME alone; the loop stops at the shortest of the three lists.
  if (change.Operation == ui::toUpdate)
    for (std::size_t i = 0; i < fields.size() && i < entry.OldValues.size() && i < entry.NewValues.size(); ++i)
      if (!(entry.OldValues[i] == entry.NewValues[i])) change.ChangedFields.push_back(fields[i].Name);
  // The key comes from the old values, under which the row is stored: an update that changes the
  // key from 7 to 8 reports 7. Without a table spec the key stays empty.
  if (change.Operation != ui::toInsert)
    if (const dataschema::ITableSpecPtr table = query_.GetTableSpec())
      for (const std::string& key : table->RecordIdFieldNames())
        for (std::size_t i = 0; i < fields.size() && i < entry.OldValues.size(); ++i)
          if (core::SameText(fields[i].Name, key)) change.StoredKey.emplace_back(key, entry.OldValues[i]);
  CheckClientRow(change);
}

}  // namespace apsbridge
