// The table restrictions of a connection as SQL texts, for a server that applies them to
// tables it reads itself (the object-details summary): for each listed table, the text of a
// SELECT of that table narrowed by the connection's select restrictor, its parameters
// turned into constants the writer escapes.
//
//   qel::TTableRestrictionTexts tables{{"NADZORLC", ""}, {"JOURNAL", ""}};
//   qel::PrepareTableRestrictions(connection, tables);
//   // NADZORLC: SELECT * FROM NADZORLC WHERE ...; JOURNAL: "JOURNAL" (not restricted)
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ui {
class TDravoConnection;
}

namespace qel {

// name=value lines: the table names, and the values PrepareTableRestrictions fills.
using TTableRestrictionTexts = std::vector<std::pair<std::string, std::string>>;

// The value of a table the connection's dictionary does not hold.
extern const char* const kTableRestrictionDisabled;  // "disabled"

// On a connection without the select-restriction feature "4RN9RUA0G" the lines stay as they
// are. Otherwise each value becomes kTableRestrictionDisabled for a table the dictionary
// does not hold, the SQL text of the table's narrowed SELECT (all columns) when
// the restrictor adds conditions, or else the table's name.
void PrepareTableRestrictions(ui::TDravoConnection& connection, TTableRestrictionTexts& lines);

}  // namespace qel
