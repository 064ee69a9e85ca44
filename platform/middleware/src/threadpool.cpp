/*
 * Runs submitted tasks on worker threads that are started on demand up to a bound and then kept.
 * Submit queues a task and wakes a worker, WorkerLoop takes tasks in order and runs them unlocked,
 * and Shutdown refuses new tasks but lets the queued ones finish before it joins the workers.
 */
#include "middleware/threadpool.h"

#include <exception>

#include "core/exceptions.h"
#include "core/log.h"

namespace mw {

TkbmMWThreadPool::TkbmMWThreadPool(std::size_t minThreads, std::size_t maxThreads)
    : maxThreads_(maxThreads < 1 ? 1 : maxThreads) {
  std::lock_guard lock(mutex_);
  while (workers_.size() < minThreads && workers_.size() < maxThreads_) StartWorkerLocked();
}

TkbmMWThreadPool::~TkbmMWThreadPool() { Shutdown(); }

void TkbmMWThreadPool::StartWorkerLocked() {
  // A worker counts as idle from its creation, before its thread runs, so a quick second Submit
  // does not mistake it for missing.
  ++idle_;
  workers_.emplace_back([this] { WorkerLoop(); });
}

void TkbmMWThreadPool::Submit(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  core::Contract(!stopping_, "Пул потоков остановлен");
  queue_.push_back(std::move(task));
  // Every idle worker will take one queued task; start another only for the rest.
  if (idle_ < queue_.size() && workers_.size() < maxThreads_) StartWorkerLocked();
  wake_.notify_one();
}

void TkbmMWThreadPool::WorkerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    // The queue is checked rather than stopping_, so tasks queued before Shutdown still run.
    if (queue_.empty()) return;  // stopping, nothing left
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    --idle_;
    ++busy_;
    lock.unlock();
    // An exception leaving a thread's function would end the process, so it is logged here.
    try {
      task();
    } catch (const std::exception& e) {
      core::LogException(e);
    } catch (...) {
      core::LogPrintLn("Неизвестное исключение в потоке пула");
    }
    lock.lock();
    --busy_;
    ++idle_;
  }
}

void TkbmMWThreadPool::Shutdown() {
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // The swap leaves workers_ empty, so a second Shutdown, such as the destructor's, has nothing
    // to join.
    workers.swap(workers_);
  }
  wake_.notify_all();
  for (std::thread& t : workers)
    if (t.joinable()) t.join();
}

std::size_t TkbmMWThreadPool::ThreadCount() const {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

std::size_t TkbmMWThreadPool::BusyCount() const {
  std::lock_guard lock(mutex_);
  return busy_;
}

}  // namespace mw
