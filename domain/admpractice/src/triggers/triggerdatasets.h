// Small pieces the application triggers share: datasets of one table that can be written
// (a server-side dataset sends only the request it was given, so every one gets its
// select), a field compared with a value, and the values a trigger reads off its record.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/variant.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/stmtree.h"
#include "ui/dataset.h"
#include "ui/triggers.h"

namespace ui {
class TDravoConnection;
}

namespace qel::detail {

// The rows of table (every field) under where (none: all rows), opened; their posts and
// deletes are written at once (ui::WriteAtOnce).
std::unique_ptr<ui::TDataSet> OpenTableRows(ui::TDravoConnection& connection, std::string_view table,
                                            stmtree::IPredicatePtr where);
// The table opened without rows, ready for inserts.
std::unique_ptr<ui::TDataSet> OpenEmptyTable(ui::TDravoConnection& connection, std::string_view table);

// alias.field = value, the value typed as the table's field.
stmtree::IPredicatePtr FieldEquals(ui::TDravoConnection& connection, std::string_view table, const std::string& alias,
                                   const std::string& field, const core::Variant& value);

// The trigger's data (defined with the other trigger helpers, triggerkit.cpp).
ui::TTriggerEventData& TriggerData(core::TComEvent& event);

// The value the record had before this write: the old value while editing, the record's
// own value otherwise (a deleted record stands in browse state).
core::Variant ValueBefore(const ui::TField& field);

// Whether a field value carries data (Null, Empty and the stored empty value do not).
bool HasValue(const ui::TField& field);
bool HasValue(const core::Variant& value, const std::string& typeId);

}  // namespace qel::detail
