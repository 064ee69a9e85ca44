/*
 * Writes the audit trail of a photo identification run: one audit event with its protocol row, and
 * then the photos of each fetched page attached to that protocol. The handler remembers the start
 * time when it is built and writes nothing until the first page arrives. That first page opens the
 * protocol, whose code is kept and reused for later pages. Codes of photos reach the protocol
 * through a producer that pairs them with the photo table's own code from S_TABLES.
 */
#include "qel/audit/identaudit.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "core/clock.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/schemaspec.h"
#include "login/auditrows.h"
#include "qel/audit/logininfo.h"
#include "sqlmodel/fluent.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/transaction.h"

namespace qel {

const char* const SIdentUnknownTableCode = "Не удаётся определить код таблицы \"%s\"";

namespace {

const char* const kIdentPhotoTable = "OB_PHOTO";
constexpr int kIdentificationContent = 6;
constexpr int kRunInForeground = 1;
constexpr double kSecondsPerDay = 86400;

// Looks up the code under which the photo table is registered. An unregistered table raises an
// error, since objects could not be tied to their table without it.
core::Variant PhotoTableCode(ui::TDravoConnection& connection) {
  using namespace stmtree;
  std::unique_ptr<ui::TDataSet> row = connection.CreateDataSet();
  row->SetRequest(Cursor()->SetSelect(
      QuerySelect()
          ->Column(QRName("t", "КодТаблицы"), "КодТаблицы")
          ->From("S_TABLES", "t")
          ->Where(Compare(QRName("t", "Таблица"), coEqual,
                          Parameter("TABLE_NAME", Value(core::Variant(kIdentPhotoTable), "STRING"))))));
  row->Open();
  if (row->IsEmpty()) throw core::EError(core::Format(SIdentUnknownTableCode, {std::string(kIdentPhotoTable)}));
  return row->Fields(0).get_Value();
}

// The browsed table's title in the connection's schema; the name itself when unknown.
std::string TableTitle(ui::TDravoConnection& connection, const std::string& tableName) {
  dataschema::ITableSpecPtr table;
  if (dataschema::IDBSchemaSpecPtr schema = connection.GetDBSchemaSpec())
    if (schema->TryGetTableSpec(tableName, table) && table && !table->Caption().empty()) return table->Caption();
  return tableName;
}

}  // namespace

// The table code is read during construction, so an unregistered photo table fails before any
// object is handed to the protocol.
TAuditPhotoObjectCodeProducer::TAuditPhotoObjectCodeProducer(ui::TDravoConnection& connection,
                                                             const TPhotoCodesArray& codes)
    : codes_(codes), tableCode_(PhotoTableCode(connection)) {}

// Returns the protocol code, not the event code, because photos are attached to the protocol.
std::int64_t AuditIdentificationModeEvent(ui::TDravoConnection& connection, const std::string& tableName,
                                          core::TDateTime date, core::TDateTime time) {
  core::Variant identification;
  core::Variant program;
  // Both codes are checked before the transaction starts, so a session without a user or program
  // code leaves no rows behind.
  core::Contract(TryGetIdentificationCode(connection, identification) && !identification.IsEmptyOrNull(),
                 "Режим опознания не протоколируется: сеанс не идентифицирован");
  core::Contract(TryGetProgramCode(connection, program) && !program.IsEmptyOrNull(),
                 "Режим опознания не протоколируется: программа не известна");
  // The event carries the start passed in, not the moment of writing.
  const core::TDateTime start = core::CombineDateTime(core::DateOf(date), core::TimeOf(time));
  // Event and protocol rows share one transaction and are committed together at the end.
  ui::TTransaction transaction(connection);
  std::int64_t event = 0;
  std::unique_ptr<ui::TDataSet> row =
      detail::InsertAuditEventRow(connection, kIdentificationAuditKind, start, identification, event);
  row->FieldByName("ОписСобАуд").set_Value(core::Variant(TableTitle(connection, tableName)));
  row->FieldByName("КодПрограм").set_Value(program);
  row->FieldByName("КодСодБинД").set_Value(core::Variant(kIdentificationContent));
  SilentDataSetPost(row.get());

  // Posted after the event row because it refers to that row's code.
  std::unique_ptr<ui::TDataSet> run = detail::OpenEmptyAuditTable(connection, "AU_RPT");
  const std::int64_t protocol = connection.GetNextTableSequenceValue("AU_RPT");
  run->Insert();
  run->FieldByName("КодПротОтч").set_Value(core::Variant(protocol));
  run->FieldByName("Событие").set_Value(core::Variant(event));
  // Date differences are in days: 0.0001 of a day is 8.64 seconds and is stored as 8. A clock set
  // back during the run would give a negative number, which becomes 0.
  const auto seconds = static_cast<std::int64_t>(std::floor((core::Now() - start) * kSecondsPerDay));
  run->FieldByName("ДлитОтчет").set_Value(core::Variant(std::max<std::int64_t>(0, seconds)));
  run->FieldByName("КодВыполн").set_Value(core::Variant(kRunInForeground));
  SilentDataSetPost(run.get());
  SilentCommit(&transaction);
  return protocol;
}

// Expects a protocol already written; the handler calls it after the protocol's transaction has
// been committed.
void AddAuditIdentificationPhotosToProtocol(ui::TDravoConnection& connection, const TPhotoCodesArray& photoCodes,
                                            std::int64_t protocolCode) {
  TAuditPhotoObjectCodeProducer producer(connection, photoCodes);
  AddAuditObjectsToProtocol(connection, producer, dataschema::TFieldValue("LARGEINT", core::Variant(protocolCode)));
}

TIdentificationAuditHandler::TIdentificationAuditHandler(ui::TDravoConnection& connection, std::string tableName)
    : connection_(connection), tableName_(std::move(tableName)) {
  const core::TDateTime now = core::Now();
  startDate_ = core::DateOf(now);
  startTime_ = core::TimeOf(now);
}

void TIdentificationAuditHandler::OnPageFetched(const TPhotoCodesArray& photoCodes) {
  // Zero means no protocol yet. The code is assigned after a successful write, so a failed attempt
  // leaves it zero.
  if (protocolCode_ == 0) protocolCode_ = AuditIdentificationModeEvent(connection_, tableName_, startDate_, startTime_);
  AddAuditIdentificationPhotosToProtocol(connection_, photoCodes, protocolCode_);
}

}  // namespace qel
