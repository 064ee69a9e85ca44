/*
 * Carries length-prefixed binary frames between two processes over a Unix stream socket.
 * WriteFrame lays a frame out in little-endian order and Receive takes it apart again, so both
 * must agree on field order and offsets. Post, Send and Reply fill in frames and pass them to
 * WriteFrame; Send then stays in Receive until the reply with its own sequence number comes,
 * serving other frames meanwhile. The payload limit and the trace callback are shared by all
 * channels of the process.
 */
#include "os/channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "core/format.h"
#include "core/variant.h"
#include "os/runtimedir.h"

namespace os {

namespace {

// Atomic because it may be changed while other threads use their channels. WriteFrame and Receive
// both check against it, so the two ends need compatible limits.
std::atomic<std::size_t> g_maxPayload{kDefaultMaxFramePayload};

// How long the rest of a frame may take once its first byte arrived; a peer that stops in
// the middle of a frame counts as having cut it short.
constexpr int kFrameCompletionMs = 10000;

// Appends the lowest byte first, whatever the host's byte order: 0x0102 in 4 bytes becomes 02 01
// 00 00.
void PutLe(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint64_t GetLe(const char* in, int bytes) {
  std::uint64_t value = 0;
  // The cast to unsigned char stops bytes from 0x80 up from spreading their sign into the higher
  // bits. Widening to 64 bits before the shift keeps shifts of 32 and more defined.
  for (int i = 0; i < bytes; ++i) value |= std::uint64_t{static_cast<unsigned char>(in[i])} << (8 * i);
  return value;
}

// Guards the cast to TFrameKind in Receive: 0 and 6 are refused. A kind added outside this range
// is rejected on arrival until the bounds change too.
bool KnownKind(std::uint8_t kind) { return kind >= 1 && kind <= 5; }

}  // namespace

void SetMaxFramePayload(std::size_t bytes) { g_maxPayload = bytes; }
std::size_t MaxFramePayload() { return g_maxPayload; }

namespace {
std::mutex g_traceMutex;
std::shared_ptr<const TFrameTrace> g_trace;

// Hands out a shared reference, so the callback runs without the mutex and stays alive even if
// SetFrameTrace replaces it during the call.
std::shared_ptr<const TFrameTrace> FrameTrace() {
  std::lock_guard<std::mutex> lock(g_traceMutex);
  return g_trace;
}
}  // namespace

void SetFrameTrace(TFrameTrace trace) {
  std::lock_guard<std::mutex> lock(g_traceMutex);
  g_trace = trace ? std::make_shared<const TFrameTrace>(std::move(trace)) : nullptr;
}

// Takes ownership of the descriptor, which the destructor closes. An inherited descriptor arrives
// without close-on-exec, so the flag is set here to keep it out of programs started later.
TChannel::TChannel(int fd) : fd_(fd) {
  if (fd_ >= 0) fcntl(fd_, F_SETFD, FD_CLOEXEC);
}

TChannel::~TChannel() {
  if (fd_ >= 0) close(fd_);
}

std::pair<std::unique_ptr<TChannel>, std::unique_ptr<TChannel>> TChannel::CreatePair() {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    throw EChannelError(core::Format("Не удалось создать канал: %s", {std::strerror(errno)}));
  return {std::make_unique<TChannel>(fds[0]), std::make_unique<TChannel>(fds[1])};
}

// A failed connect gives null, so callers can treat an absent listener as an ordinary result. A
// path that is too long or a socket that cannot be created throws.
std::unique_ptr<TChannel> TChannel::ConnectTo(const std::string& socketPath) {
  CheckSocketPath(socketPath);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw EChannelError(core::Format("Не удалось создать канал: %s", {std::strerror(errno)}));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies no terminating zero; the zeroed structure supplies it, because CheckSocketPath has left
  // room for one.
  std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return nullptr;
  }
  return std::make_unique<TChannel>(fd);
}

// Polls with a zero timeout, so it does not block. POLLRDHUP shows up as soon as the peer stops
// writing, so this can return false while complete frames still wait to be read.
bool TChannel::IsOpen() const {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLRDHUP, 0};
  if (poll(&p, 1, 0) < 0) return false;
  return (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) == 0;
}

namespace {

// The peer's credentials as the kernel recorded them at connect (or at socketpair).
bool PeerCredentials(int fd, ucred& cred) {
  socklen_t size = sizeof(cred);
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0;
}

}  // namespace

// The wider signed type keeps -1 distinct from every real uid, which is an unsigned 32-bit number.
long long TChannel::PeerUid() const {
  ucred cred{};
  return PeerCredentials(fd_, cred) ? static_cast<long long>(cred.uid) : -1;
}

long long TChannel::PeerPid() const {
  ucred cred{};
  return PeerCredentials(fd_, cred) ? static_cast<long long>(cred.pid) : -1;
}

// Sends the frame from one buffer: a 4-byte length, then kind, message, both parameters, sequence
// and copy-data code, then the payload. The header fields take 1+4+8+8+8+4 = 33 bytes, and
// kFrameHeaderBytes must equal that sum. A 10-byte payload gives a length of 43 and 47 bytes on
// the wire, since the length does not count itself.
void TChannel::WriteFrame(const TFrame& frame) {
  if (frame.Payload.size() > MaxFramePayload())
    throw EChannelError(core::Format("Сообщение %s длиннее допустимых %s байт",
                                     {std::to_string(frame.Message), std::to_string(MaxFramePayload())}));
  std::string bytes;
  bytes.reserve(4 + kFrameHeaderBytes + frame.Payload.size());
  PutLe(bytes, kFrameHeaderBytes + frame.Payload.size(), 4);
  bytes.push_back(static_cast<char>(frame.Kind));
  PutLe(bytes, frame.Message, 4);
  PutLe(bytes, static_cast<std::uint64_t>(frame.WParam), 8);
  PutLe(bytes, static_cast<std::uint64_t>(frame.LParam), 8);
  PutLe(bytes, frame.Sequence, 8);
  PutLe(bytes, frame.CopyDataCode, 4);
  bytes += frame.Payload;
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A stream socket may accept only part of the buffer, hence the loop. MSG_NOSIGNAL turns a
    // vanished peer into an error return instead of a SIGPIPE that would end the process.
    const ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EChannelClosed("Канал закрыт другой стороной");
    done += static_cast<std::size_t>(n);
  }
  // Reached only once the whole frame is handed to the kernel, so a failed write leaves no trace
  // entry.
  if (std::shared_ptr<const TFrameTrace> trace = FrameTrace()) (*trace)(frame);
}

void TChannel::Post(std::uint32_t message, std::int64_t wParam, std::int64_t lParam) {
  TFrame frame;
  frame.Kind = TFrameKind::Posted;
  frame.Message = message;
  frame.WParam = wParam;
  frame.LParam = lParam;
  // Post and Send draw from the same counter, so a reply can't match a posted frame's number by
  // accident.
  frame.Sequence = nextSequence_++;
  WriteFrame(frame);
}

// Blocks with no time limit until the peer replies; the answer travels in the reply's WParam.
// Frames arriving meanwhile go to the handler, so the caller must be ready for it to run inside
// this call.
std::int64_t TChannel::Send(std::uint32_t message, std::int64_t wParam, std::int64_t lParam,
                            std::uint32_t copyDataCode, const std::string& payload, const TFrameHandler& incoming) {
  TFrame frame;
  frame.Kind = TFrameKind::Sent;
  frame.Message = message;
  frame.WParam = wParam;
  frame.LParam = lParam;
  frame.Sequence = nextSequence_++;
  frame.CopyDataCode = copyDataCode;
  frame.Payload = payload;
  WriteFrame(frame);
  for (;;) {
    std::optional<TFrame> got = Receive(-1);
    if (!got) continue;
    if (got->Kind == TFrameKind::Reply && got->Sequence == frame.Sequence) return got->WParam;
    if (got->Kind == TFrameKind::Reply) continue;  // a late answer to nothing we wait for
    // Without a handler a sent frame is answered with 0, because the peer may itself be blocked in
    // Send. Other kinds are dropped.
    if (incoming)
      incoming(*this, *got);
    else if (got->Kind == TFrameKind::Sent)
      Reply(*got, 0);
  }
}

void TChannel::Reply(const TFrame& sent, std::int64_t answer) {
  TFrame frame;
  frame.Kind = TFrameKind::Reply;
  frame.Message = sent.Message;
  frame.WParam = answer;
  // Send on the other side recognises its answer by this number alone.
  frame.Sequence = sent.Sequence;
  WriteFrame(frame);
}

// A negative timeout waits forever. A hang-up also counts as readable, and the recv that follows
// then reports the end of the stream.
bool TChannel::WaitReadable(int timeoutMs) {
  pollfd p{fd_, POLLIN, 0};
  for (;;) {
    const int n = poll(&p, 1, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EChannelError(core::Format("Ошибка канала: %s", {std::strerror(errno)}));
    return n > 0;
  }
}

// Used only after a frame has begun, so an end of stream here means a cut frame and raises
// EChannelError, not EChannelClosed.
void TChannel::ReadExactly(char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    if (!WaitReadable(kFrameCompletionMs)) throw EChannelError("Сообщение канала обрезано");
    const ssize_t n = recv(fd_, data + done, size - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EChannelError("Сообщение канала обрезано");
    done += static_cast<std::size_t>(n);
  }
}

// Drains through a fixed buffer, so a huge declared length costs no memory: 150000 bytes go as
// 65536, 65536 and 18928.
void TChannel::SkipBytes(std::size_t size) {
  char buffer[65536];
  while (size > 0) {
    const std::size_t part = size < sizeof(buffer) ? size : sizeof(buffer);
    ReadExactly(buffer, part);
    size -= part;
  }
}

// Returns nothing only if no byte came in time; once a frame has begun, it is either read to its
// end or an exception is thrown.
std::optional<TFrame> TChannel::Receive(int timeoutMs) {
  if (!WaitReadable(timeoutMs)) return std::nullopt;
  char first;
  ssize_t n;
  do {
    // The first byte is read alone to tell a close between frames from a close within one.
    n = recv(fd_, &first, 1, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) throw EChannelClosed("Канал закрыт другой стороной");
  char rest[3];
  ReadExactly(rest, 3);
  const char lengthBytes[4] = {first, rest[0], rest[1], rest[2]};
  const std::uint64_t length = GetLe(lengthBytes, 4);
  if (length < kFrameHeaderBytes) {
    // Skipping the announced bytes leaves the stream at the start of the next frame, so the
    // channel stays usable after the exception.
    SkipBytes(length);
    throw EChannelError("Сообщение канала короче своего заголовка");
  }
  // The subtraction cannot wrap, because shorter lengths were refused above.
  if (length - kFrameHeaderBytes > MaxFramePayload()) {
    SkipBytes(length);
    throw EChannelError(core::Format("Сообщение канала длиннее допустимых %s байт", {std::to_string(MaxFramePayload())}));
  }
  char header[kFrameHeaderBytes];
  ReadExactly(header, kFrameHeaderBytes);
  TFrame frame;
  frame.Payload.resize(length - kFrameHeaderBytes);
  if (!frame.Payload.empty()) ReadExactly(frame.Payload.data(), frame.Payload.size());
  const auto kind = static_cast<std::uint8_t>(header[0]);
  // Checked after the payload has been read, so an unknown kind also leaves the stream at a frame
  // boundary.
  if (!KnownKind(kind)) throw EChannelError(core::Format("Неизвестный вид сообщения канала %s", {std::to_string(kind)}));
  frame.Kind = static_cast<TFrameKind>(kind);
  frame.Message = static_cast<std::uint32_t>(GetLe(header + 1, 4));
  frame.WParam = static_cast<std::int64_t>(GetLe(header + 5, 8));
  frame.LParam = static_cast<std::int64_t>(GetLe(header + 13, 8));
  frame.Sequence = GetLe(header + 21, 8);
  frame.CopyDataCode = static_cast<std::uint32_t>(GetLe(header + 29, 4));
  return frame;
}

}  // namespace os
