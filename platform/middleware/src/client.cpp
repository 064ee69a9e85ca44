/*
 * Turns a call into a request carrying the client's identity, state id, session text and
 * attributes, and unpacks the answer into the client. Request does that part for both kinds of
 * client; DoRequest only delivers, over a transport set on the client or over a connection
 * borrowed from the pool.
 */
#include "middleware/client.h"

#include "middleware/exceptions.h"
#include "middleware/pool.h"
#include "middleware/transport.h"

namespace mw {

core::Variant TkbmMWCustomSimpleClient::Request(const std::string& service, const std::string& version,
                                                const std::string& function, const core::VariantArray& args) {
  TkbmMWRequest request;
  request.ServiceName = service;
  request.ServiceVersion = version;
  request.FunctionName = function;
  request.Args = args;
  request.Identity = identity_;
  request.StateID = stateID_;
  request.SessionText = sessionText_;
  request.RequestId = requestId_;
  request.Attributes = requestAttributes_;
  // A request that fails has no answer: nothing of the previous one may pass for it.
  resultAttributes_.Clear();
  TkbmMWResponse response = DoRequest(request);
  resultAttributes_ = std::move(response.Attributes);
  // The next request carries this id; a call that raises leaves the old one in place.
  stateID_ = response.StateID;
  return std::move(response.Result);
}

TkbmMWResponse TkbmMWSimpleClient::DoRequest(const TkbmMWRequest& request) {
  if (transport_ == nullptr)
    throw EkbmMWException(kMWErrNoTransport, "Для клиента промежуточного слоя не задан транспорт.");
  return transport_->Request(request);
}

TkbmMWResponse TkbmMWPooledSimpleClient::DoRequest(const TkbmMWRequest& request) {
  if (pool_ == nullptr)
    throw EkbmMWException(kMWErrNoTransport, "Для клиента промежуточного слоя не задан пул соединений.");
  std::unique_ptr<TkbmMWLocalClientTransport> connection = pool_->AcquireConnection();
  try {
    TkbmMWResponse response = connection->Request(request);
    pool_->ReleaseConnection(std::move(connection));
    return response;
  } catch (...) {
    // A failed call must give its connection back too, or it would go on counting towards
    // MaxConnections.
    pool_->ReleaseConnection(std::move(connection));
    throw;
  }
}

}  // namespace mw
