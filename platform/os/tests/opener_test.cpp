// The opener hook: a set hook gets the path; without one and without a display nothing runs.
#include "os/opener.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(OpenerTest, HookGetsThePathAndNoDisplayStartsNothing) {
  std::vector<std::string> shown;
  // The hook holds a reference to shown, so the previous opener must be back in place before this
  // test returns.
  os::TFileOpener previous = os::SetFileOpener([&](const std::string& path) { shown.push_back(path); });
  EXPECT_TRUE(os::OpenWithDesktop("/tmp/a b.csv"));
  EXPECT_EQ(shown, std::vector<std::string>{"/tmp/a b.csv"});
  os::SetFileOpener(previous);

  const char* display = getenv("DISPLAY");
  const char* wayland = getenv("WAYLAND_DISPLAY");
  // Pointers from getenv may go stale once the environment changes, so the values are copied.
  // nullopt keeps an unset variable apart from an empty one, and only a variable that was set is
  // put back.
  const std::optional<std::string> keptDisplay = display ? std::optional<std::string>(display) : std::nullopt;
  const std::optional<std::string> keptWayland = wayland ? std::optional<std::string>(wayland) : std::nullopt;
  // Either variable can name a display, so both have to go.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  EXPECT_FALSE(os::OpenWithDesktop("/tmp/a.csv")) << "no hook and no display: nothing is started";
  if (keptDisplay) setenv("DISPLAY", keptDisplay->c_str(), 1);
  if (keptWayland) setenv("WAYLAND_DISPLAY", keptWayland->c_str(), 1);
  EXPECT_EQ(shown.size(), 1u) << "the restored default does not call the old hook";
}

}  // namespace
