// The small dataset helpers of the decision code: rows of a dictionary table under a
// condition, an empty table for inserts, and a field's value with the empty one as Null.
#pragma once

#include <memory>
#include <string_view>

#include "core/variant.h"
#include "sqlmodel/fluent.h"

namespace ui {
class TDataSet;
class TDravoConnection;
}  // namespace ui

namespace qel::decisions {

// Every field of the table's rows under where (alias "t"; none: all rows), open and writable.
std::unique_ptr<ui::TDataSet> OpenRows(ui::TDravoConnection& connection, std::string_view table,
                                       stmtree::IPredicatePtr where);
// The table opened without rows, ready for inserts.
std::unique_ptr<ui::TDataSet> EmptyTable(ui::TDravoConnection& connection, std::string_view table);
// The current record's value of the field; Null when the field holds none.
core::Variant ValueOf(const ui::TDataSet& rows, std::string_view field);

}  // namespace qel::decisions
