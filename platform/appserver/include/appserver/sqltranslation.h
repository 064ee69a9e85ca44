// The registry through which the server reads query trees without seeing the SQL layer:
// per engine id ("sqlite", later "pg") a translator, filled by appserverbridge at its
// Initialize, turns the JSON text of a query tree and the client's parameters into the
// engine's SQL, the values to bind by name (in the engine's storage form) and every table
// the tree names with the kind of access. A tree the translator cannot accept (bad JSON, a
// wrong node, an expression text the word policy of exprpolicy.h refuses) raises
// ETreeRefused; the server runs nothing of it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "appserver/oracletypes.h"
#include "core/exceptions.h"
#include "core/variant.h"
#include "dataschema/schemaspec.h"

namespace appserver {

enum class TTableAccess { Read, Insert, Update, Delete };

struct TTableUse {
  std::string Table;  // as the tree names it (schema-level or native name)
  TTableAccess Access = TTableAccess::Read;
};

// One input parameter as the client sends it: [name, value, java.sql.Types code].
struct TClientParam {
  std::string Name;
  core::Variant Value;
  int SqlType = 0;
};

enum class TStatementKind { Query, DataChange, Procedure };

// The out parameter that receives one RETURNING value of a data change, and the form the
// value crosses to the client in (by the parameter's declared type).
struct TReturnedValue {
  std::string Name;
  TValueForm Form = TValueForm::Plain;
};

struct TWriteGuard;

struct TEngineStatement {
  TStatementKind Kind = TStatementKind::Query;
  std::string Sql;                              // parameters referred to as ":name"
  std::vector<std::string> ParamNames;          // the parameters the tree declares
  std::map<std::string, core::Variant> Values;  // values to bind, by parameter name
  std::vector<TTableUse> Tables;                // WITH items of the tree left out
  std::string Procedure;                        // Kind Procedure: the procedure's name
  // RETURNING ... INTO: one entry per RETURNING expression, in order; empty without INTO.
  std::vector<TReturnedValue> Into;
  // The statement takes numbers of sequences: a write, so even a query of it runs in the
  // session's write transaction (begun when none is open), never on a read-only connection.
  bool TakesSequenceValues = false;
  // A data change of a table a session's write rule holds: the checks the engine runs around
  // it (writerules.h).
  std::vector<TWriteGuard> Guards;
};

// One write rule's check of a data change, as two counts in the session's write transaction:
// Matching counts the rows the change's own WHERE matches (read restrictions included) and
// Allowed those of them that meet the rule's condition. A stored-row guard runs before the
// change: the counts differ when the change would touch a row the rule keeps, and the change
// is refused. A new-row guard (OnNewRows) counts the whole table before and after the
// change: more rows failing the condition afterwards refuses it.
struct TWriteGuard {
  std::string Refusal;
  TEngineStatement Matching;
  TEngineStatement Allowed;
  bool OnNewRows = false;
};

// A tree the server does not run; the message says why.
class ETreeRefused : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "ETreeRefused"; }
};

// The row restrictions of one session, as the process's provider made them at its login
// (server.h); the translator of the engine's SQL layer knows their concrete kind.
class ISessionRowRestrictions {
 public:
  virtual ~ISessionRowRestrictions() = default;
  // Whether rows of the dictionary table (its schema-level name) are narrowed.
  virtual bool Restricts(const std::string& tableName) const = 0;
};

// A row rule for writes of one session, as the process's rule provider made it at its login
// (writerules.h); the translator of the engine's SQL layer knows its concrete kind and derives
// from it the guards of a data change and the condition added to an UPDATE's or DELETE's WHERE.
class ISessionWriteRule {
 public:
  virtual ~ISessionWriteRule() = default;
  // Whether data changes of the dictionary table (its schema-level name) are held.
  virtual bool Holds(const std::string& tableName) const = 0;
};
using TSessionWriteRules = std::vector<std::shared_ptr<const ISessionWriteRule>>;

// Whose tree is translated: with Restrictions, every SELECT of the tree (sub-selects and WITH
// items included) is narrowed to the rows the session may see, and with NarrowDataChanges the
// WHERE of an UPDATE or DELETE as well. With WriteRules, every data change of a table a rule
// holds gets that rule's guards and condition, whatever NarrowDataChanges says.
struct TTranslationContext {
  const ISessionRowRestrictions* Restrictions = nullptr;
  bool NarrowDataChanges = true;
  const TSessionWriteRules* WriteRules = nullptr;
};

using TSqlTranslator =
    std::function<TEngineStatement(const std::string& jsonTree, const std::vector<TClientParam>& params,
                                   const dataschema::IDBSchemaSpec& schema, const TTranslationContext& context)>;

// An empty translator removes the entry.
void RegisterSqlTranslator(const std::string& engineId, TSqlTranslator translator);
// Empty when none is registered.
TSqlTranslator FindSqlTranslator(const std::string& engineId);

class IEngine;
class IEngineSession;

// A table the dictionary does not list that stands, for reading only, for one it does (an
// archive of a dictionary table kept under a derived name). The resolver a library sets
// answers the dictionary table the name stands for, or nullptr when it stands for none.
// Without a database (a tree being translated) it judges the name alone; with the
// session's engine and connection (the server's check of a statement's tables) it may also
// read what it decides by. The rules of the dictionary table hold for its stand-in.
using TStandInTableResolver = std::function<dataschema::ITableSpecPtr(
    const std::string& name, const dataschema::IDBSchemaSpec& dictionary, IEngine* engine, IEngineSession* db)>;
// An empty resolver removes it.
void SetStandInTableResolver(TStandInTableResolver resolver);
dataschema::ITableSpecPtr ResolveStandInTable(const std::string& name, const dataschema::IDBSchemaSpec& dictionary,
                                              IEngine* engine, IEngineSession* db);

}  // namespace appserver
