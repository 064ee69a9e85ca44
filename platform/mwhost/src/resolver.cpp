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

namespace {

// A row source that gives one row once.
memtable::TRowSource OneRow(const core::VariantArray& values) {
  auto given = std::make_shared<bool>(false);
  return [values, given]() -> core::VariantArray {
    if (*given) return {};
    *given = true;
    return {core::Variant(values)};
  };
}

}  // namespace

std::unique_ptr<memtable::TkbmMemTable> TkbmMWCustomServerStmtreeDBResolver::RecordDataSet(
    const memtable::TDeltaEntry& entry, const ui::TFieldInfoList& fields) const {
  auto record = std::make_unique<memtable::TkbmMemTable>(dataSet_.GetDBConnection());
  record->SetFieldDefs(fields);
  record->SetTableName(dataSet_.GetTableName());
  if (entry.Kind != memtable::TChangeKind::Inserted) record->LoadAll(OneRow(entry.OldValues));
  record->Open();
  if (entry.Kind == memtable::TChangeKind::Inserted) {
    record->Insert();
    for (int i = 0; i < record->FieldCount(); ++i)
      if (!entry.NewValues.at(i).IsEmptyOrNull()) record->Fields(i).set_Value(entry.NewValues.at(i));
  } else if (entry.Kind == memtable::TChangeKind::Modified) {
    record->Edit();
    for (int i = 0; i < record->FieldCount(); ++i)
      if (!(entry.NewValues.at(i) == entry.OldValues.at(i))) record->Fields(i).set_Value(entry.NewValues.at(i));
  }
  return record;
}

std::unique_ptr<stmtree::TSqlObject> TkbmMWCustomServerStmtreeDBResolver::BuildStatement(
    const memtable::TDeltaEntry& entry, const ui::TDataSet& record, const std::string& keyField, int keyIndex) const {
  using namespace stmtree;
  const std::string table = dataSet_.GetTableName();
  TSimpleServerDBusDriver& driver = dataSet_.GetExtDataBusDriver();
  // A value as the server takes it, in the field's value type (the record's field tells
  // the driver the column's kind).
  auto value = [&](int i, const core::Variant& v) {
    const ui::TField& field = record.Fields(i);
    return Value(driver.MakeServerOuterFormValue(field, v), field.DataType());
  };
  auto key = [&] { return Compare(QRName("", keyField), coEqual, value(keyIndex, entry.OldValues.at(keyIndex))); };
  switch (entry.Kind) {
    case memtable::TChangeKind::Inserted: {
      ISqlQueryInsertPtr insert = QueryInsertInto(table);
      for (int i = 0; i < record.FieldCount(); ++i) {
        insert->FieldR(record.Fields(i).FieldName());
        insert->Value(value(i, record.Fields(i).get_Value()));
      }
      return insert->Build();
    }
    case memtable::TChangeKind::Modified: {
      ISqlQueryUpdatePtr update = QueryUpdate(table);
      for (int i = 0; i < record.FieldCount(); ++i) {
        const core::Variant now = record.Fields(i).get_Value();
        if (!(now == entry.OldValues.at(i))) update->SetR(record.Fields(i).FieldName(), value(i, now));
      }
      return update->Where(key())->Build();
    }
    case memtable::TChangeKind::Deleted: return QueryDeleteFrom(table)->Where(key())->Build();
  }
  return nullptr;
}

int TkbmMWCustomServerStmtreeDBResolver::Resolve() {
  const memtable::TDelta delta = dataSet_.Delta();
  if (delta.empty()) return 0;
  const int statements = ResolveDelta(delta, dataSet_.FieldDefs());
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
    // The triggers see the record written, and what they set in it is written too.
    std::unique_ptr<memtable::TkbmMemTable> record = RecordDataSet(entry, fields);
    const ui::TTriggerOperation operation = entry.Kind == memtable::TChangeKind::Inserted   ? ui::toInsert
                                            : entry.Kind == memtable::TChangeKind::Modified ? ui::toUpdate
                                                                                            : ui::toDelete;
    auto write = [&] {
      std::unique_ptr<TkbmMWCustomServerDBQuery> execute = CreateExecuteDataSet();
      SetExecuteQueryToDataSet(*execute, BuildStatement(entry, *record, keyField, keyIndex));
      execute->Execute();
      ++statements;
    };
    if (triggers)
      triggers->ExecuteWithTriggers(*record, operation, write);
    else
      write();
    record->Cancel();
  }
  transaction.Commit();
  return statements;
}

}  // namespace mwhost
