// What the triggers of this area share: the event's record, datasets of the writing
// connection that write each post at once, new keys from a table's sequence.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/events.h"
#include "core/variant.h"
#include "ui/dataset.h"
#include "ui/selector.h"
#include "ui/triggers.h"

namespace ui {
class TDravoConnection;
}

namespace qel::detail {

ui::TTriggerEventData& TriggerData(core::TComEvent& event);
ui::TDravoConnection& ConnectionOf(const ui::TDataSet& dataSet);

// Rows of table where the fields equal the values (every field), ready to be edited.
std::unique_ptr<ui::TDataSet> OpenRows(ui::TDravoConnection& connection, std::string_view table,
                                       const std::vector<ui::TSelectorCondition>& conditions);
// An empty dataset of table in insert state, its key taken from the table's sequence.
std::unique_ptr<ui::TDataSet> AppendWithNewKey(ui::TDravoConnection& connection, std::string_view table);

// The framework's input mode: the dataset is being edited or inserted.
bool IsDataSetInInputMode(const ui::TDataSet& dataSet);

// Whether a field holds a value: on a database without standard nulls the type's empty
// value (0, the empty date, a blank text) holds none.
bool HasData(const ui::TField& field);
// The same for another value of the field (its old value).
bool HasData(const ui::TField& field, const core::Variant& value);

}  // namespace qel::detail
