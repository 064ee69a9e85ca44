// Showing a file to the person: a hook that tests replace (they record what would be shown),
// by default `xdg-open` started with an argument vector (never a shell) when a display is
// there ($DISPLAY or $WAYLAND_DISPLAY); without a display nothing is started.
//
//   os::TFileOpener previous = os::SetFileOpener([&](const std::string& path) { shown.push_back(path); });
#pragma once

#include <functional>
#include <string>

namespace os {

using TFileOpener = std::function<void(const std::string& path)>;

// Sets the hook (an empty one restores the default); answers the one it replaces.
TFileOpener SetFileOpener(TFileOpener opener);
// Shows path through the hook; answers false when no hook is set and there is no display.
bool OpenWithDesktop(const std::string& path);

}  // namespace os
