// nax_adm as a child process for the tests: its own data and runtime folders (a database
// made by nax_dbinit with the accounts the test asks for), standard input a pipe the test
// writes to, standard output collected by a thread and searchable while it runs.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace adm_test {

inline constexpr const char* kTestClock = "2026-03-05 10:00:00 +03:00";

// Runs a program to its end with text on standard input and the environment additions;
// answers its exit code.
inline int RunToEnd(const std::vector<std::string>& argv, const std::string& input,
                    const std::vector<std::pair<std::string, std::string>>& env) {
  int in[2];
  if (pipe2(in, O_CLOEXEC)) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> args;
    std::vector<std::string> copy = argv;
    for (std::string& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(in[0]);
  if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) throw std::runtime_error("write");
  close(in[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The folders of one test: XDG_DATA_HOME (with the database) and XDG_RUNTIME_DIR.
class TAdmHome {
 public:
  TAdmHome() {
    char pattern[] = "/tmp/nax_adm_XXXXXX";
    root_ = mkdtemp(pattern);
    std::filesystem::create_directories(root_ + "/data/nax");
    std::filesystem::create_directories(root_ + "/run");
    chmod((root_ + "/run").c_str(), 0700);
  }
  ~TAdmHome() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::string DatabasePath() const { return root_ + "/data/nax/nax.db"; }
  std::string RuntimeDir() const { return root_ + "/run"; }
  std::string SocketPath() const { return root_ + "/run/nax/nax_adm.sock"; }
  const std::string& Root() const { return root_; }
  std::vector<std::pair<std::string, std::string>> Environment() const {
    return {{"XDG_DATA_HOME", root_ + "/data"}, {"XDG_RUNTIME_DIR", root_ + "/run"}, {"NAX_TEST_CLOCK", kTestClock}};
  }
  // nax_dbinit --add-account at the default database path; the password on its standard input.
  void AddAccount(const std::string& login, int level, const std::string& password) {
    const int code = RunToEnd({NAX_DBINIT_PATH, "--add-account", login, "--level", std::to_string(level)},
                              password + "\n", Environment());
    if (code != 0) throw std::runtime_error("nax_dbinit --add-account " + login + ": " + std::to_string(code));
  }

 private:
  std::string root_;
};

class TAdmProcess {
 public:
  // extraFd: a descriptor the child keeps at number childFd (-1: none).
  TAdmProcess(const TAdmHome& home, const std::vector<std::string>& args, int extraFd = -1, int childFd = -1) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe");
    const auto env = home.Environment();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(out[1], 2);
      if (extraFd >= 0) dup2(extraFd, childFd);
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      std::vector<std::string> copy = args;
      std::string program = NAX_ADM_PATH;
      std::vector<char*> argv{program.data()};
      for (std::string& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    reader_ = std::thread([this, fd = out[0]] {
      char buffer[4096];
      for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        std::lock_guard lock(mutex_);
        output_.append(buffer, static_cast<std::size_t>(n));
        cv_.notify_all();
      }
      close(fd);
    });
  }
  ~TAdmProcess() {
    if (!exited_) kill(pid_, SIGKILL);
    CloseInput();
    Wait();
  }

  void Write(const std::string& text) {
    if (write(stdin_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) throw std::runtime_error("write");
  }
  void CloseInput() {
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
  }
  // Waits until the output holds text (count times); whether it did in time.
  bool WaitFor(const std::string& text, int count = 1, int timeoutMs = 60000) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return Count(text) >= count; });
  }
  pid_t Pid() const { return pid_; }
  std::string Output() {
    std::lock_guard lock(mutex_);
    return output_;
  }
  int Wait() {
    if (!exited_) {
      int status = 0;
      waitpid(pid_, &status, 0);
      exited_ = true;
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    if (reader_.joinable()) reader_.join();
    return code_;
  }

 private:
  int Count(const std::string& text) const {
    int n = 0;
    for (std::size_t at = output_.find(text); at != std::string::npos; at = output_.find(text, at + 1)) ++n;
    return n;
  }
  pid_t pid_ = -1;
  int stdin_ = -1;
  bool exited_ = false;
  int code_ = 0;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::string output_;
};

// Runs nax_adm with the whole script on standard input; answers the exit code and the output.
inline std::pair<int, std::string> RunScript(const TAdmHome& home, const std::vector<std::string>& args,
                                             const std::string& script) {
  TAdmProcess process(home, args);
  process.Write(script);
  process.CloseInput();
  const int code = process.Wait();
  return {code, process.Output()};
}

}  // namespace adm_test
