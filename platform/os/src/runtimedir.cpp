/*
 * Chooses and prepares a per-user folder for private runtime files, and limits the length of
 * socket paths. The folder from the environment is preferred if it passes the privacy check;
 * otherwise one named after the uid is made under the temporary root. Either way the result is
 * checked again and ends in a slash.
 */
#include "os/runtimedir.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/exceptions.h"
#include "core/format.h"
#include "core/variant.h"

namespace os {

namespace {

// A folder we may keep private things in: a real folder (not a link), ours, mode 0700.
bool IsPrivateFolder(const std::string& path, unsigned uid, struct stat& st) {
  // The mask covers the setuid, setgid and sticky bits too, so 01700 is refused as well as 0755.
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 07777) == 0700;
}

// A folder that already exists is not an error, but it must pass the same check as a new one,
// since somebody else could have made it.
std::string EnsurePrivateFolder(const std::string& path, unsigned uid) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    throw core::EError(core::Format("Не удалось создать каталог \"%s\": %s", {path, std::strerror(errno)}));
  struct stat st {};
  if (!IsPrivateFolder(path, uid, st))
    throw core::EError(core::Format(
        "Каталог \"%s\" отвергнут: он должен быть каталогом текущего пользователя с правами 0700", {path}));
  return path + "/";
}

}  // namespace

std::string RuntimeDirFor(const char* xdgRuntimeDir, const std::string& tmpRoot, unsigned uid) {
  if (xdgRuntimeDir != nullptr && xdgRuntimeDir[0] == '/') {
    struct stat st {};
    std::string base(xdgRuntimeDir);
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (IsPrivateFolder(base, uid, st)) return EnsurePrivateFolder(base + "/nax", uid);
  }
  std::string root = tmpRoot;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // With root "/tmp/" and uid 1000 the result is "/tmp/nax-1000/".
  return EnsurePrivateFolder(root + "/nax-" + std::to_string(uid), uid);
}

std::string GetRuntimeDir() { return RuntimeDirFor(std::getenv("XDG_RUNTIME_DIR"), "/tmp", getuid()); }

// One byte is kept for the terminating zero; on Linux this gives 108 - 1 = 107.
std::size_t MaxSocketPathLength() { return sizeof(sockaddr_un{}.sun_path) - 1; }

void CheckSocketPath(const std::string& path) {
  if (path.size() > MaxSocketPathLength())
    throw core::EError(core::Format("Путь сокета \"%s\" длиннее %s байт",
                                    {path, std::to_string(MaxSocketPathLength())}));
}

}  // namespace os
