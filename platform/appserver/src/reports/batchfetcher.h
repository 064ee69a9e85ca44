// The batches of a cursor fetched on a thread of their own, up to a few ahead of the
// caller, so that the engine reads while the batches before are written (and goes on
// reading while a write waits a moment).
//
//   TBatchFetcher<TRows> fetcher(fetchNextBatch, isFullBatch, ahead);
//   for (bool more = true; more;) {
//     TRows rows = fetcher.Next();           // raises what the fetch raised
//     more = isFullBatch(rows);
//     ...write rows...
//     fetcher.Recycle(std::move(rows));
//   }
//
// Fetching stops after the first batch that is not full, or after a fetch that raised.
// Freeing the fetcher waits for a fetch under way and fetches nothing more.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace appserver::reports {

template <class TBatch>
class TBatchFetcher {
 public:
  using TFetch = std::function<TBatch()>;
  using TFull = std::function<bool(const TBatch&)>;

  // ahead: how many fetched batches may wait for the caller (at least one).
  TBatchFetcher(TFetch fetch, TFull full, std::size_t ahead = 1)
      : fetch_(std::move(fetch)), full_(std::move(full)), ahead_(ahead ? ahead : 1), thread_([this] { Loop(); }) {}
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
  TBatch Next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !ready_.empty(); });
    TFetched next = std::move(ready_.front());
    ready_.pop_front();
    lock.unlock();
    changed_.notify_all();
    if (next.Failure) std::rethrow_exception(next.Failure);
    return std::move(next.Batch);
  }

  // Hands back a batch the caller is done with: the fetching thread frees it, since its
  // many small blocks are freed faster by the thread that made them.
  void Recycle(TBatch batch) {
    std::lock_guard lock(mutex_);
    spent_.push_back(std::move(batch));
  }

 private:
  struct TFetched {
    TBatch Batch{};
    std::exception_ptr Failure;
  };

  void Loop() {
    for (bool more = true; more;) {
      TFetched fetched;
      try {
        fetched.Batch = fetch_();
        more = full_(fetched.Batch);
      } catch (...) {
        fetched.Failure = std::current_exception();
        more = false;
      }
      std::vector<TBatch> spent;  // freed here when the loop goes round
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stopping_ || ready_.size() < ahead_; });
        if (stopping_) return;
        ready_.push_back(std::move(fetched));
        spent.swap(spent_);
      }
      changed_.notify_all();
    }
  }

  TFetch fetch_;
  TFull full_;
  const std::size_t ahead_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Under mutex_: the batches fetched and not yet taken (each with its failure), in
  // order, and the ones handed back.
  std::deque<TFetched> ready_;
  std::vector<TBatch> spent_;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once the members above exist
};

}  // namespace appserver::reports
