// Whether a record choice has exactly one candidate: the rows its requests leave in its
// table, read two at most.
//
//   core::Variant key;
//   if (qel::IsOneRecordForChoice(card.Root(), "DBEditFrame_Employee", key)) ...
#pragma once

#include <string>

#include "core/variant.h"

namespace ui {
class TComponent;
}

namespace qel {

// The record choice named editFrameName below owner: true and its one row's key value
// when exactly one row comes back; false and Null otherwise (also when there is no such
// choice or it has no connection).
bool IsOneRecordForChoice(ui::TComponent& owner, const std::string& editFrameName, core::Variant& keyValue);

}  // namespace qel
