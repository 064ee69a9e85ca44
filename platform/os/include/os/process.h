// Child processes started from an argument vector (never through a shell), each handed one
// end of a local channel as an inherited descriptor.
//
//   auto [mine, theirs] = os::TChannel::CreatePair();
//   os::TChildProcess child = os::TChildProcess::Spawn(path, {path}, theirs->Descriptor());
//   ...  // the child calls os::TakeInheritedChannel() and talks on it
//   child.Terminate(2000);  // SIGTERM, SIGKILL after the grace period, reaped
//
// The child inherits only its standard streams and the channel end (as descriptor 3, named
// by the environment variable NAX_CHANNEL_FD); every other descriptor is closed for it.
// The parent reaps its child: Terminate and WaitForExit do, and a child still running when
// its object is freed is reaped by a small waiter when it ends.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "os/channel.h"

namespace os {

inline constexpr const char* kChannelFdVariable = "NAX_CHANNEL_FD";
inline constexpr int kInheritedChannelFd = 3;

// A program that could not be started; the text names its full path.
class EProcessStartError : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "EProcessStartError"; }
};

class TChildProcess {
 public:
  TChildProcess() = default;
  TChildProcess(TChildProcess&& other) noexcept;
  TChildProcess& operator=(TChildProcess&& other) noexcept;
  ~TChildProcess();

  // Starts path with argv (argv[0] included) and channelFd as its descriptor 3 (-1: none).
  // EProcessStartError when it cannot be run.
  static TChildProcess Spawn(const std::string& path, const std::vector<std::string>& argv, int channelFd);

  long long Pid() const { return pid_; }
  bool Running();
  // The exit code once it ended (128 + signal for a killed one); nullopt while it runs.
  std::optional<int> ExitCode();
  // Waits up to timeoutMs (negative: no limit) for the end; true when it ended.
  bool WaitForExit(int timeoutMs);
  // SIGTERM, then SIGKILL when it has not ended after graceMs; always reaps it.
  void Terminate(int graceMs);

 private:
  bool Reap(bool block);

  long long pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

// The channel end this process got from its parent (NAX_CHANNEL_FD), made close-on-exec
// and its variable removed; null when it got none.
std::unique_ptr<TChannel> TakeInheritedChannel();

// The full path of this process's own program (/proc/self/exe) and its folder (with "/").
std::string OwnExecutablePath();
std::string OwnExecutableDir();

// Whether a process with the id exists (it may belong to anyone).
bool ProcessExists(long long pid);

}  // namespace os
