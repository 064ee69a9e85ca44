// The batches of a cursor fetched on a thread of their own, one ahead of the caller, so
// that the engine reads a batch while the one before it is written.
//
//   TBatchFetcher fetcher(fetchNextBatch, isFullBatch);
//   for (bool more = true; more;) {
//     core::Variant rows = fetcher.Next();   // raises what the fetch raised
//     more = isFullBatch(rows);
//     ...write rows...
//     fetcher.Recycle(std::move(rows));
//   }
//
// Fetching stops after the first batch that is not full, or after a fetch that raised.
// Freeing the fetcher waits for a fetch under way and fetches nothing more.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "core/variant.h"

namespace appserver::reports {

class TBatchFetcher {
 public:
  using TFetch = std::function<core::Variant()>;
  using TFull = std::function<bool(const core::Variant&)>;

  TBatchFetcher(TFetch fetch, TFull full)
      : fetch_(std::move(fetch)), full_(std::move(full)), thread_([this] { Loop(); }) {}
  ~TBatchFetcher() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  TBatchFetcher(const TBatchFetcher&) = delete;
  TBatchFetcher& operator=(const TBatchFetcher&) = delete;

  // The next batch, waiting for it; raises what its fetch raised. Not to be called again
  // after a batch that is not full or a raise.
  core::Variant Next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ready_; });
    ready_ = false;
    core::Variant batch = std::move(batch_);
    const std::exception_ptr failure = std::exchange(failure_, nullptr);
    lock.unlock();
    changed_.notify_all();
    if (failure) std::rethrow_exception(failure);
    return batch;
  }

  // Hands back a batch the caller is done with: the fetching thread frees it, since its
  // many small blocks are freed faster by the thread that made them.
  void Recycle(core::Variant batch) {
    std::lock_guard lock(mutex_);
    spent_ = std::move(batch);
  }

 private:
  void Loop() {
    for (bool more = true; more;) {
      core::Variant rows;
      std::exception_ptr failure;
      try {
        rows = fetch_();
        more = full_(rows);
      } catch (...) {
        failure = std::current_exception();
        more = false;
      }
      core::Variant spent;  // freed here when the loop goes round
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stopping_ || !ready_; });
        if (stopping_) return;
        batch_ = std::move(rows);
        failure_ = failure;
        ready_ = true;
        spent = std::move(spent_);
      }
      changed_.notify_all();
    }
  }

  TFetch fetch_;
  TFull full_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Under mutex_: the batch fetched last (with its failure) and the one handed back.
  core::Variant batch_;
  std::exception_ptr failure_;
  core::Variant spent_;
  bool ready_ = false;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once the members above exist
};

}  // namespace appserver::reports
