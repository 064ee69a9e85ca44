// The SQL layer's side of the application server's tree translation: for the engine ids
// "sqlite" and "pg" (the same storage forms, each written by its own dialect), a translator that reads a query tree
// from its JSON form, checks it (a statement of a known kind, plain names for aliases, every expression text and
// pure-SQL node through the token scanner and the server's word policy), writes it with the "sqlite" dialect, lists
// every table it names with the access kind (WITH items left out) and prepares the parameter values in their storage
// form (declared types through the dialect's CheckValue; Java milliseconds of TIMESTAMP parameters as date-times; the
// local-current-date parameters from the clock). The bridge's Initialize registers it.
#pragma once

#include "appserver/sqltranslation.h"

namespace apsbridge {

// Registers (true) or removes (false) the "sqlite" and "pg" translators in appserver's registry.
void SetupEngineSqlTranslation(bool install);

// The "sqlite" translator itself.
appserver::TEngineStatement TranslateTreeForSqlite(const std::string& jsonTree,
                                                   const std::vector<appserver::TClientParam>& params,
                                                   const dataschema::IDBSchemaSpec& schema);
// The same for the "pg" dialect.
appserver::TEngineStatement TranslateTreeForPg(const std::string& jsonTree,
                                               const std::vector<appserver::TClientParam>& params,
                                               const dataschema::IDBSchemaSpec& schema);

}  // namespace apsbridge
