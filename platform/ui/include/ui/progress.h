// The framework's progress windows: TProgressWindow (caption, text, position, maximum,
// an optional cancel) and TAppAutoCloseProgress (the countdown before the program
// closes itself: percent, remaining milliseconds, a message). Each tells the installed
// interaction port when it is shown, changed and closed; the object is the window's
// state, so tests read it directly too.
#pragma once

#include <cstdint>
#include <string>

#include "core/wbase.h"

namespace ui {

class TProgressWindow : public core::TWBaseClass {
 public:
  TProgressWindow(std::string caption, std::string text, int maximum = 100, bool canCancel = true);
  ~TProgressWindow() override;  // closes the window when shown
  const char* ClassName() const override { return "TProgressWindow"; }

  const std::string& Caption() const { return caption_; }
  const std::string& Text() const { return text_; }
  int Position() const { return position_; }
  int Maximum() const { return maximum_; }
  bool CanCancel() const { return canCancel_; }
  bool Shown() const { return shown_; }
  bool Cancelled() const { return cancelled_; }

  void SetText(const std::string& text) { text_ = text; }
  void SetPosition(int position) { position_ = position; }
  void SetMaximum(int maximum) { maximum_ = maximum; }
  void Show();
  // Shows the current state; answers false once the person has cancelled.
  bool Update();
  void Close();

 private:
  std::string caption_;
  std::string text_;
  int position_ = 0;
  int maximum_;
  bool canCancel_;
  bool shown_ = false;
  bool cancelled_ = false;
};

class TAppAutoCloseProgress : public core::TWBaseClass {
 public:
  TAppAutoCloseProgress() = default;
  ~TAppAutoCloseProgress() override;  // closes the window when shown
  const char* ClassName() const override { return "TAppAutoCloseProgress"; }

  const std::string& MessageText() const { return message_; }
  void SetMessageText(const std::string& text) { message_ = text; }
  int Percent() const { return percent_; }
  std::uint32_t RemainingMs() const { return remainingMs_; }
  bool Shown() const { return shown_; }

  // Shows (or changes) the window.
  void Show(int percent, std::uint32_t remainingMs);
  void Close();

 private:
  std::string message_;
  int percent_ = 0;
  std::uint32_t remainingMs_ = 0;
  bool shown_ = false;
};

}  // namespace ui
