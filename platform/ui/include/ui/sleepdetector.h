// Sleep and resume of the workstation, seen from the idle loop: a source answers how
// long the machine has been suspended in all; when that total has grown between two
// idle calls the machine slept, and the detector reports when it went to sleep (local
// time) and the tick count at which it noticed the resume (core::TickCount32).
//
// On Linux the source is the difference of CLOCK_BOOTTIME (counts a suspend) and
// CLOCK_MONOTONIC (does not); tests inject their own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/datetime.h"
#include "core/wbase.h"

namespace core {
class tIdleClient;
}

namespace ui {

class ISleepSource {
 public:
  virtual ~ISleepSource() = default;
  // Milliseconds the machine has spent suspended since it started.
  virtual std::uint64_t SuspendedMs() = 0;
};

class TBootTimeSleepSource : public ISleepSource {
 public:
  std::uint64_t SuspendedMs() override;
};

struct TSleepInfo {
  core::TDateTime SleptAt = 0;    // local time the machine went to sleep
  core::TDateTime ResumedAt = 0;  // local time the resume was seen
  std::uint32_t ResumeTick = 0;   // tick count at that moment
  std::uint64_t SleptMs = 0;
};

// An idle client of its own checks the source at every pump.
class TSleepResumeDetector : public core::TWBaseClass {
 public:
  // A growth below minSleepMs is the clocks' own drift, not a sleep.
  TSleepResumeDetector(std::shared_ptr<ISleepSource> source, std::function<void(const TSleepInfo&)> onResume,
                       std::uint64_t minSleepMs = 1000);
  ~TSleepResumeDetector() override;
  const char* ClassName() const override { return "TSleepResumeDetector"; }
  // Checks the source now (the idle client calls it).
  void Check();
  core::tIdleClient* IdleClient() const { return idle_.get(); }

 private:
  std::shared_ptr<ISleepSource> source_;
  std::function<void(const TSleepInfo&)> onResume_;
  std::uint64_t minSleepMs_;
  std::uint64_t last_;
  std::unique_ptr<core::tIdleClient> idle_;
};

}  // namespace ui
