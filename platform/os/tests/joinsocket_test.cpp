/*
 * Checks how a peer joins a running process through its pid file. Open writes the process id and a
 * token there, JoinByPidFile reads them and finds the socket by prefix plus process id, and Accept
 * returns a channel only to a peer of the same user that shows the token. Peers to be refused by
 * token or user run as forked children and report by exit code. Destroying the endpoint removes
 * both the pid file and the socket.
 */
#include "os/joinsocket.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "core/exceptions.h"
#include "os/runtimedir.h"

namespace {

namespace fs = std::filesystem;

class JoinSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string root = fs::temp_directory_path().string() + "/nax_join_" + std::to_string(getpid());
    fs::create_directories(root);
    // With no XDG folder given, the result is a private nax-<uid>/ folder under this root.
    dir_ = os::RuntimeDirFor(nullptr, root, getuid());
  }
  // dir_ ends in a slash, so the first parent_path only strips it: /tmp/nax_join_12/nax-0/ becomes
  // /tmp/nax_join_12/nax-0, and the second gives the root to remove.
  void TearDown() override { fs::remove_all(fs::path(dir_).parent_path().parent_path()); }
  std::string Prefix() const { return dir_ + "Peer_"; }
  std::string PidFile() const { return dir_ + "Peer.pid"; }
  std::string dir_;
};

TEST_F(JoinSocketTest, RightTokenJoinsAndTheChannelCarriesFrames) {
  auto endpoint = os::TJoinEndpoint::Open(Prefix() + std::to_string(getpid()), PidFile());
  os::TPidFileContent content;
  ASSERT_TRUE(os::ReadPidFile(PidFile(), content));
  EXPECT_EQ(content.Pid, getpid());
  EXPECT_EQ(content.Token, endpoint->Token());
  EXPECT_EQ(content.Token.size(), 32u);
  EXPECT_EQ(fs::status(PidFile()).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  // Joining waits for the endpoint, and Accept waits for the token, so the two sides need separate
  // threads.
  auto joined = std::async(std::launch::async, [&] { return os::JoinByPidFile(PidFile(), Prefix(), 5000); });
  std::unique_ptr<os::TChannel> served = endpoint->Accept(5000);
  ASSERT_TRUE(served);
  std::unique_ptr<os::TChannel> customer = joined.get();
  ASSERT_TRUE(customer);
  customer->Post(1324, 0, 0);
  std::optional<os::TFrame> frame = served->Receive(5000);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->Message, 1324u);

  // The path is copied first, as the endpoint is gone when it is checked.
  const std::string socketPath = endpoint->SocketPath();
  endpoint.reset();
  EXPECT_FALSE(fs::exists(PidFile()));
  EXPECT_FALSE(fs::exists(socketPath));
}

// A child process that joins with token (as user uid when not negative) and then posts a
// frame. Its exit code: 0 when it was hung up on (refused), else what it got.
pid_t JoinInChild(const std::string& socketPath, const std::string& token, int uid) {
  const pid_t child = fork();
  // The parent returns at once, so that it can call Accept while the child connects.
  if (child != 0) return child;
  // The group is changed first: once setuid has given up root, setgid would be refused.
  if (uid >= 0 && (setgid(static_cast<gid_t>(uid)) != 0 || setuid(static_cast<uid_t>(uid)) != 0)) _exit(6);
  std::unique_ptr<os::TChannel> channel = os::TChannel::ConnectTo(socketPath);
  if (!channel) _exit(2);
  os::TFrame join;
  join.Kind = os::TFrameKind::Join;
  join.Payload = token;
  // The endpoint may hang up before the second write, so the writes stand inside the try as well;
  // a hang-up at any of these steps counts as refusal.
  try {
    channel->WriteFrame(join);
    channel->Post(1325, 0, 0);
    std::optional<os::TFrame> answer = channel->Receive(5000);
    // 3 means a frame came back, 4 that nothing came in time.
    _exit(answer ? 3 : 4);
  } catch (const os::EChannelClosed&) {
    _exit(0);
  } catch (...) {
    _exit(5);
  }
}

int ExitCodeOf(pid_t child) {
  int status = 0;
  // A child killed by a signal has no exit code and gives -1, which no test takes for a refusal.
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(JoinSocketTest, WrongTokenIsRefusedBeforeAnyFrameIsServed) {
  auto endpoint = os::TJoinEndpoint::Open(Prefix() + std::to_string(getpid()), PidFile());
  // The forged token is as long as a real one, so its content is what gets refused.
  const pid_t child = JoinInChild(endpoint->SocketPath(), std::string(32, '0'), -1);
  ASSERT_GE(child, 0);
  EXPECT_EQ(endpoint->Accept(5000), nullptr);
  EXPECT_EQ(ExitCodeOf(child), 0) << "the forged peer got an answer";
}

TEST_F(JoinSocketTest, PeerOfAnotherUserIsRefusedEvenWithTheRightToken) {
  if (getuid() != 0) GTEST_SKIP() << "only root can act as another user here";
  // Opened up on purpose, so that another user can reach the socket at all: the peer check
  // is what must refuse it.
  chmod(dir_.c_str(), 0755);
  auto endpoint = os::TJoinEndpoint::Open(Prefix() + std::to_string(getpid()), PidFile());
  // The socket's rights can be opened only after Open has created it.
  chmod(endpoint->SocketPath().c_str(), 0777);
  // The child holds the right token, which leaves its user id as the only reason to refuse it.
  const pid_t child = JoinInChild(endpoint->SocketPath(), endpoint->Token(), 65534);
  ASSERT_GE(child, 0);
  EXPECT_EQ(endpoint->Accept(5000), nullptr);
  EXPECT_EQ(ExitCodeOf(child), 0) << "the other user's peer was served";
}

TEST_F(JoinSocketTest, SilentPeerIsDroppedAfterTheTokenWait) {
  auto endpoint = os::TJoinEndpoint::Open(Prefix() + std::to_string(getpid()), PidFile());
  // The kernel queues a connection to a listening socket, so connecting here succeeds before
  // Accept is called on the same thread.
  std::unique_ptr<os::TChannel> silent = os::TChannel::ConnectTo(endpoint->SocketPath());
  ASSERT_TRUE(silent);
  EXPECT_EQ(endpoint->Accept(5000), nullptr);
  // The dropped peer sees a hang-up, not just silence.
  EXPECT_THROW(silent->Receive(5000), os::EChannelClosed);
}

TEST_F(JoinSocketTest, StaleOrMissingOrBrokenPidFileGivesNoPeer) {
  EXPECT_EQ(os::JoinByPidFile(PidFile(), Prefix(), 500), nullptr) << "no file";
  // A process that has ended.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  // Reaping matters: until then the ended child is a zombie whose process id still exists.
  waitpid(child, nullptr, 0);
  // The file holds one line, the process id and a 32-character token separated by a space.
  std::ofstream(PidFile()) << child << " 0123456789abcdef0123456789abcdef\n";
  EXPECT_EQ(os::JoinByPidFile(PidFile(), Prefix(), 500), nullptr) << "ended process";
  // A live process (this one) with nothing listening.
  std::ofstream(PidFile()) << getpid() << " 0123456789abcdef0123456789abcdef\n";
  EXPECT_EQ(os::JoinByPidFile(PidFile(), Prefix(), 500), nullptr) << "no socket";
  std::ofstream(PidFile()) << "garbage\n";
  os::TPidFileContent content;
  EXPECT_FALSE(os::ReadPidFile(PidFile(), content));
}

TEST_F(JoinSocketTest, SecondEndpointOnAHeldPidFileIsRefused) {
  auto first = os::TJoinEndpoint::Open(Prefix() + std::to_string(getpid()), PidFile());
  // The socket name differs, so the clash is over the pid file alone.
  EXPECT_THROW(os::TJoinEndpoint::Open(Prefix() + "x", PidFile()), core::EError);
  EXPECT_TRUE(fs::exists(PidFile())) << "the refused one leaves the holder's file";
  // The refused endpoint leaves no socket of its own behind either.
  EXPECT_FALSE(fs::exists(Prefix() + "x"));
}

}  // namespace
