/*
 * Routes management requests to their handlers by function name, whatever the case of its Latin
 * letters.
 */
#include "mwhost/managementservice.h"

#include "core/casefold.h"

namespace mwhost {

core::Variant TkbmMWCustomDravoAsyncQueryManagementService::ProcessRequest(mw::TkbmMWRequestContext& context,
                                                                           const std::string& function,
                                                                           const core::VariantArray& args) {
  const std::string name = core::UpperCaseLatin(function);
  if (name == "GET_SERVER_VERSION") return GetServerVersion(args);
  if (name == "GET_TRANSACTION_LEVEL") return GetTransactionLevel();
  if (name == "CHECK_SHUTDOWN") return CheckShutdown();
  if (name == "GET_SERVER_NOTIFICATIONS") return GetServerNotifications();
  if (name == "CANCEL_ALL_ASYNC_QUERIES") {
    // The cancelling has no result to hand back, so the client is answered with Null.
    CancelAllAsyncQueries();
    return core::Variant::Null();
  }
  // The base service gets the name as the client spelled it.
  return mw::TkbmMWService::ProcessRequest(context, function, args);
}

}  // namespace mwhost
