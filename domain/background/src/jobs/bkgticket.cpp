/*
 * Gets a ticket for a background executor from the server. RequestBkgTicket is the client half and
 * calls the function by name through the middleware; OnServerFunction is the server half and
 * answers from a session procedure run on the connection of that call.
 */
#include "qel/background/bkgticket.h"

#include "appserver/bkgtickets.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "mwhost/queryservice.h"
#include "qel/core/sessionprocedure.h"
#include "ui/connection.h"
#include "ui/middleware.h"

namespace qel {

const char* const kIssueBkgTicketFunc = "issue-bkg-ticket";
const char* const kBkgTicketLogin = "";

namespace {

void OnServerFunction(void*, core::TComEvent& event) {
  auto* data = event.DataAs<mwhost::TServerFunctionData>();
  // Calls of other functions, or without a connection, are left unhandled for other handlers.
  if (data->FuncName != kIssueBkgTicketFunc || !data->Connection) return;
  // The engine binds the ticket to the session it holds; nothing the client sent counts.
  data->Result = CallSessionProcedure(*data->Connection, appserver::kIssueBkgTicketProcedure, {}, "STRING");
  data->Done = true;
  event.Handled = true;
}

}  // namespace

std::string RequestBkgTicket(ui::TDravoConnection& connection) {
  // Only a connection that supports the middleware interface can reach the server function.
  ui::IMiddlewareConnection* client = ui::Supports<ui::IMiddlewareConnection>(&connection);
  if (!client) throw core::EError("Неверный тип соединения с базой данных");
  const core::Variant ticket = client->RequestService(kIssueBkgTicketFunc, {});
  // An empty string counts as a refusal, so the caller gets a non-empty ticket or an exception.
  if (ticket.Type() != core::VarType::String || ticket.AsString().empty())
    throw core::EError("Сервер не выдал билет фонового исполнителя");
  return ticket.AsString();
}

void InstallBkgTicketServerFunction(bool install) {
  core::SetupAppEventHandler(mwhost::evServerFunction, core::ProcToEventHandler(&OnServerFunction), install);
}

}  // namespace qel
