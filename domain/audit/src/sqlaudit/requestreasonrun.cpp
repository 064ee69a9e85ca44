#include <memory>

#include "core/events.h"
#include "qel/audit/datachangeaudit.h"
#include "qel/audit/sqlaudit.h"
#include "qel/core/checkerrights.h"
#include "sqlaudit/sqlauditparts.h"
#include "ui/reportcontexts.h"

namespace qel {

const char* const evAskRequestReason = "909NHX6Q5";
const char* const kRequestReasonContextId = "3E9TU32VR";

namespace {

// A report run from the desk menu needs a reason unless its item says none is needed or
// the user holds the right not to give one.
void DefaultNeedReason(TNeedReasonForReportEvent& need) {
  auto* menu = ui::FindContextAs<ui::TDeskMenuContext>(*need.Object, ui::kDeskMenuContextId);
  need.Answer = menu && !menu->NoReasonNeeded && !GetNotFillReqReasonRight(*need.Connection);
}

void OnAskRequestReason(void*, core::TComEvent& event) {
  auto* data = event.DataAs<TAskRequestReasonEvent>();
  if (data && data->Object && data->Connection) {
    TNeedReasonForReportEvent need{data->Object, data->Connection, false};
    core::SendEventEx(nullptr, evNeedReasonForReport, &need, [&need](core::TComEvent&) { DefaultNeedReason(need); });
    if (need.Answer) {
      // A refusal raises there and stops the run.
      const TRequestReason reason = AskRequestReason(*data->Connection);
      auto context = std::make_unique<TRequestReasonContext>();
      context->ReasonCode = reason.ReasonCode;
      context->Remark = reason.Remark;
      ui::AttachContext(*data->Object, std::move(context));
    }
  }
  core::PassEvent(event);
}

}  // namespace

core::TEventHandler detail::AskRequestReasonHandler() { return core::ProcToEventHandler(&OnAskRequestReason); }

}  // namespace qel
