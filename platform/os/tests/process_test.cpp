/*
 * Starts real child programs and checks how they get their channel, end, and are reaped. StartPeer
 * passes one end of a channel pair to the test peer and keeps the other, with a mode argument
 * choosing the peer's behaviour. The tests then follow the child through frames, hang-ups and its
 * exit code. Failed starts are checked with files that cannot be run.
 */
#include "os/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

constexpr const char* kPeer = NAX_OS_TESTPEER_PATH;

struct TStarted {
  std::unique_ptr<os::TChannel> Channel;
  os::TChildProcess Child;
};

TStarted StartPeer(const std::string& mode) {
  auto [mine, theirs] = os::TChannel::CreatePair();
  TStarted started;
  // The parent's copy of the child's end goes away when this function returns. If it stayed open,
  // the child's exit would not show as a hang-up.
  started.Child = os::TChildProcess::Spawn(kPeer, {kPeer, mode}, theirs->Descriptor());
  started.Channel = std::move(mine);
  return started;
}

TEST(ProcessTest, ChildTalksOnItsInheritedChannelAndEndsWhenItCloses) {
  TStarted peer = StartPeer("echo");
  std::optional<os::TFrame> ready = peer.Channel->Receive(10000);
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->Kind, os::TFrameKind::Ready);
  EXPECT_EQ(peer.Channel->Send(74, 0, 0, 1, "12345"), 5);
  // Closing our end is what tells the echo peer to finish, so it comes before the wait.
  peer.Channel.reset();
  ASSERT_TRUE(peer.Child.WaitForExit(10000));
  EXPECT_EQ(peer.Child.ExitCode(), 0);
}

TEST(ProcessTest, ChildInheritsNoDescriptorButItsChannel) {
  const int leaked = open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(leaked, 0);
  // The peer starts while leaked is still open, so a plain fork and exec would pass it on.
  TStarted peer = StartPeer("fds");
  ASSERT_TRUE(peer.Channel->Receive(10000));
  EXPECT_EQ(peer.Channel->Send(74, 0, 0, 1, ""), 0);
  close(leaked);
}

TEST(ProcessTest, SilentChildIsKilledAfterTheGraceAndReaped) {
  TStarted peer = StartPeer("silent");
  EXPECT_FALSE(peer.Channel->Receive(100));
  EXPECT_TRUE(peer.Child.Running());
  peer.Child.Terminate(200);  // it ignores SIGTERM
  EXPECT_FALSE(peer.Child.Running());
  // A child ended by a signal reports 128 plus the signal's number, here 9 for SIGKILL, so 137.
  EXPECT_EQ(peer.Child.ExitCode(), 128 + 9);
  EXPECT_FALSE(os::ProcessExists(peer.Child.Pid())) << "the ended child is reaped, not left a zombie";
}

TEST(ProcessTest, ExitBeforeReadyShowsAsHangUp) {
  TStarted peer = StartPeer("exit");
  EXPECT_THROW(peer.Channel->Receive(10000), os::EChannelClosed);
  ASSERT_TRUE(peer.Child.WaitForExit(10000));
  EXPECT_EQ(peer.Child.ExitCode(), 7);
}

TEST(ProcessTest, FileThatCannotBeRunIsRefusedNamingItsPath) {
  const std::string dir = std::filesystem::temp_directory_path() / ("nax_spawn_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string notExecutable = dir + "/plain.txt";
  std::ofstream(notExecutable) << "text";
  // Without an execute bit the file cannot be run even by root.
  chmod(notExecutable.c_str(), 0600);
  // One path exists but is not executable, the other does not exist; both must fail in the parent
  // with the path quoted in the message.
  for (const std::string& path : {notExecutable, dir + "/missing"}) {
    try {
      os::TChildProcess::Spawn(path, {path}, -1);
      ADD_FAILURE() << path << " was started";
    } catch (const os::EProcessStartError& e) {
      EXPECT_NE(std::string(e.what()).find("\"" + path + "\""), std::string::npos) << e.what();
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(ProcessTest, OwnExecutableFolderHoldsThisProgram) {
  const std::string dir = os::OwnExecutableDir();
  // Calling back() on an empty string is undefined, so the test has to stop here if the folder is
  // unknown.
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  EXPECT_EQ(os::OwnExecutablePath().substr(0, dir.size()), dir);
  EXPECT_TRUE(std::filesystem::exists(dir + std::filesystem::path(kPeer).filename().string()))
      << "test peers are built beside the test programs";
}

}  // namespace
