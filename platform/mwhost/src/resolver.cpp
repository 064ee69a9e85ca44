#include "mwhost/resolver.h"

#include "core/casefold.h"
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
    const memtable::TDeltaEntry& entry, const ui::TFieldInfoList& fields, int keyIndex) const {
  using namespace stmtree;
  const std::string table = dataSet_.GetTableName();
  const int count = static_cast<int>(fields.size());
  auto key = [&](const core::VariantArray& values) {
    return Compare(QRName("", fields[keyIndex].Name), coEqual, Value(values.at(keyIndex), fields[keyIndex].TypeId));
  };
  switch (entry.Kind) {
    case memtable::TChangeKind::Inserted: {
      ISqlQueryInsertPtr insert = QueryInsertInto(table);
      for (int i = 0; i < count; ++i) {
        insert->FieldR(fields[i].Name);
        insert->Value(Value(entry.NewValues.at(i), fields[i].TypeId));
      }
      return insert->Build();
    }
    case memtable::TChangeKind::Modified: {
      ISqlQueryUpdatePtr update = QueryUpdate(table);
      for (int i = 0; i < count; ++i)
        if (!(entry.NewValues.at(i) == entry.OldValues.at(i)))
          update->SetR(fields[i].Name, Value(entry.NewValues.at(i), fields[i].TypeId));
      return update->Where(key(entry.OldValues))->Build();
    }
    case memtable::TChangeKind::Deleted: return QueryDeleteFrom(table)->Where(key(entry.OldValues))->Build();
  }
  return nullptr;
}

int TkbmMWCustomServerStmtreeDBResolver::Resolve() {
  const memtable::TDelta delta = dataSet_.Delta();
  if (delta.empty()) return 0;
  ui::TFieldInfoList fields;
  for (int i = 0; i < dataSet_.FieldCount(); ++i) {
    ui::TFieldInfo info;
    info.Name = dataSet_.Fields(i).FieldName();
    info.TypeId = dataSet_.Fields(i).DataType();
    fields.push_back(std::move(info));
  }
  const int statements = ResolveDelta(delta, fields);
  dataSet_.Commit();
  return statements;
}

int TkbmMWCustomServerStmtreeDBResolver::ResolveDelta(const memtable::TDelta& delta, const ui::TFieldInfoList& fields) {
  if (delta.empty()) return 0;
  ui::TDravoConnection* connection = dataSet_.GetDBConnection();
  core::Contract(connection != nullptr, "Набор данных не связан с соединением");
  if (dataSet_.GetTableName().empty()) throw core::EError(kNoTable);
  const std::string keyField = dataSet_.GetRecIDFieldName();
  int keyIndex = -1;
  for (std::size_t i = 0; i < fields.size() && !keyField.empty(); ++i)
    if (core::SameText(fields[i].Name, keyField)) keyIndex = static_cast<int>(i);
  if (keyIndex < 0) throw core::EError(core::Format(kNoKeyField, {dataSet_.GetTableName()}));
  ui::ITriggerRegistry* triggers = ui::Supports<ui::ITriggerRegistry>(connection);
  int statements = 0;
  ui::TTransaction transaction(*connection);
  for (const memtable::TDeltaEntry& entry : delta) {
    std::unique_ptr<stmtree::TSqlObject> statement = BuildStatement(entry, fields, keyIndex);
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
  return statements;
}

}  // namespace mwhost
