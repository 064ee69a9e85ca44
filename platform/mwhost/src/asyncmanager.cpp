/*
 * Runs operations for server sessions, on worker threads or on the waiting caller's own thread,
 * and keeps their outcomes under the pair of session id and request id. A start takes a slot if
 * the operation is bounded, registers an unfinished entry, calls the start hook, then queues the
 * operation or runs it in place. When it ends, the slot is freed before the outcome is filed, and
 * filing wakes the callers that wait. The manager's mutex_ guards the queue and the counters, the
 * result list has a mutex of its own, and neither is taken here while the other is held.
 */
#include "mwhost/asyncmanager.h"

#include <algorithm>
#include <chrono>

#include "core/clock.h"
#include "core/log.h"
#include "dataschema/configdefaults.h"

namespace mwhost {

namespace {
const char* const kNoSuchOperation = "Асинхронная операция не найдена";
}

// ---- result list ------------------------------------------------------------------------------

void TSrvAsyncOpResList::SetLifetimeMs(std::uint64_t ms) {
  std::lock_guard lock(mutex_);
  lifetimeMs_ = ms;
}

std::uint64_t TSrvAsyncOpResList::LifetimeMs() const {
  std::lock_guard lock(mutex_);
  return lifetimeMs_;
}

// Only finished entries expire, so a long operation keeps its entry however long it runs. With a
// lifetime of 1000 ms, a result filed at tick 5000 is still there at 6000 and goes at 6001. The
// caller holds mutex_.
void TSrvAsyncOpResList::DropExpiredLocked() {
  const std::uint64_t now = core::TickCount64();
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.Finished && now - it->second.FinishedTick > lifetimeMs_)
      it = entries_.erase(it);
    else
      ++it;
  }
}

// Has to come before the operation can run: File creates an entry when it finds none, so a later
// Add would put an unfinished entry over the filed result and its waiter would go on waiting.
void TSrvAsyncOpResList::Add(const TKey& key) {
  std::lock_guard lock(mutex_);
  DropExpiredLocked();
  entries_[key] = TEntry{};
}

// The flag, the tick and the result change under one lock, so whoever sees Finished can take the
// result too. The notification goes out after the lock is released, so a woken waiter does not
// block on it at once.
void TSrvAsyncOpResList::File(const TKey& key, std::unique_ptr<TSrvAsyncOpResult> result) {
  {
    std::lock_guard lock(mutex_);
    TEntry& entry = entries_[key];
    entry.Finished = true;
    entry.FinishedTick = core::TickCount64();
    entry.Result = std::move(result);
  }
  filed_.notify_all();
}

// An absent key counts as finished: its result was taken or has expired, and there is nothing left
// to wait for or cancel.
bool TSrvAsyncOpResList::IsFinished(const TKey& key) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  return it == entries_.end() || it->second.Finished;
}

// False means the request is unknown, and finished is then left as the caller set it.
bool TSrvAsyncOpResList::Check(const std::string& sessionId, const std::string& requestId, bool& finished) {
  std::lock_guard lock(mutex_);
  DropExpiredLocked();
  auto it = entries_.find({sessionId, requestId});
  if (it == entries_.end()) return false;
  finished = it->second.Finished;
  return true;
}

// Hands the result over once, since the entry goes with it. An unknown request and one still
// running both give nullptr; Check tells them apart.
std::unique_ptr<TSrvAsyncOpResult> TSrvAsyncOpResList::Take(const std::string& sessionId,
                                                            const std::string& requestId) {
  std::lock_guard lock(mutex_);
  DropExpiredLocked();
  auto it = entries_.find({sessionId, requestId});
  if (it == entries_.end() || !it->second.Finished) return nullptr;
  std::unique_ptr<TSrvAsyncOpResult> result = std::move(it->second.Result);
  entries_.erase(it);
  return result;
}

int TSrvAsyncOpResList::Count() {
  std::lock_guard lock(mutex_);
  DropExpiredLocked();
  return static_cast<int>(entries_.size());
}

// ---- thread, pool, waiter ---------------------------------------------------------------------

void TCustomSrvAsyncExecuteThread::DoAsyncOperation() {
  auto result = std::make_unique<TSrvAsyncOpResult>();
  try {
    result->Data = Operation->DoAsyncOperation();
  } catch (...) {
    result->Error = std::current_exception();
  }
  // The slot and the worker are free before the result is seen: a caller that has its
  // answer finds the operation no longer running, and its next one goes to the same worker.
  manager_->OperationEnded(*this);
  manager_->results_.File({SessionId, RequestId}, std::move(result));
}

TCustomSrvAsyncExecuteThreadPool::TCustomSrvAsyncExecuteThreadPool(int minThreads, int maxThreads)
    : minThreads_(minThreads), maxThreads_(maxThreads) {
  core::Contract(maxThreads > 0 && minThreads >= 0 && minThreads <= maxThreads,
                 "Неверные границы пула потоков асинхронных операций");
}

// Unlike IsFinished, an unknown request raises here, so a caller that polls learns that its result
// was already taken or has expired.
bool TCustomServerAsyncWaiter::CheckAsyncRes() {
  bool finished = false;
  if (!manager_.Results().Check(sessionId_, requestId_, finished)) throw EAsyncOperationError(kNoSuchOperation);
  return finished;
}

// ---- manager ----------------------------------------------------------------------------------

TCustomServerAsyncManager::TCustomServerAsyncManager(int waitSliceMs, int maxRunning)
    : waitSliceMs_(std::max(1, waitSliceMs)),
      maxRunning_(std::max(1, maxRunning)),
      results_(kDefaultResultLifetimeMs) {}

// The threads are moved out under the mutex but joined without it, because a worker needs the
// mutex to drain the queue and leave its loop.
TCustomServerAsyncManager::~TCustomServerAsyncManager() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    threads.swap(threads_);
  }
  // The workers finish every operation already queued before they end.
  work_.notify_all();
  for (std::thread& t : threads)
    if (t.joinable()) t.join();
}

// pool_ is read without mutex_, so the pool has to be in place before operations start.
void TCustomServerAsyncManager::SetThreadPool(std::unique_ptr<TCustomSrvAsyncExecuteThreadPool> pool) {
  pool_ = std::move(pool);
}

int TCustomServerAsyncManager::RunningCount() const {
  std::lock_guard lock(mutex_);
  return running_;
}

int TCustomServerAsyncManager::PeakRunningCount() const {
  std::lock_guard lock(mutex_);
  return peak_;
}

// The smaller of the two limits holds: 8 here with a pool of 5 gives 5. It takes no lock, so
// callers that already hold mutex_ can use it.
int TCustomServerAsyncManager::MaxRunning() const {
  return pool_ ? std::min(maxRunning_, pool_->MaxThreads()) : maxRunning_;
}

void TCustomServerAsyncManager::SetCancelAll(bool on) {
  {
    std::lock_guard lock(mutex_);
    cancelAll_ = on;
  }
  results_.filed_.notify_all();
  // A caller that runs its operation in place is busy with it and cannot watch the mark, so the
  // cancels are sent from this thread. Callers waiting for a worker notice the mark themselves
  // after their current wait slice.
  if (on) CancelInPlaceOperations();
}

void TCustomServerAsyncManager::CancelInPlaceOperations() {
  std::vector<TInPlace> cancels;
  {
    std::lock_guard lock(mutex_);
    for (TInPlace& op : inPlace_)
      if (!op.CancelSent) {
        // Marked under the mutex, so a repeated SetCancelAll does not cancel the same operation
        // twice. The cancels are sent from copies after the mutex is released, which lets
        // operations end and remove themselves meanwhile.
        op.CancelSent = true;
        cancels.push_back(op);
      }
  }
  for (const TInPlace& op : cancels) {
    // One that has just ended needs no cancel, as a waiting caller would have seen.
    if (results_.IsFinished({op.SessionId, op.RequestId})) continue;
    try {
      DoCreateAsyncWaiter(op.RequestId, op.SessionId)->CancelQuery();
    } catch (const std::exception& e) {
      // A cancel that fails is only logged, so the remaining operations still get theirs.
      core::LogException(e);
    }
  }
}

void TCustomServerAsyncManager::SetRunsWaitedInPlace(bool on) {
  std::lock_guard lock(mutex_);
  runsWaitedInPlace_ = on;
}

bool TCustomServerAsyncManager::RunsWaitedInPlace() const {
  std::lock_guard lock(mutex_);
  return runsWaitedInPlace_;
}

bool TCustomServerAsyncManager::CancelAll() const {
  std::lock_guard lock(mutex_);
  return cancelAll_;
}

void TCustomServerAsyncManager::SetOnStarted(
    std::function<void(const std::string& requestId, const std::string& sessionId)> hook) {
  std::lock_guard lock(mutex_);
  onStarted_ = std::move(hook);
}

// A worker puts its id into finished_ as its last step under mutex_. Once this caller holds the
// mutex, that worker no longer needs it, so joining under the lock cannot deadlock.
void TCustomServerAsyncManager::JoinFinishedLocked() {
  for (std::thread::id id : finished_) {
    auto it = std::find_if(threads_.begin(), threads_.end(), [&](const std::thread& t) { return t.get_id() == id; });
    if (it != threads_.end()) {
      it->join();
      threads_.erase(it);
    }
  }
  finished_.clear();
}

// Makes the object that carries the operation, not a system thread. For a bounded operation the
// caller blocks here until a slot is free: with a limit of 2 and two running, the third waits
// until running_ falls to 1. Unbounded operations neither wait nor count.
std::unique_ptr<TCustomSrvAsyncExecuteThread> TCustomServerAsyncManager::DoCreateThread(bool bounded) {
  core::Contract(pool_ != nullptr, "Пул потоков асинхронных операций не задан");
  std::unique_ptr<TCustomSrvAsyncExecuteThread> thread = pool_->CreateThread();
  thread->manager_ = this;
  std::unique_lock lock(mutex_);
  if (bounded) {
    const int bound = MaxRunning();
    slotFree_.wait(lock, [&] { return running_ < bound; });
    ++running_;
    peak_ = std::max(peak_, running_);
  }
  JoinFinishedLocked();
  return thread;
}

// Does nothing when OperationEnded has already freed the slot; holdsSlot_ keeps running_ from
// being lowered twice. It matters when a derived thread ends without reaching OperationEnded.
void TCustomServerAsyncManager::ReleaseSlot(TCustomSrvAsyncExecuteThread& thread) {
  {
    std::lock_guard lock(mutex_);
    if (!thread.holdsSlot_) return;
    thread.holdsSlot_ = false;
    --running_;
  }
  slotFree_.notify_one();
}

void TCustomServerAsyncManager::OperationEnded(TCustomSrvAsyncExecuteThread& thread) {
  bool freed = false;
  {
    std::lock_guard lock(mutex_);
    if (thread.holdsSlot_) {
      thread.holdsSlot_ = false;
      --running_;
      freed = true;
    }
    // An operation run in place has no worker behind it, so idle_ stays as it is.
    if (thread.onWorker_ && !thread.workerIdle_) {
      thread.workerIdle_ = true;
      ++idle_;
    }
  }
  if (freed) slotFree_.notify_one();
}

void TCustomServerAsyncManager::WorkerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) break;  // stopping, nothing left to run
    std::unique_ptr<TCustomSrvAsyncExecuteThread> thread = std::move(queue_.front());
    queue_.pop_front();
    // idle_ counts the workers free to take an operation, including one just started, which
    // DoStartOperThread counted in advance.
    --idle_;
    thread->onWorker_ = true;
    lock.unlock();
    thread->DoAsyncOperation();
    ReleaseSlot(*thread);
    // Counted idle already unless a derived thread failed around the operation.
    const bool countedIdle = thread->workerIdle_;
    // The operation is destroyed before the mutex is taken again, so its destructor does not run
    // under the lock.
    thread.reset();
    lock.lock();
    if (!countedIdle) ++idle_;
    // Enough other workers wait already for the most that may run at once: this one ends.
    if (!stopping_ && idle_ > MaxRunning()) {
      --idle_;
      break;
    }
  }
  // When stopping, the destructor has taken the thread list and joins the workers itself.
  if (!stopping_) finished_.push_back(std::this_thread::get_id());
}

std::string TCustomServerAsyncManager::DoStartOperThread(std::unique_ptr<TCustomSrvAsyncOper> operation,
                                                         const std::string& sessionId, bool wait, bool waitFlag) {
  core::Contract(operation != nullptr, "Асинхронная операция не задана");
  const bool bounded = operation->Bounded();
  std::unique_ptr<TCustomSrvAsyncExecuteThread> thread = DoCreateThread(bounded);
  thread->Operation = std::move(operation);
  thread->holdsSlot_ = bounded;
  thread->SessionId = sessionId;
  FillThread(*thread);
  const std::string requestId = NewRequestId();
  thread->RequestId = requestId;
  // Registered before the hook and before the run, so the request id the hook receives can already
  // be checked.
  results_.Add({sessionId, requestId});
  std::function<void(const std::string&, const std::string&)> hook;
  {
    std::lock_guard lock(mutex_);
    hook = onStarted_;
  }
  if (hook) hook(requestId, sessionId);
  if (wait) {
    bool inPlace = false;
    {
      // Decided under the mutex SetCancelAll takes: a mark set from here on sees the
      // operation in inPlace_, and one set already leaves the watch to this caller's wait.
      std::lock_guard lock(mutex_);
      // If cancelling is already on and the caller honours it, the operation goes to a worker,
      // which leaves this caller free to send the cancel from DoWaitWorkDone.
      inPlace = runsWaitedInPlace_ && !(waitFlag && cancelAll_);
      if (inPlace && waitFlag) inPlace_.push_back({sessionId, requestId});
    }
    if (inPlace) {
      RunInPlace(*thread);
      if (waitFlag) {
        std::lock_guard lock(mutex_);
        // Only this caller removes its entry, so the search finds it; erasing at the end iterator
        // would be undefined.
        inPlace_.erase(std::find_if(inPlace_.begin(), inPlace_.end(), [&](const TInPlace& op) {
          return op.RequestId == requestId && op.SessionId == sessionId;
        }));
      }
      return requestId;
    }
  }
  {
    // An idle worker takes the operation; a new one starts only when every worker is busy,
    // so an operation never waits behind another (a cancel must not).
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(thread));
    // Compared with the whole queue, as operations queued earlier may not have been picked up yet.
    // With one idle worker and one operation already queued, this push makes two, 1 < 2, and a
    // second worker starts.
    if (static_cast<std::size_t>(idle_) < queue_.size()) {
      ++idle_;
      threads_.emplace_back(&TCustomServerAsyncManager::WorkerLoop, this);
    }
  }
  work_.notify_one();
  if (wait) DoWaitWorkDone(requestId, sessionId, waitFlag);
  return requestId;
}

void TCustomServerAsyncManager::RunInPlace(TCustomSrvAsyncExecuteThread& thread) {
  // The operation sees the process's settings, as it would on a worker, not a scope the
  // caller has entered.
  dataschema::TConfigDefaultsScope settings(dataschema::ProcessConfigDefaults());
  try {
    thread.DoAsyncOperation();
  } catch (...) {
    // What a derived thread sets up around the operation failed: that is its outcome.
    ReleaseSlot(thread);
    // A result the operation has already filed stays; the failure is filed only when there is
    // none, so that the caller still gets an outcome.
    if (!results_.IsFinished({thread.SessionId, thread.RequestId})) {
      auto result = std::make_unique<TSrvAsyncOpResult>();
      result->Error = std::current_exception();
      results_.File({thread.SessionId, thread.RequestId}, std::move(result));
    }
  }
  ReleaseSlot(thread);
}

// Returns only when the entry is finished or gone. A cancel does not end the wait; it is sent at
// most once, even if sending it fails, and the loop goes on until the operation ends.
void TCustomServerAsyncManager::DoWaitWorkDone(const std::string& requestId, const std::string& sessionId,
                                               bool waitFlag) {
  const TSrvAsyncOpResList::TKey key{sessionId, requestId};
  bool cancelSent = false;
  for (;;) {
    {
      std::unique_lock lock(results_.mutex_);
      auto done = [&] {
        auto it = results_.entries_.find(key);
        return it == results_.entries_.end() || it->second.Finished;
      };
      if (results_.filed_.wait_for(lock, std::chrono::milliseconds(waitSliceMs_), done)) return;
    }
    if (waitFlag && !cancelSent && CancelAll()) {
      cancelSent = true;
      try {
        DoCreateAsyncWaiter(requestId, sessionId)->CancelQuery();
      } catch (const std::exception& e) {
        core::LogException(e);
      }
    }
  }
}

// Does not wait for the operation, though a bounded one may first wait for a slot. The result is
// collected later by the returned request id.
std::string TCustomServerAsyncManager::StartAsyncOper(std::unique_ptr<TCustomSrvAsyncOper> operation,
                                                      const std::string& sessionId) {
  return DoStartOperThread(std::move(operation), sessionId, false, true);
}

// A failure of the operation is not rethrown here; it comes back in the result's Error.
std::unique_ptr<TSrvAsyncOpResult> TCustomServerAsyncManager::DoAsyncOper(
    std::unique_ptr<TCustomSrvAsyncOper> operation, const std::string& sessionId, bool waitFlag) {
  const std::string requestId = DoStartOperThread(std::move(operation), sessionId, true, waitFlag);
  return results_.Take(sessionId, requestId);
}

std::unique_ptr<TCustomServerAsyncWaiter> TCustomServerAsyncManager::CreateWaiter(const std::string& requestId,
                                                                                  const std::string& sessionId) {
  return DoCreateAsyncWaiter(requestId, sessionId);
}

}  // namespace mwhost
