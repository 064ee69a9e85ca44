/*
 * Writes the audit trail of an export: an event row holding the exported content, then an export
 * row that refers to it by key. Protocol drives both writes, and before posting a row the context
 * sends a fill event through which attached handler objects put in their columns. Source handlers
 * say what was copied and from where, the destination handler says where it went. These objects
 * are created on the heap, hook themselves to a context in their constructors and go with it. If
 * posting content fails, a second event row with the error text is attempted and the failure still
 * reaches the caller.
 */
#include <fstream>
#include <iterator>

#include "core/clock.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/log.h"
#include "login/auditrows.h"
#include "qel/audit/exportprotocol.h"
#include "qel/audit/logininfo.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/selector.h"

namespace qel {

// The name fixes the type of the data sent with it: TFillProtocolEventData here and
// TFillProtocolExportData for the next. Handlers use the result of DataAs without a null check, so
// a sender must keep that pairing.
const char* const evFillProtocolEvent = "3BPKVX3SU";
const char* const evFillProtocolExport = "3OGZ23M2M";

namespace {

constexpr int kExportKind = 5;
const char* const kExportTable = "AU_EXPRT";
const char* const kErrorRecordText =
    "Ошибка при попытке сохранить запись в таблицу \"События аудита\", размер данных: %d б. Ошибка:\r\n%s";
const char* const kErrorRecordName = "Протоколирование не успешно, причина указана в записи События аудита";
const char* const kErrorRecordFailed = "\rПопытка протоколирования данной ошибки в событиях аудита не удалась.";

}  // namespace

// The context is handed over to the owner through the unique_ptr; the returned reference is for
// attaching handlers and must not be deleted.
tQelProtocolContext& tQelProtocolContext::Create(ui::TDravoConnection& connection, core::TWBaseClass& owner) {
  return static_cast<tQelProtocolContext&>(
      ui::AttachContext(owner, std::make_unique<tQelProtocolContext>(connection, owner)));
}

// The handler objects free themselves on the destroy event: it goes out while the whole
// context still exists.
tQelProtocolContext::~tQelProtocolContext() { NotifyDestroying(); }

// ExportObject is set by the closing hook just around Protocol, so at other times this returns
// false without asking the framework.
bool tQelProtocolContext::FindExportedData(core::Bytes& data) const {
  return ExportObject && ui::FindExportedData(ExportObject, data);
}

// Inserts an event row, lets the handlers fill it, posts it and returns its key for the export
// row. The call with errorRecord true has no catch of its own, so a failing post starts at most
// one nested attempt.
std::int64_t tQelProtocolContext::WriteEvent(bool errorRecord, const std::string& errorText) {
  core::Variant identification;
  // The result is not tested here: Protocol has already refused to go on without an
  // identification.
  TryGetIdentificationCode(Connection, identification);
  std::int64_t key = 0;
  std::unique_ptr<ui::TDataSet> event =
      detail::InsertAuditEventRow(Connection, kExportKind, core::Now(), identification, key);
  // Handlers get a bare pointer to the row and must not keep it, as the dataset is freed when this
  // call ends.
  TFillProtocolEventData fill{event.get(), errorRecord};
  core::SendEvent(this, evFillProtocolEvent, &fill);
  // Comes after the handlers on purpose: the error text and the text kind replace whatever they
  // put in these two columns, while their description stays.
  if (errorRecord) {
    event->FieldByName("Binary").set_Value(core::Variant(core::Bytes(errorText.begin(), errorText.end())));
    event->FieldByName("КодСодБинД").set_Value(core::Variant(kContentText));
    SilentDataSetPost(event.get());
    return key;
  }
  // Measured before the post, because the error text needs the size after the row has been
  // cancelled and freed.
  const std::int64_t size = HasBinary ? static_cast<std::int64_t>(event->FieldByName("Binary").AsBytes().size()) : 0;
  try {
    SilentDataSetPost(event.get());
  } catch (core::EWException& failure) {
    // Only a context that carries content tries an error record; otherwise the exception goes on
    // unchanged.
    if (HasBinary) {
      // The refused row is dropped and its dataset freed before the nested call inserts a new one.
      event->Cancel();
      event.reset();
      // With 2048 bytes of content the text reads "…размер данных: 2048 б. Ошибка:" and then the
      // original message on a new line.
      const std::string text = core::Format(kErrorRecordText, {core::Variant(size), std::string(failure.what())});
      try {
        WriteExport(WriteEvent(true, text), kErrorRecordName);
        // The exception was caught by reference, so the bare throw below carries this fuller text
        // to the caller.
        failure.SetMessage(text);
      } catch (const std::exception& second) {
        // The second failure is logged and not thrown, so the caller learns of the first one, with
        // a note that recording it failed too.
        core::LogException(second);
        failure.SetMessage(text + kErrorRecordFailed);
      }
    }
    // Rethrows even when the error record was written; this keeps Protocol from adding an ordinary
    // export row on top.
    throw;
  }
  return key;
}

// Posts the export row for an event key. The key is set before the handlers run and the name after
// them, so a handler can't override the name. An empty name marks the ordinary case; the error
// case passes kErrorRecordName.
void tQelProtocolContext::WriteExport(std::int64_t event, const std::string& name) {
  std::unique_ptr<ui::TDataSet> copy = detail::OpenEmptyAuditTable(Connection, kExportTable);
  copy->Insert();
  copy->FieldByName("Событие").set_Value(core::Variant(event));
  TFillProtocolExportData fill{copy.get()};
  core::SendEvent(this, evFillProtocolExport, &fill);
  copy->FieldByName("Название").set_Value(core::Variant(name));
  SilentDataSetPost(copy.get());
}

void tQelProtocolContext::Protocol() {
  core::Variant identification;
  // Without an identification code for the connection nothing is recorded and no error is raised.
  if (!TryGetIdentificationCode(Connection, identification)) return;
  // The event must be posted first, since the export row stores its key; an exception from
  // WriteEvent leaves no export row.
  WriteExport(WriteEvent(false, {}), {});
}

// ---- the handler objects ----------------------------------------------------------------

thndProtocolContextSrc& thndProtocolContextSrc::Create(tQelProtocolContext& context, int sourceKind,
                                                       const core::Variant& previous) {
  // Allocated with new and owned by no caller: CloseSelf in the constructor frees it with the
  // context. The other Create functions of the handler objects work the same way.
  return *new thndProtocolContextSrc(context, sourceKind, previous);
}

thndProtocolContextSrc::thndProtocolContextSrc(tQelProtocolContext& context, int sourceKind,
                                               const core::Variant& previous)
    : sourceKind_(sourceKind), previous_(previous) {
  core::InstallEventHandler(&context, evFillProtocolExport, core::EventMethod(this, &thndProtocolContextSrc::OnFillExport));
  core::CloseSelf(this, &context);
}

// Touches the export row alone, so it can be combined with a handler that fills the event row.
void thndProtocolContextSrc::OnFillExport(core::TComEvent& event) {
  ui::TDataSet* copy = event.DataAs<TFillProtocolExportData>()->Export;
  copy->FieldByName("ОткудКопир").set_Value(core::Variant(sourceKind_));
  copy->FieldByName("ПредшСобыт").set_Value(previous_);
  core::PassEvent(event);
}

thndProtocolContextExportedDataSrc& thndProtocolContextExportedDataSrc::Create(tQelProtocolContext& context,
                                                                               int contentKind,
                                                                               const std::string& description) {
  return *new thndProtocolContextExportedDataSrc(context, contentKind, description);
}

thndProtocolContextExportedDataSrc::thndProtocolContextExportedDataSrc(tQelProtocolContext& context, int contentKind,
                                                                       std::string description)
    : context_(context), contentKind_(contentKind), description_(std::move(description)) {
  // Tells WriteEvent that the row carries content, so that its size is measured and a failed post
  // leaves an error record.
  context.HasBinary = true;
  core::InstallEventHandler(&context, evFillProtocolEvent,
                            core::EventMethod(this, &thndProtocolContextExportedDataSrc::OnFillEvent));
  core::CloseSelf(this, &context);
}

void thndProtocolContextExportedDataSrc::OnFillEvent(core::TComEvent& event) {
  auto* fill = event.DataAs<TFillProtocolEventData>();
  core::Bytes data;
  // Looks for the data only when the row is not an error record. If the exporter offers none,
  // Binary stays as it was, while description and content kind are written all the same.
  if (!fill->ErrorRecord && context_.FindExportedData(data))
    fill->Event->FieldByName("Binary").set_Value(core::Variant(data));
  fill->Event->FieldByName("ОписСобАуд").set_Value(core::Variant(description_));
  fill->Event->FieldByName("КодСодБинД").set_Value(core::Variant(contentKind_));
  core::PassEvent(event);
}

thndProtocolContextDataFromFileSrc& thndProtocolContextDataFromFileSrc::Create(tQelProtocolContext& context,
                                                                               const std::string& fileName,
                                                                               const std::string& description,
                                                                               int contentKind) {
  return *new thndProtocolContextDataFromFileSrc(context, fileName, description, contentKind);
}

thndProtocolContextDataFromFileSrc::thndProtocolContextDataFromFileSrc(tQelProtocolContext& context,
                                                                       std::string fileName, std::string description,
                                                                       int contentKind)
    : fileName_(std::move(fileName)), description_(std::move(description)), contentKind_(contentKind) {
  context.HasBinary = true;
  core::InstallEventHandler(&context, evFillProtocolEvent,
                            core::EventMethod(this, &thndProtocolContextDataFromFileSrc::OnFillEvent));
  core::CloseSelf(this, &context);
}

// The file is read when the export is protocolled, not when the handler is created, so it must
// still exist then. A file that can't be opened raises an error before WriteEvent reaches its
// guarded post, so no error record is made for it.
void thndProtocolContextDataFromFileSrc::OnFillEvent(core::TComEvent& event) {
  auto* fill = event.DataAs<TFillProtocolEventData>();
  if (!fill->ErrorRecord) {
    // Binary mode keeps the bytes as they are on disk, without line end translation.
    std::ifstream in(fileName_, std::ios::binary);
    if (!in) throw core::EError("Не удалось прочитать файл " + fileName_);
    core::Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fill->Event->FieldByName("Binary").set_Value(core::Variant(data));
  }
  fill->Event->FieldByName("ОписСобАуд").set_Value(core::Variant(description_));
  fill->Event->FieldByName("КодСодБинД").set_Value(core::Variant(contentKind_));
  core::PassEvent(event);
}

thndProtocolContextAuditDSSrc& thndProtocolContextAuditDSSrc::Create(tQelProtocolContext& context,
                                                                     ui::TDataSet& auditEvents) {
  return *new thndProtocolContextAuditDSSrc(context, auditEvents);
}

// Takes copies of the audit event's values, so later moves of the dataset don't change what is
// recorded.
thndProtocolContextAuditDSSrc::thndProtocolContextAuditDSSrc(tQelProtocolContext& context, ui::TDataSet& auditEvents)
    : eventCode_(auditEvents.FieldByName("КодСобАуд").get_Value()),
      binary_(auditEvents.FieldByName("Binary").AsBytes()),
      description_(auditEvents.FieldByName("ОписСобАуд").get_Value()),
      contentKind_(auditEvents.FieldByName("КодСодБинД").get_Value()) {
  // The copied row is read now: the dataset may move on before the export is protocolled.
  std::unique_ptr<ui::TDataSet> own =
      ui::CreateDataSetSelector(context.Connection, kExportTable, {"ОткудКопир"}, {{"Событие", eventCode_}});
  // Fields(0) is ОткудКопир, the one column selected. If the copied event has no export row, or
  // that column is null there, origin_ keeps its initial value.
  if (!own->IsEmpty() && !own->Fields(0).get_Value().IsEmptyOrNull())
    origin_ = static_cast<int>(own->Fields(0).get_Value().AsInt64());
  context.HasBinary = true;
  core::InstallEventHandler(&context, evFillProtocolEvent,
                            core::EventMethod(this, &thndProtocolContextAuditDSSrc::OnFillEvent));
  core::InstallEventHandler(&context, evFillProtocolExport,
                            core::EventMethod(this, &thndProtocolContextAuditDSSrc::OnFillExport));
  core::CloseSelf(this, &context);
}

void thndProtocolContextAuditDSSrc::OnFillEvent(core::TComEvent& event) {
  auto* fill = event.DataAs<TFillProtocolEventData>();
  // An error record leaves the content out but still gets the copied description; the content kind
  // set below is then replaced in WriteEvent.
  if (!fill->ErrorRecord) fill->Event->FieldByName("Binary").set_Value(core::Variant(binary_));
  fill->Event->FieldByName("ОписСобАуд").set_Value(description_);
  fill->Event->FieldByName("КодСодБинД").set_Value(contentKind_);
  core::PassEvent(event);
}

// Passes the origin on and links back to the source: exporting a copy of event 120 writes 120 into
// ПредшСобыт, so repeated copies form a chain.
void thndProtocolContextAuditDSSrc::OnFillExport(core::TComEvent& event) {
  ui::TDataSet* copy = event.DataAs<TFillProtocolExportData>()->Export;
  copy->FieldByName("ОткудКопир").set_Value(core::Variant(origin_));
  copy->FieldByName("ПредшСобыт").set_Value(eventCode_);
  core::PassEvent(event);
}

thndProtocolContextDest& thndProtocolContextDest::Create(tQelProtocolContext& context,
                                                         const core::Variant& destinationKind) {
  return *new thndProtocolContextDest(context, destinationKind);
}

// Listens to the export event alone, since the destination is a column of the export row. The
// prepare hook creates it before the export and the close hook frees it after Protocol has run.
thndProtocolContextDest::thndProtocolContextDest(tQelProtocolContext& context, const core::Variant& destinationKind)
    : destinationKind_(destinationKind) {
  core::InstallEventHandler(&context, evFillProtocolExport,
                            core::EventMethod(this, &thndProtocolContextDest::OnFillExport));
  core::CloseSelf(this, &context);
}

void thndProtocolContextDest::OnFillExport(core::TComEvent& event) {
  event.DataAs<TFillProtocolExportData>()->Export->FieldByName("КудаКопир").set_Value(destinationKind_);
  core::PassEvent(event);
}

// The first matching cast wins, so the order of the tests matters for an exporter that fits
// several: one that is both RTF and file export gives 4, not 1. An exporter of none of these types
// gives Null, which goes into КудаКопир as it is.
core::Variant DestinationKindOf(const ui::tExporter& exporter) {
  if (dynamic_cast<const ui::tRTFExport*>(&exporter)) return core::Variant(4);
  if (dynamic_cast<const ui::tFileExport*>(&exporter)) return core::Variant(1);
  if (dynamic_cast<const ui::tWinClipExport*>(&exporter)) return core::Variant(2);
  if (dynamic_cast<const ui::tAPrinterExport*>(&exporter)) return core::Variant(3);
  return core::Variant::Null();
}

}  // namespace qel
