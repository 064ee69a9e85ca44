/*
 * Keeps a list and a card on the same search case, matching records by the case code because the
 * two sides may show different tables. In either direction the code is read from the source
 * dataset, the first row of the other side's table with that code is looked up, and the other
 * dataset is sent to it by serialized record id. A missing or null code, or no matching row,
 * leaves the other side where it is.
 */
#include "qel/objects/searchscrollsync.h"

#include "core/exceptions.h"
#include "dataschema/recid.h"
#include "qel/core/qeldbc.h"
#include "qel/core/selectfirst.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"

namespace qel {

namespace {

constexpr const char* kSearchCaseField = "КодРозДела";

// The record id of the first row of table whose case is the value; "" when there is none.
std::string FirstRecIdOfCase(ui::TDataSet& any, const std::string& table, const core::Variant& caseCode) {
  ui::TDravoConnection* connection = any.GetDBConnection();
  core::Contract(connection != nullptr, "Синхронизация списка розыска без соединения");
  dataschema::ITableSpecPtr spec;
  core::Contract(connection->SchemaSpec() && connection->SchemaSpec()->TryGetTableSpec(table, spec),
                 "Таблица " + table + " не найдена в описании базы данных");
  const std::vector<std::string> keys = spec->RecordIdFieldNames();
  bool found = false;
  const std::vector<dataschema::TFieldValue> row =
      detail::SelectFirstRow(*connection, table, keys, kSearchCaseField, caseCode, &found);
  // The empty string means "do not move" to both callers. A table without key fields gives it too,
  // since its row could not be addressed.
  if (!found || keys.empty()) return {};
  std::vector<core::Variant> values;
  for (const dataschema::TFieldValue& value : row) values.push_back(value.AsVariant());
  return dataschema::TRecIdValueWrapper(std::move(values)).Serialized();
}

}  // namespace

TSearchScrollingSynchronizer::TSearchScrollingSynchronizer(ui::TDataSet& list, ui::TDataSet& card)
    : TScrollingSynchronizer(list, card) {}

void TSearchScrollingSynchronizer::DoDirectSynchronization() {
  ui::TDataSet& list = *Master();
  ui::TDataSet& card = *Slave();
  ui::TField* caseCode = list.FindField(kSearchCaseField);
  if (!caseCode || caseCode->IsNull()) return;
  const std::string recId = FirstRecIdOfCase(list, std::string(snOB_P_ROZ), caseCode->get_Value());
  if (!recId.empty()) card.SyncByRecID(recId);
}

void TSearchScrollingSynchronizer::DoReverseSynchronization() {
  ui::TDataSet& list = *Master();
  ui::TDataSet& card = *Slave();
  ui::TField* caseCode = card.FindField(kSearchCaseField);
  if (!caseCode || caseCode->IsNull()) return;
  // The table name comes from the list itself, while the direct way looks in a fixed table.
  const std::string recId = FirstRecIdOfCase(card, ui::GetTableName(list), caseCode->get_Value());
  if (!recId.empty()) ui::LocateRecId(list, recId);
}

}  // namespace qel
