// The "JavaService" middleware service (version "1.0") of the websocket route: its
// functions forward to the remote application server through the container and the
// websocket commands. It keeps a table of named functions that other packages extend:
// `ServiceSetupProc`, when set, is called for every new service once its own 15
// functions are in the table (an instance made before the hook was set does not get
// what the hook adds). A name not in the table gets the middleware's own handling.
//
// The functions read the caller's session id from the request's session text and its
// request id from the request-id value. "express-run-report" takes the caller's output
// stream as a Variant object handle of a `TReportOutputStream`. When the container logs,
// each call is logged with its arguments (the identity texts of "notify-shutdown" as
// "***") and its result.
//
//   auto& definition = RegisterWebsocketJavaDBService(server, container);
//   ServiceSetupProc = &AddMyFunctions;  // keep the previous hook and call it
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appserverbridge/wscontainer.h"
#include "core/containers.h"
#include "core/wbase.h"
#include "middleware/server.h"
#include "middleware/service.h"

namespace apsbridge {

class TkbmMWWebsocketService;

// What a registered function is: the caller's request (identity, session text, request
// id) and the call's arguments give the result.
using TWebsocketServiceFunction = std::function<core::Variant(mw::TkbmMWRequestContext&, const core::VariantArray&)>;

using TServiceSetupProc = void (*)(TkbmMWWebsocketService& service);
// Called for every new service after its own functions; empty unless a package sets it.
extern std::atomic<TServiceSetupProc> ServiceSetupProc;

class TkbmMWWebSocketServiceDefinition : public mw::TkbmMWServiceDefinition {
 public:
  explicit TkbmMWWebSocketServiceDefinition(TWebSocketContainer* container = nullptr);
  ~TkbmMWWebSocketServiceDefinition() override;
  TWebSocketContainer* Container() const { return container_; }  // not owned
  void SetContainer(TWebSocketContainer* container) { container_ = container; }

 protected:
  std::unique_ptr<mw::TkbmMWService> CreateService() override;

 private:
  TWebSocketContainer* container_;
};

class TkbmMWWebsocketService : public mw::TkbmMWService {
 public:
  explicit TkbmMWWebsocketService(mw::TkbmMWServiceDefinition& definition);
  ~TkbmMWWebsocketService() override;

  std::string GetPrefServiceName() const override;  // "JavaService"
  std::string GetVersion() const override;          // "1.0"
  void ConstructService() override;                 // takes the definition's container

  core::Variant ProcessRequest(mw::TkbmMWRequestContext& context, const std::string& function,
                               const core::VariantArray& args) override;

  // Appends the function and maps the name to it (a name registered again maps to the
  // newest; both stay in the list).
  void RegisterFunction(const std::string& name, TWebsocketServiceFunction function);
  // The service owns object from now on and frees it with itself.
  void RegisterInstance(std::unique_ptr<core::TWBaseClass> object);
  bool FindFunction(const std::string& name, TWebsocketServiceFunction& function) const;

  TWebSocketContainer& Container() const;

 private:
  void InitFunctionsList();
  void RegisterFunctions();

  std::unique_ptr<core::DMap<std::string, std::size_t>> functionMap_;
  std::vector<TWebsocketServiceFunction> functions_;
  TWebSocketContainer* container_ = nullptr;
  std::unique_ptr<std::vector<std::unique_ptr<core::TWBaseClass>>> instances_;
};

// Registers the service on server and stores the container in its definition.
TkbmMWWebSocketServiceDefinition& RegisterWebsocketJavaDBService(mw::TkbmMWServer& server,
                                                                 TWebSocketContainer* container);

}  // namespace apsbridge
