/*
 * Carries the settings of a background job from the customer to the executor as streamable
 * components, and applies them there. The customer fills TBkgParams through Create, which captures
 * its folders and project settings and takes connection parameters as a child component. After
 * streaming, Loaded finds that child again, TurnBkgParams puts the settings into force in the
 * executor's process, and GetBkgDBC builds the connection from the child. Each StaticClass
 * describes the properties that travel, and the two Register functions add the creatable classes
 * to the component registry or take them out.
 */
#include "qel/background/bkgcomponents.h"

#include <unistd.h>

#include "appserverbridge/consts.h"
#include "appserverbridge/embeddedserver.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "core/files.h"
#include "dataschema/projparams.h"
#include "mwclient/connection.h"
#include "mwclient/embedded.h"
#include "os/process.h"
#include "qel/background/bkgprojectconfig.h"
#include "qel/background/bkgticket.h"
#include "qel/background/bkgworkdir.h"
#include "ui/authorization.h"
#include "ui/connection.h"
#include "ui/middleware.h"
#include "ui/sqlsupport.h"

namespace qel {

// Loaded recognises the connection parameters by this name alone, so writer and reader must agree
// on it.
const char* const kBkgDBCParamsComponentName = "DBCParamsComponent";

namespace {

// The executor's connection features: the server feature the executor always sets ("8IA3F9P5T") on
// both feature parameters.
constexpr const char* kBkgDBFeature = "8IA3F9P5T";

const std::vector<std::string> kFlagNames = {"bpfCanExecuteWithoutCustomer", "bpfNeedUseMainAppDataDir",
                                             "bpfNeedChangeStartDirectory", "bpfNeedProjectConfig"};

}  // namespace

// Answers the local-folder lookup of "APPDATA" with the customer's folder while it lives.
struct TBkgParams::TAppDataAnswer {
  std::string Folder;
  core::TEventHandler Handler;
  ~TAppDataAnswer() { core::RemoveAppEventHandler(core::evGetLocalDirName, Handler); }
};

// The null factory marks a class that serves only as a base and cannot be created from a stream.
// The descriptor is built on the first call and shared from then on.
const dataschema::TComponentClass& TABkgParams::StaticClass() {
  static const dataschema::TComponentClass cls("TABkgParams", &dataschema::TPersistentComponent::StaticClass(),
                                               nullptr);
  return cls;
}

TBkgParams::TBkgParams() = default;
TBkgParams::~TBkgParams() = default;

const dataschema::TComponentClass& TBkgParams::StaticClass() {
  // The lambda runs once, on the first call, so the properties are added a single time. Their
  // names are part of the streamed form, and customer and executor must use the same ones. ExeName
  // is not listed and therefore stays with the customer, while the connection parameters travel as
  // a child component and not as a property.
  static const dataschema::TComponentClass& cls = [] () -> const dataschema::TComponentClass& {
    static dataschema::TComponentClass c("TBkgParams", &TABkgParams::StaticClass(),
                                         &dataschema::TComponentClass::Make<TBkgParams>);
    c.AddString("BkgLogFileName", &TBkgParams::BkgLogFileName);
    c.AddString("BkgLogTitleDopInfo", &TBkgParams::BkgLogTitleDopInfo);
    c.AddSet("Flags", &TBkgParams::Flags, kFlagNames);
    c.AddInt64("BkgUserPrivateCode", &TBkgParams::BkgUserPrivateCode);
    c.AddString("BkgUserPrivateCodeType", &TBkgParams::BkgUserPrivateCodeType);
    c.AddInteger("BkgUserPrivateCodeSize", &TBkgParams::BkgUserPrivateCodeSize);
    c.AddInteger("BkgUserAccessLevel", &TBkgParams::BkgUserAccessLevel);
    c.AddInteger("BkgAccessCategory", &TBkgParams::BkgAccessCategory);
    c.AddString("BkgProjConfigCopy", &TBkgParams::BkgProjConfigCopy);
    c.AddString("BkgAppDataDir", &TBkgParams::BkgAppDataDir);
    c.AddString("BkgTempDir", &TBkgParams::BkgTempDir);
    return c;
  }();
  return cls;
}

std::unique_ptr<TBkgParams> TBkgParams::Create(std::unique_ptr<TABkgDBCParams> dbcParams, const std::string& exeName,
                                               const std::string& logFileName, TBkgParamsFlags flags,
                                               const std::string& logTitleDopInfo) {
  auto params = std::make_unique<TBkgParams>();
  params->ExeName = exeName;
  params->BkgLogFileName = logFileName;
  params->Flags = flags;
  params->BkgLogTitleDopInfo = logTitleDopInfo;
  params->set_DBCParams(std::move(dbcParams));
  // Has to follow the assignment of Flags, which decides what is captured.
  params->CopyBkgParams();
  return params;
}

// Runs in the customer, whose folders and project settings are the ones wanted; what no flag asks
// for stays empty and is not applied later.
void TBkgParams::CopyBkgParams() {
  if (Flags & BkgFlag(bpfNeedProjectConfig))
    BkgProjConfigCopy = ConvertParamsStorageToJsonStr(dataschema::PublicProjParams().get());
  if (Flags & BkgFlag(bpfNeedUseMainAppDataDir)) BkgAppDataDir = core::GetLocalDirName("APPDATA");
  if (Flags & BkgFlag(bpfNeedChangeStartDirectory)) BkgTempDir = core::GetPrivateTempDir();
}

// The executor's counterpart of CopyBkgParams, driven by the same flags. Its effects reach the
// whole process: an event handler, the working directory and the public project settings.
void TBkgParams::TurnBkgParams() {
  // An empty folder installs no handler, so the executor's own lookup stays in force.
  if ((Flags & BkgFlag(bpfNeedUseMainAppDataDir)) && !BkgAppDataDir.empty()) {
    auto answer = std::make_shared<TAppDataAnswer>();
    answer->Folder = BkgAppDataDir;
    const std::string folder = BkgAppDataDir;
    answer->Handler = core::TEventHandler([folder](core::TComEvent& event) {
      auto* asked = event.DataAs<core::TLocalDirNameEvent>();
      // Lookups of other folder names are passed on to the remaining handlers.
      if (asked->Name != "APPDATA") return core::PassEvent(event);
      asked->Answer = folder;
      event.Handled = true;
    });
    core::InstallAppEventHandler(core::evGetLocalDirName, answer->Handler);
    appDataAnswer_ = std::move(answer);
  }
  if (Flags & BkgFlag(bpfNeedChangeStartDirectory)) {
    core::Contract(!BkgTempDir.empty(), "Не указан каталог для временных файлов");
    workDirectory_ = GetBkgWorkDirectoryName(BkgTempDir);
    // The working directory belongs to the process and not to a thread, so from here on relative
    // paths anywhere in the executor resolve under it.
    if (chdir(workDirectory_.c_str()) != 0)
      throw core::EError("Не удалось перейти в рабочий каталог \"" + workDirectory_ + "\"");
  }
  if (Flags & BkgFlag(bpfNeedProjectConfig)) {
    // A storage that is already public is filled in place, so code holding it sees the restored
    // values; a new one is made only when there is none.
    std::shared_ptr<dataschema::TProjParamsStorage> storage = dataschema::PublicProjParams();
    if (!storage) {
      storage = dataschema::CreateProjParamsStorage();
      dataschema::SetPublicProjParams(storage);
    }
    RestoreParamsInStorage(BkgProjConfigCopy, *storage, true);
  }
}

// Returns null when no connection parameters were given, so the caller has to check.
std::unique_ptr<ui::TDravoConnection> TBkgParams::GetBkgDBC() {
  return dbcParams_ ? dbcParams_->GetBkgDBC() : nullptr;
}

// The component tree owns the parameters, and dbcParams_ is only a borrowed pointer to the child.
// A former child is taken out and destroyed first; passing null just removes it.
void TBkgParams::set_DBCParams(std::unique_ptr<TABkgDBCParams> params) {
  if (params.get() == dbcParams_) {
    // The caller's pointer names the object the tree already owns, so ownership is given up here;
    // otherwise it would be deleted while still in use.
    params.release();  // already ours
    return;
  }
  if (dbcParams_) ExtractComponent(dbcParams_).reset();
  dbcParams_ = nullptr;
  if (!params) return;
  params->SetName(kBkgDBCParamsComponentName);
  // Taken before the move, after which params is empty.
  dbcParams_ = params.get();
  InsertComponent(std::move(params));
}

// Reading from a stream recreates the children but not this pointer, so it is looked up again by
// name. Without such a child it stays null, and if several bear the name, the last one is used.
void TBkgParams::Loaded() {
  dbcParams_ = nullptr;
  for (std::size_t i = 0; i < ComponentCount(); ++i) {
    TPersistentComponent* child = Components(i);
    if (child->Name() != kBkgDBCParamsComponentName) continue;
    // The class is checked before the cast below, which does no check of its own: a streamed
    // component may bear the expected name and still be of another class.
    core::ContractFmt(child->InheritsFrom(TABkgDBCParams::StaticClass()),
                      "Компонент \"%s\" класса %s не является параметрами соединения",
                      {std::string(kBkgDBCParamsComponentName), std::string(child->ClassName())});
    dbcParams_ = static_cast<TABkgDBCParams*>(child);
  }
}

const dataschema::TComponentClass& TABkgDBCParams::StaticClass() {
  static const dataschema::TComponentClass cls("TABkgDBCParams", &dataschema::TPersistentComponent::StaticClass(),
                                               nullptr);
  return cls;
}

const dataschema::TComponentClass& TBkgDBCJavaServerParams::StaticClass() {
  static const dataschema::TComponentClass& cls = [] () -> const dataschema::TComponentClass& {
    static dataschema::TComponentClass c("TBkgDBCJavaServerParams", &TABkgDBCParams::StaticClass(),
                                         &dataschema::TComponentClass::Make<TBkgDBCJavaServerParams>);
    c.AddString("ServiceJarFileName", &TBkgDBCJavaServerParams::ServiceJarFileName);
    // SchemaName is streamed under this key and not under its member name, so both processes need
    // the same key.
    c.AddString("30ZVC6NZY", &TBkgDBCJavaServerParams::SchemaName);
    c.AddString("BkgServerConfigFolder", &TBkgDBCJavaServerParams::ServerConfigFolder);
    c.AddString("BkgServerDatabasePath", &TBkgDBCJavaServerParams::ServerDatabasePath);
    c.AddString("BkgSessionTicket", &TBkgDBCJavaServerParams::SessionTicket);
    return c;
  }();
  return cls;
}

// Rebuilds the customer's connection from the streamed values. The jar name, configuration folder
// and database path are process-wide settings and are put in place before CreateConnection, so
// that the connection is made with them.
std::unique_ptr<ui::TDravoConnection> TBkgDBCJavaServerParams::GetBkgDBC() {
  apsbridge::GLOBAL_ServiceJarFileName = ServiceJarFileName;
  // Exactly the customer's server: its configuration folder (a websocket address there) or
  // its database file, never the executor's own defaults.
  apsbridge::SetEmbeddedConfigFolder(ServerConfigFolder);
  apsbridge::SetEmbeddedDatabasePath(ServerDatabasePath);
  const std::string dir = os::OwnExecutableDir();
  std::unique_ptr<mwclient::TDravoDBkbmMW_Connection> connection =
      mwclient::TEmbeddedJavaDBServer::CreateConnection(dir, dir, dir, ServiceJarFileName);
  connection->set_Param(mwclient::kParamSchema, SchemaName);
  connection->set_Param(mwclient::kParamDBFeaturesServer, kBkgDBFeature);
  connection->set_Param(ui::kParamDBFeatures, kBkgDBFeature);
  // The ticket takes the place of the password under a fixed login; no password of the user is
  // among the streamed properties.
  connection->GetAuthorization()->SetLoginAndPassword(kBkgTicketLogin, SessionTicket);
  return connection;
}

// False means there was nothing to cancel, either because the connection is not a middleware one
// or because no request is running. True means that a cancel was requested, not that the request
// has already ended.
bool TBkgDBCJavaServerParams::TryCancelAsyncRequest(ui::TDravoConnection& connection) {
  ui::IMiddlewareConnection* client = ui::Supports<ui::IMiddlewareConnection>(&connection);
  if (!client || !client->IsPerformingAsyncRequest()) return false;
  client->CancelAsyncRequest();
  return true;
}

// Runs in the customer and collects from its live settings what GetBkgDBC later puts back in the
// executor. SchemaName stays empty when the connection offers no SQL support. The ticket is
// requested through the given connection, so that connection must be able to serve requests.
std::unique_ptr<TBkgDBCJavaServerParams> CreateBkgDBCJavaServerParams(ui::TDravoConnection& connection) {
  auto params = std::make_unique<TBkgDBCJavaServerParams>();
  params->ServiceJarFileName = apsbridge::GLOBAL_ServiceJarFileName;
  if (ui::ISQLSupport* sql = ui::Supports<ui::ISQLSupport>(&connection)) params->SchemaName = sql->GetSchemaName();
  params->ServerConfigFolder = apsbridge::EmbeddedConfigFolder();
  params->ServerDatabasePath = apsbridge::EmbeddedDatabasePath();
  params->SessionTicket = RequestBkgTicket(connection);
  return params;
}

// Unlike its base TABkgParams this class has a factory, so it can be created as it stands, also
// from a stream.
const dataschema::TComponentClass& TABkgProcess::StaticClass() {
  static const dataschema::TComponentClass& cls = [] () -> const dataschema::TComponentClass& {
    static dataschema::TComponentClass c("TABkgProcess", &TABkgParams::StaticClass(),
                                         &dataschema::TComponentClass::Make<TABkgProcess>);
    c.AddString("BkgProcTypeName", &TABkgProcess::BkgProcTypeName);
    c.AddString("BkgProcTitle", &TABkgProcess::BkgProcTitle);
    return c;
  }();
  return cls;
}

std::unique_ptr<TABkgProcess> TABkgProcess::Create(const std::string& typeName, const std::string& title) {
  auto process = std::make_unique<TABkgProcess>();
  process->BkgProcTypeName = typeName;
  process->BkgProcTitle = title;
  return process;
}

const dataschema::TComponentClass& TABkgResult::StaticClass() {
  static const dataschema::TComponentClass& cls = [] () -> const dataschema::TComponentClass& {
    static dataschema::TComponentClass c("TABkgResult", &dataschema::TPersistentComponent::StaticClass(),
                                         &dataschema::TComponentClass::Make<TABkgResult>);
    c.AddString("BkgResultMessageTitle", &TABkgResult::BkgResultMessageTitle);
    c.AddString("BkgResultTextInfo", &TABkgResult::BkgResultTextInfo);
    return c;
  }();
  return cls;
}

// Takes ownership and destroys the former result; null clears it. If the caller hands in the
// object already held, its pointer is released instead, because moving it in would delete the
// object and keep a dangling pointer.
void TABkgCommonProcExecutor::set_BkgResult(std::unique_ptr<TABkgResult> result) {
  if (result.get() == result_.get()) {
    result.release();
    return;
  }
  result_ = std::move(result);
}

// The base classes without a factory are left out, since nothing can be created from them. Passing
// false undoes an earlier call with true.
void RegisterBkgComponentClasses(bool install) {
  for (const dataschema::TComponentClass* cls :
       {&TBkgParams::StaticClass(), &TABkgProcess::StaticClass(), &TABkgResult::StaticClass()}) {
    if (install)
      dataschema::RegisterComponentClass(*cls);
    else
      dataschema::UnregisterComponentClass(*cls);
  }
}

// Kept apart from the common classes, so a process that reads parameters with a
// TBkgDBCJavaServerParams child needs this registration as well as the one above.
void RegisterBkgExecutorComponentClasses(bool install) {
  if (install)
    dataschema::RegisterComponentClass(TBkgDBCJavaServerParams::StaticClass());
  else
    dataschema::UnregisterComponentClass(TBkgDBCJavaServerParams::StaticClass());
}

}  // namespace qel
