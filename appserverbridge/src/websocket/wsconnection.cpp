#include "websocket/wsconnection.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "core/log.h"

namespace apsbridge::websocket {

namespace net = boost::asio;
namespace ssl = net::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ws = beast::websocket;
using tcp = net::ip::tcp;

namespace {

std::string Base64(const std::string& text) {
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string ErrorText(const beast::error_code& ec) { return SocketErrorMessage(ec.message(), ec.value()); }

using Clock = std::chrono::steady_clock;
// After each piece of work the loop's runner looks for the next for a short while before
// it sleeps: the send of the next request usually follows a reply at once.
constexpr auto kSpin = std::chrono::microseconds(100);
// How long the connection's thread leaves the loop to waiting callers after one of them
// gave the turn back: longer than a client takes to use one batch and ask for the next.
constexpr auto kIdleHandOver = std::chrono::milliseconds(50);

bool IsIpAddress(const std::string& host) {
  beast::error_code ec;
  net::ip::make_address(host, ec);
  return !ec;
}

}  // namespace

std::string SocketErrorMessage(const std::string& description, int code) {
  if (description.empty()) return {};
  return description + ". Код ошибки: " + std::to_string(code);
}

namespace {
const int kNotConnected = static_cast<int>(net::error::not_connected);
std::string ClosedErrorText() { return SocketErrorMessage("Соединение было закрыто", kNotConnected); }
}  // namespace

// One queued message: where its next frame starts, and its end, reported once.
struct TDravoWebSocketClientConnection::Send {
  Send(const core::Bytes& m, TSendDone d) : message(m), done(std::move(d)) {}
  void End(int code, const std::string& errorText) {
    if (!ended.exchange(true)) done(code, errorText);
  }
  const core::Bytes& message;
  TSendDone done;
  std::size_t offset = 0;
  std::atomic<bool> ended{false};
};

struct TDravoWebSocketClientConnection::Impl {
  net::io_context ioc;
  ssl::context tlsContext{ssl::context::tls_client};
  // One of the two streams exists once the connection has started.
  std::unique_ptr<ws::stream<tcp::socket>> plain;
  std::unique_ptr<ws::stream<ssl::stream<tcp::socket>>> secure;
  beast::flat_buffer buffer;
  std::atomic<bool> open{false};
  std::atomic<bool> stopped{false};  // the io loop has ended: nothing posted runs any more
  std::string destroyReason;
  // Messages waiting to go out, the first one being written; closed when the io loop ends.
  std::mutex sendMutex;
  std::deque<std::shared_ptr<Send>> sends;
  bool acceptingSends = true;
  // The I/O turn: the loop is run only by its holder. Held by the connection's thread
  // until the loop starts.
  std::mutex turnMutex;
  std::condition_variable turnCv;
  bool turnHeld = true;
  int waiting = 0;          // callers waiting for a reply without the turn
  bool workPosted = false;  // work queued while no one held the turn
  Clock::time_point idleSince;
  std::atomic<std::thread::id> runner;  // the thread running the loop now

  tcp::socket& Socket() { return plain ? plain->next_layer() : secure->next_layer().next_layer(); }
  template <typename F>
  decltype(auto) Visit(F&& f) {
    if (plain) return f(*plain);
    return f(*secure);
  }
};

TDravoWebSocketClientConnection::TDravoWebSocketClientConnection(std::string host, std::string port, std::string path,
                                                                 Hooks hooks)
    : host_(std::move(host)),
      port_(std::move(port)),
      path_(std::move(path)),
      hooks_(std::move(hooks)),
      impl_(std::make_unique<Impl>()) {}

TDravoWebSocketClientConnection::~TDravoWebSocketClientConnection() {
  if (!thread_.joinable()) return;
  if (!impl_->stopped) {
    Post([this] {
      beast::error_code ignored;
      impl_->Socket().close(ignored);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!finished_ && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!finished_) {  // stuck in a blocking connect or handshake
      impl_->ioc.stop();
      beast::error_code ignored;
      impl_->Socket().shutdown(tcp::socket::shutdown_both, ignored);
    }
  }
  thread_.join();
}

void TDravoWebSocketClientConnection::SetupProxy(const std::string& host, const std::string& port,
                                                 const std::string& user, const std::string& password) {
  proxyHost_ = host;
  proxyPort_ = port;
  proxyUser_ = user;
  proxyPassword_ = password;
}

void TDravoWebSocketClientConnection::SetupTls(const std::string& caFile) {
  tls_ = true;
  caFile_ = caFile;
}

void TDravoWebSocketClientConnection::Start() {
  Impl& im = *impl_;
  if (tls_)
    im.secure = std::make_unique<ws::stream<ssl::stream<tcp::socket>>>(im.ioc, im.tlsContext);
  else
    im.plain = std::make_unique<ws::stream<tcp::socket>>(im.ioc);
  thread_ = std::thread([this] { Run(); });
}

namespace {

// The TLS handshake with the server's certificate checked against the trusted
// authorities and its name (or address) against the host.
void TlsHandshake(ssl::context& context, ssl::stream<tcp::socket>& stream, const std::string& host,
                  const std::string& caFile) {
  context.set_default_verify_paths();
  if (!caFile.empty()) {
    beast::error_code ec;
    context.load_verify_file(caFile, ec);
    if (ec) throw std::runtime_error("Не удалось прочитать файл сертификатов " + caFile + ": " + ErrorText(ec));
  }
  stream.set_verify_mode(ssl::verify_peer);
  SSL* handle = stream.native_handle();
  // Without the name or address set, any certificate of a trusted authority would pass.
  const bool hostSet = IsIpAddress(host) ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(handle), host.c_str()) == 1
                                         : SSL_set1_host(handle, host.c_str()) == 1;
  if (!hostSet)
    throw std::runtime_error("Сертификат сервера приложений не прошёл проверку: не удалось задать имя узла " + host);
  if (!IsIpAddress(host)) SSL_set_tlsext_host_name(handle, host.c_str());
  beast::error_code ec;
  stream.handshake(ssl::stream_base::client, ec);
  if (!ec) return;
  const long verdict = SSL_get_verify_result(handle);
  if (verdict != X509_V_OK)
    throw std::runtime_error(std::string("Сертификат сервера приложений не прошёл проверку: ") +
                             X509_verify_cert_error_string(verdict));
  throw beast::system_error(ec);
}

}  // namespace

void TDravoWebSocketClientConnection::Run() {
  Impl& im = *impl_;
  try {
    const bool proxy = !proxyHost_.empty() && !proxyPort_.empty();
    tcp::resolver resolver(im.ioc);
    net::connect(im.Socket(), resolver.resolve(proxy ? proxyHost_ : host_, proxy ? proxyPort_ : port_));
    // A long message goes out frame by frame: without this, each frame after the first
    // waits for the peer's delayed acknowledgement of the one before.
    im.Socket().set_option(tcp::no_delay(true));
    if (proxy) {  // HTTP CONNECT tunnel
      http::request<http::empty_body> request{http::verb::connect, host_ + ":" + port_, 11};
      request.set(http::field::host, host_ + ":" + port_);
      if (!proxyUser_.empty())
        request.set(http::field::proxy_authorization, "Basic " + Base64(proxyUser_ + ":" + proxyPassword_));
      http::write(im.Socket(), request);
      beast::flat_buffer buffer;
      http::response_parser<http::empty_body> parser;
      parser.skip(true);
      http::read_header(im.Socket(), buffer, parser);
      if (parser.get().result_int() != 200)
        throw std::runtime_error("Прокси-сервер отказал в соединении: " + std::to_string(parser.get().result_int()));
    }
    if (im.secure) TlsHandshake(im.tlsContext, im.secure->next_layer(), host_, caFile_);
    im.Visit([&](auto& stream) {
      stream.auto_fragment(false);
      stream.binary(true);
      stream.read_message_max(maxMessageSize_);
      stream.handshake(host_ + ":" + port_, path_);
      im.open = true;
      if (hooks_.onOpen) hooks_.onOpen();

      std::function<void()> readNext = [&] {
        stream.async_read(im.buffer, [&](beast::error_code ec, std::size_t) {
          if (ec) {
            im.open = false;
            if (ec == ws::error::closed) {
              const auto& why = stream.reason();
              if (hooks_.onClose) hooks_.onClose(why.code, std::string(why.reason.data(), why.reason.size()), true);
            } else if (ec != net::error::operation_aborted) {
              im.destroyReason = ErrorText(ec);
            }
            return;
          }
          const auto data = im.buffer.data();
          const auto* p = static_cast<const std::uint8_t*>(data.data());
          core::Bytes message(p, p + data.size());
          im.buffer.consume(im.buffer.size());
          try {
            if (hooks_.onReceive) hooks_.onReceive(message);
          } catch (const std::exception& e) {
            core::LogException(e);
          }
          readNext();
        });
      };
      readNext();
      TakeTurns();
    });
  } catch (const beast::system_error& e) {
    im.destroyReason = ErrorText(e.code());
  } catch (const std::exception& e) {
    im.destroyReason = e.what();
  }
  im.open = false;
  {
    std::lock_guard lock(im.turnMutex);
    im.stopped = true;
  }
  // Messages still queued (or written when the loop was stopped) will never go out.
  std::deque<std::shared_ptr<Send>> left;
  {
    std::lock_guard lock(im.sendMutex);
    im.acceptingSends = false;
    left.swap(im.sends);
  }
  for (const auto& send : left) send->End(kNotConnected, ClosedErrorText());
  try {
    if (hooks_.onDestroy) hooks_.onDestroy(im.destroyReason);
  } catch (const std::exception& e) {
    core::LogException(e);
  }
  finished_ = true;
}

template <typename F>
void TDravoWebSocketClientConnection::Post(F&& f) {
  Impl& im = *impl_;
  net::post(im.ioc, std::forward<F>(f));
  std::lock_guard lock(im.turnMutex);
  if (im.turnHeld) return;  // its holder runs it
  im.workPosted = true;
  im.turnCv.notify_all();
}

void TDravoWebSocketClientConnection::TakeTurns() {
  Impl& im = *impl_;
  std::unique_lock lock(im.turnMutex);
  im.turnHeld = false;
  im.idleSince = Clock::now();
  while (!im.ioc.stopped()) {
    if (im.turnHeld) {  // a caller runs the loop; it gives the turn back with or without a word
      im.turnCv.wait_for(lock, kIdleHandOver);
      continue;
    }
    if (!im.workPosted && im.waiting == 0 && Clock::now() < im.idleSince + kIdleHandOver) {
      im.turnCv.wait_until(lock, im.idleSince + kIdleHandOver);
      continue;
    }
    im.turnHeld = true;
    im.workPosted = false;
    lock.unlock();
    im.runner = std::this_thread::get_id();
    if (im.ioc.run_one() > 0) {
      auto lastWork = Clock::now();
      while (!im.ioc.stopped() && Clock::now() - lastWork < kSpin) {
        if (im.ioc.poll() > 0)
          lastWork = Clock::now();
        else
          std::this_thread::yield();
      }
    }
    im.runner = std::thread::id();
    lock.lock();
    im.turnHeld = false;
    im.idleSince = Clock::now();
  }
}

bool TDravoWebSocketClientConnection::BeginWait(bool mayRun) {
  Impl& im = *impl_;
  std::lock_guard lock(im.turnMutex);
  if (!mayRun || im.turnHeld || im.stopped) {
    ++im.waiting;
    if (!im.turnHeld) im.turnCv.notify_all();
    return false;
  }
  im.turnHeld = true;
  return true;
}

void TDravoWebSocketClientConnection::RunIoUntil(const std::function<bool()>& done, Clock::time_point deadline,
                                                 bool endless) {
  Impl& im = *impl_;
  im.runner = std::this_thread::get_id();
  try {
    // A quick reply is looked for, as the loop's other runner does, before the caller sleeps.
    auto lastWork = Clock::now();
    while (!done() && !im.ioc.stopped()) {
      if (im.ioc.poll_one() > 0) {
        lastWork = Clock::now();
        continue;
      }
      const auto now = Clock::now();
      if (!endless && now >= deadline) break;
      if (now - lastWork < kSpin) {
        std::this_thread::yield();
        continue;
      }
      if (endless)
        im.ioc.run_one();
      else if (im.ioc.run_one_until(deadline) == 0)
        break;
      lastWork = Clock::now();
    }
  } catch (const std::exception& e) {
    // Work that fails ends the connection, whichever thread runs it.
    core::LogException(e);
    im.ioc.stop();
  }
  im.runner = std::thread::id();
}

void TDravoWebSocketClientConnection::EndWait(bool heldTurn, bool handOver) {
  Impl& im = *impl_;
  bool sendsQueued = false;
  if (heldTurn) {
    std::lock_guard lock(im.sendMutex);
    sendsQueued = !im.sends.empty();
  }
  std::lock_guard lock(im.turnMutex);
  if (!heldTurn) {
    --im.waiting;
    return;
  }
  im.turnHeld = false;
  im.idleSince = Clock::now();
  if (handOver || sendsQueued || im.waiting > 0) {
    im.workPosted = true;
    im.turnCv.notify_all();
  }
}

void TDravoWebSocketClientConnection::Interrupt() {
  if (impl_->runner.load() == std::this_thread::get_id()) return;  // the runner looks anyway
  net::post(impl_->ioc, [] {});
}

void TDravoWebSocketClientConnection::SendLongBinaryAsync(const core::Bytes& message, TSendDone done) {
  Impl& im = *impl_;
  auto send = std::make_shared<Send>(message, std::move(done));
  bool accepted = false, first = false;
  {
    std::lock_guard lock(im.sendMutex);
    if (im.open && im.acceptingSends) {
      accepted = true;
      im.sends.push_back(send);
      first = im.sends.size() == 1;
    }
  }
  if (!accepted) return send->End(kNotConnected, ClosedErrorText());
  // A message queued behind another starts when that one ends (SendEnded).
  if (first) Post([this, send] { WriteFrames(send); });
}

void TDravoWebSocketClientConnection::WriteFrames(const std::shared_ptr<Send>& send) {
  // Frames of at most the buffer size, each read in place from the message: the first
  // binary, the later ones continuations, FIN on the last (Beast takes the opcode from
  // the message state, so the messages of the queue never interleave).
  const std::size_t size = std::min(bufferSize_, send->message.size() - send->offset);
  const bool fin = send->offset + size >= send->message.size();
  impl_->Visit([&](auto& stream) {
    stream.async_write_some(fin, net::buffer(send->message.data() + send->offset, size),
                            [this, send, size, fin](beast::error_code ec, std::size_t) {
                              if (ec) return SendEnded(send, ec.value() == 0 ? -1 : ec.value(), ErrorText(ec));
                              if (fin) return SendEnded(send, 0, {});
                              send->offset += size;
                              WriteFrames(send);
                            });
  });
}

void TDravoWebSocketClientConnection::SendEnded(const std::shared_ptr<Send>& send, int code,
                                                const std::string& errorText) {
  Impl& im = *impl_;
  std::shared_ptr<Send> next;
  {
    std::lock_guard lock(im.sendMutex);
    if (!im.sends.empty() && im.sends.front() == send) im.sends.pop_front();
    if (!im.sends.empty()) next = im.sends.front();
  }
  send->End(code, errorText);
  if (next) WriteFrames(next);
}

int TDravoWebSocketClientConnection::SendLongBinary(const core::Bytes& message, std::string& errorText) {
  std::promise<std::pair<int, std::string>> ended;
  auto result = ended.get_future();
  SendLongBinaryAsync(message, [&ended](int code, const std::string& text) { ended.set_value({code, text}); });
  auto [code, text] = result.get();
  errorText = std::move(text);
  return code;
}

void TDravoWebSocketClientConnection::Close(int code, const std::string& reason) {
  Impl& im = *impl_;
  if (!im.open || im.stopped) return;
  Post([&im, code, reason] {
    ws::close_reason cr(static_cast<ws::close_code>(code), reason);
    im.Visit([&](auto& stream) { stream.async_close(cr, [](beast::error_code) {}); });
  });
}

}  // namespace apsbridge::websocket
