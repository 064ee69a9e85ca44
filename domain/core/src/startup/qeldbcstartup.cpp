/*
 * Copies the names of kTableNames into owned strings and hands them to the ui layer as its table
 * name block, which FinalizeQeldbc clears again.
 */
#include "qel/core/qeldbcstartup.h"

#include <string>
#include <vector>

#include "qel/core/qeldbc.h"
#include "ui/tablenames.h"

namespace qel {

void InitializeQeldbc() {
  std::vector<std::string> names;
  names.reserve(kTableNames.size());
  for (std::string_view name : kTableNames) names.emplace_back(name);
  ui::SetTableNameBlock(std::move(names));
}

void FinalizeQeldbc() { ui::ClearTableNameBlock(); }

}  // namespace qel
