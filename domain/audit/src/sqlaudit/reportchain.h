// The query that walks a chain of copies back to the report run it started from.
#pragma once

#include <string>
#include <vector>

#include "core/events.h"
#include "dataschema/fieldvalue.h"
#include "sqlmodel/fluent.h"

namespace qel::detail {

// SELECT <fields> FROM AU_RPT WHERE (Событие) IN (the reports (kind 3) reached from the start
// event through export and copy events (kind 5) and their previous events), with the start
// event as the parameter StartEvent.
stmtree::ISelectPtr AuditReportRecLinkedToAuditEventSelect(const dataschema::TFieldValue& eventCode,
                                                           const std::vector<std::string>& fieldNames);
core::TEventHandler ReportChainHandler();

}  // namespace qel::detail
