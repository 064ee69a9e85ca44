/*
 * Drives two kinds of progress display through the interaction port. Their shown_ flags make a
 * repeated Close do nothing, so the destructors can close without checking.
 */
#include "ui/progress.h"

#include "ui/interaction.h"

namespace ui {

TProgressWindow::TProgressWindow(std::string caption, std::string text, int maximum, bool canCancel)
    : caption_(std::move(caption)), text_(std::move(text)), maximum_(maximum), canCancel_(canCancel) {}

TProgressWindow::~TProgressWindow() {
  try {
    Close();
  } catch (...) {
    // A window closed while the program unwinds must not raise a second time.
  }
}

void TProgressWindow::Show() {
  if (shown_) return;
  shown_ = true;
  InteractionPort().ProgressShown(*this);
}

bool TProgressWindow::Update() {
  if (!shown_) Show();
  // The port is called before canCancel_ is tested, so a window that cannot be cancelled is still
  // refreshed. Once cancelled, the port is no longer asked and each later call returns false.
  if (!cancelled_ && InteractionPort().ProgressUpdated(*this) && canCancel_) cancelled_ = true;
  return !cancelled_;
}

void TProgressWindow::Close() {
  if (!shown_) return;
  // Cleared before the port call, so if that throws, the destructor does not call it again.
  shown_ = false;
  InteractionPort().ProgressClosed(*this);
}

TAppAutoCloseProgress::~TAppAutoCloseProgress() {
  try {
    Close();
  } catch (...) {
    // As for the progress window.
  }
}

void TAppAutoCloseProgress::Show(int percent, std::uint32_t remainingMs) {
  percent_ = percent;
  remainingMs_ = remainingMs;
  shown_ = true;
  InteractionPort().AutoCloseShown(*this);
}

void TAppAutoCloseProgress::Close() {
  if (!shown_) return;
  shown_ = false;
  InteractionPort().AutoCloseClosed(*this);
}

}  // namespace ui
