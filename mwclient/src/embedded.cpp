/*
 * Creates an embedded middleware server from the given paths and hands it to a new client
 * connection, which is returned to the caller.
 */
#include "mwclient/embedded.h"

#include "middleware/embeddedserver.h"

namespace mwclient {

std::unique_ptr<TDravoDBkbmMW_Connection> TEmbeddedJavaDBServer::CreateConnection(const std::string& firstPath,
                                                                                  const std::string& libraryDir,
                                                                                  const std::string& secondPath,
                                                                                  const std::string& jarName) {
  std::unique_ptr<mw::IEmbeddedServer> server =
      mw::CreateEmbeddedServer(mw::TEmbeddedServerParams{firstPath, libraryDir, secondPath, jarName});
  auto connection = std::make_unique<TDravoDBkbmMW_Connection>();
  // Ownership of the server moves into the connection, so the caller has only one object to keep.
  connection->TakeServer(std::move(server));
  return connection;
}

}  // namespace mwclient
