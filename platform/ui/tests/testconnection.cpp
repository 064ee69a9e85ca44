/*
 * Runs the framework's connection, command and dataset interfaces on an in-memory SQLite database,
 * so tests can query and edit real tables. A connection builds its database from a schema when
 * constructed and logs connects and transactions. Commands and datasets both end in RunTree, which
 * takes a statement tree, prepares it for SQLite and returns its rows. A dataset reads all rows on
 * opening, hands them out in portions as they are fetched, and turns each posted change into a
 * statement tree that goes the same way.
 */
#include "testconnection.h"

#include <sqlite3.h>

#include "core/casefold.h"
#include "core/datetime.h"
#include "dataschema/codevalue.h"
#include "dataschema/fieldtypes.h"
#include "dataschema/schemabuilder.h"
#include "dataschema/schemaddl.h"
#include "sqlmodel/dialect_sqlite.h"
#include "sqlmodel/dialect_sqlite_runner.h"
#include "sqlmodel/distil.h"
#include "sqlmodel/exprutil_params.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/navigation.h"
#include "sqlmodel/statements.h"
#include "sqlmodel/writer_registry.h"
#include "ui/selectrestriction.h"
#include "ui/translators.h"

namespace ui_test {

using namespace stmtree;

// Used when a connection is given no schema of its own. RecordId and Unique apply to the field
// named just before them. The order of the PERSONS fields matters: the browser tests expect their
// columns in it.
dataschema::IDBSchemaSpecPtr TestSchema() {
  return dataschema::SchemaBuilder("NAX", "1.0.0")
      .Table("PERSONS")
      .Field("ID", "INTEGER")
      .RecordId()
      .Field("Фамилия", "STRING", 40)
      .Field("Рост", "INTEGER")
      .Field("Активен", "BOOLEAN")
      .Field("ДатаРожд", "DATE")
      .Field("ВремяВх", "TIME")
      .Field("Код", "CODE", 4)
      .Field("Вес", "FLOAT")
      .Table("JOURNAL")
      .Field("ID", "INTEGER")
      .RecordId()
      .Field("Таблица", "STRING", 20)
      .Field("Операция", "INTEGER")
      .Table("SETTINGS")
      .Field("КлючНастр", "STRING", 100)
      .Unique()
      .Field("ЗначТекст", "STRING", 2000)
      .Field("BinData", "BLOB")
      .Sequence("SEQ_PERSONS", 100)
      .Build();
}

namespace {

class TTestCommand : public ui::ISQLCommand {
 public:
  explicit TTestCommand(TTestConnection& connection) : connection_(connection) {}
  void SetCommand(std::unique_ptr<TSqlObject> command) override {
    // Checked before release(), so a refused object is still owned by the argument and freed with
    // it. The cast below relies on this check.
    core::Contract(command && command->IsA<TSqlQuery>(), "Команда должна быть запросом");
    command_.reset(static_cast<TSqlQuery*>(command.release()));
    BuildQueryParamsClause(command_.get());
  }
  // Answers null until a command has been set.
  TQueryParams* GetParametrs() override { return command_ ? command_->NewParams() : nullptr; }
  void Execute() override { connection_.RunTree(command_.get(), nullptr); }

 private:
  TTestConnection& connection_;
  std::unique_ptr<TSqlQuery> command_;
};

// A value read from SQLite in the kind of its field's type.
core::Variant FromStorage(const core::Variant& value, const std::string& typeId) {
  if (value.IsNull()) return value;
  if (dataschema::IsDateTimeDataType(typeId) && value.Type() == core::VarType::String)
    return core::Variant::FromDateTime(core::ParseStorageDateTime(value.AsString()));
  return dataschema::VariantToFieldType(value, typeId);
}

}  // namespace

TTestConnection::TTestConnection(TMode mode, dataschema::IDBSchemaSpecPtr schema)
    : mode_(mode), schema_(schema ? std::move(schema) : TestSchema()) {
  // The database is private to this connection and is gone when the connection is. Its tables are
  // made from schema_, which the initialiser list has already settled.
  db_ = dataschema::OpenDatabase(":memory:");
  dataschema::ExecSql(db_.get(), dataschema::GenerateSqliteDdl(*schema_));
  Register_Dbc_DriverId(this, kSqliteDriverId);
}

TTestConnection::~TTestConnection() {
  // Called here because in the base class's destructor the overrides of this class would no longer
  // be reached. The registration made under this object's address is then dropped, so it does not
  // outlive the object.
  Disconnect();
  UnRegister_Dbc_DriverId(this);
}

void TTestConnection::PhysConnection_Connect() {
  log_.push_back("CONNECT");
  SetDBSchemaSpec(schema_);
  // With standard nulls off, InternalWrite stores an unset field as its type's empty value instead
  // of null.
  set_UseStandartNulls(false);
}

void TTestConnection::PhysConnection_Disconnect() { log_.push_back("DISCONNECT"); }

void TTestConnection::DoBeginTransaction() {
  // IMMEDIATE makes SQLite take the write lock now, not at the first write. The log entry follows
  // the statement, so a failed BEGIN leaves none.
  dataschema::ExecSql(db_.get(), "BEGIN IMMEDIATE");
  log_.push_back("BEGIN");
}

void TTestConnection::DoFinishTransaction(ui::TTransactionFinishMode mode) {
  if (mode == ui::tfmCommit) {
    dataschema::ExecSql(db_.get(), "COMMIT");
    log_.push_back("COMMIT");
    return;
  }
  dataschema::ExecSql(db_.get(), "ROLLBACK");
  log_.push_back("ROLLBACK");
  // The rollback has already been done and logged when this throws, so a test sees a reported
  // failure with the database in its rolled-back state. The flag is cleared first, so it works
  // once.
  if (failNextRollback_) {
    failNextRollback_ = false;
    throw core::EError("Откат не удался");
  }
}

std::unique_ptr<ui::TDataSet> TTestConnection::CreateDataSet() { return std::make_unique<TTestDataSet>(this); }

std::unique_ptr<ui::ISQLCommand> TTestConnection::CreateSQLCommand() { return std::make_unique<TTestCommand>(*this); }

core::Variant TTestConnection::RequestService(const std::string& funcName, const core::VariantArray& args) {
  PerformingAsyncRequestIsStarted();
  // The guard reports the end of the request on return and on exception alike, keeping the start
  // and finish calls paired for unknown functions too.
  struct Guard {
    TTestConnection* c;
    ~Guard() { c->PerformingAsyncRequestIsFinished(); }
  } guard{this};
  if (funcName == "echo") return core::Variant(args);
  throw core::EError("Неизвестная функция сервера: " + funcName);
}

void* TTestConnection::GetInterface(std::string_view iid) {
  // The cast to the interface comes before the conversion to void*, because a base's address may
  // differ from the object's own. Triggers are offered only in server mode; unknown ids give null.
  if (iid == ui::IMiddlewareConnection::kIID) return static_cast<ui::IMiddlewareConnection*>(this);
  if (iid == ui::ITriggerRegistry::kIID && mode_ == TMode::Server)
    return static_cast<ui::ITriggerRegistry*>(&triggers_);
  return nullptr;
}

std::string TTestConnection::StartServiceFunc(const std::string& funcName, const core::VariantArray& args) {
  // The function runs at once and its result is stored; the id is its index, so the first call
  // answers "0". If it throws, nothing is stored and no id is used up.
  asyncResults_.push_back(RequestService(funcName, args));
  return std::to_string(asyncResults_.size() - 1);
}

core::Variant TTestConnection::StartAndWaitAsyncServiceFunc(const std::string& funcName,
                                                            const core::VariantArray& args) {
  return RequestService(funcName, args);
}

std::uint8_t TTestConnection::CheckCompleteServiceFunc(const std::string& asyncId, core::Variant& value) {
  value = core::Variant::Null();
  // Every known id is already finished. An id that is not a number or not in the list throws,
  // leaving value null. Results are copied, so an id can be asked again.
  value = asyncResults_.at(std::stoul(asyncId));
  return ui::afsFinished;
}

void TTestConnection::Exec(const std::string& sql) { dataschema::ExecSql(db_.get(), sql); }

// Gives the first column of the first row as text. No row and a null value both give an empty
// string. The text is copied before the statement is finalized, since SQLite's pointer does not
// last beyond that.
std::string TTestConnection::Scalar(const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
    throw core::EError(sqlite3_errmsg(db_.get()));
  std::string result;
  if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL)
    result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  return result;
}

std::vector<std::vector<core::Variant>> TTestConnection::RunTree(TSqlQuery* tree, std::vector<std::string>* columns) {
  core::Contract(tree != nullptr, "Запрос не задан");
  // As on the server side, the row-level restrictions are written into a copy of the tree.
  std::unique_ptr<TSqlObject> restricted;
  if (mode_ == TMode::Server && ui::GetSelectRestrictor(*this)) {
    restricted = tree->GetClone();
    ui::ApplyRestrictionsToSelect(*this, *restricted);
    tree = static_cast<TSqlQuery*>(restricted.get());
  }
  std::unique_ptr<TSqlQuery> distilled = DistilateQuery(tree, this);
  TSqliteTreeRunner runner(db_.get());
  runner.SetUseStandartNulls(get_UseStandartNulls());
  TSqliteRows rows = runner.Run(distilled.get());
  if (columns) *columns = rows.Columns;
  return std::move(rows.Rows);
}

// ---- the dataset -------------------------------------------------------------------------------

void TTestDataSet::InternalOpen() {
  ++openCount_;
  auto* connection = static_cast<TTestConnection*>(GetDBConnection());
  TSqlQuery* request = GetRequest();
  core::Contract(request != nullptr, "У набора данных нет запроса");
  std::vector<std::string> columns;
  // The request goes out through the translators of the dataset's contexts, as it does
  // on its way to the server.
  std::unique_ptr<TSqlQuery> translated(static_cast<TSqlQuery*>(request->GetClone().release()));
  // Applied to the clone, so the dataset's own request keeps its original table names and can be
  // opened again.
  ui::ApplySqlQueryTableNameTranslators(*translated, *this);
  rows_ = connection->RunTree(translated.get(), &columns);
  next_ = 0;
  // Columns come back under their native names (or their aliases): a column of the
  // dataset's table takes that field's description.
  dataschema::ITableSpecPtr table = GetTableSpec();
  ui::TFieldInfoList infos;
  for (size_t i = 0; i < columns.size(); ++i) {
    dataschema::IFieldSpecPtr spec;
    if (table)
      for (const auto& f : table->Fields())
        if (core::SameText(f->NativeName(), columns[i]) || core::SameText(f->Name(), columns[i])) spec = f;
    if (spec) {
      infos.push_back(ui::TFieldInfo::FromSpec(spec));
    } else {
      // A column that is no field of the table, such as a computed one, takes its type from the
      // value in the first row. With no rows to look at the type is unknown.
      ui::TFieldInfo info;
      info.Name = columns[i];
      info.TypeId = rows_.empty() ? std::string(dataschema::kFieldTypeUnknown)
                                  : dataschema::FieldTypeIdFromVariant(rows_.front()[i]);
      if (info.TypeId.empty()) info.TypeId = dataschema::kFieldTypeUnknown;
      infos.push_back(info);
    }
  }
  SetupFields(infos);
}

// May deliver fewer rows than asked for, and zero at the end: five rows fetched by three give 3,
// 2, 0. Field descriptions stand in column order, which is why values are converted by index.
int TTestDataSet::InternalFetch(int count) {
  int fetched = 0;
  while (fetched < count && next_ < rows_.size()) {
    std::vector<core::Variant> values = rows_[next_++];
    for (size_t i = 0; i < values.size(); ++i) values[i] = FromStorage(values[i], FieldInfos()[i].TypeId);
    AppendFetchedRecord(std::move(values));
    ++fetched;
  }
  return fetched;
}

void TTestDataSet::InternalClose() {
  rows_.clear();
  next_ = 0;
}

void TTestDataSet::InternalWrite(ui::TTriggerOperation operation) {
  dataschema::ITableSpecPtr table = GetTableSpec();
  core::Contract(table != nullptr, "Набор данных без таблицы");
  auto* connection = static_cast<TTestConnection*>(GetDBConnection());
  auto keyCondition = [&](bool oldValues) {
    TPredicateArray keys;
    for (const std::string& key : table->RecordIdFieldNames()) {
      ui::TField& field = FieldByName(key);
      // An edited row is found by its old key, so changing the key itself still updates the stored
      // row. Deleting uses the current value.
      const core::Variant value = oldValues && State() == ui::dsEdit ? field.OldValue() : field.get_Value();
      keys.push_back(Compare(QRName(key), coEqual, Value(value, field.DataType())));
    }
    return And(keys);
  };
  std::unique_ptr<TSqlObject> built;
  if (operation == ui::toInsert) {
    ISqlQueryInsertPtr insert = QueryInsertInto(table->Name());
    for (int i = 0; i < FieldCount(); ++i) {
      ui::TField& field = Fields(i);
      // The SQL model's values hold no BLOB: the fixture leaves BLOBs to direct SQL.
      if (!field.Info().Spec || field.DataType() == dataschema::kFieldTypeBlob) continue;
      core::Variant value = field.get_Value();
      if (value.IsEmptyOrNull() && !GetDBConnection()->get_UseStandartNulls()) {
        value = dataschema::EmptyValueOfFieldType(field.DataType());
        // Written back to the buffer so the posted record shows what the table now holds. A type
        // whose empty value is null is left out of the statement.
        if (!value.IsNull()) SetBufferValue(i, value);
      }
      if (value.IsEmptyOrNull()) continue;
      insert->FieldR(field.FieldName())->Value(Value(value, field.DataType()));
    }
    built = insert->Build();
  } else if (operation == ui::toUpdate) {
    ISqlQueryUpdatePtr update = QueryUpdate(table->Name());
    bool any = false;
    for (int i = 0; i < FieldCount(); ++i) {
      ui::TField& field = Fields(i);
      // Only changed fields are set. If none changed, no statement is run at all.
      if (!field.Info().Spec || field.DataType() == dataschema::kFieldTypeBlob || !field.FieldChanged()) continue;
      core::Variant value = field.get_Value();
      if (value.IsEmptyOrNull() && !GetDBConnection()->get_UseStandartNulls())
        value = dataschema::EmptyValueOfFieldType(field.DataType());
      update->SetR(field.FieldName(), Value(value, field.DataType()));
      any = true;
    }
    if (!any) return;
    built = update->Where(keyCondition(true))->Build();
  } else {
    built = QueryDeleteFrom(table->Name())->Where(keyCondition(false))->Build();
  }
  connection->RunTree(static_cast<TSqlQuery*>(built.get()), nullptr);
}

}  // namespace ui_test

namespace ui_test {

// The caller owns the dataset, and the connection must outlive it.
std::unique_ptr<TTestDataSet> OpenTable(TTestConnection& connection, const std::string& table) {
  auto ds = std::make_unique<TTestDataSet>(&connection);
  ds->SetTableName(table);
  ds->Open();
  return ds;
}

// Post does the writing; the fields not set here get their types' empty values. A dataset already
// open does not show the new row until it is reopened, because rows are read on opening.
void AddPerson(TTestConnection& connection, int id, const std::string& name, int height) {
  auto ds = OpenTable(connection, "PERSONS");
  ds->Append();
  ds->FieldByName("ID").set_Value(id);
  ds->FieldByName("Фамилия").set_Value(name);
  ds->FieldByName("Рост").set_Value(height);
  ds->Post();
}

}  // namespace ui_test
