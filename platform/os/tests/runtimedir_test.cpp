/*
 * Checks the choice of a private runtime folder and the length limit of socket paths. Root and
 * user id are passed in, so the tests work in a temporary root of their own. An XDG folder is
 * taken when it is absolute and private; otherwise nax-<uid> under the root is used, and it is
 * refused with an exception if its rights, type or owner are wrong.
 */
#include "os/runtimedir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/exceptions.h"

namespace {

namespace fs = std::filesystem;

class RuntimeDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("nax_rtdir_" + std::to_string(getpid()));
    // An earlier run with the same process id may have left its folder behind.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string Root() const { return root_.string(); }
  fs::path root_;
};

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  // The mask keeps the setuid, setgid and sticky bits too, so comparing with 0700 also shows that
  // none of them is set.
  return st.st_mode & 07777;
}

TEST_F(RuntimeDirTest, WithoutXdgTheFolderIsMadePrivateUnderTheSharedRoot) {
  const unsigned uid = getuid();
  const std::string dir = os::RuntimeDirFor(nullptr, Root(), uid);
  EXPECT_EQ(dir, Root() + "/nax-" + std::to_string(uid) + "/");
  EXPECT_EQ(ModeOf(dir), 0700u);
  EXPECT_EQ(os::RuntimeDirFor(nullptr, Root(), uid), dir) << "an existing private folder is taken again";
}

TEST_F(RuntimeDirTest, XdgFolderIsUsedOnlyWhenPrivate) {
  const unsigned uid = getuid();
  const std::string xdg = Root() + "/xdg";
  fs::create_directories(xdg);
  // The rights given by create_directories depend on the umask, so they are set explicitly.
  chmod(xdg.c_str(), 0700);
  EXPECT_EQ(os::RuntimeDirFor(xdg.c_str(), Root(), uid), xdg + "/nax/");
  chmod(xdg.c_str(), 0755);
  EXPECT_EQ(os::RuntimeDirFor(xdg.c_str(), Root(), uid), Root() + "/nax-" + std::to_string(uid) + "/");
  EXPECT_EQ(os::RuntimeDirFor("relative/path", Root(), uid), Root() + "/nax-" + std::to_string(uid) + "/");
}

TEST_F(RuntimeDirTest, ForeignOrOpenOrLinkedFolderIsRefused) {
  const unsigned uid = getuid();
  const std::string dir = Root() + "/nax-" + std::to_string(uid);
  struct Case {
    const char* name;
    std::function<bool()> make;  // false: cannot be made by this user
  };
  const Case cases[] = {
      {"other rights", [&] { fs::create_directory(dir); return chmod(dir.c_str(), 0755) == 0; }},
      {"a link to a private folder", [&] {
         // The target is private in itself, which leaves the link as the only reason to refuse.
         fs::create_directory(Root() + "/elsewhere");
         chmod((Root() + "/elsewhere").c_str(), 0700);
         fs::create_directory_symlink(Root() + "/elsewhere", dir);
         return true;
       }},
      {"another owner", [&] {
         fs::create_directory(dir);
         chmod(dir.c_str(), 0700);
         // A group of -1 leaves the group as it is. For an ordinary user chown fails, make returns
         // false and the case is passed over.
         return chown(dir.c_str(), uid + 1000, static_cast<gid_t>(-1)) == 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    // Removing a link does not remove its target, so the target is cleared separately.
    fs::remove_all(Root() + "/elsewhere");
    if (!c.make()) continue;  // only root can give a folder away
    EXPECT_THROW(os::RuntimeDirFor(nullptr, Root(), uid), core::EError);
  }
}

TEST(SocketPathTest, LongerThanTheAddressIsRefused) {
  // A Linux socket address holds 108 bytes, one of them for the closing zero. A slash and 106
  // letters just fit; one more letter does not.
  EXPECT_EQ(os::MaxSocketPathLength(), 107u);
  EXPECT_NO_THROW(os::CheckSocketPath("/" + std::string(106, 'a')));
  EXPECT_THROW(os::CheckSocketPath("/" + std::string(107, 'a')), core::EError);
}

}  // namespace
