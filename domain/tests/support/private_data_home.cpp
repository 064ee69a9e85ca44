// Every test program of the domain library keeps the workstation's local data (the per-user
// local database the "STATION" parameters live in) in a folder of its own for the length of
// the process, never in the data folder of the account that runs the tests.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

struct TPrivateDataHome {
  std::string folder;
  TPrivateDataHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nax-qel-tests-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    folder = pattern;
    ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
  }
  ~TPrivateDataHome() {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
};

const TPrivateDataHome privateDataHome;

}  // namespace
