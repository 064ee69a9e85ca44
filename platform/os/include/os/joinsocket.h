// The join path of a running process: a named socket and, beside it, a process-id file
// holding the process id and a random token. A joining peer connects to the socket and
// must first send the token (a Join frame); the listener serves only a peer of its own
// user (SO_PEERCRED) that sent the right token, and answers it with a Reply frame. Both
// files live in the private runtime folder (os/runtimedir.h).
//
//   auto endpoint = os::TJoinEndpoint::Open(dir + "Name_" + pid, dir + "Name.pid");
//   std::unique_ptr<os::TChannel> peer = endpoint->Accept(100);    // null: nobody, or refused
//   ...
//   std::unique_ptr<os::TChannel> joined = os::JoinByPidFile(dir + "Name.pid", dir + "Name_", 2000);
#pragma once

#include <memory>
#include <string>

#include "os/channel.h"

namespace os {

class TJoinEndpoint {
 public:
  // Listens on socketPath and writes the process-id file (mode 0600, kept open and locked
  // while the endpoint lives). Raises EError when either cannot be made, or when the file
  // is held by another live process; on failure nothing is left behind.
  static std::unique_ptr<TJoinEndpoint> Open(const std::string& socketPath, const std::string& pidFilePath);
  ~TJoinEndpoint();  // removes the socket and the file; never raises
  TJoinEndpoint(const TJoinEndpoint&) = delete;
  TJoinEndpoint& operator=(const TJoinEndpoint&) = delete;

  // A peer that joined within timeoutMs (negative: no limit), or null. A peer of another
  // user, one with a wrong token or one that stays silent is disconnected before any of
  // its frames is served, and the refusal is logged.
  std::unique_ptr<TChannel> Accept(int timeoutMs);

  const std::string& SocketPath() const { return socketPath_; }
  const std::string& PidFilePath() const { return pidFilePath_; }
  const std::string& Token() const { return token_; }

 private:
  TJoinEndpoint() = default;
  int listenFd_ = -1;
  int pidFd_ = -1;
  std::string socketPath_;
  std::string pidFilePath_;
  std::string token_;
};

struct TPidFileContent {
  long long Pid = 0;
  std::string Token;
};
// False when the file is missing or does not hold "<pid> <token>".
bool ReadPidFile(const std::string& pidFilePath, TPidFileContent& content);

// Joins the process named by the process-id file through the socket socketPathPrefix +
// its pid. Null when there is no file, the process has ended, nothing listens, the
// listener is another user's, or it does not accept the token within timeoutMs.
std::unique_ptr<TChannel> JoinByPidFile(const std::string& pidFilePath, const std::string& socketPathPrefix,
                                        int timeoutMs);

// A random text of 32 hexadecimal digits (128 bits from the kernel's generator).
std::string RandomToken();

}  // namespace os
