// The bridge's two middleware services on the embedded server that TJavaDBServerHelper
// builds: the data service "JAVADB" and the management service "JAVA_SERVER_MANAGEMENT".
//
// "JAVADB" (on mwhost's stateful query service: sessions, transactions, cursors, datasets)
// adds:
//   any name beginning with "JAVA_" (without regard to case): the server function named by
//     the rest, in the case the client sent; request attributes read as Booleans decide how:
//     "START_ASYNC_CUSTOM_FUNC_FLAG" starts it on the asynchronous manager under the
//     session and answers the new request id at once; "START_AND_WAIT_ASYNC_CUSTOM_FUNC_FLAG"
//     runs it there and waits; otherwise the connection calls it directly;
//   "GET_CLOSED_SESSION_ERROR_PARAMS": [last ping time, last ping tick, closed-session tick,
//     or the current tick while it is 0];
//   "CHECK_ASYNC_FUNC_RESULT" [async id]: [0] while the session's operation runs, then
//     [1, value] once (the entry is collected); an operation that failed raises its error;
//     an id the session does not hold is refused (kMWErrUnknownAsyncRequest).
// Each session's connection has an idle-ping thread, started when it opens and joined when
// it closes. A dataset's first batch also answers "CURSORDESCRIPTION" (cursortext.h), which
// the client sends back with each later batch.
//
// "JAVA_SERVER_MANAGEMENT": each call through a new pooled client on the server object's
// pool: "CANCEL_ASYNC_QUERY" [session id, async id] (Null unless the manager runs that
// operation under that session; else the cancel's request id), "NOTIFY_SHUTDOWN",
// "GET_CLIENT_COUNT", "GET_JOB_COUNT", "UNLOCK_CLIENTS", "PING_SERVER" [session id] (Null;
// a closed session is no error), "GET_SCHEDULER_STATE", and mwhost's base dispatch.
#pragma once

#include <memory>
#include <string>

#include "appserverbridge/threadsafevalue.h"
#include "mwhost/managementservice.h"
#include "mwhost/queryservice.h"
#include "service/idleping.h"

namespace apsbridge {

class TJavaDBServerHelper;
class TJavaSrvAsyncManager;
class TDravoDBJava_Connection;

constexpr int kMWErrUnknownAsyncRequest = 1104;

extern const char* const kJavaDBServiceName;                // "JAVADB"
extern const char* const kJavaManagementServiceName;        // "JAVA_SERVER_MANAGEMENT"
extern const char* const kJavaServicesVersion;              // "1.0"
extern const char* const kAttrStartAsyncCustomFunc;         // "START_ASYNC_CUSTOM_FUNC_FLAG"
extern const char* const kAttrStartAndWaitAsyncCustomFunc;  // "START_AND_WAIT_ASYNC_CUSTOM_FUNC_FLAG"
extern const char* const kAttrExecuteAsCallable;            // "EXECUTESQLASCALLABLESTATEMENT"

// The definition of both services: the server object they reach the pool, the manager, the
// shutdown status and the connection through.
class TkbmMWJavaDBQueryServiceDefinition : public mwhost::TkbmMWCustomDravoAsyncQueryServiceDefinition {
 public:
  using mwhost::TkbmMWCustomDravoAsyncQueryServiceDefinition::TkbmMWCustomDravoAsyncQueryServiceDefinition;
  TJavaDBServerHelper* Helper() const { return helper_; }
  void SetHelper(TJavaDBServerHelper* helper) { helper_ = helper; }

 private:
  TJavaDBServerHelper* helper_ = nullptr;
};

// What the data service keeps per session: the ping values and thread.
class TJavaDBSessionData : public mwhost::TServiceSessionData {
 public:
  TThreadSafeDateTime LastPingTime;
  TThreadSafeCardinal LastPingTick;
  TThreadSafeCardinal ClosedSessionTick;
  std::unique_ptr<TkbmMWIdlePingServerThread> PingThread;
  ~TJavaDBSessionData() override;
};

class TkbmMWJavaDBQueryService : public mwhost::TkbmMWCustomDravoStmtreeQueryService {
 public:
  using mwhost::TkbmMWCustomDravoStmtreeQueryService::TkbmMWCustomDravoStmtreeQueryService;

  core::Variant ProcessRequest(mw::TkbmMWRequestContext& context, const std::string& function,
                               const core::VariantArray& args) override;
  std::string GetPrefServiceName() const override;  // "JAVADB"
  std::string GetVersion() const override;          // "1.0"

 protected:
  std::unique_ptr<mwhost::TDravoDBkbmMWServer_Connection> CreateServiceConnection() override;
  void OpenConnection() override;
  void CloseConnection() override;
  void CloseCursor(const std::string& cursorId) override;
  void DoQueryDataFromDB(mwhost::TkbmMWCustomServerDBQuery& dataSet, bool& allFetched, ui::TFieldInfoList& fieldInfo,
                         std::string& cursorId) override;
  std::unique_ptr<mwhost::TkbmMWCustomServerDBQuery> OpenDataSetForPerformMoreData(const std::string& cursorId,
                                                                                   ui::TFieldInfoList& fieldInfo,
                                                                                   bool& allFetched) override;
  core::Variant CheckAsyncFuncResult(const core::VariantArray& args) override;
  // ExecuteAsCallable := the request attribute "EXECUTESQLASCALLABLESTATEMENT".
  void PrepareDataSetForPerformExecute(mwhost::TkbmMWCustomServerDBQuery& dataSet) override;
  std::unique_ptr<mwhost::TkbmMWCustomServerStmtreeDBResolver> CreateResolver(
      mwhost::TkbmMWCustomServerDBQuery& dataSet) override;

 private:
  TJavaDBServerHelper& Helper() const;
  TDravoDBJava_Connection& JavaConnection() const;
  TJavaDBSessionData& SessionData() const;
  TJavaSrvAsyncManager& Manager() const;
  core::Variant CustomFunction(const std::string& function, const core::VariantArray& args);
  core::Variant ClosedSessionErrorParams();
};

class TkbmMWJavaServerManagementService : public mwhost::TkbmMWCustomDravoAsyncQueryManagementService {
 public:
  using mwhost::TkbmMWCustomDravoAsyncQueryManagementService::TkbmMWCustomDravoAsyncQueryManagementService;

  core::Variant ProcessRequest(mw::TkbmMWRequestContext& context, const std::string& function,
                               const core::VariantArray& args) override;
  std::string GetPrefServiceName() const override;  // "JAVA_SERVER_MANAGEMENT"
  std::string GetVersion() const override;          // "1.0"
  int GetFlags() const override { return 1; }

 protected:
  core::Variant GetServerVersion(const core::VariantArray& args) override;
  core::Variant GetTransactionLevel() override;
  core::Variant CheckShutdown() override;
  core::Variant GetServerNotifications() override;
  void CancelAllAsyncQueries() override;

 private:
  TJavaDBServerHelper& Helper() const;
};

}  // namespace apsbridge
