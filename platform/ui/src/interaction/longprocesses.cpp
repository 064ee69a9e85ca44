/*
 * Counts running long processes for two kinds of operation and remembers when each kind last came
 * to rest. Each start needs its own stop, and one mutex guards both counters.
 */
#include "ui/longprocesses.h"

#include <array>
#include <mutex>

#include "core/clock.h"
#include "core/exceptions.h"

namespace ui {

namespace {

struct TKindState {
  int Running = 0;
  bool Ended = false;
  std::uint32_t EndTick = 0;
};

std::mutex g_mutex;
std::array<TKindState, 2> g_kinds;

TKindState& Kind(int kind) {
  // The kind serves as an array index, so it is checked first.
  core::Contract(kind == kSessionOperationKind0 || kind == kSessionOperationKind1,
                 "Неизвестный вид операции сеанса: " + std::to_string(kind));
  return g_kinds[static_cast<std::size_t>(kind)];
}

}  // namespace

void StartLongRunningProcess(int kind) {
  std::lock_guard lock(g_mutex);
  ++Kind(kind).Running;
}

void StopLongRunningProcess(int kind) {
  std::lock_guard lock(g_mutex);
  TKindState& state = Kind(kind);
  core::Contract(state.Running > 0, "Длительный процесс не был запущен");
  // With two overlapping processes the first stop only lowers the count from 2 to 1; the second
  // one records the end time.
  if (--state.Running == 0) {
    state.Ended = true;
    state.EndTick = core::TickCount32();
  }
}

bool IsLongRunningProcessActive(int kind) {
  std::lock_guard lock(g_mutex);
  return Kind(kind).Running > 0;
}

bool LongRunningProcessEndedAt(int kind, std::uint32_t& tick) {
  std::lock_guard lock(g_mutex);
  const TKindState& state = Kind(kind);
  // Ended stays set while a newer process runs, so true does not mean the kind is idle. On false,
  // tick is left untouched.
  if (!state.Ended) return false;
  tick = state.EndTick;
  return true;
}

void ResetLongRunningProcesses() {
  std::lock_guard lock(g_mutex);
  g_kinds = {};
}

}  // namespace ui
