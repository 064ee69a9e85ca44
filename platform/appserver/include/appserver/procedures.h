// Stored procedures and blocks of the application server: C++ functions registered by
// name (compared without regard to Latin case), called through "call-procedure" and
// "execute-plsql". A procedure gets the caller's session (identity and level come only
// from there) and its parameters in order, and answers the values of its output
// parameters in order.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/variant.h"

namespace appserver {

class IEngine;
class IEngineSession;
class ISessionRowRestrictions;

enum class TProcParamDirection { Input = 1, Output = 2, InputOutput = 3 };

struct TProcParam {
  TProcParamDirection Direction = TProcParamDirection::Input;
  int SqlType = 0;
  core::Variant Value;
};

struct TProcedureCall {
  std::string Login;  // the session's account
  int Level = 0;
  IEngine& Engine;
  const std::vector<TProcParam>& Params;
  const ISessionRowRestrictions* Restrictions;  // the session's row restrictions; null: none
  // The session's own connection: a procedure's writes join the session's transaction and
  // are the system's, past the session's write rules.
  IEngineSession* Db = nullptr;
};

using TProcedure = std::function<std::vector<core::Variant>(const TProcedureCall& call)>;

// A procedure every server of the process offers after its own (a library adds its
// procedures at start-up): the writes only the system may make, which the bridge calls by
// name. A name added again replaces its procedure; an empty procedure removes the name.
void AddProcessProcedure(const std::string& name, TProcedure procedure);
// Empty when the name is not registered.
TProcedure FindProcessProcedure(const std::string& name);

class TProcedureRegistry {
 public:
  // An empty procedure removes the name.
  void Register(const std::string& name, TProcedure procedure);
  // Empty when the name is not registered.
  TProcedure Find(const std::string& name) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, TProcedure> procedures_;  // by upper-case name
};

// The first procedure: the caller changes the password of its own account. Input
// parameters: the current password, the new one (not empty). Output: the status, 0 when
// the password was changed, 1 when the database stayed busy past the busy timeout (the
// caller may try again). A wrong current password fails with the authentication text and
// counts into the login's lock-out; during the lock-out the procedure is refused.
inline constexpr const char* kChangeOwnPasswordProcedure = "NAX_CHANGE_OWN_PASSWORD";
class TLoginGuard;
void RegisterChangeOwnPassword(TProcedureRegistry& registry, TLoginGuard& guard);

// The caller's own access level (0 highest) as the session made at login holds it: no
// input parameters, one output parameter. Code on the caller's side that decides by the
// level asks here rather than trusting a value of its own.
inline constexpr const char* kSessionLevelProcedure = "NAX_SESSION_LEVEL";
void RegisterSessionLevel(TProcedureRegistry& registry);

// Whether the caller's session narrows the rows of a table: one input parameter, the
// table's schema-level name, one output parameter, 1 or 0. It answers from the session the
// engine holds, so code on the caller's side need not keep restrictions of its own.
inline constexpr const char* kTableRestrictedProcedure = "NAX_TABLE_RESTRICTED";
void RegisterTableRestricted(TProcedureRegistry& registry);

// What a hidden value is shown as.
inline constexpr const char* kHiddenSecretValue = "***";
// True for a name holding, in any letter case, one of "PASSWORD" (first: the password
// change, whose procedure name holds it too), "PASSWD", "PWD", "SECRET", "TOKEN",
// "TICKET" or "ПАРОЛ". A procedure whose name is a secret one has every parameter
// value hidden, as its parameters travel by position, without names.
bool IsSecretName(const std::string& name);
// A parameter description [name, value, ...] whose name is a secret one, with its value
// shown as kHiddenSecretValue; anything else unchanged.
core::Variant HideSecretParameter(const core::Variant& parameter);
// Session ids are bearer secrets: log lines and texts show at most their first eight
// characters, then "…".
std::string SessionIdForLog(const std::string& sessionId);

}  // namespace appserver
