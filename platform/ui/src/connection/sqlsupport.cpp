/*
 * Reads the schema name from the connection's parameter, empty when unset.
 */
#include "ui/sqlsupport.h"

#include "ui/connection.h"

namespace ui {

const char* const kParamSchema = "Schema";

std::string TSQLSupport::GetSchemaName() const { return connection_.get_Param(kParamSchema); }

}  // namespace ui
