// Row rules for writes, beside the row restrictions for reads: a library adds a rule by name
// at start-up with the provider that makes it per session at login (after the password was
// checked, with the session's identity and its own connection). The translator turns each
// rule that holds a data change's table into guards (sqltranslation.h) and a condition added
// to the change's WHERE; the engine runs the guards around the change in the session's write
// transaction. A change a guard refuses fails with the rule's text and rolls the session's
// transaction back, so a write the rule keeps is never reported done with no row changed.
//
//   appserver::AddProcessWriteRule("owner", [](const TSessionInfo& s, IEngine& e, IEngineSession& db) {...});
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "appserver/engine.h"
#include "appserver/sqltranslation.h"

namespace appserver {

struct TSessionInfo;

// Null: the rule holds nothing for this session. A provider that raises fails the login.
using TWriteRuleProvider = std::function<std::shared_ptr<const ISessionWriteRule>(
    const TSessionInfo& session, IEngine& engine, IEngineSession& db)>;
// A name added again replaces its provider; an empty provider removes the name.
void AddProcessWriteRule(const std::string& name, TWriteRuleProvider provider);
void RemoveProcessWriteRule(const std::string& name);

// The rules of a new session, in the order their names were added.
TSessionWriteRules MakeSessionWriteRules(const TSessionInfo& session, IEngine& engine, IEngineSession& db);

// Runs the data change with its guards; a refusal rolls the session's transaction back and
// raises EJavaSideError with the guard's text.
TExecuteResult ExecuteGuarded(IEngineSession& db, const TEngineStatement& statement, const std::atomic<bool>& cancel);

}  // namespace appserver
