/*
 * Runs the bridge's database and server calls as asynchronous operations over a websocket
 * container or a pooled middleware client. An entry function wraps its arguments in an operation
 * and hands it to the manager; the thread object lends the operation its client, session id and
 * request id; the operation makes the blocking call and returns a data object, which ResultOf
 * unwraps for the caller. A cancel is an operation too, naming the request id of the one to stop.
 * Where an operation supports both transports, a container that is set takes precedence.
 */
#include "appserverbridge/javaasync.h"

#include "appserverbridge/javafunctions.h"
#include "appserverbridge/wscommands.h"
#include "core/exceptions.h"
#include "middleware/pool.h"
#include "servercalls/functionutils.h"

namespace apsbridge {

const char* const SCannotCancelFinishedRequest = "Нельзя отменять уже завершенный запрос";

namespace {

const char* const kNoAsyncResult = "Асинхронная операция не вернула результат";

// The worker thread of the bridge: a pooled client of its own for the operation, carrying
// the session id and the operation's request id.
class TJavaSrvAsyncExecuteThread : public mwhost::TCustomSrvAsyncExecuteThread {
 public:
  // Both pointers are filled in by FillThread and are not owned here. A null Container selects the
  // pooled client.
  mw::TkbmMWClientConnectionPool* Pool = nullptr;
  TWebSocketContainer* Container = nullptr;

 protected:
  // Equips the operation for this one run, then lets the base class carry it out. The session and
  // request ids go onto the client in any case, and onto the operation as well when there is a
  // container, because the ws functions take them as arguments.
  void DoAsyncOperation() override {
    // Created even when a container is set: the PL/SQL block and the custom function have no
    // websocket branch and use this client.
    mw::TkbmMWPooledSimpleClient client(Pool);
    client.SetSessionText(SessionId);
    client.SetRequestIdValue(RequestId);
    // Unchecked cast: every operation given to this manager has to derive from TJavaSrvAsyncOper.
    auto& operation = static_cast<TJavaSrvAsyncOper&>(*Operation);
    // Stays in force until the method returns, so it spans the call made by the operation.
    ui::TTreeOriginScope origin(operation.Origin);
    operation.Client = &client;
    if (Container) {
      operation.Container = Container;
      operation.SessionId = SessionId;
      operation.RequestId = RequestId;
    }
    mwhost::TCustomSrvAsyncExecuteThread::DoAsyncOperation();
    // The client is a local of this method; the pointer must not outlive it in the operation.
    operation.Client = nullptr;
  }
};

class TJavaSrvAsyncExecuteThreadPool : public mwhost::TCustomSrvAsyncExecuteThreadPool {
 public:
  using mwhost::TCustomSrvAsyncExecuteThreadPool::TCustomSrvAsyncExecuteThreadPool;
  // The new thread has neither pool nor container yet; FillThread must supply them before an
  // operation runs on it.
  std::unique_ptr<mwhost::TCustomSrvAsyncExecuteThread> CreateThread() override {
    return std::make_unique<TJavaSrvAsyncExecuteThread>();
  }
};

// The result data of a finished operation; an exception of the operation is raised.
template <class T>
std::unique_ptr<T> ResultOf(std::unique_ptr<mwhost::TSrvAsyncOpResult> result) {
  core::Contract(result != nullptr, kNoAsyncResult);
  // Comes before the look at Data, so a failed operation reports its own error and not the general
  // "no result" message.
  result->Check();
  core::Contract(result->Data != nullptr, kNoAsyncResult);
  auto* data = dynamic_cast<T*>(result->Data.get());
  core::Contract(data != nullptr, kNoAsyncResult);
  // Released only after the cast has succeeded; until then result still owns the data and frees it
  // if a contract fails. From here the returned pointer is the only owner.
  result->Data.release();
  return std::unique_ptr<T>(data);
}

}  // namespace

// ---- manager ----------------------------------------------------------------------------------

TJavaSrvAsyncManager::TJavaSrvAsyncManager(mw::TkbmMWClientConnectionPool* pool, int waitSliceMs, int maxRunning)
    : mwhost::TCustomServerAsyncManager(waitSliceMs, maxRunning), pool_(pool) {
  SetThreadPool(std::make_unique<TJavaSrvAsyncExecuteThreadPool>(0, 10));
  // A waited operation runs on its caller's thread: each batch of a fetch is then read,
  // converted and freed on one thread, with no wake-up of a worker and back. A read
  // time-out still gets its worker from the transport, and a cancel goes to a worker.
  SetRunsWaitedInPlace(true);
}

TJavaSrvAsyncManager::~TJavaSrvAsyncManager() = default;

std::string TJavaSrvAsyncManager::NewRequestId() { return GetJavaRequestId(); }

// Copies the manager's current pointers, so a container set later reaches only threads filled
// after that.
void TJavaSrvAsyncManager::FillThread(mwhost::TCustomSrvAsyncExecuteThread& thread) {
  auto& t = static_cast<TJavaSrvAsyncExecuteThread&>(thread);
  t.Pool = pool_;
  t.Container = container_;
}

// The waiter is given this manager because its CancelQuery starts a further operation on it.
std::unique_ptr<mwhost::TCustomServerAsyncWaiter> TJavaSrvAsyncManager::DoCreateAsyncWaiter(
    const std::string& requestId, const std::string& sessionId) {
  return std::make_unique<TJavaSrvAsyncWaiter>(*this, requestId, sessionId);
}

// Refuses once a result is there. Otherwise it starts the cancel as a separate operation in the
// same session, with this waiter's request id as the target. It does not look at the outcome, so
// returning does not mean that the query has stopped.
void TJavaSrvAsyncWaiter::CancelQuery() {
  if (CheckAsyncRes()) throw core::EError(SCannotCancelFinishedRequest);
  Manager().StartAsyncOper(std::make_unique<TJavaSrvAsyncCancelOp>(RequestId()), SessionId());
}

// ---- operations -------------------------------------------------------------------------------

std::unique_ptr<mwhost::TCustomSrvAsyncResData> TJavaSrvAsyncOperOpenCursor::DoAsyncOperation() {
  // The call writes the first rows and the column description straight into the result object,
  // which is handed over whole; the caller's variables are not touched from here.
  auto result = std::make_unique<TJavaSrvAsyncOpenCursorResData>();
  if (Container)
    result->CursorId = wsOpenJavaDBQuery(*Container, SessionId, sql_, RequestId, rowsLimit_, params_, result->Rows,
                                         result->Description);
  else
    result->CursorId = OpenJavaDBQuery(*Client, sql_, rowsLimit_, params_, result->Rows, result->Description);
  return result;
}

std::unique_ptr<mwhost::TCustomSrvAsyncResData> TJavaSrvAsyncOperFetchCursor::DoAsyncOperation() {
  auto result = std::make_unique<TJavaSrvAsyncFetchCursorResData>();
  if (Container)
    wsFetchCursor(*Container, SessionId, cursorId_, RequestId, count_, result->Rows);
  else
    FetchJavaDBCursor(*Client, cursorId_, count_, result->Rows);
  return result;
}

std::unique_ptr<mwhost::TCustomSrvAsyncResData> TJavaSrvAsyncOperExecuteDBCommand::DoAsyncOperation() {
  auto result = std::make_unique<TJavaSrvAsyncExecuteDBCommandResData>();
  if (Container) {
    // The websocket call reports the count as a 64-bit number, so it passes through a local and is
    // narrowed to the result's int. Only the pooled call takes outParams_.
    std::int64_t affected = 0;
    result->Values = wsExecuteCommand(*Container, SessionId, sql_, RequestId, params_, affected);
    result->RowsAffected = static_cast<int>(affected);
  } else {
    result->Values = ExecuteJavaDBCommand(*Client, sql_, params_, outParams_, result->RowsAffected);
  }
  return result;
}

std::unique_ptr<mwhost::TCustomSrvAsyncResData> TJavaSrvAsyncOperExecutePlSqlBlock::DoAsyncOperation() {
  auto result = std::make_unique<TJavaSrvAsyncExecutePlSqlBlockResData>();
  // Goes through the pooled client whether or not a container is set, so Client must be valid for
  // every run.
  result->Values = ExecuteJavaPlSqlBlock(*Client, text_, params_, outParams_);
  return result;
}

std::unique_ptr<mwhost::TCustomSrvAsyncResData> TJavaSrvAsyncOperExecuteCallProcedure::DoAsyncOperation() {
  auto result = std::make_unique<TJavaSrvAsyncExecuteCallProcedureResData>();
  if (Container)
    result->Values = wsCallProcedure(*Container, SessionId, name_, RequestId, params_);
  else
    result->Values = ExecuteJavaCallProcedure(*Client, name_, params_);
  return result;
}

std::unique_ptr<mwhost::TCustomSrvAsyncResData> TJavaSrvAsyncCustomFunc::DoAsyncOperation() {
  auto result = std::make_unique<TJavaSrvAsyncCustomFuncResData>();
  // Like the PL/SQL block, this uses the pooled client even with a container set.
  result->Value = RequestJavaServer(*Client, funcName_, funcName_, args_, core::Variant::Null(), false, {});
  return result;
}

std::unique_ptr<mwhost::TCustomSrvAsyncResData> TJavaSrvAsyncCancelOp::DoAsyncOperation() {
  if (Container)
    wsCancelQuery(*Container, SessionId, requestIdToCancel_);
  else
    CancelJavaDBQuery(*Client, requestIdToCancel_);
  // A cancel has no data to give. ResultOf would reject this null, which is why CancelQuery only
  // starts the operation and does not unwrap it.
  return nullptr;
}

// ---- entry functions --------------------------------------------------------------------------

std::string AsyncOpenJavaDBQuery(TJavaSrvAsyncManager& manager, const std::string& sessionId, const std::string& sql,
                                 int rowsLimit, const core::Variant& params, core::Variant& rows,
                                 mwhost::TJavaDBCursorDescription& description) {
  // Waits for the operation. If it failed, ResultOf raises here, before rows and description are
  // assigned, so the caller's values stay as they were.
  auto data = ResultOf<TJavaSrvAsyncOpenCursorResData>(
      manager.DoAsyncOper(std::make_unique<TJavaSrvAsyncOperOpenCursor>(sql, params, rowsLimit), sessionId, true));
  rows = std::move(data->Rows);
  description = std::move(data->Description);
  return data->CursorId;
}

bool AsyncFetchJavaDBCursor(TJavaSrvAsyncManager& manager, const std::string& sessionId, const std::string& cursorId,
                            int count, core::Variant& rows) {
  auto data = ResultOf<TJavaSrvAsyncFetchCursorResData>(
      manager.DoAsyncOper(std::make_unique<TJavaSrvAsyncOperFetchCursor>(cursorId, count), sessionId, true));
  rows = std::move(data->Rows);
  // Tested on the caller's variable, since data->Rows has been moved from. False tells the caller
  // that the fetch brought no rows value.
  return !rows.IsEmptyOrNull();
}

core::VariantArray AsyncExecuteJavaDBCommand(TJavaSrvAsyncManager& manager, const std::string& sessionId,
                                             const std::string& sql, const core::Variant& params,
                                             const core::Variant& outParams, int& rowsAffected, bool waitFlag) {
  // waitFlag is the caller's choice here, where the other entry functions pass true. ResultOf
  // demands a result either way, so a null one ends in the kNoAsyncResult error.
  auto data = ResultOf<TJavaSrvAsyncExecuteDBCommandResData>(manager.DoAsyncOper(
      std::make_unique<TJavaSrvAsyncOperExecuteDBCommand>(sql, params, outParams), sessionId, waitFlag));
  rowsAffected = data->RowsAffected;
  // A member reached through a pointer is not moved implicitly on return; without std::move the
  // whole array would be copied.
  return std::move(data->Values);
}

core::VariantArray AsyncExecuteJavaPlSqlBlock(TJavaSrvAsyncManager& manager, const std::string& sessionId,
                                              const std::string& text, const core::Variant& params,
                                              const core::Variant& outParams) {
  auto data = ResultOf<TJavaSrvAsyncExecutePlSqlBlockResData>(manager.DoAsyncOper(
      std::make_unique<TJavaSrvAsyncOperExecutePlSqlBlock>(text, params, outParams), sessionId, true));
  return std::move(data->Values);
}

core::VariantArray AsyncExecuteJavaCallProcedure(TJavaSrvAsyncManager& manager, const std::string& sessionId,
                                                 const std::string& name, const core::Variant& params) {
  auto data = ResultOf<TJavaSrvAsyncExecuteCallProcedureResData>(
      manager.DoAsyncOper(std::make_unique<TJavaSrvAsyncOperExecuteCallProcedure>(name, params), sessionId, true));
  return std::move(data->Values);
}

core::Variant AsyncCustomFunc(TJavaSrvAsyncManager& manager, const std::string& sessionId, const std::string& funcName,
                              const core::VariantArray& args) {
  auto data = ResultOf<TJavaSrvAsyncCustomFuncResData>(
      manager.DoAsyncOper(std::make_unique<TJavaSrvAsyncCustomFunc>(funcName, args), sessionId, true));
  return data->Value;
}

}  // namespace apsbridge
