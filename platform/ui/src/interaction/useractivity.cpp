#include "ui/useractivity.h"

#include <atomic>

#include "core/clock.h"

namespace ui {

namespace {
std::atomic<bool> g_seen{false};
std::atomic<std::uint32_t> g_lastInput{0};

std::uint32_t LastInput() {
  // Nobody has acted yet: the program's start counts as the last input.
  if (!g_seen.exchange(true)) g_lastInput = core::TickCount32();
  return g_lastInput;
}
}  // namespace

void NoteUserInput() {
  g_seen = true;
  g_lastInput = core::TickCount32();
}

std::uint32_t LastUserInputTick() { return LastInput(); }

bool IsComeBackgroundTime(std::uint32_t periodMs) {
  const std::uint32_t last = LastInput();
  return static_cast<std::uint32_t>(core::TickCount32() - last) >= periodMs;
}

}  // namespace ui
