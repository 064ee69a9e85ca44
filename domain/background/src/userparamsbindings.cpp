/*
 * Keeps the current user's parameters and configuration in step with the session: parameters are
 * filled when a session opens, the configuration is set up after log-in and cleared after log-out.
 * The server side selects the user's row by login, while a middleware client searches the users
 * dataset its session already has. Installation is counted, so several users of these bindings can
 * share one set of handlers.
 */
#include "qel/background/userparamsbindings.h"

#include <memory>
#include <mutex>

#include "core/events.h"
#include "core/casefold.h"
#include "core/exceptions.h"
#include "dataschema/codevalue.h"
#include "qel/core/currentuserparams.h"
#include "qel/core/qeldbc.h"
#include "ui/authorization.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/middleware.h"
#include "ui/selector.h"
#include "ui/triggers.h"

namespace qel {

namespace {

const char* const kUserParamsBindingParamLogin = "Dravo.Login";

bool UserParamsBindingIsServerSideConnection(ui::TDravoConnection& connection) {
  return ui::Supports<ui::ITriggerRegistry>(&connection) != nullptr;
}

bool IsMiddlewareClientConnection(ui::TDravoConnection& connection) {
  return ui::Supports<ui::IMiddlewareConnection>(&connection) != nullptr &&
         !UserParamsBindingIsServerSideConnection(connection);
}

// The login is the user's code: codes compare by their significant bytes.
bool SameUserCode(const core::Variant& code, const std::string& login) {
  if (code.IsEmptyOrNull()) return false;
  try {
    // Bytes are written as hex so that both sides are text; trimming and case folding then let,
    // for example, "ab" match "AB".
    const std::string text =
        code.Type() == core::VarType::Bytes ? dataschema::BytesToHex(code.AsBytes()) : code.AsString();
    return core::FoldCase(dataschema::RTrimHex(text)) == core::FoldCase(dataschema::RTrimHex(login));
  } catch (const core::EConvertError&) {
    // A code that cannot be converted is just no match, so the search goes on to the next row.
    return false;
  }
}

// Puts the client's users dataset on the signed-in user's row (the session opens before the
// authorization looks for it). False when there is no such row.
bool LocateUserRow(ui::TDataSet& users, const std::string& login) {
  if (!users.Active()) users.Open();
  ui::TField* code = users.FindField(ui::kUserCodeField);
  if (!code) return false;
  // The position of the cursor is the real outcome: on true it stands on the user's row, which
  // FillCurrentUserParams then gets; on false no row may be used.
  for (users.First(); !users.Eof(); users.Next())
    if (SameUserCode(code->get_Value(), login)) return true;
  return false;
}

void FillOnSessionOpened(void*, core::TComEvent& event) {
  auto* session = static_cast<ui::TDBSession*>(event.Data);
  if (!session) return;
  ui::TDravoConnection& connection = session->Connection();
  const std::string login = connection.get_Param(kUserParamsBindingParamLogin);
  if (UserParamsBindingIsServerSideConnection(connection)) {
    // This selector lives only for the fill below, unlike the client's dataset, which belongs to
    // the session.
    std::unique_ptr<ui::TDataSet> user =
        ui::CreateDataSetSelector(connection, std::string(snUSERS), {}, {{ui::kUserCodeField, core::Variant(login)}});
    FillCurrentUserParams(connection, user.get(), false);
  } else if (IsMiddlewareClientConnection(connection)) {
    ui::TDataSet* users = session->UserRecord();
    // Without a users dataset or a matching row the parameters are left unfilled, and opening the
    // session is not made to fail.
    if (!users || !LocateUserRow(*users, login)) return;
    FillCurrentUserParams(connection, users, true);
  }
}

void SetupOnLogin(void*, core::TComEvent& event) {
  auto* data = static_cast<ui::TAuthorizationEventData*>(event.Data);
  if (!data || !data->Connection) return;
  ui::TDravoConnection& connection = *data->Connection;
  // Log-in is expected on a client connection alone; on a server-side one, or one without the
  // middleware interface, the contract is broken. The fill above, by contrast, serves both sides.
  core::Contract(IsMiddlewareClientConnection(connection),
                 "Вход выполнен не через соединение клиента сервера приложений");
  ui::TDBSession* session = connection.DBSession();
  // A connection without a session still gets its configuration set up, with null for the user
  // record.
  SetupUserConfig(connection, session ? session->UserRecord() : nullptr);
}

void ClearOnLogout(void*, core::TComEvent& event) {
  auto* data = static_cast<ui::TAuthorizationEventData*>(event.Data);
  // There is no check of the connection kind here, so log-out clears the configuration on any
  // connection that the event names.
  if (data && data->Connection) ClearUserConfig(*data->Connection);
}

std::mutex g_userParamsBindingInstallMutex;
int g_userParamsBindingInstalls = 0;

}  // namespace

void InstallUserParamsBindings(bool install) {
  std::lock_guard lock(g_userParamsBindingInstallMutex);
  // Only the steps from 0 to 1 and from 1 to 0 get past this line: with three installs, the
  // handlers go away at the third uninstall. The lock keeps the count and the handler set-up
  // together when threads install at once.
  if (install ? g_userParamsBindingInstalls++ > 0
              : (g_userParamsBindingInstalls == 0 || --g_userParamsBindingInstalls > 0))
    return;
  core::SetupAppEventHandler(ui::evDBSessionOpened, core::ProcToEventHandler(FillOnSessionOpened), install);
  core::SetupAppEventHandler(ui::evAfterLogIn, core::ProcToEventHandler(SetupOnLogin), install);
  core::SetupAppEventHandler(ui::evAfterLogOut, core::ProcToEventHandler(ClearOnLogout), install);
}

}  // namespace qel
