// Closing a form from the keyboard: Escape closes it with mrCancel, Enter with mrOk,
// each when its mode is installed. The closer frees itself with the form.
//
//   ui::InstallFormKeyboardCloser(window);                  // both keys
//   ui::InstallFormKeyboardCloser(window, ui::fcmEscape);   // Escape only
#pragma once

#include <cstdint>

namespace ui {

class TForm;

enum TFormCloserMode : std::uint8_t { fcmEscape = 1, fcmEnter = 2, fcmBoth = fcmEscape | fcmEnter };

void InstallFormKeyboardCloser(TForm& form, std::uint8_t modes = fcmBoth);

}  // namespace ui
