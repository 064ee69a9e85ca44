// The bridge's asynchronous operations: `TJavaSrvAsyncManager` runs database work of the
// application server (at most ten operations at once), each operation with a pooled
// middleware client of its own that carries the session id and the operation's request
// id, so a cancel names exactly the request the server runs. An operation started without
// waiting runs on a worker thread; one its caller waits for runs on the caller's thread. Where the manager
// has a websocket container, opening, fetching, executing, calling a procedure and
// cancelling go over the websocket commands; a PL/SQL block and a custom function always
// go to "JavaService".
//
//   TJavaSrvAsyncManager manager(&pool, 2000, 10);
//   core::Variant rows; mwhost::TJavaDBCursorDescription description;
//   std::string cursor = AsyncOpenJavaDBQuery(manager, session, json, 100, params, rows, description);
//
// The entry functions start the operation, wait for its end and answer its results; an
// exception of the operation reaches their caller.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/variant.h"
#include "middleware/client.h"
#include "mwhost/asyncmanager.h"
#include "mwhost/records.h"
#include "ui/treeorigin.h"

namespace mw {
class TkbmMWClientConnectionPool;
}

namespace apsbridge {

class TWebSocketContainer;

extern const char* const SCannotCancelFinishedRequest;  // "Нельзя отменять уже завершенный запрос"

class TJavaSrvAsyncManager : public mwhost::TCustomServerAsyncManager {
 public:
  TJavaSrvAsyncManager(mw::TkbmMWClientConnectionPool* pool, int waitSliceMs, int maxRunning);
  ~TJavaSrvAsyncManager() override;
  mw::TkbmMWClientConnectionPool* Pool() const { return pool_; }
  TWebSocketContainer* Container() const { return container_; }
  // Assigned by whoever sets up the websocket route; nullptr: every call goes to "JavaService".
  void SetContainer(TWebSocketContainer* container) { container_ = container; }

 protected:
  std::string NewRequestId() override;
  void FillThread(mwhost::TCustomSrvAsyncExecuteThread& thread) override;
  std::unique_ptr<mwhost::TCustomServerAsyncWaiter> DoCreateAsyncWaiter(const std::string& requestId,
                                                                        const std::string& sessionId) override;

 private:
  mw::TkbmMWClientConnectionPool* pool_;
  TWebSocketContainer* container_ = nullptr;
};

// The base of the bridge's operations: what the worker thread hands to it.
class TJavaSrvAsyncOper : public mwhost::TCustomSrvAsyncOper {
 public:
  mw::TkbmMWCustomSimpleClient* Client = nullptr;
  std::string SessionId;
  std::string RequestId;
  TWebSocketContainer* Container = nullptr;
  // Whose request it is (the thread that started it): the worker asks with that origin.
  ui::TTreeOrigin Origin = ui::CurrentTreeOrigin();
};

// Cancels an operation: "cancel-request" (or the websocket cancel) for its request id.
class TJavaSrvAsyncWaiter : public mwhost::TCustomServerAsyncWaiter {
 public:
  using mwhost::TCustomServerAsyncWaiter::TCustomServerAsyncWaiter;
  // Raises core::EError SCannotCancelFinishedRequest when the operation has ended; else
  // starts the cancel and returns without waiting for it.
  void CancelQuery() override;
};

// ---- the operations and their results
struct TJavaSrvAsyncOpenCursorResData : mwhost::TCustomSrvAsyncResData {
  std::string CursorId;
  core::Variant Rows = core::Variant::Null();
  mwhost::TJavaDBCursorDescription Description;
};
struct TJavaSrvAsyncFetchCursorResData : mwhost::TCustomSrvAsyncResData {
  core::Variant Rows = core::Variant::Null();
};
struct TJavaSrvAsyncExecuteDBCommandResData : mwhost::TCustomSrvAsyncResData {
  int RowsAffected = 0;
  core::VariantArray Values;
};
struct TJavaSrvAsyncExecutePlSqlBlockResData : mwhost::TCustomSrvAsyncResData {
  core::VariantArray Values;
};
struct TJavaSrvAsyncExecuteCallProcedureResData : mwhost::TCustomSrvAsyncResData {
  core::VariantArray Values;
};
struct TJavaSrvAsyncCustomFuncResData : mwhost::TCustomSrvAsyncResData {
  core::Variant Value;
};

class TJavaSrvAsyncOperOpenCursor : public TJavaSrvAsyncOper {
 public:
  TJavaSrvAsyncOperOpenCursor(std::string sql, core::Variant params, int rowsLimit)
      : sql_(std::move(sql)), params_(std::move(params)), rowsLimit_(rowsLimit) {}
  std::unique_ptr<mwhost::TCustomSrvAsyncResData> DoAsyncOperation() override;

 private:
  std::string sql_;
  core::Variant params_;
  int rowsLimit_;
};

class TJavaSrvAsyncOperFetchCursor : public TJavaSrvAsyncOper {
 public:
  TJavaSrvAsyncOperFetchCursor(std::string cursorId, int count) : cursorId_(std::move(cursorId)), count_(count) {}
  std::unique_ptr<mwhost::TCustomSrvAsyncResData> DoAsyncOperation() override;

 private:
  std::string cursorId_;
  int count_;
};

class TJavaSrvAsyncOperExecuteDBCommand : public TJavaSrvAsyncOper {
 public:
  TJavaSrvAsyncOperExecuteDBCommand(std::string sql, core::Variant params, core::Variant outParams)
      : sql_(std::move(sql)), params_(std::move(params)), outParams_(std::move(outParams)) {}
  std::unique_ptr<mwhost::TCustomSrvAsyncResData> DoAsyncOperation() override;

 private:
  std::string sql_;
  core::Variant params_;
  core::Variant outParams_;
};

class TJavaSrvAsyncOperExecutePlSqlBlock : public TJavaSrvAsyncOper {
 public:
  TJavaSrvAsyncOperExecutePlSqlBlock(std::string text, core::Variant params, core::Variant outParams)
      : text_(std::move(text)), params_(std::move(params)), outParams_(std::move(outParams)) {}
  std::unique_ptr<mwhost::TCustomSrvAsyncResData> DoAsyncOperation() override;

 private:
  std::string text_;
  core::Variant params_;
  core::Variant outParams_;
};

class TJavaSrvAsyncOperExecuteCallProcedure : public TJavaSrvAsyncOper {
 public:
  TJavaSrvAsyncOperExecuteCallProcedure(std::string name, core::Variant params)
      : name_(std::move(name)), params_(std::move(params)) {}
  std::unique_ptr<mwhost::TCustomSrvAsyncResData> DoAsyncOperation() override;

 private:
  std::string name_;
  core::Variant params_;
};

class TJavaSrvAsyncCustomFunc : public TJavaSrvAsyncOper {
 public:
  TJavaSrvAsyncCustomFunc(std::string funcName, core::VariantArray args)
      : funcName_(std::move(funcName)), args_(std::move(args)) {}
  std::unique_ptr<mwhost::TCustomSrvAsyncResData> DoAsyncOperation() override;

 private:
  std::string funcName_;
  core::VariantArray args_;
};

class TJavaSrvAsyncCancelOp : public TJavaSrvAsyncOper {
 public:
  explicit TJavaSrvAsyncCancelOp(std::string requestIdToCancel) : requestIdToCancel_(std::move(requestIdToCancel)) {}
  std::unique_ptr<mwhost::TCustomSrvAsyncResData> DoAsyncOperation() override;
  bool Bounded() const override { return false; }

 private:
  std::string requestIdToCancel_;
};

// ---- entry functions
std::string AsyncOpenJavaDBQuery(TJavaSrvAsyncManager& manager, const std::string& sessionId, const std::string& sql,
                                 int rowsLimit, const core::Variant& params, core::Variant& rows,
                                 mwhost::TJavaDBCursorDescription& description);
bool AsyncFetchJavaDBCursor(TJavaSrvAsyncManager& manager, const std::string& sessionId, const std::string& cursorId,
                            int count, core::Variant& rows);
core::VariantArray AsyncExecuteJavaDBCommand(TJavaSrvAsyncManager& manager, const std::string& sessionId,
                                             const std::string& sql, const core::Variant& params,
                                             const core::Variant& outParams, int& rowsAffected, bool waitFlag);
core::VariantArray AsyncExecuteJavaPlSqlBlock(TJavaSrvAsyncManager& manager, const std::string& sessionId,
                                              const std::string& text, const core::Variant& params,
                                              const core::Variant& outParams);
core::VariantArray AsyncExecuteJavaCallProcedure(TJavaSrvAsyncManager& manager, const std::string& sessionId,
                                                 const std::string& name, const core::Variant& params);
core::Variant AsyncCustomFunc(TJavaSrvAsyncManager& manager, const std::string& sessionId, const std::string& funcName,
                              const core::VariantArray& args);

}  // namespace apsbridge
