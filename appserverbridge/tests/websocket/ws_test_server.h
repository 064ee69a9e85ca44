// A scripted websocket peer for the link's tests: a Beast server on 127.0.0.1 (port 0 or
// a given one) that hands every received message to a handler, which may answer through
// the session. Kill() drops every connection without a close frame, as a killed process
// would.
#pragma once

#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "core/variant.h"

namespace wstest {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
using tcp = net::ip::tcp;

// One accepted connection. Its lock keeps a Send and a CloseWithReason from different threads from
// interleaving; the reading in Server::Serve goes through Stream() and does not take it.
class Session {
 public:
  explicit Session(tcp::socket socket) : stream_(std::move(socket)) {}
  void Send(const core::Bytes& message) {
    std::lock_guard lock(writeMutex_);
    // Errors are dropped, so writing to a peer that has already gone does not throw out of the
    // handler's thread.
    beast::error_code ec;
    stream_.binary(true);
    stream_.write(net::buffer(message), ec);
  }
  void CloseWithReason(const std::string& reason) {
    std::lock_guard lock(writeMutex_);
    beast::error_code ec;
    stream_.close(ws::close_reason(ws::close_code::going_away, reason), ec);
  }
  ws::stream<tcp::socket>& Stream() { return stream_; }

 private:
  ws::stream<tcp::socket> stream_;
  std::mutex writeMutex_;
};

using Handler = std::function<void(Session& session, core::Bytes message)>;

class Server {
 public:
  explicit Server(Handler handler, unsigned short port = 0) : handler_(std::move(handler)) {
    acceptor_.open(tcp::v4());
    // Lets a new server bind a given port again while connections of an earlier one still linger
    // in TIME_WAIT.
    acceptor_.set_option(net::socket_base::reuse_address(true));
    acceptor_.bind({net::ip::make_address("127.0.0.1"), port});
    acceptor_.listen();
    // With port 0 the system picks a free port, so the real number has to be read back.
    port_ = acceptor_.local_endpoint().port();
    acceptThread_ = std::thread([this] { AcceptLoop(); });
  }
  ~Server() { Kill(); }

  unsigned short Port() const { return port_; }

  // Stops accepting and drops every connection at the TCP level.
  void Kill() {
    {
      std::lock_guard lock(mutex_);
      // A repeated call, such as the destructor's after an explicit Kill(), ends here.
      if (killed_) return;
      killed_ = true;
      beast::error_code ec;
      ::shutdown(acceptor_.native_handle(), SHUT_RDWR);  // wakes the blocking accept
      acceptor_.close(ec);
      for (auto& s : sessions_) s->Stream().next_layer().shutdown(tcp::socket::shutdown_both, ec);
    }
    // The joins run without the lock because AcceptLoop takes it after an accept. The accept
    // thread goes first, so threads_ can no longer grow during the loop. A handler must not call
    // Kill(): its thread would join itself.
    if (acceptThread_.joinable()) acceptThread_.join();
    for (auto& t : threads_) t.join();
  }

 private:
  void AcceptLoop() {
    for (;;) {
      beast::error_code ec;
      tcp::socket socket(ioc_);
      acceptor_.accept(socket, ec);
      if (ec) return;
      std::lock_guard lock(mutex_);
      // A connection accepted while Kill() ran is dropped here; otherwise its thread would start
      // after the shutdown pass over sessions_.
      if (killed_) return;
      auto session = std::make_shared<Session>(std::move(socket));
      sessions_.push_back(session);
      threads_.emplace_back([this, session] { Serve(session); });
    }
  }
  void Serve(const std::shared_ptr<Session>& session) {
    beast::error_code ec;
    session->Stream().accept(ec);
    if (ec) return;
    for (;;) {
      beast::flat_buffer buffer;
      session->Stream().read(buffer, ec);
      if (ec) return;
      const auto* p = static_cast<const std::uint8_t*>(buffer.data().data());
      // The handler runs on the connection's own thread, so the next message is not read until it
      // returns.
      handler_(*session, core::Bytes(p, p + buffer.size()));
    }
  }

  Handler handler_;
  // Declared before the acceptor and the sessions, whose sockets refer to it and so must be
  // destroyed first.
  net::io_context ioc_;
  tcp::acceptor acceptor_{ioc_};
  unsigned short port_ = 0;
  std::thread acceptThread_;
  std::mutex mutex_;
  bool killed_ = false;
  std::list<std::shared_ptr<Session>> sessions_;
  std::list<std::thread> threads_;
};

}  // namespace wstest
