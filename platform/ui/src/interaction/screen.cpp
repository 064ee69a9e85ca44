/*
 * Tracks the monitors, the forms on screen, and the main and focused forms. The form list runs
 * from back to front: AddForm appends and TopForm searches from the end. Entries refer to forms
 * without owning them, so lookups skip those whose form is gone, and adding or removing a form
 * clears them out.
 */
#include "ui/screen.h"

#include <algorithm>
#include <climits>

#include "core/events.h"
#include "ui/form.h"

namespace ui {

const char* const evFormFocusSet = "WMSETFOCUS";

bool TRect::Intersects(const TRect& other) const {
  // The comparisons are strict, so rectangles that only share an edge, such as Right 100 and Left
  // 100, do not intersect.
  return Left < other.Right && other.Left < Right && Top < other.Bottom && other.Top < Bottom;
}

TRect FormBounds(TForm& form) {
  const TComponent& root = form.Root();
  return {root.Left, root.Top, root.Left + root.Width, root.Top + root.Height};
}

void SetFormBounds(TForm& form, const TRect& bounds) {
  TComponent& root = form.Root();
  root.Left = bounds.Left;
  root.Top = bounds.Top;
  root.Width = bounds.Width();
  root.Height = bounds.Height();
}

namespace {

const std::vector<TMonitor>& DefaultMonitors() {
  static const std::vector<TMonitor> monitors{{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}};
  return monitors;
}

long long OverlapArea(const TRect& a, const TRect& b) {
  const long long w = std::min(a.Right, b.Right) - std::max(a.Left, b.Left);
  const long long h = std::min(a.Bottom, b.Bottom) - std::max(a.Top, b.Top);
  // Both sides must be positive: for rectangles apart on both axes, -10 times -5 would otherwise
  // pass for an area of 50.
  return (w > 0 && h > 0) ? w * h : 0;
}

long long DistanceSquared(const TRect& a, const TRect& b) {
  // The gap along one axis, or 0 where the ranges overlap: Right 100 against Left 130 gives 30.
  const long long dx = std::max({0, b.Left - a.Right, a.Left - b.Right});
  const long long dy = std::max({0, b.Top - a.Bottom, a.Top - b.Bottom});
  return dx * dx + dy * dy;
}

}  // namespace

TScreen::TScreen() : monitors_(DefaultMonitors()) {}

void TScreen::SetMonitors(std::vector<TMonitor> monitors) {
  // The list must never be empty, because MonitorOf takes its front element.
  monitors_ = monitors.empty() ? DefaultMonitors() : std::move(monitors);
}

const TMonitor& TScreen::MonitorOf(const TRect& rect) const {
  const TMonitor* best = &monitors_.front();
  long long bestArea = -1;
  long long bestDistance = LLONG_MAX;
  for (const TMonitor& monitor : monitors_) {
    const long long area = OverlapArea(rect, monitor.Bounds);
    const long long distance = DistanceSquared(rect, monitor.Bounds);
    // The largest overlap wins, and distance counts only while nothing overlaps. A rectangle
    // spanning 2000 to 2100 between monitors ending at 1920 and starting at 2200 has gaps of 80
    // and 100, so the first is chosen. The starting area of -1 lets the first monitor in, and ties
    // keep the earlier one.
    if (area > bestArea || (area == 0 && bestArea == 0 && distance < bestDistance)) {
      best = &monitor;
      bestArea = area;
      bestDistance = distance;
    }
  }
  return *best;
}

bool TScreen::MeetsWorkArea(const TRect& rect) const {
  return std::any_of(monitors_.begin(), monitors_.end(),
                     [&](const TMonitor& monitor) { return rect.Intersects(monitor.WorkArea); });
}

void TScreen::SetMainForm(TForm* form) { mainForm_ = form; }

void TScreen::Prune() {
  std::erase_if(forms_, [](const Entry& entry) { return !entry.Form; });
}

void TScreen::AddForm(TForm* form, TScreenFormState state) {
  Prune();
  // Removing the form first keeps it to a single entry and moves it to the front.
  RemoveForm(form);
  forms_.push_back({form, state});
}

void TScreen::RemoveForm(TForm* form) {
  std::erase_if(forms_, [form](const Entry& entry) { return !entry.Form || entry.Form.Get() == form; });
}

bool TScreen::HasForm(TForm* form) const {
  return std::any_of(forms_.begin(), forms_.end(), [form](const Entry& e) { return e.Form && e.Form.Get() == form; });
}

std::vector<TForm*> TScreen::Forms() const {
  std::vector<TForm*> forms;
  for (const Entry& entry : forms_)
    if (TForm* form = entry.Form.Get()) forms.push_back(form);
  return forms;
}

// The pointer leads into the form list, so it must not be used after a form is added or removed.
TScreenFormState* TScreen::StateOf(TForm* form) {
  for (Entry& entry : forms_)
    if (entry.Form && entry.Form.Get() == form) return &entry.State;
  return nullptr;
}

void TScreen::BringToFront(TForm* form) {
  TScreenFormState state;
  // The state is copied because AddForm erases the entry it came from. A form not yet on screen is
  // added with a default state.
  if (TScreenFormState* current = StateOf(form)) state = *current;
  state.Minimized = false;
  AddForm(form, state);
}

TForm* TScreen::TopForm() const {
  for (auto it = forms_.rbegin(); it != forms_.rend(); ++it)
    if (TForm* form = it->Form.Get()) return form;
  return nullptr;
}

void TScreen::SetFocus(TForm* form) {
  TFormFocusData data{form, form};
  if (form) core::SendEvent(form, evFormFocusSet, &data);
  // A handler can redirect the focus by changing Target. A null form sends no event and leaves
  // nothing focused.
  focused_ = data.Target;
}

void TScreen::Reset() {
  monitors_ = DefaultMonitors();
  // The forms are only forgotten here; destroying them is up to their owners.
  forms_.clear();
  mainForm_.Clear();
  focused_.Clear();
}

TScreen& Screen() {
  static TScreen screen;
  return screen;
}

}  // namespace ui
