#include "os/opener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

extern char** environ;

namespace os {

namespace {

std::mutex& OpenerMutex() {
  static std::mutex mutex;
  return mutex;
}
TFileOpener& Opener() {
  static TFileOpener opener;
  return opener;
}

bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

}  // namespace

TFileOpener SetFileOpener(TFileOpener opener) {
  std::lock_guard<std::mutex> lock(OpenerMutex());
  return std::exchange(Opener(), std::move(opener));
}

bool OpenWithDesktop(const std::string& path) {
  TFileOpener opener;
  {
    std::lock_guard<std::mutex> lock(OpenerMutex());
    opener = Opener();
  }
  if (opener) {
    opener(path);
    return true;
  }
  if (!HasDisplay()) return false;
  // "--" is not understood by xdg-open; a path that starts with "-" is made relative-safe.
  const std::string argument = !path.empty() && path[0] == '-' ? "./" + path : path;
  char* const argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(argument.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
  // The viewer may outlive us; its starter is reaped in the background.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return true;
}

}  // namespace os
