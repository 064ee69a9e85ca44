#include "mwclient/connection.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "core/files.h"
#include "core/format.h"
#include "core/log.h"
#include "dataschema/schemafilestuner.h"
#include "middleware/embeddedserver.h"
#include "middleware/exceptions.h"
#include "memtable/memtable.h"
#include "middleware/pool.h"
#include "mwclient/dataset.h"
#include "mwclient/table.h"
#include "mwhost/serverconnection.h"
#include "runningrequest.h"
#include "sqlmodel/writer_registry.h"
#include "ui/dbobject.h"
#include "ui/field.h"

namespace mwclient {

const char* const evHandleLoginDelay = "3QISN7V6O";
const char* const evHandleExistClientUpdate = "1KJ62JJOG";
const char* const evHandleClientUpdatesSettingsError = "L0QN4Q0VL";
const char* const evHandleDBServiceShutdown = "DYJMCVAOC";
const char* const evExtractDBSchemaSpec = "3WWJBGIO9";
const char* const evExtractConnection = "9YQKITJI1";
const char* const evFindConnection = "1L24YPJX4";

const char* const kParamSchema = "Schema";
const char* const kParamDBFeaturesServer = "H1OW28JA6";
const char* const kParamLogin = "Dravo.Login";
const char* const kParamPassword = "Dravo.Password";

const char* const SLoginDenied = "Вход в систему не выполнен: неверное имя пользователя или пароль.";
const char* const SNewVersionRequired =
    "Внимание! Для работы с данной БД необходима новая версия программы. Обратитесь к администратору.";
const char* const SOracleConnectFailed = "Не удалось подключиться к базе данных Oracle, проверьте соединение.";
const char* const SCursorWasClosed = "Курсор набора данных закрыт: сессия, открывшая его, завершена.";

namespace {

const char* const kAttrSchemaName = "SCHEMA";
const char* const kAttrDBFeaturesServer = "DBFEATURESSERVER";
const char* const kAttrStartAsync = "START_ASYNC_CUSTOM_FUNC_FLAG";
const char* const kAttrStartAndWaitAsync = "START_AND_WAIT_ASYNC_CUSTOM_FUNC_FLAG";
const char* const kUsersTable = "USERS";

const char* const SBadLoginAnswer = "Сервер ответил на вход в систему данными неверного вида: %s";
const char* const SBadAsyncResultAnswer =
    "Сервер ответил на запрос результата асинхронной операции %s данными неверного вида";
const char* const SNoSchemaInAnswer = "нет описания базы данных";
const char* const SAnswerLength = "ожидалось 8 элементов, получено %d";
const char* const SSchemaVersions = "версии описания базы данных не соответствуют его файлам";
const char* const SNoUsersTable = "в описании базы данных нет таблицы USERS";
const char* const SNoDriverInVersion = "Сервер приложений не назвал свою СУБД: \"%s\"";
const char* const SSettingsErrorCaption = "Неверные настройки параметров обновления";
const char* const SNotConnected = "Соединение с сервером приложений не установлено";

std::string TextOf(const core::Variant& v) { return v.IsEmptyOrNull() ? std::string() : v.AsString(); }

bool IsClosedSession(const mw::EkbmMWException& e) { return std::abs(e.ErrorCode()) == kErrSessionClosed; }

// The driver id a server version text names in its last parentheses: "... (sqlite)".
std::string DriverIdOfServerVersion(const std::string& version) {
  const std::size_t close = version.rfind(')');
  const std::size_t open = close == std::string::npos ? std::string::npos : version.rfind('(', close);
  if (open == std::string::npos) return {};
  return version.substr(open + 1, close - open - 1);
}

}  // namespace

TDravoDBkbmMW_Connection* AsMiddlewareConnection(ui::TDravoConnection* connection) {
  return dynamic_cast<TDravoDBkbmMW_Connection*>(connection);
}

TDravoDBkbmMW_Connection::TDravoDBkbmMW_Connection() : sqlSupport_(std::make_unique<ui::TSQLSupport>(*this)) {
  core::InstallAppEventHandler(evExtractDBSchemaSpec,
                               core::EventMethod(this, &TDravoDBkbmMW_Connection::hnd_ExtractDBSchemaSpec));
  core::InstallAppEventHandler(evExtractConnection,
                               core::EventMethod(this, &TDravoDBkbmMW_Connection::hnd_ExtractConnection));
  core::InstallAppEventHandler(evFindConnection,
                               core::EventMethod(this, &TDravoDBkbmMW_Connection::hnd_FindConnection));
}

TDravoDBkbmMW_Connection::~TDravoDBkbmMW_Connection() {
  try {
    Disconnect();
  } catch (const std::exception& e) {
    core::LogException(e);
  }
  FreeSchemaSpec();
  sqlSupport_.reset();
  try {
    CloseSession(true);
  } catch (...) {
  }
  stmtree::UnRegister_Dbc_DriverId(this);
  core::RemoveAppEventHandler(evExtractDBSchemaSpec,
                              core::EventMethod(this, &TDravoDBkbmMW_Connection::hnd_ExtractDBSchemaSpec));
  core::RemoveAppEventHandler(evExtractConnection,
                              core::EventMethod(this, &TDravoDBkbmMW_Connection::hnd_ExtractConnection));
  core::RemoveAppEventHandler(evFindConnection, core::EventMethod(this, &TDravoDBkbmMW_Connection::hnd_FindConnection));
}

void TDravoDBkbmMW_Connection::TakeServer(std::unique_ptr<mw::IEmbeddedServer> server) {
  server_ = std::move(server);
  if (!server_) return;
  pool_ = &server_->Pool();
  dataService_ = server_->DataServiceName();
  managementService_ = server_->ManagementServiceName();
  streamFormat_ = server_->StreamFormat();
}

void* TDravoDBkbmMW_Connection::GetInterface(std::string_view iid) {
  if (iid == ui::IMiddlewareConnection::kIID) return static_cast<ui::IMiddlewareConnection*>(this);
  if (iid == ui::IUserPasswordChange::kIID) return static_cast<ui::IUserPasswordChange*>(this);
  if (iid == ui::ISQLSupport::kIID) return static_cast<ui::ISQLSupport*>(sqlSupport_.get());
  if (iid == ui::IDBObjectWriteConnection::kIID) return static_cast<ui::IDBObjectWriteConnection*>(this);
  return ui::TDravoConnection::GetInterface(iid);
}

std::vector<core::Variant> TDravoDBkbmMW_Connection::WriteDBObjectChange(ui::TDBObject& object,
                                                                        ui::TTriggerOperation operation,
                                                                        const std::vector<core::Variant>& before,
                                                                        const std::vector<core::Variant>& after) {
  TDravoDBkbmMW_DataSet writer(this);
  return writer.ResolveObjectChange(object, operation, before, after);
}

bool TDravoDBkbmMW_Connection::IsTBDSubSchema(const dataschema::ITableSpec& table) {
  dataschema::IFieldSpecPtr field = table.FindField("TextData");
  return field && field->TypeId() == "MEMO";
}

bool TDravoDBkbmMW_Connection::GetConnected() const { return pool_ && pool_->Active() && stateId_ != -1; }

void TDravoDBkbmMW_Connection::SetPoolActive(bool active) {
  if (pool_) pool_->SetActive(active);
}

std::unique_ptr<mw::TkbmMWPooledSimpleClient> TDravoDBkbmMW_Connection::NewClient(bool withState) const {
  auto client = std::make_unique<mw::TkbmMWPooledSimpleClient>(pool_);
  if (withState) client->SetStateID(stateId_);
  return client;
}

// ---- data-service calls --------------------------------------------------------------------------

core::Variant TDravoDBkbmMW_Connection::RequestService(const std::string& funcName, const core::VariantArray& args) {
  auto client = NewClient(true);
  TRunningRequest running(this);
  return client->Request(dataService_, "", funcName, args);
}

std::string TDravoDBkbmMW_Connection::StartServiceFunc(const std::string& funcName, const core::VariantArray& args) {
  auto client = NewClient(true);
  client->RequestAttributes().Set(kAttrStartAsync, "-1");
  return TextOf(client->Request(dataService_, "", funcName, args));
}

core::Variant TDravoDBkbmMW_Connection::StartAndWaitAsyncServiceFunc(const std::string& funcName,
                                                                     const core::VariantArray& args) {
  auto client = NewClient(true);
  client->RequestAttributes().Set(kAttrStartAndWaitAsync, "-1");
  TRunningRequest running(this);
  return client->Request(dataService_, "", funcName, args);
}

std::uint8_t TDravoDBkbmMW_Connection::CheckCompleteServiceFunc(const std::string& asyncId, core::Variant& value) {
  value = core::Variant::Null();
  const core::Variant result = RequestService("CHECK_ASYNC_FUNC_RESULT", {asyncId});
  if (result.Type() != core::VarType::Array || result.AsArray().empty())
    throw core::EError(core::Format(SBadAsyncResultAnswer, {asyncId}));
  const auto status = static_cast<std::uint8_t>(result.AsArray()[0].AsInt64());
  if (status == ui::afsFinished && result.AsArray().size() > 1) value = result.AsArray()[1];
  return status;
}

void TDravoDBkbmMW_Connection::CancelServiceFunc(const std::string& asyncId) {
  RequestServerManagementService("CANCEL_ASYNC_QUERY", {sessionId_, asyncId});
}

void TDravoDBkbmMW_Connection::CancelAsyncRequest() { RequestServerManagementService("CANCEL_ALL_ASYNC_QUERIES", {}); }

void TDravoDBkbmMW_Connection::DoBeginTransaction() { RequestService("STARTTRANSACTION", {}); }

void TDravoDBkbmMW_Connection::DoFinishTransaction(ui::TTransactionFinishMode mode) {
  if (mode == ui::tfmCommit)
    RequestService("COMMIT", {});
  else if (mode == ui::tfmRollback)
    RequestService("ROLLBACK", {});
}

// ---- management service --------------------------------------------------------------------------

core::Variant TDravoDBkbmMW_Connection::RequestServerManagementService(const std::string& funcName,
                                                                       const core::VariantArray& args) {
  auto client = NewClient(false);
  return client->Request(managementService_, "", funcName, args);
}

int TDravoDBkbmMW_Connection::GetServerTransactionLevel() {
  return static_cast<int>(RequestServerManagementService("GET_TRANSACTION_LEVEL", {sessionId_}).AsInt64());
}

std::string TDravoDBkbmMW_Connection::GetServerVersion() {
  return TextOf(RequestServerManagementService("GET_SERVER_VERSION", {sessionId_}));
}

core::Variant TDravoDBkbmMW_Connection::RequestServiceWide(const std::string& funcName,
                                                           const std::function<core::VariantArray(
                                                               const mw::TkbmMWClientIdentity&)>& args) {
  if (!pool_) throw core::EError(SNotConnected);
  SetPoolActive(true);
  auto client = NewClient(false);
  return client->Request(managementService_, "", funcName, args(client->Identity()));
}

int TDravoDBkbmMW_Connection::GetSchedulerState() {
  return static_cast<int>(
      RequestServiceWide("GET_SCHEDULER_STATE", [this](const mw::TkbmMWClientIdentity&) {
        return core::VariantArray{core::Variant(sessionId_)};
      }).AsInt64());
}

namespace {
core::VariantArray IdentityArgs(const mw::TkbmMWClientIdentity& identity) {
  return {core::Variant(identity.Username), core::Variant(identity.Password)};
}
}  // namespace

int TDravoDBkbmMW_Connection::GetServiceClientCount() {
  return static_cast<int>(RequestServiceWide("GET_CLIENT_COUNT", IdentityArgs).AsInt64());
}

int TDravoDBkbmMW_Connection::GetServiceJobCount() {
  return static_cast<int>(RequestServiceWide("GET_JOB_COUNT", IdentityArgs).AsInt64());
}

void TDravoDBkbmMW_Connection::UnlockServiceClients() { RequestServiceWide("UNLOCK_CLIENTS", IdentityArgs); }

void TDravoDBkbmMW_Connection::NotifyServiceShutdown(const std::string& message, core::TDateTime startTime) {
  RequestServiceWide("NOTIFY_SHUTDOWN", [&](const mw::TkbmMWClientIdentity& identity) {
    core::VariantArray args = {core::Variant(message), core::Variant::FromDateTime(startTime)};
    for (const core::Variant& part : IdentityArgs(identity)) args.push_back(part);
    return args;
  });
}

TDBServiceShutdownStatus TDravoDBkbmMW_Connection::CheckServiceShutdown() {
  TDBServiceShutdownStatus status;
  if (!GetConnected()) return status;
  try {
    auto client = NewClient(true);
    const core::Variant result = client->Request(managementService_, "", "CHECK_SHUTDOWN", {});
    if (result.Type() == core::VarType::Array && result.AsArray().size() >= 3) {
      const core::VariantArray& r = result.AsArray();
      status.Active = r[0].AsBool();
      status.Message = TextOf(r[1]);
      status.Time = r[2].IsEmptyOrNull() ? 0.0 : r[2].AsDouble();
    }
    if (status.Active) ui::LogPrintMaintenanceStarted(status.Message, status.Time);
  } catch (const mw::EkbmMWException& e) {
    if (!IsClosedSession(e)) throw;
    return {};
  }
  return status;
}

// ---- notifications -------------------------------------------------------------------------------

bool TDravoDBkbmMW_Connection::HandleDBServiceShutdown(bool finished) {
  TEvent_DravoDBkbmMW_Connection_HandleDBServiceShutdown data{this, false, finished};
  core::SendEvent(nullptr, evHandleDBServiceShutdown, &data);
  return data.Retry;
}

void TDravoDBkbmMW_Connection::HandleLoginDelay(const std::string& text) {
  TEvent_DravoDBkbmMW_Connection_HandleLoginDelay data{text};
  core::SendEvent(nullptr, evHandleLoginDelay, &data);
}

void TDravoDBkbmMW_Connection::HandleExistClientUpdates(bool mandatory, const std::string& text1,
                                                        const std::string& text2) {
  TEvent_DravoDBkbmMW_Connection_HandleExistClientUpdate data{mandatory ? nullptr : this, mandatory, text1, text2};
  core::SendEvent(nullptr, evHandleExistClientUpdate, &data);
}

void TDravoDBkbmMW_Connection::HandleClientUpdatesSettingsError(const std::string& text) {
  TEvent_DravoDBkbmMW_Connection_HandleClientUpdatesSettingsError data{this, text};
  core::SendEventEx(nullptr, evHandleClientUpdatesSettingsError, &data,
                    [&](core::TComEvent&) { core::LogPrintLn(std::string(SSettingsErrorCaption) + ": " + text); });
}

// ---- login and logout ----------------------------------------------------------------------------

void TDravoDBkbmMW_Connection::PhysConnection_Connect() {
  SetPoolActive(false);
  FreeSchemaSpec();
  users_.reset();
  sessionId_.clear();
  stateId_ = -1;
  try {
    OpenConnection();
  } catch (...) {
    if (GetConnected()) CloseSession(true);
    throw;
  }
}

void TDravoDBkbmMW_Connection::OpenConnection() {
  if (!pool_) throw core::EError(SNotConnected);
  SetPoolActive(true);
  auto client = NewClient(false);
  client->RequestAttributes().Set(kAttrSchemaName, get_Param(kParamSchema));
  client->RequestAttributes().Set(kAttrDBFeaturesServer, get_Param(kParamDBFeaturesServer));
  const core::Variant answer = LoginWithRetries(*client);
  const std::int32_t stateId = client->StateID();
  if (answer.IsEmptyOrNull()) {
    SetPoolActive(false);
    throw EkbmMWAuthError(SLoginDenied);
  }
  try {
    TakeLoginAnswer(answer, stateId);
  } catch (...) {
    AbandonServerSession(stateId);
    FreeSchemaSpec();
    users_.reset();
    sessionId_.clear();
    stateId_ = -1;
    stmtree::UnRegister_Dbc_DriverId(this);
    SetPoolActive(false);
    throw;
  }
}

core::Variant TDravoDBkbmMW_Connection::LoginWithRetries(mw::TkbmMWPooledSimpleClient& client) {
  bool maintenanceSeen = false;
  auto closeNotice = [&] {
    if (maintenanceSeen) HandleDBServiceShutdown(true);
  };
  for (;;) {
    try {
      core::Variant answer =
          client.Request(dataService_, "", "LOGIN", {get_Param(kParamLogin), get_Param(kParamPassword)});
      closeNotice();
      return answer;
    } catch (mw::EkbmMWException& e) {
      switch (std::abs(e.ErrorCode())) {
        case kErrAuthRefused:
          closeNotice();
          SetPoolActive(false);
          HandleLoginDelay(e.what());
          throw EkbmMWAuthError(SLoginDenied);
        case kErrConnectionRefused:
          if (maintenanceSeen && HandleDBServiceShutdown(false)) continue;
          throw;
        case kErrMaintenance:
          maintenanceSeen = true;
          if (HandleDBServiceShutdown(false)) continue;
          e.SetExceptionFlag(core::kExceptionFlagNeedLog, false);
          throw;
        case kErrServerGeneral: {
          closeNotice();
          core::EError error(SOracleConnectFailed);
          error.SetExceptionFlag(core::kExceptionFlagNeedLog, true);
          throw error;
        }
        default: closeNotice(); throw;
      }
    } catch (...) {
      closeNotice();
      throw;
    }
  }
}

void TDravoDBkbmMW_Connection::TakeLoginAnswer(const core::Variant& answer, std::int32_t stateId) {
  if (answer.Type() != core::VarType::Array || answer.AsArray().size() != 8)
    throw core::EError(core::Format(
        SBadLoginAnswer,
        {core::Format(SAnswerLength,
                      {answer.Type() == core::VarType::Array ? static_cast<int>(answer.AsArray().size()) : 0})}));
  const core::VariantArray& r = answer.AsArray();
  if (r[0].IsEmptyOrNull()) {
    // The caller ends whatever session the server kept and switches the pool off.
    HandleExistClientUpdates(true, TextOf(r[1]), TextOf(r[2]));
    throw core::EError(SNewVersionRequired);
  }
  RemoveParam(kParamPassword);
  stateId_ = stateId;
  sessionId_ = r[0].AsString();
  if (r[1].IsEmptyOrNull()) throw core::EError(core::Format(SBadLoginAnswer, {SNoSchemaInAnswer}));
  LoadSchemaSpec(r[1], r[2]);
  if (!r[3].IsEmptyOrNull()) LoadUsers(r[3]);
  RegisterDriverId();
  if (!r[4].IsEmptyOrNull() && r[4].AsBool()) HandleExistClientUpdates(false, TextOf(r[5]), TextOf(r[6]));
  if (!TextOf(r[7]).empty()) HandleClientUpdatesSettingsError(TextOf(r[7]));
}

void TDravoDBkbmMW_Connection::LoadSchemaSpec(const core::Variant& texts, const core::Variant& versions) {
  dataschema::TFilesLoadSchemaSpecTuner tuner;
  auto addFile = [&](const core::Variant& text, const core::Variant& version) {
    const std::string path = core::GetTempFileName("dbd");
    tempFiles_.push_back(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string content = TextOf(text);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) throw core::EError(core::Format(SBadLoginAnswer, {path}));
    tuner.AddFilePath(path, TextOf(version));
  };
  if (texts.Type() == core::VarType::Array) {
    const core::VariantArray& t = texts.AsArray();
    if (versions.Type() != core::VarType::Array || versions.AsArray().size() != t.size())
      throw core::EError(core::Format(SBadLoginAnswer, {SSchemaVersions}));
    for (std::size_t i = 0; i < t.size(); ++i) addFile(t[i], versions.AsArray()[i]);
  } else {
    addFile(texts, versions);
  }
  SetDBSchemaSpec(tuner.CreateSchemaSpec());
}

void TDravoDBkbmMW_Connection::LoadUsers(const core::Variant& rows) {
  dataschema::ITableSpecPtr table;
  dataschema::IDBSchemaSpecPtr schema = GetDBSchemaSpec();
  if (!schema || !schema->TryGetTableSpec(kUsersTable, table))
    throw core::EError(core::Format(SBadLoginAnswer, {SNoUsersTable}));
  if (rows.Type() != core::VarType::Array) throw core::EError(core::Format(SBadLoginAnswer, {kUsersTable}));
  // The rows came with the login: a memory table holds them and opens on them, so reading
  // the users (the authorization's search for the person's row) sends no request.
  auto users = std::make_unique<memtable::TkbmMemTable>(this);
  users->SetTableName(kUsersTable);
  users->SetFieldDefs(ui::FieldInfoListFromSpecs(table->Fields()));
  const core::VariantArray& all = rows.AsArray();
  bool given = false;
  users->LoadAll([&] {
    if (given) return core::VariantArray{};
    given = true;
    return all;
  });
  users->Open();
  users_ = std::move(users);
}

void TDravoDBkbmMW_Connection::RegisterDriverId() {
  const std::string version = GetServerVersion();
  const std::string driverId = DriverIdOfServerVersion(version);
  if (driverId.empty()) throw core::EError(core::Format(SNoDriverInVersion, {version}));
  driverId_ = driverId;
  stmtree::Register_Dbc_DriverId(this, driverId_);
  // The system's SQLite database stores each type's empty value instead of NULL.
  set_UseStandartNulls(driverId_ != "sqlite");
}

void TDravoDBkbmMW_Connection::AbandonServerSession(std::int32_t stateId) {
  if (stateId == -1 || !pool_) return;
  try {
    mw::TkbmMWPooledSimpleClient client(pool_);
    client.SetStateID(stateId);
    client.Request(dataService_, "", "LOGOUT", {});
  } catch (const std::exception& e) {
    core::LogException(e);
  }
}

void TDravoDBkbmMW_Connection::CloseSession(bool silent) {
  if (!GetConnected()) return;
  try {
    auto client = NewClient(true);
    client->Request(dataService_, "", "LOGOUT", {});
  } catch (const mw::EkbmMWException& e) {
    if (!IsClosedSession(e) && !silent) core::LogException(e);
  } catch (const std::exception& e) {
    if (!silent) core::LogException(e);
  }
  sessionId_.clear();
  stateId_ = -1;
  SetPoolActive(false);
  users_.reset();
}

void TDravoDBkbmMW_Connection::FreeSchemaSpec() {
  SetDBSchemaSpec(nullptr);
  for (const std::string& path : tempFiles_) std::remove(path.c_str());
  tempFiles_.clear();
}

// ---- datasets and commands -----------------------------------------------------------------------

std::unique_ptr<ui::TDataSet> TDravoDBkbmMW_Connection::CreateDataSet() {
  return std::make_unique<TDravoDBkbmMW_Table>(this);
}

stmtree::TStmtreeConvertorClass TDravoDBkbmMW_Connection::GetStmtreeConvertorClass() {
  return stmtree::GetConvertor(this);
}

ui::TRequestTranslator& TDravoDBkbmMW_Connection::GetRequestTranslator() { return ui::GetRequestTranslator(*this); }

// ---- application-event handlers ------------------------------------------------------------------

void TDravoDBkbmMW_Connection::hnd_ExtractDBSchemaSpec(core::TComEvent& event) {
  auto* data = event.DataAs<mwhost::TExtractSchemaSpecData>();
  if (!data || !data->Object) return;
  if (data->Object == this) {
    data->SchemaSpec = GetDBSchemaSpec();
  } else if (auto* dataSet = dynamic_cast<TDravoDBkbmMW_DataSet*>(data->Object)) {
    if (TDravoDBkbmMW_Connection* own = dataSet->Connection()) data->SchemaSpec = own->GetDBSchemaSpec();
  }
  if (data->SchemaSpec) event.Handled = true;
}

void TDravoDBkbmMW_Connection::hnd_ExtractConnection(core::TComEvent& event) {
  auto* data = event.DataAs<TExtractConnectionData>();
  dataschema::IDBSchemaSpecPtr schema = GetDBSchemaSpec();
  if (!data || !schema || schema.get() != data->SchemaSpec) return;
  data->Connection = this;
  event.Handled = true;
}

void TDravoDBkbmMW_Connection::hnd_FindConnection(core::TComEvent& event) {
  if (auto* list = event.DataAs<TConnectionList>()) list->push_back(this);
}

}  // namespace mwclient
