// Values shared between the data service and its idle-ping thread: each owns a lock, and
// every read and write of its value goes through it (the shutdown status as a whole
// record copy).
#pragma once

#include <cstdint>
#include <mutex>

#include "core/datetime.h"
#include "mwhost/records.h"

namespace apsbridge {

class TThreadSafeValue {
 public:
  virtual ~TThreadSafeValue() = default;
  void Lock() const { mutex_.lock(); }
  void Unlock() const { mutex_.unlock(); }

 private:
  mutable std::mutex mutex_;
};

template <typename T>
class TThreadSafeOf : public TThreadSafeValue {
 public:
  explicit TThreadSafeOf(T value = T()) : value_(std::move(value)) {}
  T Value() const {
    Lock();
    T copy = value_;
    Unlock();
    return copy;
  }
  void SetValue(T value) {
    Lock();
    value_ = std::move(value);
    Unlock();
  }

 private:
  T value_;
};

using TThreadSafeDateTime = TThreadSafeOf<core::TDateTime>;
using TThreadSafeCardinal = TThreadSafeOf<std::uint32_t>;
using TThreadSafeShutdownStatus = TThreadSafeOf<mwhost::TDBServiceShutdownStatus>;

}  // namespace apsbridge
