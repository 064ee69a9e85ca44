// TkbmMWThreadPool: the worker threads on which the middleware server runs requests.
//
// A task runs on an idle worker; when none is idle a new worker starts, up to the
// maximum; beyond it tasks wait in arrival order. Workers stay until `Shutdown`,
// which lets every queued and running task finish and joins the workers (the
// destructor does the same). A task's exception is the task's business: tasks
// catch their own (an escaping one is written to the log and dropped).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mw {

class TkbmMWThreadPool {
 public:
  // minThreads start at once; maxThreads >= 1 bounds the workers.
  TkbmMWThreadPool(std::size_t minThreads, std::size_t maxThreads);
  ~TkbmMWThreadPool();
  TkbmMWThreadPool(const TkbmMWThreadPool&) = delete;
  TkbmMWThreadPool& operator=(const TkbmMWThreadPool&) = delete;

  // Queues the task; raises core::EContractFailed after Shutdown.
  void Submit(std::function<void()> task);
  void Shutdown();

  std::size_t ThreadCount() const;
  std::size_t BusyCount() const;
  std::size_t MaxThreads() const { return maxThreads_; }

 private:
  void StartWorkerLocked();
  void WorkerLoop();

  const std::size_t maxThreads_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  std::size_t idle_ = 0;
  std::size_t busy_ = 0;
  bool stopping_ = false;
};

}  // namespace mw
