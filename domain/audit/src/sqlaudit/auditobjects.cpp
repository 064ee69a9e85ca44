/*
 * Writes pairs of table code and object code as AURPTOBJ rows tied to a protocol code.
 * AddAuditObjectsToProtocol only sends an event; the handler here takes the producer from it,
 * walks it until AtEnd and writes everything with a single INSERT. TDMapObjectCodeProducer is such
 * a producer over a map from table name to object codes. The walk uses the producer up: afterwards
 * it stands at its end.
 */
#include "core/clock.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "qel/audit/sqlaudit.h"
#include "sqlaudit/sqlauditparts.h"
#include "sqlmodel/fluent.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/transaction.h"

namespace qel {

const char* const evAddAuditObjectsToProtocol = "KZGSQJWZN";

TDMapObjectCodeProducer::TDMapObjectCodeProducer(ui::TDravoConnection& connection, const TAuditObjectMap& objects)
    : objects_(objects) {
  using namespace stmtree;
  // An empty map needs no query, and would give IN an empty list. Otherwise one query fetches the
  // codes of the map's tables together.
  if (!objects.empty()) {
    std::vector<IColumnExpressionPtr> names;
    for (const auto& [table, codes] : objects) names.push_back(Value(core::Variant(table), "STRING"));
    std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
    rows->SetRequest(Cursor()->SetSelect(QuerySelect()
                                             ->ColumnsR("t", {"КодТаблицы", "Таблица"})
                                             ->From("S_TABLES", "t")
                                             ->Where(QRName("t", "Таблица")->In(names))));
    rows->Open();
    for (rows->First(); !rows->Eof(); rows->Next())
      tableCodes_[rows->Fields(1).AsString()] = rows->Fields(0).get_Value();
  }
  table_ = objects_.begin();
  SkipEmptyTables();
}

// Keeps the rule the getters rely on: table_ is at the end, or element_ is a valid index into its
// codes. With A: none and B: 7, 8 the walk starts at B with 7, goes on to 8 and then to the end.
void TDMapObjectCodeProducer::SkipEmptyTables() {
  while (table_ != objects_.end() && element_ >= table_->second.size()) {
    ++table_;
    element_ = 0;
    tableCode_ = core::Variant::Null();
  }
}

bool TDMapObjectCodeProducer::AtEnd() { return table_ == objects_.end(); }

// Allowed only while AtEnd is false, as is GetTableCode.
void TDMapObjectCodeProducer::GetObjectCode(core::Variant& code) { code = table_->second[element_]; }

void TDMapObjectCodeProducer::GetTableCode(core::Variant& code) {
  // Looked up once per table; SkipEmptyTables resets it on moving to the next. A table unknown to
  // S_TABLES fails here, not in the constructor, so one without object codes does not fail.
  if (tableCode_.IsEmptyOrNull()) {
    auto found = tableCodes_.find(table_->first);
    core::Contract(found != tableCodes_.end(), "Таблица " + table_->first + " не найдена в S_TABLES");
    tableCode_ = found->second;
  }
  code = tableCode_;
}

void TDMapObjectCodeProducer::Next() {
  ++element_;
  SkipEmptyTables();
}

namespace {

void WriteAuditObjects(ui::TDravoConnection& connection, TAAuditObjectCodeProducer& producer,
                       const dataschema::TFieldValue& protocolCode) {
  using namespace stmtree;
  // Taken once for all rows: were the time read for each pair, repeated pairs could differ in it
  // and UNION would keep both.
  const core::TDateTime now = core::Now();
  const core::Variant date = core::Variant::FromDateTime(core::DateOf(now));
  const core::Variant time = core::Variant::FromDateTime(core::TimeOf(now));
  ISelectPtr rows;
  while (!producer.AtEnd()) {
    core::Variant table;
    core::Variant object;
    producer.GetTableCode(table);
    producer.GetObjectCode(object);
    ISelectPtr row = QuerySelect()
                         ->Column(Value(protocolCode), "F1")
                         ->Column(Value(date, "DATE"), "F2")
                         ->Column(Value(time, "TIME"), "F3")
                         ->Column(Value(table, "INTEGER"), "F4")
                         ->Column(Value(object, "LARGEINT"), "F5")
                         ->From("DUAL", "");
    // UNION, not UNION ALL: a pair named twice is written once.
    rows = rows ? rows->Union(row) : row;
    producer.Next();
  }
  if (!rows) return;
  // The key is drawn from the sequence in the outer select, after UNION has dropped the repeats;
  // drawn inside the branches it would make each row different.
  ISqlQueryInsertPtr insert =
      QueryInsertInto("AURPTOBJ")
          ->FieldsR({"КодОбъекОтч", "КодПротОтч", "ДатаПост.", "ВремяПост.", "КодТаблицы", "Объект"})
          ->FromQuery(QuerySelect()
                         ->Column(Expression("SEQ_AURPTOBJ.NEXTVAL"))
                         ->Columns("a", {"F1", "F2", "F3", "F4", "F5"})
                         ->From(rows, "a"));
  ui::TTransaction transaction(connection);
  std::unique_ptr<ui::ISQLCommand> command = connection.CreateSQLCommand();
  command->SetCommand(insert->Build());
  command->Execute();
  transaction.Commit();
}

void OnAddAuditObjectsToProtocol(void*, core::TComEvent& event) {
  auto* data = event.DataAs<TEvent_AddAuditObjectsToProtocol>();
  if (data && data->Connection && data->Producer)
    WriteAuditObjects(*data->Connection, *data->Producer, data->ProtocolCode);
  event.Handled = true;
}

}  // namespace

core::TEventHandler detail::AddAuditObjectsHandler() { return core::ProcToEventHandler(&OnAddAuditObjectsToProtocol); }

void AddAuditObjectsToProtocol(ui::TDravoConnection& connection, TAAuditObjectCodeProducer& producer,
                               const dataschema::TFieldValue& protocolCode) {
  // The event data lives on the stack and holds bare pointers, so a handler must not keep them
  // after the call.
  TEvent_AddAuditObjectsToProtocol data{&connection, &producer, protocolCode};
  core::SendEvent(nullptr, evAddAuditObjectsToProtocol, &data);
}

}  // namespace qel
