// A runtime folder of the test's own (XDG_RUNTIME_DIR pointed at a fresh 0700 folder) for the
// life of the object: executors' process-id files and join sockets of one test meet no
// other's. The previous value comes back when it goes.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace qel_test {

class TPrivateRuntimeDir {
 public:
  TPrivateRuntimeDir() {
    char pattern[] = "/tmp/nax_bkgrt_XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return;
    folder_ = pattern;
    ::chmod(folder_.c_str(), 0700);
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    if (old) old_ = old;
    ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  }
  ~TPrivateRuntimeDir() {
    if (old_)
      ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  TPrivateRuntimeDir(const TPrivateRuntimeDir&) = delete;
  TPrivateRuntimeDir& operator=(const TPrivateRuntimeDir&) = delete;

  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
  std::optional<std::string> old_;
};

}  // namespace qel_test
