/*
 * Serves line-based calls over a Unix-domain stream socket from the owner's own thread, and holds
 * the client side of the same exchange. Publishing probes the path, then binds and listens; after
 * that each poll reads the known peers first and accepts new ones second. Bytes collect per peer
 * until a newline completes a line, which goes to the serve function and comes back as one line.
 * Peers stay connected between polls, so one connection can carry several calls.
 */
#include "os/automationsocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/exceptions.h"
#include "core/format.h"
#include "core/log.h"
#include "core/variant.h"
#include "os/runtimedir.h"

namespace os {

namespace {

sockaddr_un AddressOf(const std::string& path) {
  // Raises for a path that does not fit, so the copy below, terminator included, stays inside
  // sun_path.
  CheckSocketPath(path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// Whether a listener answers on path now.
bool SomeoneListens(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const sockaddr_un address = AddressOf(path);
  // Connecting to a file whose listener has gone is refused, which is how a stale file is told
  // from a live one.
  const bool live = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return live;
}

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // peer into an error return instead of a SIGPIPE that would end the process.
    const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

const char* const kForeignPeer = "{\"error\":\"Вызов от другого пользователя отклонён\"}\n";
const char* const kLineTooLong = "{\"error\":\"Строка вызова длиннее допустимой\"}\n";

}  // namespace

std::unique_ptr<TAutomationEndpoint> TAutomationEndpoint::Publish(const std::string& path, std::string* reason) {
  const sockaddr_un address = AddressOf(path);
  if (SomeoneListens(path)) {
    if (reason) *reason = core::Format("Интерфейс автоматизации уже опубликован другой программой: %s", {path});
    return nullptr;
  }
  // bind fails while the name exists, even when nobody listens on it.
  unlink(path.c_str());  // a file left by a program that ended without removing it
  std::unique_ptr<TAutomationEndpoint> endpoint(new TAutomationEndpoint);
  endpoint->listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (endpoint->listenFd_ < 0) throw core::EError(core::Format("socket: %s", {std::strerror(errno)}));
  // The file is never reachable by others, not even between bind and chmod.
  const mode_t previous = umask(0177);
  // The mask gives the file mode 0777 & ~0177 = 0600. It applies to the whole process, so it is
  // put back right after.
  const int bound = bind(endpoint->listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  umask(previous);
  if (bound != 0 || listen(endpoint->listenFd_, 8) != 0)
    throw core::EError(core::Format("Сокет \"%s\" не создан: %s", {path, std::strerror(errno)}));
  endpoint->path_ = path;
  return endpoint;
}

TAutomationEndpoint::~TAutomationEndpoint() {
  for (TPeer& peer : peers_) close(peer.Fd);
  if (listenFd_ >= 0) {
    close(listenFd_);
    unlink(path_.c_str());
  }
}

std::vector<int> TAutomationEndpoint::Descriptors() const {
  // The listener comes first: Poll pairs entry i + 1 with peers_[i].
  std::vector<int> fds{listenFd_};
  for (const TPeer& peer : peers_) fds.push_back(peer.Fd);
  return fds;
}

void TAutomationEndpoint::AcceptPeers() {
  for (;;) {
    // The listener is non-blocking, so this loop ends once the queue is empty. Accepted sockets
    // are made non-blocking too, because ReadPeer reads until nothing is left.
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    ucred cred{};
    socklen_t length = sizeof cred;
    // A peer whose credentials cannot be read is refused like a foreign one.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || cred.uid != getuid()) {
      core::LogPrintLn(core::Format("Автоматизация: отклонён вызов от пользователя %d",
                                    {static_cast<std::int64_t>(cred.uid)}));
      WriteAll(fd, kForeignPeer);
      close(fd);
      continue;
    }
    peers_.push_back({fd, {}});
  }
}

bool TAutomationEndpoint::ReadPeer(TPeer& peer, const TServe& serve, int& served) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = recv(peer.Fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) return false;
    peer.Pending.append(buffer, static_cast<std::size_t>(n));
    // Stops an endless line from growing the buffer.
    if (peer.Pending.size() > kMaxAutomationLine && peer.Pending.find('\n') == std::string::npos) {
      WriteAll(peer.Fd, kLineTooLong);
      return false;
    }
  }
  for (std::size_t end = peer.Pending.find('\n'); end != std::string::npos; end = peer.Pending.find('\n')) {
    std::string line = peer.Pending.substr(0, end);
    peer.Pending.erase(0, end + 1);
    // Catches a long line whose newline came with the last read: 65000 bytes pending plus a chunk
    // ending the line at 66000 passes the check above, but exceeds 65536 here.
    if (line.size() > kMaxAutomationLine) {
      WriteAll(peer.Fd, kLineTooLong);
      return false;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The answer must hold no newline, since the client stops at the first one. serve must not
    // call Poll on this endpoint, which could erase the peer in use here.
    WriteAll(peer.Fd, serve(line) + "\n");
    ++served;
  }
  return true;
}

int TAutomationEndpoint::Poll(int timeoutMs, const TServe& serve) {
  std::vector<pollfd> fds;
  for (int fd : Descriptors()) fds.push_back({fd, POLLIN, 0});
  if (poll(fds.data(), fds.size(), timeoutMs) <= 0) return 0;
  int served = 0;
  // Peers first: a peer accepted now has sent nothing the poll above saw.
  for (std::size_t i = 0; i < peers_.size();) {
    if (fds.size() > i + 1 && fds[i + 1].revents != 0 && !ReadPeer(peers_[i], serve, served)) {
      close(peers_[i].Fd);
      peers_.erase(peers_.begin() + static_cast<std::ptrdiff_t>(i));
      // Both lists shrink together to keep the pairing: dropping peers_[1] removes fds[2], so the
      // next peer again matches its own entry.
      fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i + 1));
      continue;
    }
    ++i;
  }
  if (fds[0].revents & POLLIN) {
    AcceptPeers();
    // What a new peer sent with its connect is served at once.
    for (TPeer& peer : peers_)
      if (peer.Pending.empty()) {
        pollfd p{peer.Fd, POLLIN, 0};
        if (poll(&p, 1, 0) > 0 && !ReadPeer(peer, serve, served)) {
          close(peer.Fd);
          // Only marked here, as erasing inside the range loop would invalidate its iterators.
          peer.Fd = -1;
        }
      }
    std::erase_if(peers_, [](const TPeer& peer) { return peer.Fd < 0; });
  }
  return served;
}

std::string CallAutomationEndpoint(const std::string& path, const std::string& line, int timeoutMs) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  const sockaddr_un address = AddressOf(path);
  std::string answer;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    WriteAll(fd, line + "\n");
    char c = 0;
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      // The timeout starts anew for each byte. On a timeout or hang-up, what has arrived so far is
      // returned.
      if (poll(&p, 1, timeoutMs) <= 0 || recv(fd, &c, 1, 0) != 1 || c == '\n') break;
      answer += c;
    }
  }
  close(fd);
  return answer;
}

}  // namespace os
