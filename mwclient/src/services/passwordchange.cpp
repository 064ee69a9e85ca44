// The middleware connection's password change: the engine's own procedure, called with
// both passwords as bound parameters of a procedure-call statement, so neither is ever
// part of a statement text; the procedure's name marks every value it gets as secret
// in the server's messages and logs.
#include <string>

#include "core/exceptions.h"
#include "mwclient/connection.h"
#include "mwclient/dataset.h"
#include "mwhost/queryservice.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/sqlobject.h"

namespace mwclient {

namespace {

const char* const kChangePasswordProcedure = "NAX_CHANGE_OWN_PASSWORD";
const char* const SPasswordChangeBusy = "База данных занята, пароль не изменён. Повторите попытку позже.";
const char* const SPasswordChangeBadAnswer = "Сервер не сообщил результат смены пароля.";

// The status output parameter of the procedure's answer: [[name, value], ...].
core::Variant StatusOf(const core::Variant& outputs) {
  if (outputs.Type() != core::VarType::Array) return core::Variant::Null();
  for (const core::Variant& p : outputs.AsArray())
    if (p.Type() == core::VarType::Array && p.AsArray().size() == 2 && p.AsArray()[0].Type() == core::VarType::String &&
        p.AsArray()[0].AsString() == "RESULT")
      return p.AsArray()[1];
  return core::Variant::Null();
}

}  // namespace

void TDravoDBkbmMW_Connection::ChangeUserPassword(const std::string& oldPassword, const std::string& newPassword) {
  using namespace stmtree;
  TDravoDBkbmMW_DataSet command(this);
  command.SetCommand(QueryCallProc(kChangePasswordProcedure)
                         ->Params(ParamIn("OLDPWD", core::Variant(oldPassword), "STRING")
                                      ->ParamIn("NEWPWD", core::Variant(newPassword), "STRING")
                                      ->Param("RESULT", core::Variant::Null(), "INTEGER", ptOutput))
                         ->SPArgs({Parameter("OLDPWD"), Parameter("NEWPWD"), Parameter("RESULT")})
                         ->Build());
  command.Execute();
  const core::Variant status = StatusOf(command.Client().ResultAttributes().Get(mwhost::kAttrOutputParams));
  if (!status.IsNumeric()) throw core::EError(SPasswordChangeBadAnswer);
  if (status.AsInt64() != 0) throw core::EError(SPasswordChangeBusy);
}

}  // namespace mwclient
