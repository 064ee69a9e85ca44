/*
 * Runs actions through events: UpdateAction lets handlers adjust Enabled and Visible before
 * reading them, and ExecuteAction sends its event only if both then hold.
 */
#include "ui/actions.h"

#include "core/events.h"

namespace ui {

const char* const evActionExecute = "9R6UFYYBA";
const char* const evActionUpdate = "9EFG9SG1I";

bool UpdateAction(TActionComponent& action) {
  TActionEvent payload{&action};
  core::SendEvent(&action, evActionUpdate, &payload);
  return action.Enabled && action.Visible;
}

bool ExecuteAction(TActionComponent& action) {
  if (!UpdateAction(action)) return false;
  TActionEvent payload{&action};
  return core::SendEvent(&action, evActionExecute, &payload);
}

TActionComponent* FindAction(TComponent& root, const std::string& name) {
  // For "Save" this tries "Save", then "Action_Save"; a first match of another type does not stop
  // the fallback.
  if (auto* action = dynamic_cast<TActionComponent*>(root.FindComponent(name))) return action;
  return dynamic_cast<TActionComponent*>(root.FindComponent("Action_" + name));
}

}  // namespace ui
