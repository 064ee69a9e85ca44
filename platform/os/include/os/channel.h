// The local message channel: one end of an AF_UNIX stream socket carrying window-message
// frames between two processes (a "window" is a channel end).
//
//   auto [mine, theirs] = os::TChannel::CreatePair();
//   mine->Post(16, 0, 0);                                         // not answered
//   const std::int64_t answer = mine->Send(74, 0, 0, 1, payload, onIncoming);  // blocks for the reply
//
// A frame is its length (4 bytes, little-endian, of what follows) and then: kind (1 byte),
// message number (4), wParam (8), lParam (8), sequence number (8), copy-data code (4) and
// the payload bytes. A sent frame blocks its sender until the reply frame with its sequence
// number arrives; frames that arrive meanwhile go to the sender's handler (which answers
// the sent ones), as a window handles sent messages while it waits in SendMessage. Posted
// frames get no reply. A frame longer than the size cap, one cut short or one with an unknown
// kind raises EChannelError and is dropped whole; the channel stays usable after an
// over-long frame (its bytes are skipped), not after one cut short (the peer is gone).
//
// An end is used by one thread at a time. Its descriptor is close-on-exec unless it is
// handed to a child on purpose (os/process.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/exceptions.h"

namespace os {

// A frame that cannot be read or written (too long, cut short, of no known kind).
class EChannelError : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "EChannelError"; }
};

// The peer hung up.
class EChannelClosed : public EChannelError {
 public:
  using EChannelError::EChannelError;
  const char* ClassName() const override { return "EChannelClosed"; }
};

enum class TFrameKind : std::uint8_t {
  Posted = 1,
  Sent = 2,
  Reply = 3,  // the answer is in WParam
  Ready = 4,  // a new peer says it is ready to take messages
  Join = 5,   // a joining peer's token (payload), before any other frame
};

struct TFrame {
  TFrameKind Kind = TFrameKind::Posted;
  std::uint32_t Message = 0;
  std::int64_t WParam = 0;
  std::int64_t LParam = 0;
  std::uint64_t Sequence = 0;
  std::uint32_t CopyDataCode = 0;
  std::string Payload;
};

inline constexpr std::size_t kFrameHeaderBytes = 1 + 4 + 8 + 8 + 8 + 4;
inline constexpr std::size_t kDefaultMaxFramePayload = std::size_t{64} << 20;  // 64 MiB

// The payload cap of every channel of the process (a setting read at start-up).
void SetMaxFramePayload(std::size_t bytes);
std::size_t MaxFramePayload();

// Sees every frame this process has written on any channel, from the writing thread (a
// test's frame log); empty: none.
using TFrameTrace = std::function<void(const TFrame& frame)>;
void SetFrameTrace(TFrameTrace trace);

class TChannel;
// Handles a frame that arrived while its end waited for a reply; answers sent frames.
using TFrameHandler = std::function<void(TChannel& channel, const TFrame& frame)>;

class TChannel {
 public:
  // Takes ownership of the connected socket descriptor (and makes it close-on-exec).
  explicit TChannel(int fd);
  ~TChannel();
  TChannel(const TChannel&) = delete;
  TChannel& operator=(const TChannel&) = delete;

  // Two connected ends.
  static std::pair<std::unique_ptr<TChannel>, std::unique_ptr<TChannel>> CreatePair();
  // Connects to a named socket; null when nothing listens there.
  static std::unique_ptr<TChannel> ConnectTo(const std::string& socketPath);

  int Descriptor() const { return fd_; }
  // The peer has not hung up (IsWindow of the channel's end).
  bool IsOpen() const;
  // The user id of the peer process (SO_PEERCRED); -1 when unknown.
  long long PeerUid() const;
  long long PeerPid() const;

  void Post(std::uint32_t message, std::int64_t wParam, std::int64_t lParam);
  // Sends a frame and blocks until its reply; returns the reply's answer. Frames arriving
  // meanwhile go to incoming (posted ones are dropped when it is empty; sent ones are then
  // answered 0). EChannelClosed when the peer hangs up before it answers.
  std::int64_t Send(std::uint32_t message, std::int64_t wParam, std::int64_t lParam, std::uint32_t copyDataCode,
                    const std::string& payload, const TFrameHandler& incoming = {});
  void Reply(const TFrame& sent, std::int64_t answer);
  void WriteFrame(const TFrame& frame);

  // The next frame within timeoutMs (negative: no limit); nullopt when none came in time.
  // EChannelClosed when the peer has hung up, EChannelError for a bad frame.
  std::optional<TFrame> Receive(int timeoutMs);

 private:
  bool WaitReadable(int timeoutMs);
  void ReadExactly(char* data, std::size_t size);
  void SkipBytes(std::size_t size);

  int fd_ = -1;
  std::uint64_t nextSequence_ = 1;
};

}  // namespace os
