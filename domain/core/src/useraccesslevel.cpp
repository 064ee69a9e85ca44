/*
 * Finds the access level of the connection's user and remembers it as an attribute. The attribute
 * is looked up first on the session or connection; if it holds no number, a stored procedure is
 * called and its answer is kept there for later calls.
 */
#include "qel/core/useraccesslevel.h"

#include "appserver/procedures.h"
#include "core/exceptions.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/params.h"
#include "sqlmodel/statements.h"
#include "ui/connection.h"

namespace qel {

const char* const kUserAccessLevelAttr = "QELACCLVL";

int GetUserAccessLevel(ui::TDravoConnection& connection) {
  // A connection without a DB session (the bridge's server side) keeps it itself: it
  // serves one login.
  core::TWBaseClass* holder = connection.DBSession();
  if (!holder) holder = &connection;
  const core::Variant kept = holder->get_Attr(kUserAccessLevelAttr);
  // A kept number is returned without asking the server, so a level changed there later is not
  // noticed while the attribute stays.
  if (kept.IsNumeric()) return static_cast<int>(kept.AsInt64());
  using namespace stmtree;
  std::unique_ptr<ui::ISQLCommand> command = connection.CreateSQLCommand();
  std::unique_ptr<TSqlObject> built = QueryCallProc(appserver::kSessionLevelProcedure)
                                          ->Params(Param("LVL", core::Variant::Null(), "INTEGER", ptOutput))
                                          ->SPArgs({Parameter("LVL")})
                                          ->Build();
  // The command keeps the tree; its output parameter gets the answer.
  auto* call = dynamic_cast<TSqlQuery*>(built.get());
  core::Contract(call != nullptr, "Вызов процедуры не построен");
  command->SetCommand(std::move(built));
  command->Execute();
  TQueryParam* param = nullptr;
  TQueryParams* params = nullptr;
  // The result can be ignored because params starts as null and the next line tests it.
  call->TryGetParams(params);
  auto* valued = params && params->TryFindParam("LVL", param) ? dynamic_cast<TParamWithValue*>(param) : nullptr;
  // Throwing before set_Attr means a failed answer is not remembered, and the next call asks the
  // server again.
  if (!valued || !valued->get_Value().IsNumeric()) throw core::EError("Сервер не сообщил уровень доступа пользователя");
  const int level = static_cast<int>(valued->get_Value().AsInt64());
  holder->set_Attr(kUserAccessLevelAttr, core::Variant(level));
  return level;
}

}  // namespace qel
