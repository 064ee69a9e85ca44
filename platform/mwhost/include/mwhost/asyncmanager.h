// The asynchronous operations of the server side: long database work runs as an operation
// object on a worker thread of its own, so the middleware thread that serves a request is
// not blocked and the work stays cancellable; its result (or its exception) is filed
// under the operation's request id until someone collects it.
//
//   TCustomServerAsyncManager& m = ...;              // a derived manager (the bridge's)
//   std::string id = m.StartAsyncOper(std::move(op), sessionId);   // returns at once
//   bool finished = false;
//   m.Results().Check(sessionId, id, finished);      // later: done yet?
//   auto entry = m.Results().Take(sessionId, id);    // the result data, or its exception
//
// Results are keyed by (session id, request id): one session never sees, collects or
// cancels another's. A result nobody collects is dropped once it has waited longer than
// the manager's result lifetime (a setting, measured on the core clock's tick).
// At most MaxThreads operations run at once; a start beyond that waits for a free slot.
// Worker threads are reused between operations; every one is joined when the manager is
// destroyed, after the operations already started have run. A manager may let a caller
// that waits for its operation run it on its own thread (`SetRunsWaitedInPlace`): the same
// slot, request id, result entry and cancels, without a hand-off to a worker and back.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/exceptions.h"

namespace mwhost {

class TCustomServerAsyncManager;

// Refusal of an asynchronous request of a caller: no such operation for this session.
class EAsyncOperationError : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "EAsyncOperationError"; }
};

// The result of one operation; each operation kind derives its own.
class TCustomSrvAsyncResData {
 public:
  virtual ~TCustomSrvAsyncResData() = default;
};

// One piece of work. DoAsyncOperation runs once on a worker thread and answers the result
// data (nullptr: the operation produces none); an exception it raises is filed instead.
class TCustomSrvAsyncOper {
 public:
  virtual ~TCustomSrvAsyncOper() = default;
  virtual std::unique_ptr<TCustomSrvAsyncResData> DoAsyncOperation() = 0;
  // Whether the operation counts against the manager's bound. A cancel does not: it must
  // never wait behind the operations it is meant to stop.
  virtual bool Bounded() const { return true; }
};

// The filed outcome of an operation.
struct TSrvAsyncOpResult {
  std::unique_ptr<TCustomSrvAsyncResData> Data;
  std::exception_ptr Error;  // set when the operation raised
  // Raises the operation's exception, if it raised one.
  void Check() const {
    if (Error) std::rethrow_exception(Error);
  }
};

// The results of the operations of a manager, keyed by (session id, request id). An entry
// is made when the operation starts (not finished), filled when it ends, and removed when
// collected or expired.
class TSrvAsyncOpResList {
 public:
  explicit TSrvAsyncOpResList(std::uint64_t lifetimeMs) : lifetimeMs_(lifetimeMs) {}

  // How long a finished result waits to be collected (milliseconds of the core tick).
  void SetLifetimeMs(std::uint64_t ms);
  std::uint64_t LifetimeMs() const;

  // False when the session has no operation of that id (never started, collected,
  // expired, or another session's); otherwise finished tells whether it has ended.
  bool Check(const std::string& sessionId, const std::string& requestId, bool& finished);
  // Removes and answers the finished result; nullptr when there is none for the session
  // (not started, not finished yet, collected or expired).
  std::unique_ptr<TSrvAsyncOpResult> Take(const std::string& sessionId, const std::string& requestId);
  // The number of entries held (finished or not), expired ones dropped first.
  int Count();

 private:
  friend class TCustomServerAsyncManager;
  friend class TCustomSrvAsyncExecuteThread;
  struct TEntry {
    bool Finished = false;
    std::uint64_t FinishedTick = 0;
    std::unique_ptr<TSrvAsyncOpResult> Result;
  };
  using TKey = std::pair<std::string, std::string>;  // session id, request id

  void Add(const TKey& key);
  void File(const TKey& key, std::unique_ptr<TSrvAsyncOpResult> result);
  bool IsFinished(const TKey& key);
  void DropExpiredLocked();

  mutable std::mutex mutex_;
  std::condition_variable filed_;
  std::map<TKey, TEntry> entries_;
  std::uint64_t lifetimeMs_;
};

// The thread that runs one operation; the manager fills its fields before it starts.
class TCustomSrvAsyncExecuteThread {
 public:
  virtual ~TCustomSrvAsyncExecuteThread() = default;
  std::string RequestId;
  std::string SessionId;
  std::unique_ptr<TCustomSrvAsyncOper> Operation;

 protected:
  // Runs the operation and files its result under the request id. A derived thread sets
  // up what the operation needs around a call of this one.
  virtual void DoAsyncOperation();

 private:
  friend class TCustomServerAsyncManager;
  TCustomServerAsyncManager* manager_ = nullptr;
  bool holdsSlot_ = false;  // counted among the running operations until released
  bool onWorker_ = false;   // run by a worker of the manager, not in place
  bool workerIdle_ = false;  // its worker counts as idle again (before the result is filed)
};

// Makes the manager's threads and bounds how many run at once.
class TCustomSrvAsyncExecuteThreadPool {
 public:
  TCustomSrvAsyncExecuteThreadPool(int minThreads, int maxThreads);
  virtual ~TCustomSrvAsyncExecuteThreadPool() = default;
  int MinThreads() const { return minThreads_; }
  int MaxThreads() const { return maxThreads_; }
  // A new thread object of the pool's thread class.
  virtual std::unique_ptr<TCustomSrvAsyncExecuteThread> CreateThread() = 0;

 private:
  int minThreads_;
  int maxThreads_;
};

// The waiting point of one started operation, for cancelling it.
class TCustomServerAsyncWaiter {
 public:
  TCustomServerAsyncWaiter(TCustomServerAsyncManager& manager, std::string requestId, std::string sessionId)
      : manager_(manager), requestId_(std::move(requestId)), sessionId_(std::move(sessionId)) {}
  virtual ~TCustomServerAsyncWaiter() = default;
  const std::string& RequestId() const { return requestId_; }
  const std::string& SessionId() const { return sessionId_; }
  TCustomServerAsyncManager& Manager() const { return manager_; }
  // True when the operation has finished; raises EAsyncOperationError when the session
  // has no such operation.
  bool CheckAsyncRes();
  // Asks for the operation to stop; a kind of operation says how.
  virtual void CancelQuery() = 0;

 private:
  TCustomServerAsyncManager& manager_;
  std::string requestId_;
  std::string sessionId_;
};

class TCustomServerAsyncManager {
 public:
  // waitSliceMs: how often a waiting caller looks at the cancel-all mark; maxRunning: the
  // most operations running at once (the thread pool's bound when it is lower).
  TCustomServerAsyncManager(int waitSliceMs, int maxRunning);
  virtual ~TCustomServerAsyncManager();
  TCustomServerAsyncManager(const TCustomServerAsyncManager&) = delete;
  TCustomServerAsyncManager& operator=(const TCustomServerAsyncManager&) = delete;

  // Default result lifetime: ten minutes.
  static constexpr std::uint64_t kDefaultResultLifetimeMs = 10 * 60 * 1000;

  TSrvAsyncOpResList& Results() { return results_; }
  int RunningCount() const;
  // The most that ran at once since the manager was made.
  int PeakRunningCount() const;
  int MaxRunning() const;

  // The cancel-all mark: set, every caller waiting with WaitFlag true cancels its
  // operation (CancelQuery of its waiter) and goes on waiting for its end. An operation
  // its caller runs in place is cancelled by SetCancelAll itself, its caller being busy.
  void SetCancelAll(bool on);
  bool CancelAll() const;

  // Whether a caller that waits for its operation runs it on its own thread (off: a worker
  // runs every operation). Only while the cancel-all mark is set does a waiting caller with
  // WaitFlag true still hand its operation to a worker, to watch the mark while it waits.
  void SetRunsWaitedInPlace(bool on);
  bool RunsWaitedInPlace() const;

  // Starts the operation under a new request id and returns it at once.
  std::string StartAsyncOper(std::unique_ptr<TCustomSrvAsyncOper> operation, const std::string& sessionId);
  // Starts the operation, waits for its end and answers its result (the caller owns it).
  std::unique_ptr<TSrvAsyncOpResult> DoAsyncOper(std::unique_ptr<TCustomSrvAsyncOper> operation,
                                                 const std::string& sessionId, bool waitFlag);
  // A waiter of a started operation of the session.
  std::unique_ptr<TCustomServerAsyncWaiter> CreateWaiter(const std::string& requestId, const std::string& sessionId);
  // Runs when an operation is started with this request id, before its thread starts
  // (tests use it to reach the waiter of an operation a caller waits for).
  void SetOnStarted(std::function<void(const std::string& requestId, const std::string& sessionId)> hook);

 protected:
  void SetThreadPool(std::unique_ptr<TCustomSrvAsyncExecuteThreadPool> pool);
  TCustomSrvAsyncExecuteThreadPool* ThreadPool() const { return pool_.get(); }
  // A new request id for an operation.
  virtual std::string NewRequestId() = 0;
  // A thread of the pool for the operation; when bounded, waits while MaxRunning
  // operations run.
  std::unique_ptr<TCustomSrvAsyncExecuteThread> DoCreateThread(bool bounded = true);
  // Fills the thread (a derived manager adds its own fields), gives it a request id,
  // starts it and, when wait, waits for its end. Answers the request id.
  virtual void FillThread(TCustomSrvAsyncExecuteThread& thread) {}
  std::string DoStartOperThread(std::unique_ptr<TCustomSrvAsyncOper> operation, const std::string& sessionId, bool wait,
                                bool waitFlag);
  void DoWaitWorkDone(const std::string& requestId, const std::string& sessionId, bool waitFlag);
  virtual std::unique_ptr<TCustomServerAsyncWaiter> DoCreateAsyncWaiter(const std::string& requestId,
                                                                        const std::string& sessionId) = 0;

 private:
  friend class TCustomSrvAsyncExecuteThread;
  // A worker: runs queued operations until the manager stops or enough others are idle.
  void WorkerLoop();
  void JoinFinishedLocked();
  // Frees the running slot the thread's operation holds, once.
  void ReleaseSlot(TCustomSrvAsyncExecuteThread& thread);
  // The operation has run, its result not yet filed: frees its slot and counts its worker
  // as idle, so that a caller who has the result and starts the next operation finds both.
  void OperationEnded(TCustomSrvAsyncExecuteThread& thread);
  // Runs the thread's operation on the calling thread and files its result.
  void RunInPlace(TCustomSrvAsyncExecuteThread& thread);
  // Cancels the operations run in place for callers with WaitFlag true, each once.
  void CancelInPlaceOperations();

  int waitSliceMs_;
  int maxRunning_;
  TSrvAsyncOpResList results_;
  std::unique_ptr<TCustomSrvAsyncExecuteThreadPool> pool_;
  mutable std::mutex mutex_;
  std::condition_variable slotFree_;
  int running_ = 0;
  int peak_ = 0;
  bool cancelAll_ = false;
  std::function<void(const std::string&, const std::string&)> onStarted_;
  // Worker threads are kept between operations: starting a thread per operation cost more
  // than a short operation itself.
  std::condition_variable work_;
  std::deque<std::unique_ptr<TCustomSrvAsyncExecuteThread>> queue_;
  int idle_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> finished_;  // workers that ended on their own, to be joined
  bool runsWaitedInPlace_ = false;
  // The operations callers with WaitFlag true run in place now: (session id, request id),
  // and whether the cancel-all mark has cancelled it.
  struct TInPlace {
    std::string SessionId, RequestId;
    bool CancelSent = false;
  };
  std::vector<TInPlace> inPlace_;
};

}  // namespace mwhost
