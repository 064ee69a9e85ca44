/*
 * Keeps the actions of a menu module and runs them by name. An action must be both added and
 * listed in GetKnownActions, otherwise updating or executing it throws. Executing first asks
 * DoActionUpdate.
 */
#include "ui/menumodule.h"

#include <algorithm>

namespace ui {

namespace {
const char* const kActionPrefix = "Action_";
}

void TMenuDataModule::AddAction(const std::string& name, const std::string& caption, int shortCut) {
  core::Contract(FindAction(name) == nullptr, "Действие уже есть в модуле меню: " + name);
  actions_.push_back({kActionPrefix + name, caption, shortCut, false});
}

TMenuAction* TMenuDataModule::FindAction(const std::string& name) {
  // Callers use the short name while the list stores the prefixed one: "Exit" is found as
  // "Action_Exit".
  const std::string full = kActionPrefix + name;
  auto it = std::find_if(actions_.begin(), actions_.end(), [&](const TMenuAction& a) { return a.Name == full; });
  return it == actions_.end() ? nullptr : &*it;
}

std::vector<std::string> TMenuDataModule::KnownActionNames() const {
  std::vector<std::string> names;
  const std::string known = GetKnownActions();
  std::size_t start = 0;
  while (start < known.size()) {
    std::size_t end = known.find('\r', start);
    if (end == std::string::npos) end = known.size();
    // Empty pieces are skipped, so "\rAbout\r" yields just "About" and an empty list yields
    // nothing.
    if (end > start) names.push_back(known.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

TMenuAction& TMenuDataModule::Known(const std::string& name) {
  const std::vector<std::string> names = KnownActionNames();
  TMenuAction* action = FindAction(name);
  if (!action || std::find(names.begin(), names.end(), name) == names.end())
    throw EMenuError("Модуль меню " + GetClassId() + " не знает действия " + name);
  return *action;
}

bool TMenuDataModule::UpdateAction(const std::string& name) {
  TMenuAction& action = Known(name);
  action.Enabled = DoActionUpdate(name);
  return action.Enabled;
}

bool TMenuDataModule::ExecuteAction(const std::string& name) {
  // Enabled is worked out afresh, because the stored flag may be out of date.
  if (!UpdateAction(name)) return false;
  return DoActionExecute(name);
}

}  // namespace ui
