// The application triggers of the domain library: RegisterApplicationTriggers gives a
// connection that offers the trigger registry its 29 registrations, in a fixed order
// (row 5 once per database-object name of the accounting objects, row 29 for all
// tables). Each row's procedure sits in a slot: this area fills its own rows (SU_DOST,
// SU_ADM, DSCP_REC, CNVY_PLC, APPEAL_SUD, ADM_DIR), the areas that own the others fill
// theirs with SetApplicationTriggerProcedure; an empty row is skipped.
//
// Every trigger follows one protocol: checks and changes of the record before the write,
// core::PassEvent (the write), work on other tables after it, all in one transaction of
// the dataset's connection that is rolled back, and the exception raised again
// unchanged, when anything fails.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#include "core/events.h"
#include "core/exceptions.h"
#include "core/variant.h"

namespace ui {
class TDravoConnection;
class TDBFeature;
}  // namespace ui

namespace qel {

inline constexpr int kApplicationTriggerRows = 29;

// Registers the rows on the connection's trigger registry; a connection without one gets
// nothing and no error.
void RegisterApplicationTriggers(ui::TDravoConnection& connection);
// Row 1..29 (another row fails the contract); an empty procedure empties the row.
void SetApplicationTriggerProcedure(int row, core::TEventProcedure procedure);
// Every row back to what this area fills itself (the other rows empty).
void ClearApplicationTriggerProcedures();

// Installs (true) or removes (false) the "DWDLZQQHQ" feature handler and the ADM_DIR and
// ADM_REG registrations of the connection-open slots.
void InstallApplicationTriggers(bool install);

// A registration anew by the accepting department found its movement completed already;
// the acceptance recognises the message and cancels quietly.
class EProtocolTransferCompleted : public std::runtime_error {
 public:
  EProtocolTransferCompleted() : std::runtime_error(kMessage) {}
  static constexpr const char* kMessage = "2YB96I6ZK";
};

extern const char* const kRulingProtocolMissing;  // "Адмпротокол, по которому выносится определение, не найден."
extern const char* const kAppealKNDMissing;  // "Не удалось получить КНД, связанное с обращением в суд."
extern const char* const kBroughtPersonLocked;  // "Запрещено изменение доставленного, ..."

// The triggers of this area's rows.
void Trigger_SU_ADM(void* data, core::TComEvent& event);
void Trigger_ADM_DIR(void* data, core::TComEvent& event);  // the ruling mirrored into its protocol
void Trigger_APPEAL_SUD(void* data, core::TComEvent& event);
void Trigger_SU_DOST(void* data, core::TComEvent& event);
void Trigger_DSCP_REC(void* data, core::TComEvent& event);
void Trigger_CNVY_PLC(void* data, core::TComEvent& event);

// The description of a court decision (SPR041 "РешСуда") for the appeal trigger; an
// empty slot, or an empty answer, leaves the case's termination reason unchanged.
void SetCourtDecisionDescriptionLookup(std::function<std::string(ui::TDravoConnection&, const core::Variant&)> lookup);

namespace adm_dir {
// The movement of a case transferred by a ruling of group 240 (registered after the
// application triggers, so ADM_DIR carries two triggers).
void Trigger_ADM_DIR(void* data, core::TComEvent& event);
}  // namespace adm_dir

namespace adm_reg {
// A new registration is under control.
void Trigger_ADM_REG(void* data, core::TComEvent& event);
}  // namespace adm_reg

}  // namespace qel
