/*
 * Orders a report to run in the background. Both ways in, by container bytes and by storage code,
 * end in OrderBkgRWFReport, which takes a ticket, builds the process component and hands both to a
 * customer. Tickets share one static counter that limits how many reports run at once, and a slot
 * comes back when its ticket is declared over or destroyed, whichever is first.
 */
#include "qel/background/rwfreportbkgorder.h"

#include "core/events.h"
#include "core/format.h"
#include "core/variant.h"
#include "os/opener.h"
#include "qel/background/bkgcommonsupport.h"
#include "qel/background/bkgcustomer.h"
#include "report/rwfexecutor.h"
#include "sqlmodel/statements.h"
#include "sqlmodel/store_json.h"
#include "ui/application.h"
#include "ui/dataset.h"
#include "ui/interaction.h"
#include "ui/selector.h"

namespace qel {

const char* const SRWFReportLimit =
    "Количество одновременно выполняемых отчётов ограничено (максимум %d).\r\n"
    "Подождите окончания выполнения одного из отчетов и повторите попытку.";
const char* const SRWFUnsupportedKind = "Тип ресурса \"%d\" не поддерживается.";
const char* const SRWFStoredReportMissing = "Не удалось получить отчет с кодом хранения \"%d\"";

namespace {

// Number of slots taken: a ticket counts from its construction until GameOver or its destructor.
int& TicketCounter() {
  static int counter = 0;
  return counter;
}

void Release() {
  if (TicketCounter() > 0) --TicketCounter();
}

// The success message's click shows the show file of a report result.
const core::TEventHandler& ShowResultHandler() {
  static const core::TEventHandler handler([](core::TComEvent& event) {
    auto* data = event.DataAs<TBkgShowResultEvent>();
    // The class must match exactly, which is what makes the cast below valid; results of other
    // classes, derived ones included, are passed on.
    if (!data || !data->Result || &data->Result->ClassInfo() != &TBkgRWFReportResult::StaticClass())
      return core::PassEvent(event);
    auto* result = static_cast<TBkgRWFReportResult*>(data->Result);
    if (!result->BkgResShowFileName.empty()) os::OpenWithDesktop(result->BkgResShowFileName);
    // Handled even without a show file, since the result was recognised and there is just nothing
    // to open.
    event.Handled = true;
  });
  return handler;
}

}  // namespace

TRWFReportBkgTicket::TRWFReportBkgTicket() { ++TicketCounter(); }
TRWFReportBkgTicket::~TRWFReportBkgTicket() {
  if (!over_) Release();
}
// Gives the slot back while others may still hold the pointer. over_ makes further calls and the
// destructor do nothing, so one ticket returns exactly one slot.
void TRWFReportBkgTicket::GameOver() {
  if (over_) return;
  over_ = true;
  Release();
}

std::shared_ptr<TRWFReportBkgTicket> TryGetRWFReportBkgTicket() {
  // With a limit of 3, a count of 2 still gets a ticket (2 > 2 is false) and a count of 3 gets
  // null.
  if (TicketCounter() > kRWFReportTicketLimit - 1) return nullptr;
  return std::make_shared<TRWFReportBkgTicket>();
}
int LiveRWFReportTickets() { return TicketCounter(); }

// Kinds 4 and 8 are the template ones, as the next function tells; a new template kind has to be
// added to both functions.
bool IsBkgRWFReportKind(int kind) { return kind == 3 || kind == 4 || kind == 7 || kind == 8; }
bool IsRWFTemplateKind(int kind) { return kind == 4 || kind == 8; }

// Builds the process step by step, and the order matters: the parameters are copied after they are
// filled, and the audit question comes after the data set fields are known. An exception on the
// way destroys the process, and its destructor removes the work folder.
std::unique_ptr<TBkgRWFReportProcess> CreateBkgRWFReportProcess(ui::TDravoConnection& connection,
                                                                ui::TDataSet* dataSet, const std::string& container,
                                                                bool byTemplate, const std::string& caption,
                                                                bool check) {
  auto process = std::make_unique<TBkgRWFReportProcess>();
  process->BkgProcTitle = caption;
  process->MakeWorkFolder(container);
  process->IsRWFByTemplate = byTemplate;
  report::TRWFReportWrapper wrapper(report::TReportContainer::FromBytes(container), connection);
  // The parameters are filled only for a report that passed the check; a failure of either step
  // abandons the order.
  if (!report::CheckOpenedRwf(wrapper, check) || !report::FillReportParamsStorage(wrapper)) throw ui::EAbort();
  process->BkgRWFParamsCopy = wrapper.ParamsStorage().ToJson();
  // The report runs on its own query; the calling data set's select travels for the record.
  if (dataSet && wrapper.WantsDataSet() && dataSet->GetRequest()) {
    process->IsLocalReport = true;
    process->LocalTableTitle = dataSet->GetTableName();
    process->SerialDSSelect = stmtree::SerializeToJson(dataSet->GetRequest());
  }
  // The audit information of the run travels with it (the audit answers with its JSON text);
  // unanswered, the report's caption stands for it.
  report::TRWFAuditInfoEvent info;
  info.Connection = &connection;
  info.Owner = dataSet;
  info.IsLocalReport = process->IsLocalReport;
  info.LocalTableTitle = process->LocalTableTitle;
  // Points into the local wrapper, so whoever answers can use it only while the event is being
  // sent.
  info.ParamsStorage = &wrapper.ParamsStorage();
  core::SendEvent(nullptr, report::evRWFGetAuditInfo, &info);
  process->AuditInfo = info.AuditInfo.empty() ? core::Format("Отчет \"%s\"", {caption}) : info.AuditInfo;
  return process;
}

namespace {

// Common end of both ways in; byTemplate is settled by the caller, from the container or from the
// stored kind.
void OrderBkgRWFReport(ui::TDravoConnection& connection, ui::TDataSet* dataSet, const std::string& container,
                       const std::string& caption, bool check, bool byTemplate) {
  // Taken before anything is built, so at the limit the user gets the warning and no work folder
  // is made. If a later step throws, the last shared pointer goes and the slot is free again.
  std::shared_ptr<TRWFReportBkgTicket> ticket = TryGetRWFReportBkgTicket();
  if (!ticket) {
    ui::MessageDlg(ui::mtWarning, core::Format(SRWFReportLimit, {kRWFReportTicketLimit}), {ui::mrOk}, ui::mrOk);
    return;
  }
  std::unique_ptr<TBkgParams> params = TBkgParams::Create(CreateBkgDBCJavaServerParams(connection),
                                                          kBkgExecutorExeName, "", kBkgFlagsReport, "");
  std::unique_ptr<TBkgRWFReportProcess> process =
      CreateBkgRWFReportProcess(connection, dataSet, container, byTemplate, caption, check);
  // The local ticket pointer ends with this function, so from then on the slot stays taken only
  // while another holder keeps the ticket.
  TBkgProcCustomer* customer = CreateBkgOrder(&connection, ticket, std::move(params), std::move(process));
  core::InstallEventHandler(customer, evBkgShowResult, ShowResultHandler());
}

}  // namespace

void BkgRWFReportExecution(ui::TDravoConnection& connection, ui::TDataSet* dataSet, const std::string& container,
                           const std::string& caption, bool check) {
  // There is no stored kind here, so the container itself is opened to see whether it has a
  // template item.
  const report::TReportContainer opened = report::TReportContainer::FromBytes(container);
  OrderBkgRWFReport(connection, dataSet, container, caption, check, opened.TemplateItem() != nullptr);
}

void BkgRWFReportExecution(ui::TDravoConnection& connection, ui::TDataSet* dataSet, const core::Variant& storageCode,
                           const std::string& caption) {
  std::unique_ptr<ui::TDataSet> stored =
      ui::CreateDataSetSelector(connection, "DSKSTRG", {"КодТипРес", "BinData"}, {{"КодХран", storageCode}});
  if (stored->IsEmpty())
    throw EBkgCustomerException(core::Format(SRWFStoredReportMissing, {storageCode}));
  // An empty kind becomes 0 and is refused below as unsupported, the same as any number other than
  // 3, 4, 7 and 8.
  const int kind = stored->FieldByName("КодТипРес").get_Value().IsEmptyOrNull()
                       ? 0
                       : static_cast<int>(stored->FieldByName("КодТипРес").get_Value().AsInt64());
  if (!IsBkgRWFReportKind(kind)) throw EBkgCustomerException(core::Format(SRWFUnsupportedKind, {kind}));
  const core::Bytes bytes = stored->FieldByName("BinData").AsBytes();
  // A row without bytes gets the same message as a missing row. All these refusals come before a
  // ticket is taken.
  if (bytes.empty()) throw EBkgCustomerException(core::Format(SRWFStoredReportMissing, {storageCode}));
  // The check is always on for a stored report; the container overload leaves that choice to its
  // caller.
  OrderBkgRWFReport(connection, dataSet, std::string(bytes.begin(), bytes.end()), caption, true,
                    IsRWFTemplateKind(kind));
}

}  // namespace qel
