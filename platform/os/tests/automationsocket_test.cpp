// The automation endpoint: one answer line per call line, a second publisher refused while
// the first listens, a stale file replaced, an over-long line and a peer of another user
// refused without being served.
#include "os/automationsocket.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

namespace {

// Each test gets a temporary folder and socket path of its own, so tests running side by side do
// not meet on one socket.
class AutomationSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/nax_auto_XXXXXX";
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array; the folder it
    // makes has mode 0700.
    dir_ = mkdtemp(pattern);
    path_ = dir_ + "/nax_adm.sock";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Calls from a thread while the endpoint serves on this one, until the answer came.
  std::string Call(os::TAutomationEndpoint& endpoint, const std::string& line, int* served = nullptr) {
    // The client call blocks until it is answered, so it runs on a second thread while this one
    // does the polling.
    auto answer = std::async(std::launch::async, [&] { return os::CallAutomationEndpoint(path_, line, 5000); });
    int count = 0;
    // A zero wait only asks whether the call has ended. The endpoint is polled until then, and
    // what the polls return is added up for the caller.
    while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
      count += endpoint.Poll(50, [](const std::string& l) { return "echo:" + l; });
    if (served) *served = count;
    return answer.get();
  }
  std::string dir_;
  std::string path_;
};

TEST_F(AutomationSocket, AnswersEachLineAndRefusesASecondPublisher) {
  std::unique_ptr<os::TAutomationEndpoint> endpoint = os::TAutomationEndpoint::Publish(path_);
  ASSERT_TRUE(endpoint);
  struct stat st{};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  // The mask drops the file type bits; 0600 lets only the owner connect.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Call(*endpoint, "{\"method\":\"CurrentUser\"}"), "echo:{\"method\":\"CurrentUser\"}");

  std::string reason;
  // The second Publish has its own thread, so the first endpoint keeps being polled while the
  // attempt is under way.
  auto thread = std::async(std::launch::async, [&] { return os::TAutomationEndpoint::Publish(path_, &reason); });
  while (thread.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    endpoint->Poll(20, [](const std::string&) { return std::string(); });
  EXPECT_FALSE(thread.get());
  EXPECT_NE(reason.find("уже опубликован"), std::string::npos);

  // Destroying the endpoint takes the socket file away, after which a call gets an empty string.
  endpoint.reset();
  EXPECT_FALSE(std::filesystem::exists(path_)) << "removed at the end";
  EXPECT_EQ(os::CallAutomationEndpoint(path_, "x", 200), "");
}

TEST_F(AutomationSocket, AStaleFileIsReplaced) {
  // The temporary stream closes at the end of the statement, so a plain file, not a socket, lies
  // at the path before Publish.
  std::ofstream(path_) << "left behind";
  std::unique_ptr<os::TAutomationEndpoint> endpoint = os::TAutomationEndpoint::Publish(path_);
  ASSERT_TRUE(endpoint);
  EXPECT_EQ(Call(*endpoint, "a"), "echo:a");
}

TEST_F(AutomationSocket, AnOverLongLineIsRefusedUnserved) {
  std::unique_ptr<os::TAutomationEndpoint> endpoint = os::TAutomationEndpoint::Publish(path_);
  ASSERT_TRUE(endpoint);
  // Starting at -1 makes a later 0 prove that Call did the counting.
  int served = -1;
  const std::string answer = Call(*endpoint, std::string(os::kMaxAutomationLine + 10, 'x'), &served);
  EXPECT_NE(answer.find("\"error\""), std::string::npos) << answer;
  EXPECT_EQ(served, 0);
}

TEST_F(AutomationSocket, APeerOfAnotherUserIsRefused) {
  if (getuid() != 0) GTEST_SKIP() << "needs to run a peer under another user id";
  std::unique_ptr<os::TAutomationEndpoint> endpoint = os::TAutomationEndpoint::Publish(path_);
  ASSERT_TRUE(endpoint);
  // Opened up on purpose, so the peer reaches the endpoint's own check.
  chmod(dir_.c_str(), 0755);
  // Connecting needs write permission on the socket file, which exists only after Publish.
  chmod(path_.c_str(), 0666);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  // The peer is a process of its own because setuid changes the user of the whole process.
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    if (setuid(65534) != 0) _exit(3);
    const std::string answer = os::CallAutomationEndpoint(path_, "{\"method\":\"CurrentUser\"}", 5000);
    (void)!write(pipeFds[1], answer.data(), answer.size());
    // _exit leaves without running destructors on the child's copies of the endpoint and fixture,
    // which would remove the parent's files.
    _exit(0);
  }
  // With the parent's write end closed, the read below meets end of file instead of blocking if
  // the child wrote nothing.
  close(pipeFds[1]);
  int served = 0;
  int status = 0;
  // WNOHANG returns 0 while the child still runs, so the parent can go on polling between checks.
  while (waitpid(pid, &status, WNOHANG) == 0)
    served += endpoint->Poll(50, [](const std::string&) { return std::string("served"); });
  char buffer[512];
  const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
  close(pipeFds[0]);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const std::string answer(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  EXPECT_NE(answer.find("другого пользователя"), std::string::npos) << answer;
  EXPECT_EQ(served, 0);
}

}  // namespace
