/*
 * Keeps named procedures in registries and supplies built-in ones that change the caller's
 * password, report the session's level and tell whether a table is restricted. Names are stored
 * and looked up in upper case under the registry's mutex, while the procedure found runs outside
 * it. One registry is shared by the whole process, and a server has its own beside it. The helpers
 * at the end mask secret parameters and shorten session ids.
 */
#include "appserver/procedures.h"

#include "appserver/engine.h"
#include "appserver/javaerrors.h"
#include "appserver/sqltranslation.h"
#include "core/strutils.h"
#include "core/casefold.h"
#include "sessions/loginguard.h"

namespace appserver {

void TProcedureRegistry::Register(const std::string& name, TProcedure procedure) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Registering a name again replaces its procedure; an empty function removes it.
  if (procedure)
    procedures_[core::UpperCaseLatin(name)] = std::move(procedure);
  else
    procedures_.erase(core::UpperCaseLatin(name));
}

namespace {

TProcedureRegistry& ProcessProcedures() {
  // Made at first use, so static initialisers of other source files can already add procedures.
  static TProcedureRegistry registry;
  return registry;
}

}  // namespace

void AddProcessProcedure(const std::string& name, TProcedure procedure) {
  ProcessProcedures().Register(name, std::move(procedure));
}

TProcedure FindProcessProcedure(const std::string& name) { return ProcessProcedures().Find(name); }

TProcedure TProcedureRegistry::Find(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = procedures_.find(core::UpperCaseLatin(name));
  // Returns a copy, which stays callable after the name is replaced or removed. An empty function
  // means not found.
  return it == procedures_.end() ? TProcedure() : it->second;
}

void RegisterChangeOwnPassword(TProcedureRegistry& registry, TLoginGuard& guard) {
  // The guard is captured by reference and must live as long as the procedure can be called.
  registry.Register(kChangeOwnPasswordProcedure, [&guard](const TProcedureCall& call) {
    std::vector<const core::Variant*> inputs;
    for (const TProcParam& p : call.Params)
      if (p.Direction != TProcParamDirection::Output) inputs.push_back(&p.Value);
    if (inputs.size() != 2 || inputs[0]->Type() != core::VarType::String || inputs[1]->Type() != core::VarType::String)
      RaiseJava(ServiceErrorText("Процедура смены пароля принимает текущий и новый пароль"));
    const std::string current = inputs[0]->AsString();
    const std::string fresh = inputs[1]->AsString();
    if (fresh.empty()) RaiseJava(ServiceErrorText("Новый пароль не может быть пустым"));
    // The login is the session's, so a caller changes only their own password. A wrong current
    // password raises from here and counts towards the lock-out.
    const bool stored = guard.ChangePassword(call.Login, current, fresh);
    // The answer is 0 when stored and 1 when the database did not take the new hash.
    return std::vector<core::Variant>{core::Variant(stored ? 0 : 1)};
  });
}

void RegisterSessionLevel(TProcedureRegistry& registry) {
  registry.Register(kSessionLevelProcedure, [](const TProcedureCall& call) {
    for (const TProcParam& p : call.Params)
      if (p.Direction != TProcParamDirection::Output)
        RaiseJava(ServiceErrorText("Процедура уровня доступа не принимает параметров"));
    return std::vector<core::Variant>{core::Variant(call.Level)};
  });
}

void RegisterTableRestricted(TProcedureRegistry& registry) {
  registry.Register(kTableRestrictedProcedure, [](const TProcedureCall& call) {
    std::vector<const core::Variant*> inputs;
    for (const TProcParam& p : call.Params)
      if (p.Direction != TProcParamDirection::Output) inputs.push_back(&p.Value);
    if (inputs.size() != 1 || inputs[0]->Type() != core::VarType::String)
      RaiseJava(ServiceErrorText("Процедура ограничений таблицы принимает имя таблицы"));
    // No restrictions object means that nothing is restricted, which answers 0.
    const bool restricted = call.Restrictions && call.Restrictions->Restricts(inputs[0]->AsString());
    return std::vector<core::Variant>{core::Variant(restricted ? 1 : 0)};
  });
}

bool IsSecretName(const std::string& name) {
  static const char* const kSecretNames[] = {"PASSWORD", "PASSWD", "PWD", "SECRET", "TOKEN", "TICKET", "ПАРОЛ"};
  // Matches any part of the name in any case: "userPwdOld" is secret because it contains PWD. The
  // Russian entry is a stem, so it matches the word with its various endings.
  const std::string upper = core::UpperCase(name);
  for (const char* part : kSecretNames)
    if (upper.find(part) != std::string::npos) return true;
  return false;
}

core::Variant HideSecretParameter(const core::Variant& parameter) {
  if (parameter.Type() != core::VarType::Array) return parameter;
  const core::VariantArray& fields = parameter.AsArray();
  if (fields.size() < 2 || fields[0].Type() != core::VarType::String || !IsSecretName(fields[0].AsString()))
    return parameter;
  // The value is replaced in a copy, because the original still has to carry the real one.
  core::VariantArray copy = fields;
  copy[1] = core::Variant(kHiddenSecretValue);
  return core::Variant(std::move(copy));
}

std::string SessionIdForLog(const std::string& sessionId) {
  constexpr std::size_t kShownChars = 8;
  // Counts characters, not bytes, so the cut never splits a multi-byte character.
  if (core::Utf8Length(sessionId) <= kShownChars) return sessionId;
  return core::Utf8Substr(sessionId, 0, kShownChars) + "…";
}

}  // namespace appserver
