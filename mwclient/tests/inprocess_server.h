// The bridge's in-process embedded server over an application server the test made:
// what the client tests register with the embedded-server registry so that
// `TEmbeddedJavaDBServer::CreateConnection` reaches that server without a socket.
#pragma once

#include <memory>
#include <string>

#include "appserver/server.h"
#include "appserverbridge/javaserverhelper.h"
#include "middleware/embeddedserver.h"

namespace mwclient_test {

class TInProcessServer : public mw::IEmbeddedServer {
 public:
  explicit TInProcessServer(std::shared_ptr<appserver::TAppServer> server)
      : server_(std::move(server)), helper_(std::make_unique<apsbridge::TJavaDBStmtreeServerHelper>(server_)) {
    helper_->StartServer();
  }
  ~TInProcessServer() override { helper_.reset(); }
  mw::TkbmMWClientConnectionPool& Pool() override { return helper_->Pool(); }
  std::string DataServiceName() const override { return "JAVADB"; }
  std::string ManagementServiceName() const override { return "JAVA_SERVER_MANAGEMENT"; }
  std::string StreamFormat() const override { return "STANDARD"; }

 private:
  std::shared_ptr<appserver::TAppServer> server_;
  std::unique_ptr<apsbridge::TJavaDBStmtreeServerHelper> helper_;
};

}  // namespace mwclient_test
