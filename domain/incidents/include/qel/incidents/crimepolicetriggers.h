// The server-side triggers of the criminal police's tables. They run on the server's
// connection inside the write's transaction, so every client's write passes them:
//
// - O_DELO (operative case files), inserts and updates: after the write the record's own
//   colouring is listed in OB_P_OKR, and a case file of type 2 based on an event also
//   carries that event's colouring there (each pair once).
// - A_RELAT, inserts and updates of the leader relation (type 309, a person to an
//   organised criminal group): after the write the group's "Лидер" holds the person's full
//   name, unless the trimmed name there is that name already. A relation dataset marked
//   "Duplicate" marks the group's write too.
//
// Any failure rolls back the write with the work done after it and raises again.
//
//   registry.RegisterTableTrigger("O_DELO", core::ProcToEventHandler(&qel::Trigger_O_DELO));
#pragma once

#include "core/events.h"

namespace ui {
class ITriggerRegistry;
}

namespace qel {

inline constexpr int kCaseFileTypeOnEvent = 2;    // S_DOU "КодТипаДОУ": a case file based on an event
inline constexpr int kRelTypeGroupLeader = 309;  // SPR045: the person leads the organised group
inline constexpr const char* kAttrDuplicate = "Duplicate";  // dataset mark passed from the relation to the group

void Trigger_O_DELO(void* data, core::TComEvent& event);
void Trigger_A_RELAT_GroupLeader(void* data, core::TComEvent& event);

// Registers both triggers (A_RELAT's after the triggers registered before it).
void RegisterCrimePoliceTriggers(ui::ITriggerRegistry& registry);

}  // namespace qel
