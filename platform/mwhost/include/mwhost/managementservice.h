// The management service base of the middleware host: the stateless calls a client makes
// beside its session (server version, transaction level, maintenance shutdown, server
// notifications, cancelling every asynchronous request). The base dispatches these names
// (compared after upper-casing) to the operations a connection kind supplies:
//   "GET_SERVER_VERSION" [session id]   -> GetServerVersion
//   "GET_TRANSACTION_LEVEL"             -> GetTransactionLevel
//   "CHECK_SHUTDOWN"                    -> CheckShutdown
//   "GET_SERVER_NOTIFICATIONS"          -> GetServerNotifications
//   "CANCEL_ALL_ASYNC_QUERIES"          -> CancelAllAsyncQueries (answers Null)
// Any other name gets the platform's unknown-function error.
#pragma once

#include <string>

#include "middleware/service.h"

namespace mwhost {

class TkbmMWCustomDravoAsyncQueryManagementService : public mw::TkbmMWService {
 public:
  using mw::TkbmMWService::TkbmMWService;

  core::Variant ProcessRequest(mw::TkbmMWRequestContext& context, const std::string& function,
                               const core::VariantArray& args) override;

 protected:
  virtual core::Variant GetServerVersion(const core::VariantArray& args) = 0;
  virtual core::Variant GetTransactionLevel() = 0;
  virtual core::Variant CheckShutdown() = 0;
  virtual core::Variant GetServerNotifications() = 0;
  virtual void CancelAllAsyncQueries() = 0;
};

}  // namespace mwhost
