// nax_appserver as a child process for the program's tests: started with arguments, its
// standard input open for control lines, the first line of standard output (the port)
// read, standard error collected by a thread and searchable while it runs.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace program_test {

class TServerProcess {
 public:
  explicit TServerProcess(const std::vector<std::string>& args) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      std::vector<char*> argv;
      std::string program = NAX_APPSERVER_PATH;
      argv.push_back(program.data());
      std::vector<std::string> copy = args;
      for (std::string& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    stderrReader_ = std::thread([this, fd = err[0]] {
      char buffer[4096];
      for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        std::lock_guard lock(mutex_);
        stderr_.append(buffer, static_cast<std::size_t>(n));
        cv_.notify_all();
      }
      close(fd);
    });
  }
  ~TServerProcess() {
    if (!exited_) {
      kill(pid_, SIGKILL);
      Wait();
    }
    close(stdin_);
    close(stdout_);
  }

  // The first line of standard output; empty when none comes within the time. The
  // default is generous: a sanitized program on a loaded machine takes long to start.
  std::string ReadLine(int timeoutMs = 60000) {
    std::string line;
    char c = 0;
    for (;;) {
      pollfd p{stdout_, POLLIN, 0};
      if (poll(&p, 1, timeoutMs) <= 0) return line;
      if (read(stdout_, &c, 1) != 1 || c == '\n') return line;
      line += c;
    }
  }
  // Everything else standard output held when the program ended.
  std::string RestOfStdout() {
    std::string rest;
    char buffer[256];
    ssize_t n;
    while ((n = read(stdout_, buffer, sizeof buffer)) > 0) rest.append(buffer, static_cast<std::size_t>(n));
    return rest;
  }

  void Control(const std::string& line) {
    const std::string text = line + "\n";
    const std::size_t acks = Count("control: ");
    if (write(stdin_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) throw std::runtime_error("write");
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return CountLocked("control: ") > acks; });
  }

  // Waits until standard error holds text.
  bool WaitForStderr(const std::string& text, int timeoutMs = 5000) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [&] { return stderr_.find(text) != std::string::npos; });
  }
  // Waits until standard error holds text at least n times.
  bool WaitForStderrCount(const std::string& text, std::size_t n, int timeoutMs) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return CountLocked(text) >= n; });
  }
  std::string Stderr() {
    std::lock_guard lock(mutex_);
    return stderr_;
  }

  // Whether the program still runs; once it ended, Wait() gives its code at once.
  bool Running() {
    if (exited_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    exited_ = true;
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    if (stderrReader_.joinable()) stderrReader_.join();
    return false;
  }

  void Signal(int sig) { kill(pid_, sig); }
  pid_t Pid() const { return pid_; }
  // Waits up to timeoutMs for the program to end; whether it did.
  bool WaitForExit(int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Running()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  // The exit code (-signal when killed).
  int Wait() {
    if (!exited_) {
      int status = 0;
      waitpid(pid_, &status, 0);
      exited_ = true;
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
      if (stderrReader_.joinable()) stderrReader_.join();
    }
    return code_;
  }

 private:
  std::size_t Count(const std::string& text) {
    std::lock_guard lock(mutex_);
    return CountLocked(text);
  }
  std::size_t CountLocked(const std::string& text) const {
    std::size_t n = 0;
    for (std::size_t at = stderr_.find(text); at != std::string::npos; at = stderr_.find(text, at + 1)) ++n;
    return n;
  }

  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1;
  bool exited_ = false;
  int code_ = 0;
  std::thread stderrReader_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::string stderr_;
};

// The resident memory of a process, in KiB; -1 when it cannot be read.
inline long long RssKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
  return -1;
}

// The descriptors a process holds open.
inline std::size_t OpenDescriptors(pid_t pid) {
  std::error_code ec;
  std::size_t n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

}  // namespace program_test
