// The SQL layer's side of the application server's tree translation: for the engine ids
// "sqlite" and "pg" (the same storage forms, each written by its own dialect), a translator that reads a query tree
// from its JSON form, checks it (a statement of a known kind, plain names for aliases, every expression text and
// pure-SQL node through the token scanner and the server's word policy), writes it with the "sqlite" dialect, lists
// every table it names with the access kind (WITH items left out) and prepares the parameter values in their storage
// form (declared types through the dialect's CheckValue; Java milliseconds of TIMESTAMP parameters as date-times; the
// local-current-date parameters from the clock). The bridge's Initialize registers it.
#pragma once

#include <string>
#include <vector>

#include "appserver/sqltranslation.h"

namespace stmtree {
class TConditions;
}

namespace apsbridge {

// The concrete row restrictions the translator applies: for a dictionary table (its
// schema-level name) read under an alias (empty: the target of an UPDATE or DELETE, whose
// columns are written unqualified), the conditions its rows must meet, added to conditions
// in the tree's own (distilled) form. False when the table is not restricted.
class ITreeRowRestrictions : public appserver::ISessionRowRestrictions {
 public:
  virtual bool AddTableRestriction(const std::string& tableName, const std::string& alias,
                                   stmtree::TConditions& conditions) const = 0;
};

// The concrete write rule the translator applies (the engine's guards of writerules.h). Names of
// fields are as the tree gives them (the distilled form); conditions are in the tree's own
// (distilled) form with the columns of the changed table unqualified.
class ITreeWriteRule : public appserver::ISessionWriteRule {
 public:
  // What a change the rule keeps fails with.
  virtual std::string Refusal() const = 0;
  // An UPDATE (setFields: the fields it sets) or a DELETE (setFields empty) of the table: the
  // conditions every stored row it touches must meet. False: the rule lets it pass.
  virtual bool AddStoredRowCondition(const std::string& tableName, appserver::TTableAccess access,
                                     const std::vector<std::string>& setFields,
                                     stmtree::TConditions& conditions) const = 0;
  // An INSERT or an UPDATE of the table: the conditions every row of the table must meet after
  // it, counted over the whole table (for small tables). False: none.
  virtual bool AddNewRowCondition(const std::string& tableName, appserver::TTableAccess access,
                                  stmtree::TConditions& conditions) const = 0;
};

// Registers (true) or removes (false) the "sqlite" and "pg" translators in appserver's registry.
void SetupEngineSqlTranslation(bool install);

// The "sqlite" translator itself.
appserver::TEngineStatement TranslateTreeForSqlite(const std::string& jsonTree,
                                                   const std::vector<appserver::TClientParam>& params,
                                                   const dataschema::IDBSchemaSpec& schema,
                                                   const appserver::TTranslationContext& context = {});
// The same for the "pg" dialect.
appserver::TEngineStatement TranslateTreeForPg(const std::string& jsonTree,
                                               const std::vector<appserver::TClientParam>& params,
                                               const dataschema::IDBSchemaSpec& schema,
                                               const appserver::TTranslationContext& context = {});

}  // namespace apsbridge
