// The automation endpoint of a running program: a user-private named socket on which other
// programs of the same user send one line per call and read one line back. The listener
// never blocks its owner: Poll() is called from the owner's main loop (or from a wait for
// input), accepts new peers, reads what they sent and hands every complete line to the
// serve function, whose answer goes back as one line.
//
//   auto endpoint = os::TAutomationEndpoint::Publish(os::GetRuntimeDir() + "nax_adm.sock", log);
//   if (endpoint) endpoint->Poll(0, [](const std::string& line) { return Answer(line); });
//
// Only a peer of the listener's own user is served (SO_PEERCRED); another is disconnected
// with one error line. A line longer than kMaxAutomationLine is answered with an error
// and the peer is disconnected, nothing of it served. The socket file is made with mode
// 0600 in a folder the runtime-folder rule already keeps private.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace os {

inline constexpr std::size_t kMaxAutomationLine = 64 * 1024;

class TAutomationEndpoint {
 public:
  using TServe = std::function<std::string(const std::string& line)>;

  // Listens on path. When a live listener already answers there, publishes nothing and
  // answers null (reason says why); a stale file nobody listens on is replaced. Raises
  // core::EError when the socket cannot be made.
  static std::unique_ptr<TAutomationEndpoint> Publish(const std::string& path, std::string* reason = nullptr);
  ~TAutomationEndpoint();  // removes the socket file; never raises
  TAutomationEndpoint(const TAutomationEndpoint&) = delete;
  TAutomationEndpoint& operator=(const TAutomationEndpoint&) = delete;

  // Waits up to timeoutMs (0: only what is there) for activity and serves it; answers the
  // number of lines served.
  int Poll(int timeoutMs, const TServe& serve);
  // The descriptors a caller's own poll() may wait on besides its input.
  std::vector<int> Descriptors() const;
  const std::string& Path() const { return path_; }

 private:
  struct TPeer {
    int Fd = -1;
    std::string Pending;
  };
  TAutomationEndpoint() = default;
  void AcceptPeers();
  // False when the peer is to be dropped.
  bool ReadPeer(TPeer& peer, const TServe& serve, int& served);

  int listenFd_ = -1;
  std::string path_;
  std::vector<TPeer> peers_;
};

// One call as a client makes it: connects to path, sends line, answers the line that comes
// back within timeoutMs ("" when nothing listens or nothing came).
std::string CallAutomationEndpoint(const std::string& path, const std::string& line, int timeoutMs);

}  // namespace os
