// The system's own program in the database's list of programs (S_PROGR): a login of a
// program the list does not name is refused, so a database this tool makes or upgrades
// names the system's program, or nobody could sign in to it.
#pragma once

#include <string>

#include "dataschema/schemaspec.h"

namespace dbinit {

struct TProgramRow {
  std::string InternalName;  // ВнутренИмя: what the program calls itself (core::ProjectName)
  std::string Title;         // Название
};

// Adds the program's row under the next free КодПрограм when the dictionary has the table
// and no row has the program's internal name; whether it added one. engineId "pg": path
// is a libpq connection string. Raises core::EError; nothing changes then.
bool RegisterProgram(const std::string& engineId, const std::string& path, const dataschema::IDBSchemaSpec& schema,
                     const TProgramRow& program);

}  // namespace dbinit
