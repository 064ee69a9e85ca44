// The websocket client connection of the link: Boost.Beast over TCP, or over TLS for
// "wss" (the server's certificate checked against the trusted authorities and its name
// against the host), run on a thread of its own. It connects (through an HTTP CONNECT
// proxy tunnel when one is set up), hands every
// whole received message to its owner, and sends a message split into frames of at most
// the buffer size (automatic fragmentation off, one write_some per frame). Its owner
// learns of the open, of the close (with the peer's reason) and of the end of the
// connection through four hooks, called on the thread that runs its I/O at the time.
//
// Its I/O loop is run by one thread at a time, the holder of the I/O turn: a caller that
// waits for a reply takes the turn when no other thread holds it, so its request is
// written and its reply read and handed over on its own thread, with no wake-up of
// another; without the turn it is counted as waiting, and the connection's thread runs
// the loop for it. While no caller waits, the connection's thread takes the turn after a
// short pause (or at once for queued work), so pushes, pings and closes are still read.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/variant.h"

namespace apsbridge::websocket {

class TDravoWebSocketClientConnection {
 public:
  struct Hooks {
    std::function<void()> onOpen;
    std::function<void(int code, const std::string& reason, bool closedByPeer)> onClose;
    std::function<void(const std::string& reason)> onDestroy;  // last call of the connection
    std::function<void(core::Bytes& message)> onReceive;
  };

  TDravoWebSocketClientConnection(std::string host, std::string port, std::string path, Hooks hooks);
  ~TDravoWebSocketClientConnection();  // closes and joins the thread
  TDravoWebSocketClientConnection(const TDravoWebSocketClientConnection&) = delete;
  TDravoWebSocketClientConnection& operator=(const TDravoWebSocketClientConnection&) = delete;

  void SetupProxy(const std::string& host, const std::string& port, const std::string& user,
                  const std::string& password);
  // TLS; caFile (PEM) adds trusted authorities to the system's. Before Start.
  void SetupTls(const std::string& caFile);
  void SetBufferSize(std::size_t bytes) { bufferSize_ = bytes == 0 ? 8192 : bytes; }
  void SetMaxMessageSize(std::uint64_t bytes) { maxMessageSize_ = bytes; }
  void Start();
  // The end of one send: 0 and "" when the last frame is out, else the error code and the
  // readable text "<description>. Код ошибки: <code>".
  using TSendDone = std::function<void(int code, const std::string& errorText)>;
  // Queues message to go out as frames on the connection's thread, after the messages
  // queued before it, and returns at once. done runs exactly once: on the connection's
  // thread, or at once on the calling thread when the connection has ended; a connection
  // ending with the message still queued fails it. message must live until then.
  void SendLongBinaryAsync(const core::Bytes& message, TSendDone done);
  // Sends message as frames and waits for the end; 0 on success, else the error code
  // (errorText gets the readable text).
  int SendLongBinary(const core::Bytes& message, std::string& errorText);
  // Sends a close frame with code and reason (nothing when the connection is gone).
  void Close(int code, const std::string& reason);
  bool Finished() const { return finished_; }

  // A wait for a reply begins: true when the caller now holds the I/O turn (then it runs
  // RunIoUntil and ends with EndWait(true, ...)), false when another thread holds it or
  // the caller leaves the loop to others (mayRun false).
  bool BeginWait(bool mayRun = true);
  // With the turn: runs the I/O loop until done() holds, the deadline passes (none for
  // a negative wait) or the loop has ended. done is read after each piece of work, and
  // after Interrupt.
  void RunIoUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline, bool endless);
  // The wait ends; handOver asks the connection's thread to take the turn at once (the
  // caller leaves with its request unanswered or other callers wait).
  void EndWait(bool heldTurn, bool handOver);
  // Makes the holder of the turn look at its done() again (a cancel from another thread).
  void Interrupt();

 private:
  struct Impl;
  struct Send;
  void Run();
  void WriteFrames(const std::shared_ptr<Send>& send);  // on the connection's thread
  void SendEnded(const std::shared_ptr<Send>& send, int code, const std::string& errorText);
  void TakeTurns();  // the connection's thread's share of the I/O loop, until it ends
  template <typename F>
  void Post(F&& f);  // work for the loop, with the connection's thread woken when no one runs it
  std::string host_, port_, path_;
  std::string proxyHost_, proxyPort_, proxyUser_, proxyPassword_;
  bool tls_ = false;
  std::string caFile_;
  std::size_t bufferSize_ = 8192;
  std::uint64_t maxMessageSize_ = 64ull * 1024 * 1024;
  Hooks hooks_;
  std::unique_ptr<Impl> impl_;
  std::thread thread_;
  std::atomic<bool> finished_{false};
};

// "<description>. Код ошибки: <code>", or "" for an empty description.
std::string SocketErrorMessage(const std::string& description, int code);

}  // namespace apsbridge::websocket
