// Services of the middleware server: a request, the context a service answers it
// in, the service base class and its definition (one per registered name and version).
//
// A definition creates service instances on demand and keeps finished ones for the
// next request, so one instance serves one request at a time. The first instance a
// definition creates gets `ConstructFirstService` after `ConstructService`; the last
// one destroyed (when the server is deactivated or destroyed) gets `DestroyLastService`
// before `DestroyService`. The base `ProcessRequest` dispatches to the functions a
// service registered with `RegisterFunction` (names compared after ASCII upper-casing)
// and hands any other name to `PerformUnknownFunction`, which raises
// `EkbmMWException` with `kMWErrUnknownFunction`; services that forward every name
// (the bridge's "JavaService") override `ProcessRequest`.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/variant.h"
#include "middleware/attributes.h"
#include "middleware/identity.h"

namespace mw {

constexpr std::int32_t kNoStateID = -1;

// One call as it travels from a client to a service.
struct TkbmMWRequest {
  std::string ServiceName;
  std::string ServiceVersion;  // empty: any version of the name
  std::string FunctionName;
  core::VariantArray Args;
  TkbmMWClientIdentity Identity;
  std::int32_t StateID = kNoStateID;
  std::string SessionText;  // the client's session text (the Java session id)
  core::Variant RequestId;  // the client's request-id value (Empty: unassigned)
  TkbmMWAttributes Attributes;
};

// The answer: the result Variant, the result attributes and the state id the
// service left (a login assigns one).
struct TkbmMWResponse {
  core::Variant Result;
  TkbmMWAttributes Attributes;
  std::int32_t StateID = kNoStateID;
};

// What a service sees of the request it answers.
class TkbmMWRequestContext {
 public:
  explicit TkbmMWRequestContext(const TkbmMWRequest& request) : request_(request), stateID_(request.StateID) {}
  const TkbmMWRequest& Request() const { return request_; }
  const TkbmMWAttributes& RequestAttributes() const { return request_.Attributes; }
  TkbmMWAttributes& ResultAttributes() { return resultAttributes_; }
  std::int32_t StateID() const { return stateID_; }
  void SetStateID(std::int32_t id) { stateID_ = id; }

 private:
  const TkbmMWRequest& request_;
  TkbmMWAttributes resultAttributes_;
  std::int32_t stateID_;
};

class TkbmMWServiceDefinition;

class TkbmMWService {
 public:
  explicit TkbmMWService(TkbmMWServiceDefinition& definition) : definition_(definition) {}
  virtual ~TkbmMWService() = default;
  TkbmMWService(const TkbmMWService&) = delete;
  TkbmMWService& operator=(const TkbmMWService&) = delete;

  virtual std::string GetPrefServiceName() const = 0;
  virtual std::string GetVersion() const = 0;
  virtual int GetFlags() const { return 0; }

  virtual void ConstructService() {}
  virtual void DestroyService() {}
  virtual void ConstructFirstService() {}
  virtual void DestroyLastService() {}

  virtual core::Variant ProcessRequest(TkbmMWRequestContext& context, const std::string& function,
                                       const core::VariantArray& args);

  TkbmMWServiceDefinition& Definition() const { return definition_; }

 protected:
  using TFunction = std::function<core::Variant(TkbmMWRequestContext&, const core::VariantArray&)>;
  void RegisterFunction(const std::string& name, TFunction function);
  virtual core::Variant PerformUnknownFunction(TkbmMWRequestContext& context, const std::string& function,
                                               const core::VariantArray& args);

 private:
  TkbmMWServiceDefinition& definition_;
  std::map<std::string, TFunction> functions_;  // by upper-cased name
};

// A registered service: name, version, flags, settings and the instances made so far.
class TkbmMWServiceDefinition {
 public:
  TkbmMWServiceDefinition(std::string name, std::string version, int flags = 0)
      : name_(std::move(name)), version_(std::move(version)), flags_(flags) {}
  // Destroys the idle instances. A derived definition whose services use its own
  // members calls DestroyInstances in its destructor, while those members still live.
  virtual ~TkbmMWServiceDefinition();
  TkbmMWServiceDefinition(const TkbmMWServiceDefinition&) = delete;
  TkbmMWServiceDefinition& operator=(const TkbmMWServiceDefinition&) = delete;

  const std::string& ServiceName() const { return name_; }
  const std::string& ServiceVersion() const { return version_; }
  int Flags() const { return flags_; }

  // Free-form settings of the definition (a service base's paths, modes, switches).
  core::Variant Setting(const std::string& name) const { return settings_.Get(name); }
  void SetSetting(const std::string& name, core::Variant value) { settings_.Set(name, std::move(value)); }

  // An instance for one request (an idle one, or a new one); give it back with Release.
  std::unique_ptr<TkbmMWService> Acquire();
  void Release(std::unique_ptr<TkbmMWService> service);
  // Destroys the idle instances (the last instance of all gets DestroyLastService).
  void DestroyInstances();
  std::size_t InstanceCount() const;

 protected:
  virtual std::unique_ptr<TkbmMWService> CreateService() = 0;

 private:
  void DestroyLocked(std::unique_ptr<TkbmMWService> service);

  std::string name_;
  std::string version_;
  int flags_;
  TkbmMWAttributes settings_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<TkbmMWService>> idle_;
  std::size_t live_ = 0;
  bool firstConstructed_ = false;
};

// A definition whose instances come from a factory function.
class TkbmMWFactoryServiceDefinition : public TkbmMWServiceDefinition {
 public:
  using TFactory = std::function<std::unique_ptr<TkbmMWService>(TkbmMWServiceDefinition&)>;
  TkbmMWFactoryServiceDefinition(std::string name, std::string version, int flags, TFactory factory)
      : TkbmMWServiceDefinition(std::move(name), std::move(version), flags), factory_(std::move(factory)) {}
  ~TkbmMWFactoryServiceDefinition() override { DestroyInstances(); }

 protected:
  std::unique_ptr<TkbmMWService> CreateService() override { return factory_(*this); }

 private:
  TFactory factory_;
};

}  // namespace mw
