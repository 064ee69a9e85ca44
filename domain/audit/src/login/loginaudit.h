// The handlers of the login audit and what the audit's other units share of it.
#pragma once

#include <memory>
#include <string>

#include "core/datetime.h"
#include "core/events.h"
#include "core/variant.h"
#include "sqlmodel/fluent.h"

namespace ui {
class TDataSet;
class TDravoConnection;
}  // namespace ui

namespace qel {
class TLoginInfo;
}

namespace qel::detail {

// "8BE7ER5FE", "DYAKC87Y2", "6UTI54NQY" and "175EMZHXC".
void OnAuditUserAuthenticated(void*, core::TComEvent& event);
void OnAuditAfterLogIn(void*, core::TComEvent& event);
void OnAuditAfterLogOut(void*, core::TComEvent& event);
void OnAuditClockDifference(void*, core::TComEvent& event);

// The access-denied event (kind 13) of the login info, with its attachment.
void LogAccessDenied(TLoginInfo& info, const std::string& text);
// The login events (kind 1) under extraCondition, other than loginEvent, of identifications
// without a later logout (kind 2); opened, one column КодСобАуд.
std::unique_ptr<ui::TDataSet> SelectOtherUserLogins(ui::TDravoConnection& connection, const core::Variant& loginEvent,
                                                    stmtree::IPredicatePtr extraCondition);
// "dd/mm/yyyy hh:nn:ss".
std::string FormatAuditMoment(core::TDateTime moment);
// Sets КодПрограм of the AUDIT_EV record being inserted.
void StampAuditEventProgram(ui::TDataSet& event);

}  // namespace qel::detail
