// What the card-field handlers share: the record-entry test, putting a dataset into edit
// state before a handler writes, and the one-value lookups of dictionary rows.
#pragma once

#include <string>
#include <string_view>

#include "core/variant.h"

namespace ui {
class TDataSet;
class TDravoConnection;
class TField;
}  // namespace ui

namespace qel::detail {

// The card is entering this record: the dataset inserts it, or edits the record its
// controller saved provisionally while it is still being entered. An existing record
// opened for editing is not being entered.
bool IsRecordBeingEntered(const ui::TDataSet& dataSet);

// Puts the dataset into edit state unless it is already editing or inserting.
void EnsureEditing(ui::TDataSet& dataSet);

// Whether the field holds a value (on a database that stores empty values, the type's
// empty value holds none).
bool FieldHasData(const ui::TField& field);
bool ValueHasData(const ui::TField& field, const core::Variant& value);

// The value of field in the first row of table whose keyField equals key; found tells
// whether there was a row (a Null key finds none). A value that holds no data reads as Null.
core::Variant LookupValue(ui::TDravoConnection& connection, std::string_view table, const std::string& field,
                          const std::string& keyField, const core::Variant& key, bool& found);

}  // namespace qel::detail
