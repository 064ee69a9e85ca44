/*
 * Registers the service that carries middleware requests to Java and handles the log lines coming
 * back. The definition holds the Java caller for its service instances; ProcessRequest puts the
 * session and request ids in front of the client's arguments and passes the call on. The first
 * service instance installs the log callback and the last one removes it. A process-wide flag
 * decides whether that callback writes anything.
 */
#include "appserverbridge/javaservice.h"

#include <cerrno>
#include <cstdlib>

#include <atomic>

#include "appserverbridge/consts.h"
#include "servercalls/javaerrors.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/variant.h"
#include "core/log.h"

namespace apsbridge {

const char* const kJavaSettingMode = "Mode";
const char* const kJavaSettingFirstPath = "FirstPath";
const char* const kJavaSettingSecondPath = "SecondPath";
const char* const kJavaSettingLibraryDir = "LibraryDir";
const char* const kJavaSettingClass = "JavaClass";
const char* const kJavaSettingMethod = "JavaMethod";
const char* const kJavaSettingSwitches[4] = {"Switch1", "Switch2", "Switch3", "Switch4"};

namespace {

// Atomic, so that one thread can switch logging while the callback reads the flag on another.
std::atomic<bool> g_eventLogInUse{false};

// The Java package path of the service: the prefix of the server's classes with "/".
std::string JavaPackagePath() {
  std::string path = kJavaPackagePrefix;
  // A prefix such as "a.b" becomes "a/b"; RegisterJavaDBService appends the rest of the class path
  // with its own leading slash.
  for (char& c : path)
    if (c == '.') c = '/';
  return path;
}

// Higher numbers mean less severe here. JavaLogCallback passes 2 to 6, and 2 falls to the default,
// "ERROR".
const char* LevelName(int eventLevel) {
  switch (eventLevel) {
    case 6: return "TRACE";
    case 5: return "DEBUG";
    case 4: return "INFO";
    case 3: return "WARNING";
    default: return "ERROR";
  }
}

}  // namespace

TJavaDBServiceDefinition::TJavaDBServiceDefinition(std::shared_ptr<appserver::IJavaCaller> caller)
    : mw::TkbmMWServiceDefinition(kJavaServiceName, kJavaServiceVersion, 1), caller_(std::move(caller)) {}

// Instances are destroyed here, while caller_ is still alive, because DestroyLastService needs it;
// members are already gone when the base destructor runs.
TJavaDBServiceDefinition::~TJavaDBServiceDefinition() { DestroyInstances(); }

std::unique_ptr<mw::TkbmMWService> TJavaDBServiceDefinition::CreateService() {
  return std::make_unique<TkbmMWJavaDBService>(*this);
}

std::string TkbmMWJavaDBService::GetPrefServiceName() const { return kJavaServiceName; }
std::string TkbmMWJavaDBService::GetVersion() const { return kJavaServiceVersion; }

appserver::IJavaCaller& TkbmMWJavaDBService::Caller() const {
  // The cast relies on these services being created by TJavaDBServiceDefinition, as CreateService
  // does. A null caller fails the contract instead of being dereferenced.
  appserver::IJavaCaller* caller = static_cast<TJavaDBServiceDefinition&>(Definition()).JavaCaller();
  core::Contract(caller != nullptr, "Не создана виртуальная машина Java.");
  return *caller;
}

void TkbmMWJavaDBService::ConstructFirstService() {
  appserver::IJavaCaller& caller = Caller();
  try {
    caller.SetLogCallback(&JavaLogCallback);
  } catch (const std::exception& e) {
    // Logged and then rethrown, so the creation of the first service still fails for its caller.
    core::LogException(e);
    throw;
  }
}

void TkbmMWJavaDBService::DestroyLastService() { Caller().SetLogCallback({}); }

core::Variant TkbmMWJavaDBService::ProcessRequest(mw::TkbmMWRequestContext& context, const std::string& function,
                                                  const core::VariantArray& args) {
  const mw::TkbmMWRequest& request = context.Request();
  core::VariantArray callArgs;
  callArgs.reserve(args.size() + 2);
  callArgs.emplace_back(request.SessionText);
  // A missing request id is sent as an empty string so that the later arguments keep their
  // positions: [x, y] always arrives as [session, id, x, y].
  callArgs.emplace_back(request.RequestId.IsEmptyOrNull() ? std::string() : request.RequestId.AsString());
  callArgs.insert(callArgs.end(), args.begin(), args.end());
  const core::Variant rules = context.RequestAttributes().Get(kAttrServerRules);
  // The type is tested before AsBool. An absent attribute, one of another type or False all make
  // the call count as a client's; only a Boolean True selects ServerRules.
  const appserver::TCallOrigin origin = rules.Type() == core::VarType::Boolean && rules.AsBool()
                                            ? appserver::TCallOrigin::ServerRules
                                            : appserver::TCallOrigin::Client;
  return Caller().ProcessRequestFrom(origin, function, core::Variant(std::move(callArgs)));
}

void RegisterJavaDBService(mw::TkbmMWServer& server, const std::string& firstPath, const std::string& secondPath,
                           const std::string& libraryDir, std::shared_ptr<appserver::IJavaCaller> caller) {
  const char* path = std::getenv("PATH");
  // Checked before the definition is made, so a failure leaves nothing registered on the server.
  if (path == nullptr || *path == '\0')
    throw core::EError(core::Format("Не удалось получить значение перменной окружения \"%s\".", {"PATH"}) + "\r\n" +
                       core::Format("Код ошибки системы: %d.", {errno}));
  auto definition = std::make_unique<TJavaDBServiceDefinition>(std::move(caller));
  definition->SetSetting(kJavaSettingMode, 2);
  definition->SetSetting(kJavaSettingFirstPath, firstPath);
  definition->SetSetting(kJavaSettingSecondPath, secondPath);
  definition->SetSetting(kJavaSettingLibraryDir, libraryDir);
  definition->SetSetting(kJavaSettingClass, JavaPackagePath() + "/kbmmw/JavaSqlClient");
  definition->SetSetting(kJavaSettingMethod, "processRequest");
  // Paired by index with kJavaSettingSwitches: the first two are off, the last two on.
  const bool switches[4] = {false, false, true, true};
  for (int i = 0; i < 4; ++i) definition->SetSetting(kJavaSettingSwitches[i], switches[i]);
  server.RegisterService(std::move(definition), false);
}

void SetEventLogInUse(bool inUse) { g_eventLogInUse = inUse; }
bool IsEventLogInUse() { return g_eventLogInUse; }

// Exceptions thrown while a line is written don't travel back to the code that logs: standard ones
// are offered to the log, others are dropped. With the flag off, even an invalid level passes
// unnoticed.
void JavaLogCallback(int level, const std::string& text) {
  try {
    if (!IsEventLogInUse()) return;
    // The range keeps 7 - level within 2 to 6; a level of 0 or 6 raises an error that ends in the
    // handler below.
    if (level < 1 || level > 5)
      throw core::EError(core::Format("Неизвестный код уровня протоколирования: %d", {level}));
    const int eventLevel = 7 - level;  // 1 -> 6 (trace) ... 5 -> 2 (error)
    core::LogPrintLn(std::string("[") + LevelName(eventLevel) + "] " + text);
  } catch (const std::exception& e) {
    core::LogExceptionIfNeed(e);
  } catch (...) {
  }
}

}  // namespace apsbridge
