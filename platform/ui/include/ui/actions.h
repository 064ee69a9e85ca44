// Actions of frames and browsers (TActionComponent, "TAction" in resources) and how they
// run. Whoever serves an action handles its object events: "9EFG9SG1I" (update: set the
// action's Enabled or Visible and mark the event handled) and "9R6UFYYBA" (execute: do
// the work and mark the event handled). An action nobody updates keeps its state.
//
//   core::InstallEventHandler(action, ui::evActionUpdate, update);
//   ui::ExecuteAction(*action);  // update first; a disabled or hidden action does nothing
//
// Execute always re-runs the update, so a caller never runs an action whose state it
// read before the data changed.
#pragma once

#include <string>

#include "ui/components.h"

namespace ui {

extern const char* const evActionExecute;  // "9R6UFYYBA"
extern const char* const evActionUpdate;   // "9EFG9SG1I"

// Payload of both events.
struct TActionEvent {
  TActionComponent* Action = nullptr;
};

// Sends "9EFG9SG1I" on the action; answers whether it is enabled and visible now.
bool UpdateAction(TActionComponent& action);
// Updates the action; when it is enabled and visible sends "9R6UFYYBA" on it and answers
// whether a handler ran it (marked the event handled). A disabled or hidden action
// answers false and runs nothing.
bool ExecuteAction(TActionComponent& action);

// The action named name under root (depth first), or named "Action_" + name; nullptr when
// there is none.
TActionComponent* FindAction(TComponent& root, const std::string& name);

}  // namespace ui
