#include "mwhost/resolver.h"

#include "core/exceptions.h"
#include "core/format.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/stmtree.h"
#include "ui/connection.h"
#include "ui/interfaces.h"
#include "ui/transaction.h"
#include "ui/triggers.h"

namespace mwhost {

namespace {
const char* const kNoKeyField = "У таблицы %s нет поля идентификатора записи: изменения не записать";
const char* const kNoTable = "Таблица набора данных не задана: изменения не записать";
}  // namespace

std::unique_ptr<stmtree::TSqlObject> TkbmMWCustomServerStmtreeDBResolver::BuildStatement(
    const memtable::TDeltaEntry& entry, const std::string& keyField, int keyIndex) const {
  using namespace stmtree;
  const std::string table = dataSet_.GetTableName();
  auto key = [&](const core::VariantArray& values) {
    return Compare(QRName("", keyField), coEqual, Value(values.at(keyIndex), dataSet_.Fields(keyIndex).DataType()));
  };
  switch (entry.Kind) {
    case memtable::TChangeKind::Inserted: {
      ISqlQueryInsertPtr insert = QueryInsertInto(table);
      for (int i = 0; i < dataSet_.FieldCount(); ++i) {
        insert->FieldR(dataSet_.Fields(i).FieldName());
        insert->Value(Value(entry.NewValues.at(i), dataSet_.Fields(i).DataType()));
      }
      return insert->Build();
    }
    case memtable::TChangeKind::Modified: {
      ISqlQueryUpdatePtr update = QueryUpdate(table);
      for (int i = 0; i < dataSet_.FieldCount(); ++i)
        if (!(entry.NewValues.at(i) == entry.OldValues.at(i)))
          update->SetR(dataSet_.Fields(i).FieldName(), Value(entry.NewValues.at(i), dataSet_.Fields(i).DataType()));
      return update->Where(key(entry.OldValues))->Build();
    }
    case memtable::TChangeKind::Deleted: return QueryDeleteFrom(table)->Where(key(entry.OldValues))->Build();
  }
  return nullptr;
}

int TkbmMWCustomServerStmtreeDBResolver::Resolve() {
  const memtable::TDelta delta = dataSet_.Delta();
  if (delta.empty()) return 0;
  ui::TDravoConnection* connection = dataSet_.GetDBConnection();
  core::Contract(connection != nullptr, "Набор данных не связан с соединением");
  if (dataSet_.GetTableName().empty()) throw core::EError(kNoTable);
  const std::string keyField = dataSet_.GetRecIDFieldName();
  ui::TField* keyFieldObject = keyField.empty() ? nullptr : dataSet_.FindField(keyField);
  if (!keyFieldObject) throw core::EError(core::Format(kNoKeyField, {dataSet_.GetTableName()}));
  ui::ITriggerRegistry* triggers = ui::Supports<ui::ITriggerRegistry>(connection);
  int statements = 0;
  ui::TTransaction transaction(*connection);
  for (const memtable::TDeltaEntry& entry : delta) {
    std::unique_ptr<stmtree::TSqlObject> statement = BuildStatement(entry, keyField, keyFieldObject->Index());
    const ui::TTriggerOperation operation = entry.Kind == memtable::TChangeKind::Inserted   ? ui::toInsert
                                            : entry.Kind == memtable::TChangeKind::Modified ? ui::toUpdate
                                                                                            : ui::toDelete;
    auto write = [&] {
      std::unique_ptr<TkbmMWCustomServerDBQuery> execute = CreateExecuteDataSet();
      SetExecuteQueryToDataSet(*execute, std::move(statement));
      execute->Execute();
      ++statements;
    };
    if (triggers)
      triggers->ExecuteWithTriggers(dataSet_, operation, write);
    else
      write();
  }
  transaction.Commit();
  dataSet_.Commit();
  return statements;
}

}  // namespace mwhost
