// An embedded server that stands between the client and the bridge's embedded server and
// records every request it forwards: the function, the request attributes and, for the
// answers of "QUERY" and "QUERYMORE", the number of rows. The client reaches it through
// TEmbeddedJavaDBServer::CreateConnection: InstallCountingFactory puts a factory in the
// registry that takes the bridge's server once and wraps it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "middleware/client.h"
#include "middleware/embeddedserver.h"
#include "middleware/pool.h"
#include "middleware/server.h"
#include "middleware/service.h"
#include "middleware/transport.h"

namespace mwclient_test {

// One request as it was passed on. rows stays at -1 for other functions, for failed calls and for
// answers of another shape, so 0 can mean an answer that really held no rows.
struct TForwarded {
  std::string function;
  mw::TkbmMWAttributes attributes;
  core::VariantArray args;
  int rows = -1;  // rows of a "QUERY"/"QUERYMORE" answer
};

// Collects calls under a mutex and hands out copies, so a test can walk a result while further
// requests are being logged. Functions and Rows build on the copy from Calls and must not lock
// mutex_ themselves around it, because std::mutex is not recursive.
class TForwardLog {
 public:
  void Add(TForwarded call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::vector<TForwarded> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::string> Functions() {
    std::vector<std::string> names;
    for (const auto& c : Calls()) names.push_back(c.function);
    return names;
  }
  // Keeps the call order but skips entries without a row count: calls with rows -1, 2, 0 give {2,
  // 0}.
  std::vector<int> Rows() {
    std::vector<int> rows;
    for (const auto& c : Calls())
      if (c.rows >= 0) rows.push_back(c.rows);
    return rows;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<TForwarded> calls_;
};

class TForwardingService : public mw::TkbmMWService {
 public:
  TForwardingService(mw::TkbmMWServiceDefinition& d, mw::IEmbeddedServer& inner, TForwardLog& log)
      : mw::TkbmMWService(d), inner_(inner), log_(log) {}
  std::string GetPrefServiceName() const override { return Definition().ServiceName(); }
  std::string GetVersion() const override { return ""; }
  core::Variant ProcessRequest(mw::TkbmMWRequestContext& context, const std::string& function,
                               const core::VariantArray& args) override {
    const mw::TkbmMWRequest& r = context.Request();
    // Copied before the request goes on, so the entry shows what the client sent even when
    // forwarding throws.
    TForwarded call{function, r.Attributes, args};
    mw::TkbmMWPooledSimpleClient client(&inner_.Pool());
    client.SetStateID(r.StateID);
    client.SetSessionText(r.SessionText);
    client.SetRequestIdValue(r.RequestId);
    client.Identity() = r.Identity;
    client.RequestAttributes() = r.Attributes;
    try {
      core::Variant result = client.Request(Definition().ServiceName(), r.ServiceVersion, function, args);
      // The answer is expected as {rows, flag}. Each test guards the next access: {{r1, r2},
      // false} gives 2, while an empty array or a plain value leaves -1.
      if ((function == "QUERY" || function == "QUERYMORE") && result.Type() == core::VarType::Array &&
          !result.AsArray().empty() && result.AsArray()[0].Type() == core::VarType::Array)
        call.rows = static_cast<int>(result.AsArray()[0].AsArray().size());
      log_.Add(std::move(call));
      // Result attributes travel beside the result; without this copy the client would miss values
      // such as a cursor id.
      context.ResultAttributes() = client.ResultAttributes();
      context.SetStateID(client.StateID());
      return result;
    } catch (...) {
      // A failed request is logged too, and the rethrow lets the client see the inner server's own
      // exception.
      log_.Add(std::move(call));
      throw;
    }
  }

 private:
  mw::IEmbeddedServer& inner_;
  TForwardLog& log_;
};

// A request goes from pool_ through the local transport to server_, whose forwarding service
// repeats it on the pool of inner_. The log is held by reference and must outlive this object.
class TCountingServer : public mw::IEmbeddedServer {
 public:
  TCountingServer(std::unique_ptr<mw::IEmbeddedServer> inner, TForwardLog& log)
      : inner_(std::move(inner)), transport_(server_) {
    // Both services appear under the names the inner server uses, so the client addresses them
    // unchanged.
    for (const std::string& name : {inner_->DataServiceName(), inner_->ManagementServiceName()}) {
      server_.RegisterService(std::make_unique<mw::TkbmMWFactoryServiceDefinition>(
          name, "", 0, [this, &log](mw::TkbmMWServiceDefinition& d) {
            return std::make_unique<TForwardingService>(d, *inner_, log);
          }));
    }
    server_.SetActive(true);
    pool_.SetTransportTemplate(std::make_unique<mw::TkbmMWLocalClientTransport>(transport_));
  }
  ~TCountingServer() override { server_.SetActive(false); }
  mw::TkbmMWClientConnectionPool& Pool() override { return pool_; }
  std::string DataServiceName() const override { return inner_->DataServiceName(); }
  std::string ManagementServiceName() const override { return inner_->ManagementServiceName(); }
  std::string StreamFormat() const override { return inner_->StreamFormat(); }

 private:
  // Declared first and therefore destroyed last, since the forwarding services in server_ hold a
  // reference to it.
  std::unique_ptr<mw::IEmbeddedServer> inner_;
  mw::TkbmMWServer server_;
  mw::TkbmMWLocalServerTransport transport_;
  mw::TkbmMWClientConnectionPool pool_;
};

inline const char* const kCountingFactory = "counting";

// The next CreateEmbeddedServer wraps the server of the factory registered before this one.
inline void InstallCountingFactory(TForwardLog& log) {
  mw::RegisterEmbeddedServerFactory(kCountingFactory, [&log](const mw::TEmbeddedServerParams& params) {
    // Unregistering comes before CreateEmbeddedServer, which consults the registry again and could
    // otherwise pick this factory and recurse. One installation therefore wraps one server.
    mw::UnregisterEmbeddedServerFactory(kCountingFactory);
    return std::unique_ptr<mw::IEmbeddedServer>(
        std::make_unique<TCountingServer>(mw::CreateEmbeddedServer(params), log));
  });
}

}  // namespace mwclient_test
