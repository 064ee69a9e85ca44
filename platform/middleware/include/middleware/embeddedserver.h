// The registry of embedded-server factories: how a client program gets a middleware server
// built inside its own process (the application-server bridge's, registered by that
// library's Initialize) without including the library that builds it.
//
// A factory takes the three folders and the jar name of the embedding program and answers
// the running server: the client pool to reach it, the names of its data and management
// services and the stream format of its transport. The last factory registered is used;
// with none registered, CreateEmbeddedServer refuses (EkbmMWException kMWErrNoEmbeddedServer).
//
//   std::unique_ptr<mw::IEmbeddedServer> server = mw::CreateEmbeddedServer(params);
//   mw::TkbmMWPooledSimpleClient client(&server->Pool());
//   client.Request(server->DataServiceName(), "", "LOGIN", {login, password});
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "middleware/exceptions.h"

namespace mw {

class TkbmMWClientConnectionPool;

constexpr int kMWErrNoEmbeddedServer = 1008;

struct TEmbeddedServerParams {
  std::string FirstPath;
  std::string LibraryDir;
  std::string SecondPath;
  std::string JarName;
};

// A running embedded server; destroying it stops the server.
class IEmbeddedServer {
 public:
  virtual ~IEmbeddedServer() = default;
  virtual TkbmMWClientConnectionPool& Pool() = 0;
  virtual std::string DataServiceName() const = 0;
  virtual std::string ManagementServiceName() const = 0;
  virtual std::string StreamFormat() const = 0;
};

using TEmbeddedServerFactory = std::function<std::unique_ptr<IEmbeddedServer>(const TEmbeddedServerParams&)>;

// Registers factory under name (a name registered again is replaced and becomes the last).
void RegisterEmbeddedServerFactory(const std::string& name, TEmbeddedServerFactory factory);
void UnregisterEmbeddedServerFactory(const std::string& name);
bool HasEmbeddedServerFactory();
std::unique_ptr<IEmbeddedServer> CreateEmbeddedServer(const TEmbeddedServerParams& params);

}  // namespace mw
