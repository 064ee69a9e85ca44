/*
 * Lets one process join another of the same user over a Unix socket, with a random token as proof.
 * Open locks a pid file, listens on the socket and publishes its pid and token in that file.
 * JoinByPidFile reads them, connects to the prefix plus pid and sends the token in a Join frame,
 * which Accept checks and answers with 1. The path given to Open must therefore equal that prefix
 * followed by the process's own pid.
 */
#include "os/joinsocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/format.h"
#include "core/variant.h"
#include "core/log.h"
#include "os/process.h"
#include "os/runtimedir.h"

namespace os {

namespace {

// How long a peer that connected may take to send its token.
constexpr int kTokenWaitMs = 2000;

// Goes through all bytes even after a difference, so the time taken does not tell how much of the
// start matched. The size check also keeps b[i] in range.
bool SameSecret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Reads errno itself, so it must follow the failed call with nothing between that could change
// errno.
[[noreturn]] void RaiseErrno(const char* what, const std::string& path) {
  throw core::EError(core::Format("%s \"%s\": %s", {what, path, std::strerror(errno)}));
}

}  // namespace

// Turns 16 random bytes into 32 hex digits, 0xA7 becoming "a7". Having no spaces, the token can be
// read back as one word by ReadPidFile.
std::string RandomToken() {
  unsigned char bytes[16];
  std::size_t done = 0;
  while (done < sizeof(bytes)) {
    const ssize_t n = getrandom(bytes + done, sizeof(bytes) - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw core::EError("Генератор случайных чисел не дал значения");
    done += static_cast<std::size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token.push_back(kHex[b >> 4]);
    token.push_back(kHex[b & 15]);
  }
  return token;
}

std::unique_ptr<TJoinEndpoint> TJoinEndpoint::Open(const std::string& socketPath, const std::string& pidFilePath) {
  CheckSocketPath(socketPath);
  // Held by a smart pointer from the start: if a later step throws, the destructor undoes what has
  // been recorded so far.
  std::unique_ptr<TJoinEndpoint> endpoint(new TJoinEndpoint());
  endpoint->token_ = RandomToken();

  // Opened without O_TRUNC, because the file may still belong to a running process; its content is
  // touched only once the lock is held.
  endpoint->pidFd_ = open(pidFilePath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (endpoint->pidFd_ < 0) RaiseErrno("Не удалось создать файл", pidFilePath);
  // The kernel drops this lock when its holder ends, even after a crash, so a leftover file does
  // not block a new start. On failure pidFilePath_ is still empty, which keeps the destructor from
  // deleting the other process's file.
  if (flock(endpoint->pidFd_, LOCK_EX | LOCK_NB) != 0) {
    close(endpoint->pidFd_);
    endpoint->pidFd_ = -1;
    throw core::EError(core::Format("Файл \"%s\" занят другим процессом", {pidFilePath}));
  }
  endpoint->pidFilePath_ = pidFilePath;  // from here on the destructor removes it

  unlink(socketPath.c_str());  // a socket left by an ended process of ours
  endpoint->listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (endpoint->listenFd_ < 0) RaiseErrno("Не удалось создать сокет", socketPath);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
  // Makes bind create the socket with no rights for group and others. The mask belongs to the
  // whole process, so it is put back at once; umask does not fail, so errno from bind survives for
  // the message.
  const mode_t oldMask = umask(077);
  const int bound = bind(endpoint->listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  umask(oldMask);
  if (bound != 0) RaiseErrno("Не удалось создать сокет", socketPath);
  endpoint->socketPath_ = socketPath;
  if (listen(endpoint->listenFd_, 4) != 0) RaiseErrno("Не удалось создать сокет", socketPath);

  // Written last, when the socket already listens, so whoever reads a pid and token here can
  // connect.
  const std::string line = std::to_string(getpid()) + " " + endpoint->token_ + "\n";
  if (ftruncate(endpoint->pidFd_, 0) != 0 ||
      pwrite(endpoint->pidFd_, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size()) ||
      fsync(endpoint->pidFd_) != 0)
    RaiseErrno("Не удалось записать файл", pidFilePath);
  return endpoint;
}

TJoinEndpoint::~TJoinEndpoint() {
  if (listenFd_ >= 0) close(listenFd_);
  if (!socketPath_.empty()) unlink(socketPath_.c_str());
  if (!pidFilePath_.empty()) unlink(pidFilePath_.c_str());  // while still locked: no one takes it meanwhile
  if (pidFd_ >= 0) close(pidFd_);
}

// Gives null on a timeout as well as on a refusal. The token wait comes on top of timeoutMs, and a
// refused peer is disconnected as its channel goes out of scope.
std::unique_ptr<TChannel> TJoinEndpoint::Accept(int timeoutMs) {
  pollfd p{listenFd_, POLLIN, 0};
  int n;
  do {
    n = poll(&p, 1, timeoutMs);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return nullptr;
  const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return nullptr;
  auto peer = std::make_unique<TChannel>(fd);
  if (peer->PeerUid() != static_cast<long long>(getuid())) {
    core::LogPrintLn("Отказ в присоединении: процесс другого пользователя");
    return nullptr;
  }
  try {
    std::optional<TFrame> first = peer->Receive(kTokenWaitMs);
    if (!first || first->Kind != TFrameKind::Join || !SameSecret(first->Payload, token_)) {
      core::LogPrintLn("Отказ в присоединении: неверный ключ");
      return nullptr;
    }
    peer->Reply(*first, 1);
  } catch (const EChannelError& e) {
    core::LogPrintLn(std::string("Отказ в присоединении: ") + e.what());
    return nullptr;
  }
  return peer;
}

// Changes content only when both a positive pid and a token were read. A file that is created but
// not yet written is empty and gives false.
bool ReadPidFile(const std::string& pidFilePath, TPidFileContent& content) {
  const int fd = open(pidFilePath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[256];
  const ssize_t n = read(fd, buffer, sizeof(buffer) - 1);
  close(fd);
  if (n <= 0) return false;
  std::istringstream in(std::string(buffer, static_cast<std::size_t>(n)));
  TPidFileContent got;
  if (!(in >> got.Pid >> got.Token) || got.Pid <= 0 || got.Token.empty()) return false;
  content = got;
  return true;
}

std::unique_ptr<TChannel> JoinByPidFile(const std::string& pidFilePath, const std::string& socketPathPrefix,
                                        int timeoutMs) {
  TPidFileContent content;
  if (!ReadPidFile(pidFilePath, content) || !ProcessExists(content.Pid)) return nullptr;
  const std::string socketPath = socketPathPrefix + std::to_string(content.Pid);
  // Tested here because ConnectTo would throw for such a path, while this function answers null.
  if (socketPath.size() > MaxSocketPathLength()) return nullptr;
  std::unique_ptr<TChannel> channel = TChannel::ConnectTo(socketPath);
  // The listener's owner is checked before the token goes out, so another user's process never
  // receives it from here.
  if (!channel || channel->PeerUid() != static_cast<long long>(getuid())) return nullptr;
  try {
    TFrame join;
    join.Kind = TFrameKind::Join;
    // WriteFrame does not number frames, so the number is set by hand; Reply echoes it and the
    // check below expects it.
    join.Sequence = 1;
    join.Payload = content.Token;
    channel->WriteFrame(join);
    std::optional<TFrame> answer = channel->Receive(timeoutMs);
    if (!answer || answer->Kind != TFrameKind::Reply || answer->Sequence != 1 || answer->WParam != 1) return nullptr;
  } catch (const EChannelError&) {
    return nullptr;
  }
  return channel;
}

}  // namespace os
