#include "qel/background/bkgworkdir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "core/exceptions.h"
#include "core/files.h"
#include "core/format.h"
#include "core/log.h"
#include "core/strutils.h"
#include "core/variant.h"

namespace qel {

namespace {

constexpr int kMaxWorkDirectories = 200;

// A held folder: its lock file open and flock'ed; the kernel drops the lock when the
// process ends however it ends, so a folder of a killed executor is free again.
struct THeldLock {
  int Fd = -1;
  std::string Path;
};

std::mutex g_mutex;
std::vector<THeldLock> g_held;

bool TryLock(const std::string& dir) {
  core::ForceDirectories(core::AddBackSlash(dir) + "TEMP");
  const std::string path = core::AddBackSlash(dir) + "TEMP/" + core::ProjectName() + ".lck";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  g_held.push_back({fd, path});
  return true;
}

}  // namespace

std::string GetBkgWorkDirectoryName(const std::string& baseDir) {
  const std::string pattern = core::AddBackSlash(baseDir) + core::ProjectName() + "_";
  for (int n = 1; n <= kMaxWorkDirectories; ++n) {
    const std::string candidate = pattern + std::to_string(n);
    if (TryLock(candidate)) return candidate;
  }
  core::EError error(core::Format("Не удалось получить рабочий каталог в каталоге \"%s\".", {baseDir}));
  core::LogException(error);
  throw error;
}

void ReleaseBkgWorkDirectories() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The lock files stay: removing one could let a process that opened it just before lock
  // the removed file while a third one locks a new file of the same name.
  for (THeldLock& held : g_held) close(held.Fd);
  g_held.clear();
}

}  // namespace qel
