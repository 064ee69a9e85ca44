/*
 * Records a finished report run in the audit tables and sets up the protocol context of the
 * report's owner. OnReportRunProtocol takes the description from TRWFAuditInfo, or from the event
 * when one was written before, and lets WriteReportRows add the event, its AU_RPT row and the
 * shown objects. The event code then becomes the source in a new context on the owner. For some
 * kinds of output the result file is protocolled at once through that context, and the event is
 * passed on in every case that gets past the contracts.
 */
#include <cmath>
#include <memory>
#include <string>

#include "core/casefold.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "login/auditrows.h"
#include "qel/audit/exportprotocol.h"
#include "qel/audit/logininfo.h"
#include "qel/audit/sqlaudit.h"
#include "report/rwfexecutor.h"
#include "sqlaudit/sqlauditparts.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/selector.h"

namespace qel::detail {

namespace {

constexpr int kReportRunKind = 3;
constexpr int kSecondsPerDay = 86400;
constexpr int kReportDestination = 4;
const char* const kRecordsLine = "Выполнен на %d записей";

// The content kind of the report's output: 1 for the report's own format; a template
// result by its extension. The template executor writes DOCX documents: they are word
// documents of a template like RTF ones.
int OutputContentKind(const report::TRWFExecutorResultParams& record) {
  auto* byTemplate = dynamic_cast<const report::TRWFByTemplateExecutorResultParams*>(&record);
  if (!byTemplate) return 1;
  // The extension is compared whole, with its dot and without regard to case: ".docx" gives 2 and
  // ".Pdf" gives 4. One that is not listed, such as ".txt", fails the contract instead of being
  // stored under a wrong kind.
  const std::string extension = core::UpperCaseLatin(byTemplate->TemplateFileExt);
  if (extension == ".RTF" || extension == ".DOCX") return 2;
  if (extension == ".XLS") return 3;
  if (extension == ".PDF") return 4;
  core::ContractFailed("Неизвестный вид результата отчёта по шаблону: " + byTemplate->TemplateFileExt);
}

std::string EventDescription(ui::TDravoConnection& connection, std::int64_t event) {
  std::unique_ptr<ui::TDataSet> row = ui::CreateDataSetSelector(connection, kAuditEventTable, {"ОписСобАуд"},
                                                                {{"КодСобАуд", core::Variant(event)}});
  // An event that is not found gives an empty description, not a failure.
  return row->IsEmpty() ? std::string() : row->Fields(0).AsString();
}

// The AUDIT_EV and AU_RPT rows of the run; КодСобАуд of the event.
std::int64_t WriteReportRows(ui::TDravoConnection& connection, const report::TRWFExecutorResultParams& record,
                             const TRWFAuditInfo& info, const std::string& description,
                             const core::Variant& identification) {
  std::string attachment = info.ParameterText();
  // The record count is added for local reports only. The line break comes only after a parameter
  // text, so a run of 12 records without parameters stores just "Выполнен на 12 записей".
  if (record.IsLocalReport && record.SourceRecordCount > 0) {
    if (!attachment.empty()) attachment += "\r\n";
    attachment += core::Format(kRecordsLine, {core::Variant(static_cast<std::int64_t>(record.SourceRecordCount))});
  }
  std::int64_t key = 0;
  // The event bears the time the report started, not the time this row is written.
  std::unique_ptr<ui::TDataSet> event =
      InsertAuditEventRow(connection, kReportRunKind, record.StartExecute, identification, key);
  event->FieldByName("ОписСобАуд").set_Value(core::Variant(description));
  event->FieldByName("КодСодБинД").set_Value(core::Variant(kContentText));
  if (!attachment.empty())
    event->FieldByName("Binary").set_Value(core::Variant(core::Bytes(attachment.begin(), attachment.end())));
  SilentDataSetPost(event.get());

  // Comes after the event row because it refers to that row by key.
  std::unique_ptr<ui::TDataSet> run = OpenEmptyAuditTable(connection, "AU_RPT");
  const std::int64_t protocol = connection.GetNextTableSequenceValue("AU_RPT");
  run->Insert();
  run->FieldByName("КодПротОтч").set_Value(core::Variant(protocol));
  run->FieldByName("Событие").set_Value(core::Variant(key));
  core::Variant storage;
  if (info.TryGetStorageCode(storage)) run->FieldByName("КодХран").set_Value(storage);
  // The times differ in days, so the factor turns them into seconds, and adding 0.5 before the
  // floor rounds to the nearest one. A difference of 0.0001 days is 8.64 seconds and is stored as
  // 9.
  const auto seconds = static_cast<std::int64_t>(
      std::floor((record.FinishExecute - record.StartExecute) * kSecondsPerDay + 0.5));
  run->FieldByName("ДлитОтчет").set_Value(core::Variant(seconds));
  run->FieldByName("КодВыполн").set_Value(core::Variant(record.InBackground ? 2 : 1));
  SilentDataSetPost(run.get());

  // The objects hang on the AU_RPT key, not on the event key, so they follow the post of that row.
  if (record.HasShownObjects) {
    TDMapObjectCodeProducer producer(connection, record.ShownObjects);
    AddAuditObjectsToProtocol(connection, producer, dataschema::TFieldValue("LARGEINT", core::Variant(protocol)));
  }
  return key;
}

void OnReportRunProtocol(void*, core::TComEvent& event) {
  auto* record = event.DataAs<report::TRWFExecutorResultParams>();
  core::Contract(record != nullptr, "Нет сведений о выполнении отчёта");
  // The sender stands in for a missing owner. With neither of them, or without a connection,
  // nothing is written and the event is only passed on.
  core::TWBaseClass* owner = record->Owner ? record->Owner : record->Sender;
  if (owner && record->Connection) {
    ui::TDravoConnection& connection = *record->Connection;
    // The context of an earlier run on the same owner goes first, so this run does not add its
    // sources to the old ones.
    if (ui::tAProtocolContext* previous = ui::FindProtocolContext(*owner)) ui::FreeContext(*owner, previous);
    TRWFAuditInfo info(connection, record->ParamsStorage, record->LocalTableTitle, record->IsLocalReport, owner);
    std::string description;
    // Stays null when the run is not to be protocolled or the session has no identification code;
    // the context below is created all the same.
    core::Variant eventCode = core::Variant::Null();
    if (record->AuditEventCode != 0) {
      // Written already (by the background executor's program): the protocol continues it.
      description = EventDescription(connection, record->AuditEventCode);
      eventCode = core::Variant(record->AuditEventCode);
    } else {
      description = info.Description();
      core::Variant identification;
      if (record->ProtocolRun && TryGetIdentificationCode(connection, identification))
        eventCode = core::Variant(WriteReportRows(connection, *record, info, description, identification));
    }
    tQelProtocolContext& context = tQelProtocolContext::Create(connection, *owner);
    thndProtocolContextSrc::Create(context, kCopySourceReport, eventCode);
    const int contentKind = OutputContentKind(*record);
    thndProtocolContextExportedDataSrc::Create(context, contentKind, description);
    const bool byTemplate = dynamic_cast<report::TRWFByTemplateExecutorResultParams*>(record) != nullptr;
    if (record->OutputKind == 1 || record->OutputKind == 2 || byTemplate) {
      // The destination is held here and deleted at the end of the block, so it serves this one
      // Protocol call only. It and the file source must both exist before that call.
      std::unique_ptr<thndProtocolContextDest> destination(
          &thndProtocolContextDest::Create(context, core::Variant(kReportDestination)));
      thndProtocolContextDataFromFileSrc::Create(context, record->ResultFileName, description, contentKind);
      context.Protocol();
    }
  }
  core::PassEvent(event);
}

}  // namespace

core::TEventHandler ReportRunProtocolHandler() { return core::ProcToEventHandler(&OnReportRunProtocol); }

}  // namespace qel::detail
