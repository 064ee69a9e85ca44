// Which row-command access checkers a dataset gets ("JB3TTUVCQ"): every dataset the
// no-double and service-record checkers, then those of its table (first match of a fixed
// table list: named checkers and context checkers with their rules), the schema-object
// checker for tables that are no accounting object, and, after the rest of the chain, the
// last preparation of the list.
//
// The checkers themselves belong to other units; the binding reaches them through
// RowCommandCheckerSlots(): a checker by class name (an empty slot, or a name it does not
// know, adds nothing), the context checker from a default verdict and rules, the event
// table's own checkers and the list's preparation.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/events.h"
#include "qel/core/rowcommandcheckers.h"
#include "ui/rowcommand.h"

namespace qel {

struct TRowCommandCheckerSlots {
  std::function<std::unique_ptr<ui::TRowCommandAccessChecker>(const std::string& className)> CreateChecker;
  TContextCheckerFactory CreateContextChecker;
  // The event table's checkers, appended to the list.
  std::function<void(ui::TRowCommandAccessCheckerList& checkers)> AddEventCheckers;
  // The last preparation of the whole list, after the rest of the chain.
  std::function<void(ui::TGetRowCommandAccessCheckersEvent& payload)> PrepareCheckers;
};
TRowCommandCheckerSlots& RowCommandCheckerSlots();
void ClearRowCommandCheckerSlots();

// The handler of "JB3TTUVCQ" (row 9 of the library's start-up).
void OnGetRowCommandAccessCheckers(core::TComEvent& event);

}  // namespace qel
