/*
 * Finds the AU_RPT rows of the report runs that lie behind an audit event.
 * TryGetAuditReportRecLinkedToAuditEvent sends an application event with the connection, the event
 * code and the wanted fields. The handler from ReportChainHandler answers it with a recursive
 * query that follows the previous events of copies, and returns the opened data set in the event's
 * data. If the event falls to its default action, a plain selector on the event code answers
 * instead.
 */
#include "sqlaudit/reportchain.h"

#include "core/events.h"
#include "qel/audit/sqlaudit.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/selector.h"

namespace qel {

const char* const evTryGetAuditReportRecLinkedToAuditEvent = "D90QOSFTA";

namespace detail {

namespace {

constexpr int kReportKind = 3;
constexpr int kExportKind = 5;
// The order must match the columns selected in ChainMember, since the names of a recursive query
// are paired with its columns by position.
const std::vector<std::string> kChainColumns = {"КодСобАуд", "ВидСобАуд", "Событие", "ПредшСобыт"};

// Builds the part that anchor and step share, so both sides of the union have the same four
// columns; the suffix keeps their aliases apart. The left join keeps an event that has no AU_EXPRT
// row: its ПредшСобыт is then null, which matches no event and ends the walk there.
stmtree::ISelectPtr ChainMember(const std::string& suffix) {
  using namespace stmtree;
  const std::string event = "AUDIT_EV_" + suffix;
  const std::string copy = "AU_EXPRT_" + suffix;
  return QuerySelect()
      ->Column(QRName(event, "КодСобАуд"))
      ->Column(QRName(event, "ВидСобАуд"))
      ->Column(QRName(copy, "Событие"))
      ->Column(QRName(copy, "ПредшСобыт"))
      ->From("AUDIT_EV", event)
      ->LeftJoin("AU_EXPRT", copy)
      ->On(Compare(QRName(copy, "Событие"), coEqual, QRName(event, "КодСобАуд")));
}

std::unique_ptr<ui::TDataSet> OpenReportRows(ui::TDravoConnection& connection, const dataschema::TFieldValue& code,
                                             const std::vector<std::string>& fields) {
  std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
  rows->SetRequest(stmtree::Cursor()->SetSelect(AuditReportRecLinkedToAuditEventSelect(code, fields)));
  rows->Open();
  return rows;
}

void OnTryGetReportRec(void*, core::TComEvent& event) {
  auto* data = event.DataAs<TEvent_AuditDBMSSpec_TryGetAuditReportRecLinkedToAuditEvent>();
  // Left unhandled without data or a connection, since no query can be opened then.
  if (!data || !data->Connection) return;
  data->DataSet = OpenReportRows(*data->Connection, data->EventCode, data->FieldNames);
  event.Handled = true;
}

}  // namespace

stmtree::ISelectPtr AuditReportRecLinkedToAuditEventSelect(const dataschema::TFieldValue& eventCode,
                                                           const std::vector<std::string>& fieldNames) {
  using namespace stmtree;
  ISelectPtr anchor =
      ChainMember("0")->Where(Compare(QRName("AUDIT_EV_0", "КодСобАуд"), coEqual, Parameter("StartEvent")));
  // Goes one event back from each export event found so far. If event 30 (kind 5) follows 20 (kind
  // 5) and 20 follows 10 (kind 3), r collects 30, 20 and 10. It stops at 10 because only members
  // of kind 5 are continued.
  ISelectPtr step = ChainMember("1")
                        ->InnerJoin("r", "r_0")
                        ->On(And({Compare(QRName("r_0", "ПредшСобыт"), coEqual, QRName("AUDIT_EV_1", "КодСобАуд")),
                                  Compare(QRName("r_0", "ВидСобАуд"), coEqual, Value(kExportKind, "INTEGER")),
                                  Or({Compare(QRName("AUDIT_EV_1", "ВидСобАуд"), coEqual, Value(kReportKind, "INTEGER")),
                                      Compare(QRName("AUDIT_EV_1", "ВидСобАуд"), coEqual,
                                              Value(kExportKind, "INTEGER"))})}));
  ISelectPtr select = QuerySelect()->ColumnsR("AU_RPT", fieldNames)->From("AU_RPT", "AU_RPT");
  select->With("r", kChainColumns)->As(anchor->UnionAll(step));
  // The chain also holds the export events passed on the way, so only its members of kind 3 select
  // reports. A start event that is itself of kind 3 is the whole chain and finds its own row.
  select->Where(QRName("AU_RPT", "Событие")
                    ->In(QuerySelect()
                             ->ColumnsR("r", {"КодСобАуд"})
                             ->From("r", "r")
                             ->Where(Compare(QRName("r", "ВидСобАуд"), coEqual, Value(kReportKind, "INTEGER")))));
  select->Params(ParamIn("StartEvent", eventCode.AsVariant(), eventCode.TypeId()));
  return select;
}

core::TEventHandler ReportChainHandler() { return core::ProcToEventHandler(&OnTryGetReportRec); }

}  // namespace detail

bool TryGetAuditReportRecLinkedToAuditEvent(ui::TDravoConnection& connection, const dataschema::TFieldValue& eventCode,
                                            const std::vector<std::string>& fieldNames,
                                            std::unique_ptr<ui::TDataSet>& rows) {
  TEvent_AuditDBMSSpec_TryGetAuditReportRecLinkedToAuditEvent data;
  data.Connection = &connection;
  data.EventCode = eventCode;
  data.FieldNames = fieldNames;
  core::SendEventEx(nullptr, evTryGetAuditReportRecLinkedToAuditEvent, &data, [&](core::TComEvent&) {
    // Without the handler: the reports whose event is the code itself.
    data.DataSet = ui::CreateDataSetSelector(connection, "AU_RPT", fieldNames, {{"Событие", eventCode.AsVariant()}});
  });
  // Cleared first, so a data set the caller passed in does not look like a result when nothing is
  // found. An empty data set counts as nothing found.
  rows.reset();
  if (data.DataSet && !data.DataSet->IsEmpty()) rows = std::move(data.DataSet);
  return rows != nullptr;
}

}  // namespace qel
