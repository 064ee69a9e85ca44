// The screen, headless: the monitors with their work areas (injected by the program or a
// test), the program's forms as they stand on it (bounds from the form's root component,
// z-order, minimized, the main form) and which form holds the focus. The session lock
// covers the screen with its curtain and puts the forms back with it.
//
//   ui::Screen().SetMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}});
//   ui::Screen().SetMainForm(&mainForm);
//   ui::Screen().AddForm(&help);            // shown, on top
//
// A form leaves the screen when it is destroyed. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/saferef.h"

namespace ui {

class TForm;

struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool Intersects(const TRect& other) const;
  bool operator==(const TRect&) const = default;
};

struct TMonitor {
  TRect Bounds;
  TRect WorkArea;  // the bounds less the task bars
};

// Object event sent on a form when it gets the focus (window message 7); payload
// TFormFocusData*. A handler may send the focus elsewhere by changing Target.
extern const char* const evFormFocusSet;  // "WMSETFOCUS"

struct TFormFocusData {
  TForm* Form = nullptr;
  TForm* Target = nullptr;  // in: the form itself
};

// How a form stands on the screen beside its bounds.
struct TScreenFormState {
  bool Minimized = false;
  bool Maximized = false;
  bool HasParent = false;     // docked into another window
  bool DesktopAlert = false;  // a desktop alert pop-up
};

// A form's bounds are its root component's Left, Top, Width and Height.
TRect FormBounds(TForm& form);
void SetFormBounds(TForm& form, const TRect& bounds);

class TScreen {
 public:
  // One monitor of 1920 x 1080 (work area without the last 40 rows) until set.
  TScreen();
  void SetMonitors(std::vector<TMonitor> monitors);
  const std::vector<TMonitor>& Monitors() const { return monitors_; }
  // The monitor that shows most of the rectangle (the nearest one when none does).
  const TMonitor& MonitorOf(const TRect& rect) const;
  // Whether the rectangle meets the union of the monitors' work areas.
  bool MeetsWorkArea(const TRect& rect) const;

  void SetMainForm(TForm* form);
  TForm* MainForm() const { return mainForm_.Get(); }

  // Puts the form on top (adding it when absent).
  void AddForm(TForm* form, TScreenFormState state = {});
  void RemoveForm(TForm* form);
  bool HasForm(TForm* form) const;
  // Forms on the screen, bottom first (forms destroyed since are left out).
  std::vector<TForm*> Forms() const;
  TScreenFormState* StateOf(TForm* form);
  // Restores a minimized form and puts it on top.
  void BringToFront(TForm* form);
  TForm* TopForm() const;

  // The focus goes to the form ("7" on it first, which may send it elsewhere).
  void SetFocus(TForm* form);
  TForm* FocusedForm() const { return focused_.Get(); }

  // Forgets the forms and the main form, and goes back to one monitor (tests).
  void Reset();

 private:
  struct Entry {
    core::TSafeRef<TForm> Form;
    TScreenFormState State;
  };
  void Prune();
  std::vector<TMonitor> monitors_;
  std::vector<Entry> forms_;
  core::TSafeRef<TForm> mainForm_;
  core::TSafeRef<TForm> focused_;
};

TScreen& Screen();

}  // namespace ui
