// A scripted data and management service for the client's tests: each function answers what
// the test set for it (or raises), and every call is recorded with its state id and request
// attributes, so a test sees exactly what the client sent and in which order.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/variant.h"
#include "dataschema/programdictionary.h"
#include "dataschema/schematext.h"
#include "middleware/pool.h"
#include "middleware/server.h"
#include "middleware/service.h"
#include "middleware/transport.h"
#include "mwclient/connection.h"

namespace mwclient_test {

// Answers a client's requests from handlers the test sets and keeps a record of each request. A
// connection from NewConnection goes through the pool and the local transport to the server, whose
// two services pass the call on to one shared TScript. The script first records the call, then
// runs the handler registered for the function name, or answers Null if there is none. Connections
// are given the pool's address, so they must be gone before their TScriptedServer is.
struct TCall {
  std::string service;
  std::string function;
  core::VariantArray args;
  std::int32_t stateId = -1;
  mw::TkbmMWAttributes attributes;
};

class TScript {
 public:
  using THandler = std::function<core::Variant(mw::TkbmMWRequestContext&, const core::VariantArray&)>;
  // Replaces an earlier handler of the same name, which is how a test overrides the default LOGIN.
  // A call already running keeps the copy it took.
  void On(const std::string& function, THandler handler) {
    std::lock_guard lock(mutex_);
    handlers_[function] = std::move(handler);
  }
  core::Variant Answer(const std::string& service, mw::TkbmMWRequestContext& context, const std::string& function,
                       const core::VariantArray& args) {
    // The handler is copied under the lock and run after its release, so it may itself call On or
    // Count without blocking on the mutex, and replacing it meanwhile does no harm.
    THandler handler;
    {
      std::lock_guard lock(mutex_);
      // Recorded before the handler runs: a call that raises is counted too, and LOGIN shows the
      // state id the client sent, not the one the handler sets.
      calls_.push_back({service, function, args, context.StateID(), context.RequestAttributes()});
      auto it = handlers_.find(function);
      if (it != handlers_.end()) handler = it->second;
    }
    if (!handler) return core::Variant::Null();
    return handler(context, args);
  }
  // Returns a copy, so the caller can walk the list while further calls arrive.
  std::vector<TCall> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::string> Functions() {
    std::vector<std::string> names;
    for (const TCall& c : Calls()) names.push_back(c.function);
    return names;
  }
  int Count(const std::string& function) {
    int n = 0;
    // The comparison adds 0 or 1. Calls to both services count together, since only the function
    // name is compared.
    for (const TCall& c : Calls()) n += c.function == function;
    return n;
  }
  // Forgets the calls but keeps the handlers.
  void ClearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

 private:
  // Guards both handlers_ and calls_.
  std::mutex mutex_;
  std::map<std::string, THandler> handlers_;
  std::vector<TCall> calls_;
};

class TScriptedService : public mw::TkbmMWService {
 public:
  TScriptedService(mw::TkbmMWServiceDefinition& d, TScript& script) : mw::TkbmMWService(d), script_(script) {}
  std::string GetPrefServiceName() const override { return Definition().ServiceName(); }
  std::string GetVersion() const override { return ""; }
  core::Variant ProcessRequest(mw::TkbmMWRequestContext& context, const std::string& function,
                               const core::VariantArray& args) override {
    return script_.Answer(Definition().ServiceName(), context, function, args);
  }

 private:
  // Shared by the instances the factories create, so the script has to outlive them.
  TScript& script_;
};

// The server, its pool and a connection over them; LOGIN answers a valid session by default
// (state id 7, the built-in dictionary, no USERS rows) and the server names SQLite.
class TScriptedServer {
 public:
  TScriptedServer() : serverTransport_(server_) {
    for (const char* name : {"JAVADB", "JAVA_SERVER_MANAGEMENT"}) {
      // The factory keeps this and refers to script_, so the object must stay at its address while
      // the server can create services.
      server_.RegisterService(std::make_unique<mw::TkbmMWFactoryServiceDefinition>(
          name, "", 0,
          [this](mw::TkbmMWServiceDefinition& d) { return std::make_unique<TScriptedService>(d, script_); }));
    }
    server_.SetActive(true);
    pool_.SetTransportTemplate(std::make_unique<mw::TkbmMWLocalClientTransport>(serverTransport_));
    script_.On("LOGIN", [this](mw::TkbmMWRequestContext& context, const core::VariantArray&) {
      context.SetStateID(7);
      return LoginAnswer();
    });
    script_.On("GET_SERVER_VERSION", [](mw::TkbmMWRequestContext&, const core::VariantArray&) {
      return core::Variant("Scripted server 1.0 (sqlite)");
    });
  }
  // Stops the server while the pool, the transport and the script still exist; the members are
  // destroyed only after this body.
  ~TScriptedServer() { server_.SetActive(false); }

  static std::string DictionaryText() {
    return dataschema::SchemaSpecToText(*dataschema::BuiltinProgramDictionary().Schema);
  }
  static std::string DictionaryVersion() { return dataschema::BuiltinProgramDictionary().Schema->Version(); }
  // The client reads the answer by position, so the order of the elements matters. Dictionary text
  // and version each sit in an array of their own; a test can pass rows for users.
  static core::Variant LoginAnswer(core::Variant users = core::Variant::Null()) {
    return core::Variant(core::VariantArray{"session-1", core::Variant(core::VariantArray{DictionaryText()}),
                                            core::Variant(core::VariantArray{DictionaryVersion()}), users, false, "",
                                            "", ""});
  }

  // The connection is returned unconnected, so that a test can set further parameters before
  // Connect. The default LOGIN handler ignores its arguments and would accept other credentials as
  // well.
  std::unique_ptr<mwclient::TDravoDBkbmMW_Connection> NewConnection() {
    auto c = std::make_unique<mwclient::TDravoDBkbmMW_Connection>();
    c->SetConnectionPool(&pool_);
    c->SetDataServiceName("JAVADB");
    c->SetManagementServiceName("JAVA_SERVER_MANAGEMENT");
    c->set_Param("Schema", "NAX");
    c->set_Param("Dravo.Login", "0101");
    c->set_Param("Dravo.Password", "secret");
    return c;
  }

  TScript& Script() { return script_; }
  mw::TkbmMWClientConnectionPool& Pool() { return pool_; }

 private:
  // The order of declaration counts: serverTransport_ is built from server_, and destruction runs
  // backwards, so the script goes last.
  TScript script_;
  mw::TkbmMWServer server_;
  mw::TkbmMWLocalServerTransport serverTransport_;
  mw::TkbmMWClientConnectionPool pool_;
};

}  // namespace mwclient_test
