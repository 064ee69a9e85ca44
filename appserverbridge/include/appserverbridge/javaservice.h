// The "JavaService" middleware service (version "1.0"): the bridge's door to the
// application server. Where the original hosted a Java virtual machine, the service
// holds an `appserver::IJavaCaller` given at registration and calls it once per
// request.
//
// A request's function name goes to the caller unchanged; its argument array is
//   [session id, request id, the function's own arguments ...]
// where the session id is the client's session text and the request id the client's
// request-id value as text (empty when unassigned). A request whose attribute
// kAttrServerRules is true (the bridge's triggers and server functions make it) goes to the
// caller as the server rules' (IJavaCaller::ProcessRequestFrom), any other as a client's. The application server knows each
// request by that id ("cancel-request" names it). A failure of the server
// (`appserver::EJavaSideError`, whose message is the server's "<class>: <message>")
// leaves the service as it is; the transport delivers it to the client as a middleware
// exception with that message, which `RequestJavaServer` maps (javaerrors.h).
//
// The first instance registers `JavaLogCallback` as the server's log receiver; the
// last one removes it.
#pragma once

#include <memory>
#include <string>

#include "appserver/javacaller.h"
#include "middleware/server.h"
#include "middleware/service.h"

namespace apsbridge {

// Definition settings of the service, written by RegisterJavaDBService.
extern const char* const kJavaSettingMode;  // 2
extern const char* const kJavaSettingFirstPath;
extern const char* const kJavaSettingSecondPath;
extern const char* const kJavaSettingLibraryDir;
extern const char* const kJavaSettingClass;        // "<package path>/kbmmw/JavaSqlClient"
extern const char* const kJavaSettingMethod;       // "processRequest"
extern const char* const kJavaSettingSwitches[4];  // false, false, true, true

class TJavaDBServiceDefinition : public mw::TkbmMWServiceDefinition {
 public:
  explicit TJavaDBServiceDefinition(std::shared_ptr<appserver::IJavaCaller> caller);
  ~TJavaDBServiceDefinition() override;
  appserver::IJavaCaller* JavaCaller() const { return caller_.get(); }

 protected:
  std::unique_ptr<mw::TkbmMWService> CreateService() override;

 private:
  std::shared_ptr<appserver::IJavaCaller> caller_;
};

class TkbmMWJavaDBService : public mw::TkbmMWService {
 public:
  using mw::TkbmMWService::TkbmMWService;

  std::string GetPrefServiceName() const override;  // "JavaService"
  std::string GetVersion() const override;          // "1.0"
  int GetFlags() const override { return 1; }
  void ConstructFirstService() override;
  void DestroyLastService() override;

  core::Variant ProcessRequest(mw::TkbmMWRequestContext& context, const std::string& function,
                               const core::VariantArray& args) override;

 private:
  appserver::IJavaCaller& Caller() const;
};

// Registers the service on server with the caller standing for the Java side, and
// writes the definition settings (mode, the two paths, the library folder, class,
// method, switches). PATH must be readable (the refusal keeps the original message);
// no search path is changed: the server runs in process and loads no libraries.
// Raises core::EError.
void RegisterJavaDBService(mw::TkbmMWServer& server, const std::string& firstPath, const std::string& secondPath,
                           const std::string& libraryDir, std::shared_ptr<appserver::IJavaCaller> caller);

// The system's event log switch: the server's log lines are written only while it is on
// (off at load).
void SetEventLogInUse(bool inUse);
bool IsEventLogInUse();

// The receiver of the server's log lines. Levels 1 to 5 (trace, debug, information,
// warning, error) are written as one log line; another level is refused inside the
// callback ("Неизвестный код уровня протоколирования: %d") and never returns to the caller.
void JavaLogCallback(int level, const std::string& text);

}  // namespace apsbridge
