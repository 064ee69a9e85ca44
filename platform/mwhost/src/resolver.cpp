#include "mwhost/resolver.h"

#include "core/attrtext.h"
#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/fieldtypes.h"
#include "dataschema/qualifiedname.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/stmtree.h"
#include "ui/connection.h"
#include "ui/interfaces.h"
#include "ui/transaction.h"
#include "ui/treeorigin.h"
#include "ui/triggers.h"

namespace mwhost {

const char* const SRowNotFound = "Запись таблицы %s не найдена: она удалена или недоступна";

namespace {
const char* const kNoKeyField = "У таблицы %s нет поля идентификатора записи: изменения не записать";
const char* const kNoTable = "Таблица набора данных не задана: изменения не записать";
}  // namespace

namespace {

thread_local int g_clientWriteScopes = 0;

}  // namespace

TClientWriteScope::TClientWriteScope() { ++g_clientWriteScopes; }
TClientWriteScope::~TClientWriteScope() { --g_clientWriteScopes; }
bool TClientWriteScope::ClientWrites() {
  return g_clientWriteScopes > 0 && ui::CurrentTreeOrigin() == ui::TTreeOrigin::Client;
}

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

// Whether the record about to be written differs from the stored values in any field.
bool ChangesAnyField(const memtable::TDeltaEntry& entry, const ui::TDataSet& record) {
  for (int i = 0; i < record.FieldCount(); ++i)
    if (!(record.Fields(i).get_Value() == entry.OldValues.at(i))) return true;
  return false;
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

namespace {

// A field name as the statement builders take it whole: quoted, so that a point inside
// the name ("Контр.РегN") does not read as a qualifier.
std::string Column(const std::string& fieldName) { return dataschema::DoubleQuoteIdentifier(fieldName); }

}  // namespace

std::unique_ptr<stmtree::TSqlObject> TkbmMWCustomServerStmtreeDBResolver::BuildStatement(
    const memtable::TDeltaEntry& entry, const ui::TDataSet& record, const TKeyFields& keyFields) const {
  using namespace stmtree;
  const std::string table = dataSet_.GetTableName();
  TSimpleServerDBusDriver& driver = dataSet_.GetExtDataBusDriver();
  // A value as the server takes it, in the field's value type. The resolved dataset's own
  // field tells the driver the column's kind (computed or not); a delta given with its own
  // fields to a dataset that is not open has only the record's.
  // Where the database stores empty values instead of NULLs, a field left Null is written as
  // its type's empty value (its columns refuse NULL); the record id keeps its Null, which
  // lets the database give a new row its key, and so do large objects, whose columns take
  // NULL.
  const bool emptyForNull = !dataSet_.UseStandartNulls();
  auto isKey = [&](int i) {
    for (const auto& keyField : keyFields)
      if (keyField.second == i) return true;
    return false;
  };
  auto value = [&](int i, const core::Variant& v) {
    const ui::TField& field = i < dataSet_.FieldCount() ? dataSet_.Fields(i) : record.Fields(i);
    const bool empty = emptyForNull && v.IsNull() && !isKey(i) && !dataschema::IsLobDataType(field.DataType());
    const core::Variant written = empty ? core::Variant() : v;
    return Value(driver.MakeServerOuterFormValue(field, written), field.DataType());
  };
  auto key = [&] {
    TPredicateArray parts;
    for (const auto& [name, index] : keyFields)
      parts.push_back(Compare(QRName("", name), coEqual, value(index, entry.OldValues.at(index))));
    return parts.size() == 1 ? parts.front() : IPredicatePtr(And(parts));
  };
  switch (entry.Kind) {
    case memtable::TChangeKind::Inserted: {
      ISqlQueryInsertPtr insert = QueryInsertInto(table);
      for (int i = 0; i < record.FieldCount(); ++i) {
        insert->FieldR(Column(record.Fields(i).FieldName()));
        insert->Value(value(i, record.Fields(i).get_Value()));
      }
      return insert->Build();
    }
    case memtable::TChangeKind::Modified: {
      ISqlQueryUpdatePtr update = QueryUpdate(table);
      for (int i = 0; i < record.FieldCount(); ++i) {
        const core::Variant now = record.Fields(i).get_Value();
        if (!(now == entry.OldValues.at(i))) update->SetR(Column(record.Fields(i).FieldName()), value(i, now));
      }
      return update->Where(key())->Build();
    }
    case memtable::TChangeKind::Deleted: return QueryDeleteFrom(table)->Where(key())->Build();
  }
  return nullptr;
}

TkbmMWCustomServerStmtreeDBResolver::TKeyFields TkbmMWCustomServerStmtreeDBResolver::KeyFields(
    const ui::TFieldInfoList& fields) const {
  core::Contract(dataSet_.GetDBConnection() != nullptr, "Набор данных не связан с соединением");
  if (dataSet_.GetTableName().empty()) throw core::EError(kNoTable);
  const dataschema::ITableSpecPtr table = dataSet_.GetTableSpec();
  const std::vector<std::string> names = table ? table->RecordIdFieldNames() : std::vector<std::string>();
  TKeyFields keyFields;
  for (const std::string& name : names) {
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (core::SameText(fields[i].Name, name)) {
        keyFields.emplace_back(name, static_cast<int>(i));
        break;
      }
  }
  if (names.empty() || keyFields.size() != names.size())
    throw core::EError(core::Format(kNoKeyField, {dataSet_.GetTableName()}));
  return keyFields;
}

void TkbmMWCustomServerStmtreeDBResolver::WriteChange(const memtable::TDeltaEntry& entry,
                                                      const ui::TFieldInfoList& fields, ui::ITriggerRegistry* triggers,
                                                      const TKeyFields& keyFields) {
  // The triggers see the record written, and what they set in it is written too.
  std::unique_ptr<memtable::TkbmMemTable> record = RecordDataSet(entry, fields);
  // The triggers see the resolved dataset's attributes on the record; what they leave
  // there stays once the change is written.
  core::CopyValueAttributes(dataSet_, *record);
  if (fromClient_) CheckClientChange(entry, fields, *record);
  const ui::TTriggerOperation operation = entry.Kind == memtable::TChangeKind::Inserted   ? ui::toInsert
                                          : entry.Kind == memtable::TChangeKind::Modified ? ui::toUpdate
                                                                                          : ui::toDelete;
  auto write = [&] {
    // A forced change that changed no field ran its triggers; there is nothing to write.
    if (entry.Kind == memtable::TChangeKind::Modified && !ChangesAnyField(entry, *record)) return;
    std::unique_ptr<TkbmMWCustomServerDBQuery> execute = CreateExecuteDataSet();
    SetExecuteQueryToDataSet(*execute, BuildStatement(entry, *record, keyFields));
    execute->Execute();
    if (entry.Kind != memtable::TChangeKind::Inserted && execute->RowsAffected() == 0)
      throw ERowNotFound(core::Format(SRowNotFound, {dataSet_.GetTableName()}));
  };
  if (triggers)
    triggers->ExecuteWithTriggers(*record, operation, write);
  else
    write();
  core::CopyValueAttributes(*record, dataSet_);
  // What the triggers set in the record before the write (a key, stamps) goes back to
  // whoever posted it.
  written_.clear();
  if (operation != ui::toDelete)
    for (int i = 0; i < record->FieldCount(); ++i) written_.push_back(record->Fields(i).get_Value());
  record->Cancel();
}

int TkbmMWCustomServerStmtreeDBResolver::Resolve() {
  const memtable::TDelta delta = dataSet_.Delta();
  if (delta.empty()) return 0;
  const int statements = ResolveEntries(delta, dataSet_.FieldDefs(), false);
  dataSet_.Commit();
  return statements;
}

int TkbmMWCustomServerStmtreeDBResolver::ResolveDelta(const memtable::TDelta& delta, const ui::TFieldInfoList& fields) {
  return ResolveEntries(delta, fields, true);
}

int TkbmMWCustomServerStmtreeDBResolver::ResolveEntries(const memtable::TDelta& delta, const ui::TFieldInfoList& fields,
                                                        bool fromClient) {
  if (delta.empty()) return 0;
  fromClient_ = fromClient;
  const TKeyFields keyFields = KeyFields(fields);
  ui::TDravoConnection* connection = dataSet_.GetDBConnection();
  ui::ITriggerRegistry* triggers = ui::Supports<ui::ITriggerRegistry>(connection);
  int statements = 0;
  ui::TTransaction transaction(*connection);
  for (const memtable::TDeltaEntry& entry : delta) {
    WriteChange(entry, fields, triggers, keyFields);
    ++statements;
  }
  transaction.Commit();
  return statements;
}

void TkbmMWCustomServerStmtreeDBResolver::ResolveChange(const memtable::TDeltaEntry& entry) {
  const ui::TFieldInfoList fields = dataSet_.FieldDefs();
  const TKeyFields keyFields = KeyFields(fields);
  fromClient_ = TClientWriteScope::ClientWrites();
  ui::TTransaction transaction(*dataSet_.GetDBConnection());
  WriteChange(entry, fields, nullptr, keyFields);
  transaction.Commit();
}

}  // namespace mwhost
