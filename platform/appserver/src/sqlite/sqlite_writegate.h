// The turn of this process's sessions at an SQLite database's write lock. A session takes
// it before its first change and gives it back when its transaction ends; the others wait
// here, each woken the moment the turn is free, instead of in SQLite's busy wait, whose
// sleeps grow to a tenth of a second while the holder's commit is ready.
//
//   if (!gate.Acquire(this, timeoutMs)) ...    // ORA-00054: the holder did not finish in time
//   ...
//   gate.Release(this);
#pragma once

#include <condition_variable>
#include <mutex>

namespace appserver {

class TSqliteWriteGate {
 public:
  // False when another holder keeps the turn for timeoutMs.
  bool Acquire(const void* holder, int timeoutMs);
  // Only the holder's call frees the turn.
  void Release(const void* holder);

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  const void* holder_ = nullptr;
};

}  // namespace appserver
