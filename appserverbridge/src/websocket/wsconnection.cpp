#include "websocket/wsconnection.h"

#include <openssl/evp.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <future>

#include "core/log.h"

namespace apsbridge::websocket {

namespace net = boost::asio;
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

}  // namespace

std::string SocketErrorMessage(const std::string& description, int code) {
  if (description.empty()) return {};
  return description + ". Код ошибки: " + std::to_string(code);
}

struct TDravoWebSocketClientConnection::Impl {
  net::io_context ioc;
  ws::stream<tcp::socket> stream{ioc};
  beast::flat_buffer buffer;
  std::atomic<bool> open{false};
  std::atomic<bool> stopped{false};  // the io loop has ended: nothing posted runs any more
  std::string destroyReason;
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
    net::post(impl_->ioc, [this] {
      beast::error_code ignored;
      impl_->stream.next_layer().close(ignored);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!finished_ && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!finished_) {  // stuck in a blocking connect or handshake
      impl_->ioc.stop();
      beast::error_code ignored;
      impl_->stream.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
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

void TDravoWebSocketClientConnection::Start() {
  thread_ = std::thread([this] { Run(); });
}

void TDravoWebSocketClientConnection::Run() {
  Impl& im = *impl_;
  try {
    const bool proxy = !proxyHost_.empty() && !proxyPort_.empty();
    tcp::resolver resolver(im.ioc);
    net::connect(im.stream.next_layer(), resolver.resolve(proxy ? proxyHost_ : host_, proxy ? proxyPort_ : port_));
    if (proxy) {  // HTTP CONNECT tunnel
      http::request<http::empty_body> request{http::verb::connect, host_ + ":" + port_, 11};
      request.set(http::field::host, host_ + ":" + port_);
      if (!proxyUser_.empty())
        request.set(http::field::proxy_authorization, "Basic " + Base64(proxyUser_ + ":" + proxyPassword_));
      http::write(im.stream.next_layer(), request);
      beast::flat_buffer buffer;
      http::response_parser<http::empty_body> parser;
      parser.skip(true);
      http::read_header(im.stream.next_layer(), buffer, parser);
      if (parser.get().result_int() != 200)
        throw std::runtime_error("Прокси-сервер отказал в соединении: " + std::to_string(parser.get().result_int()));
    }
    im.stream.auto_fragment(false);
    im.stream.binary(true);
    im.stream.read_message_max(maxMessageSize_);
    im.stream.handshake(host_ + ":" + port_, path_);
    im.open = true;
    if (hooks_.onOpen) hooks_.onOpen();

    std::function<void()> readNext = [&] {
      im.stream.async_read(im.buffer, [&](beast::error_code ec, std::size_t) {
        if (ec) {
          im.open = false;
          if (ec == ws::error::closed) {
            const auto& why = im.stream.reason();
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
    im.ioc.run();
  } catch (const beast::system_error& e) {
    im.destroyReason = ErrorText(e.code());
  } catch (const std::exception& e) {
    im.destroyReason = e.what();
  }
  im.open = false;
  im.stopped = true;
  try {
    if (hooks_.onDestroy) hooks_.onDestroy(im.destroyReason);
  } catch (const std::exception& e) {
    core::LogException(e);
  }
  finished_ = true;
}

int TDravoWebSocketClientConnection::SendLongBinary(const core::Bytes& message, std::string& errorText) {
  Impl& im = *impl_;
  if (!im.open || im.stopped) {
    errorText = SocketErrorMessage("Соединение было закрыто", static_cast<int>(net::error::not_connected));
    return static_cast<int>(net::error::not_connected);
  }
  auto done = std::make_shared<std::promise<beast::error_code>>();
  auto result = done->get_future();
  const auto frames = std::make_shared<std::vector<std::pair<std::size_t, std::size_t>>>();
  for (std::size_t offset = 0;;) {
    const std::size_t size = std::min(bufferSize_, message.size() - offset);
    frames->emplace_back(offset, size);
    offset += size;
    if (offset >= message.size()) break;
  }
  // Frames go out one by one on the connection's thread; the first is binary, the later
  // ones continuations, FIN on the last (Beast takes the opcode from the message state).
  auto writeFrame = std::make_shared<std::function<void(std::size_t)>>();
  *writeFrame = [&im, &message, frames, done, writeFrame](std::size_t i) {
    const auto [offset, size] = (*frames)[i];
    const bool fin = i + 1 == frames->size();
    im.stream.async_write_some(fin, net::buffer(message.data() + offset, size),
                               [frames, done, writeFrame, i, fin](beast::error_code ec, std::size_t) {
                                 if (ec || fin) {
                                   done->set_value(ec);
                                   *writeFrame = nullptr;  // break the self-reference
                                 } else {
                                   (*writeFrame)(i + 1);
                                 }
                               });
  };
  net::post(im.ioc, [writeFrame] { (*writeFrame)(0); });
  while (result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (im.stopped && result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      errorText = SocketErrorMessage("Соединение было закрыто", static_cast<int>(net::error::not_connected));
      return static_cast<int>(net::error::not_connected);
    }
  }
  const beast::error_code ec = result.get();
  if (!ec) return 0;
  errorText = ErrorText(ec);
  return ec.value() == 0 ? -1 : ec.value();
}

void TDravoWebSocketClientConnection::Close(int code, const std::string& reason) {
  Impl& im = *impl_;
  if (!im.open || im.stopped) return;
  net::post(im.ioc, [&im, code, reason] {
    ws::close_reason cr(static_cast<ws::close_code>(code), reason);
    im.stream.async_close(cr, [](beast::error_code) {});
  });
}

}  // namespace apsbridge::websocket
