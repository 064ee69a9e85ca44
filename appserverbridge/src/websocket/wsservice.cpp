/*
 * Answers named calls by looking them up in a table of functions that work through the application
 * server container. The table is filled in the service's constructor, first with the built-in
 * functions and then by ServiceSetupProc, which the services share. The container arrives later,
 * in ConstructService, so the functions ask for it when they are called and not when they are
 * registered. ProcessRequest ties this together: it finds the function, keeps exception logging on
 * for the call, logs the arguments and the result, and rethrows what fails.
 */
#include "websocket/wsservice.h"

#include "appserver/procedures.h"
#include "appserverbridge/consts.h"
#include "appserverbridge/wscommands.h"
#include "appserverbridge/wsreports.h"
#include "core/exceptions.h"
#include "core/log.h"
#include "mwhost/reportjob.h"
#include "servercalls/valuetext.h"
#include "websocket/wsconfig.h"

namespace apsbridge {

// Atomic, so one thread may set the hook while another builds a service.
std::atomic<TServiceSetupProc> ServiceSetupProc{nullptr};

namespace {

const char* const kReadTimeoutParam = "http.readTimeout";

std::string CallerSession(const mw::TkbmMWRequestContext& context) { return context.Request().SessionText; }

// A request without an id gives an empty text, which the report operations replace with a newly
// made id.
std::string CallerRequestId(const mw::TkbmMWRequestContext& context) {
  const core::Variant& id = context.Request().RequestId;
  return id.IsEmptyOrNull() ? std::string() : id.AsString();
}

// The count must match exactly, so surplus arguments are refused too. Called before a function
// indexes its arguments.
void NeedArgs(const core::VariantArray& args, std::size_t count) {
  core::Contract(args.size() == count, "Неверное число аргументов");
}

// The arguments as the call log shows them: the identity texts of "notify-shutdown"
// (its third and fourth arguments) are secrets.
std::string ShownArguments(const std::string& function, const core::VariantArray& args) {
  if (function != "notify-shutdown") return VariantArrayToStr(args, false);
  core::VariantArray shown = args;
  // Masks a copy, so the call itself still gets the real values. It runs from the third argument
  // to the end: four arguments a, b, c, d are logged as a, b and two masks, and a surplus fifth
  // would be masked as well.
  for (std::size_t i = 2; i < shown.size(); ++i) shown[i] = core::Variant(appserver::kHiddenSecretValue);
  return VariantArrayToStr(shown, false);
}

// Exception logging on for the call when it is off.
struct TExceptionLogOn {
  // Initialised before the constructor body, so it records the state found on entry. Only the
  // object that switched logging on switches it off again; a nested one finds it on and leaves it
  // alone.
  bool switched = !core::IsExceptionLog();
  TExceptionLogOn() {
    if (switched) core::EnableExceptionLog();
  }
  ~TExceptionLogOn() {
    if (switched) core::DisableExceptionLog();
  }
  // A copy would carry the same switched flag and turn logging off a second time.
  TExceptionLogOn(const TExceptionLogOn&) = delete;
  TExceptionLogOn& operator=(const TExceptionLogOn&) = delete;
};

// The caller's output stream behind an object handle.
core::TStream& CallerStream(const core::Variant& handle) {
  auto* object =
      dynamic_cast<TReportOutputStream*>(handle.Type() == core::VarType::Object ? handle.AsObject() : nullptr);
  if (!object) throw EReportResultError("Поток для результата отчета не задан или уже освобожден");
  return object->Stream();
}

}  // namespace

TkbmMWWebSocketServiceDefinition::TkbmMWWebSocketServiceDefinition(TWebSocketContainer* container)
    : mw::TkbmMWServiceDefinition(kJavaServiceName, kJavaServiceVersion, 0), container_(container) {}

// The instances go while this class is still whole. In the base destructor the derived part, with
// its container pointer, would already be gone.
TkbmMWWebSocketServiceDefinition::~TkbmMWWebSocketServiceDefinition() { DestroyInstances(); }

std::unique_ptr<mw::TkbmMWService> TkbmMWWebSocketServiceDefinition::CreateService() {
  return std::make_unique<TkbmMWWebsocketService>(*this);
}

TkbmMWWebsocketService::TkbmMWWebsocketService(mw::TkbmMWServiceDefinition& definition)
    : mw::TkbmMWService(definition) {
  // The table has to exist before RegisterFunctions puts the first name into it.
  InitFunctionsList();
  RegisterFunctions();
}

TkbmMWWebsocketService::~TkbmMWWebsocketService() = default;

std::string TkbmMWWebsocketService::GetPrefServiceName() const { return kJavaServiceName; }
std::string TkbmMWWebsocketService::GetVersion() const { return kJavaServiceVersion; }

void TkbmMWWebsocketService::ConstructService() {
  // The cast is unchecked, so the service may only be created under this definition class. The
  // pointer is copied: a later SetContainer on the definition does not reach a service already
  // constructed.
  container_ = static_cast<TkbmMWWebSocketServiceDefinition&>(Definition()).Container();
}

TWebSocketContainer& TkbmMWWebsocketService::Container() const {
  core::Contract(container_ != nullptr, "Не задан контейнер соединения с сервером приложений");
  return *container_;
}

void TkbmMWWebsocketService::InitFunctionsList() {
  if (!functionMap_) functionMap_ = std::make_unique<core::DMap<std::string, std::size_t>>();
}

// The table holds positions rather than pointers, because the list may move its elements as it
// grows. The built-in "run-report" sits at 11 of 15; registering that name again appends at 15 and
// points the name there.
void TkbmMWWebsocketService::RegisterFunction(const std::string& name, TWebsocketServiceFunction function) {
  core::Contract(!name.empty() && function != nullptr, "Неверная функция сервиса");
  functions_.push_back(std::move(function));
  functionMap_->Put(name, functions_.size() - 1);
}

// For objects that added functions work with. instances_ is declared last and so freed first,
// which means a function must not touch such an object from its captures' destructors.
void TkbmMWWebsocketService::RegisterInstance(std::unique_ptr<core::TWBaseClass> object) {
  if (!instances_) instances_ = std::make_unique<std::vector<std::unique_ptr<core::TWBaseClass>>>();
  instances_->push_back(std::move(object));
}

// Hands out a copy, so registering the name again during a call does not disturb the function that
// is running. When the name is unknown, function is left as it was.
bool TkbmMWWebsocketService::FindFunction(const std::string& name, TWebsocketServiceFunction& function) const {
  const std::size_t* index = functionMap_->Find(name);
  if (!index) return false;
  function = functions_[*index];
  return true;
}

// The functions capture this, so a copy taken through FindFunction must not be called once the
// service is freed.
void TkbmMWWebsocketService::RegisterFunctions() {
  using Context = mw::TkbmMWRequestContext;
  using Args = core::VariantArray;
  RegisterFunction("get-server-time",
                   [this](Context&, const Args&) { return core::Variant(wsGetServerTime(Container())); });
  RegisterFunction("notify-shutdown", [this](Context&, const Args& a) {
    wsNotifyShutdown(Container(), a);
    return core::Variant::Null();
  });
  RegisterFunction("unlock-clients", [this](Context&, const Args& a) {
    wsUnlockClients(Container(), a);
    return core::Variant::Null();
  });
  RegisterFunction("get-client-count",
                   [this](Context&, const Args& a) { return core::Variant(wsGetClientsCount(Container(), a)); });
  RegisterFunction("get-job-count",
                   [this](Context&, const Args& a) { return core::Variant(wsGetJobsCount(Container(), a)); });
  RegisterFunction("get-versions",
                   [this](Context&, const Args& a) { return core::Variant(wsGetVersions(Container(), a)); });
  RegisterFunction("get-scheduler-state", [this](Context& ctx, const Args& a) {
    NeedArgs(a, 1);
    return core::Variant(wsGetSchedulerState(Container(), a[0].AsString(), CallerRequestId(ctx)));
  });
  RegisterFunction("convert-to-sql",
                   [this](Context&, const Args& a) { return core::Variant(wsConvertToSql(Container(), a)); });
  RegisterFunction("check-client-updates", [this](Context& ctx, const Args& a) {
    return core::Variant(wsCheckClientUpdates(Container(), CallerSession(ctx), a));
  });
  RegisterFunction("get-config-param", [this](Context&, const Args& a) {
    NeedArgs(a, 1);
    // An unknown parameter name gives an empty text, not an error.
    if (a[0].AsString() != kReadTimeoutParam) return core::Variant(std::string());
    return core::Variant(std::to_string(Container().ResponseWaitTimeout()));
  });
  RegisterFunction("set-config-param", [this](Context&, const Args& a) {
    NeedArgs(a, 2);
    // Other names are accepted and ignored; the caller gets the same Null either way.
    if (a[0].AsString() == kReadTimeoutParam) {
      const std::int32_t ms = a[1].AsInt();
      TWebSocketContainer& c = Container();
      // The running container changes first, so the new timeout is already in force if writing the
      // file then fails.
      c.SetResponseWaitTimeout(ms);
      // The file the settings came from; a container set up without one keeps the change
      // in memory only.
      const std::string folder = c.ConfigFolder();
      if (!folder.empty()) UpdateResponeWaitMilliSecondsInCnfFile(folder, ms);
    }
    return core::Variant::Null();
  });
  RegisterFunction("run-report", [this](Context& ctx, const Args& a) {
    NeedArgs(a, 1);
    return core::Variant(
        wsRunReport(Container(), CallerSession(ctx), CallerRequestId(ctx), mwhost::VariantToReportJob(a[0])));
  });
  RegisterFunction("download-report-result", [this](Context& ctx, const Args& a) {
    NeedArgs(a, 2);
    std::string fileName;
    mwhost::TReportOpenMode mode = mwhost::TReportOpenMode::None;
    bool flag = false;
    wsDownloadReportResult(Container(), CallerSession(ctx), CallerRequestId(ctx), a[0].AsInt64(), a[1].AsString(),
                           fileName, mode, flag);
    // The out parameters become one array in a fixed order: the full path, the open mode as an
    // integer, the flag.
    return core::Variant(
        core::VariantArray{core::Variant(fileName), core::Variant(static_cast<int>(mode)), core::Variant(flag)});
  });
  RegisterFunction("express-run-report", [this](Context& ctx, const Args& a) {
    NeedArgs(a, 2);
    const mwhost::TReportJob job = mwhost::VariantToReportJob(a[0]);
    // Resolved before anything is sent, so a bad handle fails here without starting a run.
    core::TStream& output = CallerStream(a[1]);
    std::int64_t value = 0;
    wsExpressRunReport(Container(), CallerSession(ctx), CallerRequestId(ctx), job, output, value);
    return core::Variant(value);
  });
  RegisterFunction("cancel-report", [this](Context& ctx, const Args& a) {
    wsCancelReport(Container(), CallerSession(ctx), a);
    return core::Variant::Null();
  });
  // Loaded once, so the test and the call see the same pointer. It comes last, so the hook can
  // replace a built-in function by registering its name again. The container is not set yet, and a
  // hook that calls Container() at this point fails its contract.
  if (const TServiceSetupProc setup = ServiceSetupProc.load()) setup(*this);
}

core::Variant TkbmMWWebsocketService::ProcessRequest(mw::TkbmMWRequestContext& context, const std::string& function,
                                                     const core::VariantArray& args) {
  TWebsocketServiceFunction call;
  // Decided before the container is asked for, so a name left to the base class works without one.
  if (!FindFunction(function, call)) return mw::TkbmMWService::ProcessRequest(context, function, args);
  // Declared outside the try block on purpose: an object inside it would be destroyed before the
  // handler runs, and logging could be off again when the exception is to be logged.
  TExceptionLogOn logOn;
  TWebSocketContainer& c = Container();
  try {
    // The level is tested first, so the argument text is not built when nothing would be logged.
    if (c.IsLogging(5)) c.LogDebug(function + ". " + ShownArguments(function, args));
    core::Variant result = call(context, args);
    if (c.IsLogging(5)) c.LogDebug(function + " end." + (result.IsNull() ? "" : " " + VariantToStr(result, false)));
    return result;
  } catch (const std::exception& e) {
    core::LogExceptionIfNeed(e);
    // Rethrows the same object, so the caller still sees the original exception type.
    throw;
  }
}

// The server takes over the definition, but the container stays the caller's and must outlive the
// services that use it.
TkbmMWWebSocketServiceDefinition& RegisterWebsocketJavaDBService(mw::TkbmMWServer& server,
                                                                 TWebSocketContainer* container) {
  auto definition = std::make_unique<TkbmMWWebSocketServiceDefinition>(container);
  return static_cast<TkbmMWWebSocketServiceDefinition&>(server.RegisterService(std::move(definition), false));
}

}  // namespace apsbridge
