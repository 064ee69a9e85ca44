// TEmbeddedJavaDBServer: makes the client connection of a program that runs the
// application-server bridge inside its own process. The server comes from the middleware
// platform's embedded-server registry (the bridge registers its factory at its Initialize);
// the connection owns it and gets its pool, service names and stream format.
//
//   auto connection = mwclient::TEmbeddedJavaDBServer::CreateConnection(dir1, dir2, dir3, jar);
//
// With no factory registered the registry's error (mw::EkbmMWException,
// mw::kMWErrNoEmbeddedServer) reaches the caller and no connection is made.
#pragma once

#include <memory>
#include <string>

#include "mwclient/connection.h"

namespace mwclient {

class TEmbeddedJavaDBServer {
 public:
  static std::unique_ptr<TDravoDBkbmMW_Connection> CreateConnection(const std::string& firstPath,
                                                                    const std::string& libraryDir,
                                                                    const std::string& secondPath,
                                                                    const std::string& jarName);
};

}  // namespace mwclient
