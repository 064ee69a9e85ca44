// The person's last input: every key press, click or mouse move the program sees is noted
// here (NoteUserInput), and idle work asks how long the person has left the program alone
// (IsComeBackgroundTime). Ticks are core::TickCount32, compared as unsigned differences,
// so the answer holds across the 32-bit wrap.
//
//   ui::NoteUserInput();                        // the shell, on each command it reads
//   if (ui::IsComeBackgroundTime(900000)) ...   // nobody has acted for 15 minutes
#pragma once

#include <cstdint>

namespace ui {

// The person acted now.
void NoteUserInput();
// The tick of the last input (the tick of the first question when nobody has acted yet).
std::uint32_t LastUserInputTick();
// True when the person has not acted for at least periodMs milliseconds.
bool IsComeBackgroundTime(std::uint32_t periodMs);

}  // namespace ui
