// The registry of long-running processes of a session (a background job, a long report):
// whoever starts one marks it running under its session-operation kind (0 or 1) and marks
// it stopped when it ends; the session auto-lock asks whether one runs now and when the
// last one ended. Processes of one kind may overlap: the kind runs while any of them runs,
// and it ends when the last of them stops. Thread-safe (the background broker marks from
// its own thread). Ticks are core::TickCount32.
//
//   ui::StartLongRunningProcess(ui::kSessionOperationKind0);
//   ...
//   ui::StopLongRunningProcess(ui::kSessionOperationKind0);
#pragma once

#include <cstdint>

namespace ui {

inline constexpr int kSessionOperationKind0 = 0;
inline constexpr int kSessionOperationKind1 = 1;

// Kinds other than 0 and 1 break the core framework's contract.
void StartLongRunningProcess(int kind);
// A stop without a start breaks the contract.
void StopLongRunningProcess(int kind);
bool IsLongRunningProcessActive(int kind);
// The tick at which the last process of the kind ended; false when none has ended.
bool LongRunningProcessEndedAt(int kind, std::uint32_t& tick);
// Forgets every mark (tests; a new program run in the same process).
void ResetLongRunningProcesses();

}  // namespace ui
