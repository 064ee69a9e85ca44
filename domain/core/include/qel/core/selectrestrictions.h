// The select restrictor's handler of the domain library: a SELECT that reads a table with a
// restriction in the connection's holder (tablerestrictions.h) gets a clone of that
// table's conditions, rewritten to the alias under which the SELECT reads the table.
#pragma once

#include <string>

#include "ui/selectrestriction.h"

namespace ui {
class TDBFeature;
}

namespace qel {

class TLegallyObsoleteSelectRestrictorHandler : public ui::TSelectRestrictorHandler {
 public:
  using ui::TSelectRestrictorHandler::TSelectRestrictorHandler;
  const char* ClassName() const override { return "TLegallyObsoleteSelectRestrictorHandler"; }
  bool AddTableRestriction(stmtree::TTableExpression* tableNode, const std::string& tableName,
                           stmtree::TConditions& conditions) override;
};

// Installs on the "4RN9RUA0G" feature the handler of "DI7BPEAEO" that makes a
// TLegallyObsoleteSelectRestrictorHandler for the restrictor in the payload.
void InstallQelSelectRestrictions(ui::TDBFeature& feature);

}  // namespace qel
