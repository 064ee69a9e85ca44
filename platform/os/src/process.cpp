/*
 * Starts child programs, follows them to their end and, inside a child, picks up the channel its
 * parent passed. Spawn puts the channel at a fixed descriptor number and announces it in an
 * environment variable, which TakeInheritedChannel reads and removes. Questions about a child's
 * state go through Reap, which collects the exit status once and remembers it, because the system
 * may reuse a pid after that.
 */
#include "os/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/format.h"
#include "core/variant.h"

extern char** environ;

namespace os {

namespace {

// Leaves out any channel variable this process has itself, so a child started without a channel is
// not pointed at a descriptor it did not get.
std::vector<std::string> ChildEnvironment(int channelFd) {
  std::vector<std::string> env;
  const std::string prefix = std::string(kChannelFdVariable) + "=";
  for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) env.emplace_back(*e);
  if (channelFd >= 0) env.push_back(prefix + std::to_string(kInheritedChannelFd));
  return env;
}

// The pointers lead into the given strings, which must stay alive and unchanged until posix_spawn
// returns. The closing null marks the end of the list.
std::vector<char*> PointerList(std::vector<std::string>& texts) {
  std::vector<char*> list;
  for (std::string& t : texts) list.push_back(t.data());
  list.push_back(nullptr);
  return list;
}

}  // namespace

TChildProcess::TChildProcess(TChildProcess&& other) noexcept
    : pid_(other.pid_), reaped_(other.reaped_), status_(other.status_) {
  other.pid_ = -1;
}

TChildProcess& TChildProcess::operator=(TChildProcess&& other) noexcept {
  if (this != &other) {
    this->~TChildProcess();
    pid_ = other.pid_;
    reaped_ = other.reaped_;
    status_ = other.status_;
    other.pid_ = -1;
  }
  return *this;
}

// A child that ended without being waited for would remain as a zombie. The thread gets a copy of
// the pid because it outlives this object.
TChildProcess::~TChildProcess() {
  if (pid_ <= 0 || reaped_) return;
  if (Reap(false)) return;
  // Still running (an executor may go on without its customer): reap it when it ends.
  const pid_t pid = static_cast<pid_t>(pid_);
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// A negative channelFd means no channel; otherwise the caller's descriptor stays open and remains
// the caller's to close. With an empty argv the child gets the path as its argv[0].
TChildProcess TChildProcess::Spawn(const std::string& path, const std::vector<std::string>& argv, int channelFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int spare = -1;
  if (channelFd >= 0) {
    // Above the inherited number first, so the dup2 always makes a fresh, inheritable one.
    spare = fcntl(channelFd, F_DUPFD_CLOEXEC, 10);
    if (spare < 0) {
      posix_spawn_file_actions_destroy(&actions);
      throw EProcessStartError(core::Format("Не удалось запустить программу \"%s\": %s", {path, std::strerror(errno)}));
    }
    posix_spawn_file_actions_adddup2(&actions, spare, kInheritedChannelFd);
  }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Whatever a library opened without close-on-exec stays behind.
  posix_spawn_file_actions_addclosefrom_np(&actions, channelFd >= 0 ? kInheritedChannelFd + 1 : 3);
#endif
  std::vector<std::string> args = argv.empty() ? std::vector<std::string>{path} : argv;
  std::vector<std::string> env = ChildEnvironment(channelFd);
  std::vector<char*> argp = PointerList(args);
  std::vector<char*> envp = PointerList(env);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spare >= 0) close(spare);
  // posix_spawn returns its error number instead of setting errno, so the message uses rc.
  if (rc != 0)
    throw EProcessStartError(core::Format("Не удалось запустить программу \"%s\": %s", {path, std::strerror(rc)}));
  TChildProcess child;
  child.pid_ = pid;
  return child;
}

bool TChildProcess::Reap(bool block) {
  if (reaped_) return true;
  if (pid_ <= 0) return false;
  for (;;) {
    const pid_t r = waitpid(static_cast<pid_t>(pid_), &status_, block ? 0 : WNOHANG);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) return false;
    reaped_ = true;  // ended, or not ours to wait for any more
    return true;
  }
}

bool TChildProcess::Running() { return pid_ > 0 && !Reap(false); }

// Follows the shell's convention: exit(7) gives 7, and death by SIGKILL, signal 9, gives 128 + 9 =
// 137. Nothing is returned while the child runs.
std::optional<int> TChildProcess::ExitCode() {
  if (!Reap(false)) return std::nullopt;
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
  return -1;
}

// waitpid has no timeout, so this asks every 5 ms against a clock that time changes don't affect.
// Zero checks once; a negative value waits without limit.
bool TChildProcess::WaitForExit(int timeoutMs) {
  if (timeoutMs < 0) return Reap(true);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!Reap(false)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void TChildProcess::Terminate(int graceMs) {
  // An ended child keeps its pid until it is reaped, so checking here first ensures the signals
  // below can't hit an unrelated process that got the number later.
  if (pid_ <= 0 || Reap(false)) return;
  kill(static_cast<pid_t>(pid_), SIGTERM);
  // A negative graceMs waits for as long as the child takes, so SIGKILL is then not reached.
  if (WaitForExit(graceMs)) return;
  kill(static_cast<pid_t>(pid_), SIGKILL);
  Reap(true);
}

std::unique_ptr<TChannel> TakeInheritedChannel() {
  const char* value = std::getenv(kChannelFdVariable);
  if (value == nullptr) return nullptr;
  char* end = nullptr;
  const long fd = std::strtol(value, &end, 10);
  // Removed even if the value proves bad, so programs started later don't see it and a second call
  // returns null.
  unsetenv(kChannelFdVariable);
  if (end == value || *end != '\0' || fd < 0 || fcntl(static_cast<int>(fd), F_GETFD) < 0) return nullptr;
  return std::make_unique<TChannel>(static_cast<int>(fd));
}

std::string OwnExecutablePath() {
  std::string buffer(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink cuts a long path silently, so a completely filled buffer counts as failure.
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size())
    throw core::EError("Не удалось определить путь программы");
  buffer.resize(static_cast<std::size_t>(n));
  return buffer;
}

std::string OwnExecutableDir() {
  const std::string path = OwnExecutablePath();
  // Keeps the closing slash: "/opt/app/tool" gives "/opt/app/".
  return path.substr(0, path.rfind('/') + 1);
}

// Signal 0 delivers nothing and only tests the target; EPERM means it exists but may not be
// signalled. Zero and negative numbers are refused because kill would take them as process groups.
bool ProcessExists(long long pid) {
  if (pid <= 0) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace os
