// Asks the application server a procedure that answers from the caller's own session (its
// account, level, row restrictions) and gives one output value, on a client connection or
// the bridge's server-side one alike.
//
//   const core::Variant level = qel::CallSessionProcedure(connection, appserver::kSessionLevelProcedure, {},
//   "INTEGER");
#pragma once

#include <string>
#include <vector>

#include "core/variant.h"

namespace ui {
class TDravoConnection;
}

namespace qel {

// The procedure's output value (of outputType); inputs travel as text parameters, bound.
core::Variant CallSessionProcedure(ui::TDravoConnection& connection, const char* procedure,
                                   const std::vector<std::string>& inputs, const char* outputType);

}  // namespace qel
