/*
 * Notices that the machine has slept and reports it after it wakes. A source gives the total time
 * spent suspended; the detector keeps the last total and compares it in an idle callback, and
 * growth of at least minSleepMs_ calls onResume_ with the length and both ends of the sleep.
 */
#include "ui/sleepdetector.h"

#include <ctime>

#include "core/clock.h"
#include "core/idle.h"

namespace ui {

namespace {

std::uint64_t Milliseconds(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec / 1000000);
}

}  // namespace

// On Linux the boot clock runs on during suspend and the monotonic clock does not, so their
// difference is the total time suspended.
std::uint64_t TBootTimeSleepSource::SuspendedMs() {
  const std::uint64_t monotonic = Milliseconds(CLOCK_MONOTONIC);
  const std::uint64_t boot = Milliseconds(CLOCK_BOOTTIME);
  return boot > monotonic ? boot - monotonic : 0;
}

TSleepResumeDetector::TSleepResumeDetector(std::shared_ptr<ISleepSource> source,
                                           std::function<void(const TSleepInfo&)> onResume, std::uint64_t minSleepMs)
    : source_(std::move(source)), onResume_(std::move(onResume)), minSleepMs_(minSleepMs) {
  core::Contract(source_ != nullptr, "TSleepResumeDetector: нет источника");
  // Taken before the idle client exists, so sleep from before the detector is not reported.
  last_ = source_->SuspendedMs();
  idle_ = std::make_unique<core::tIdleClient>([this] { Check(); });
}

TSleepResumeDetector::~TSleepResumeDetector() = default;

void TSleepResumeDetector::Check() {
  const std::uint64_t now = source_->SuspendedMs();
  if (now <= last_ || now - last_ < minSleepMs_) {
    // Short growth is absorbed and does not add up: with a minimum of 5000, two steps of 3000
    // report nothing.
    if (now > last_) last_ = now;
    return;
  }
  TSleepInfo info;
  info.SleptMs = now - last_;
  last_ = now;
  info.ResumedAt = core::Now();
  // Times count in days, so milliseconds are divided by those in a day; six hours become 0.25.
  info.SleptAt = info.ResumedAt - static_cast<double>(info.SleptMs) / 86400000.0;
  info.ResumeTick = core::TickCount32();
  if (onResume_) onResume_(info);
}

}  // namespace ui
