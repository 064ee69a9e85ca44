// One-row lookups of the domain core: the first row of a table whose field equals a value,
// read through the connection's dataset selector. No row reads as Null typed as the
// field, so callers tell "no row" from a value only through HasData.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/variant.h"
#include "dataschema/fieldvalue.h"

namespace ui {
class TDravoConnection;
}

namespace qel::detail {

// The field's value in the first row of table where keyField equals key; a Null key
// selects nothing (as "= NULL" does in SQL).
dataschema::TFieldValue SelectFirstValue(ui::TDravoConnection& connection, std::string_view table,
                                         const std::string& field, const std::string& keyField,
                                         const core::Variant& key);

// The several fields of that row, in order (Null typed values when there is no row).
// found (when given) tells whether there was a row.
std::vector<dataschema::TFieldValue> SelectFirstRow(ui::TDravoConnection& connection, std::string_view table,
                                                    const std::vector<std::string>& fields, const std::string& keyField,
                                                    const core::Variant& key, bool* found = nullptr);

// An empty value typed as the table's field.
dataschema::TFieldValue EmptyValueOf(ui::TDravoConnection& connection, std::string_view table,
                                     const std::string& field);

}  // namespace qel::detail
