// A raw websocket peer for the front's tests: Beast on 127.0.0.1 (ws or wss), writing
// whole MessagePack messages built here with msgpack-c and reading the front's messages
// back as values, so every byte the front writes is checked independently of its own
// writer.
#pragma once

#include <zlib.h>

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <cstring>
#include <msgpack.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace front_test {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

// One MessagePack value of a request: text, integer, double, bool, nil or bytes.
struct TNil {};
using TValue = std::variant<std::string, std::int64_t, double, bool, TNil, std::vector<std::uint8_t>>;

inline std::string Pack(const std::vector<TValue>& values) {
  msgpack::sbuffer buffer;
  msgpack::packer<msgpack::sbuffer> p(buffer);
  for (const TValue& v : values) {
    if (auto* s = std::get_if<std::string>(&v))
      p.pack(*s);
    else if (auto* i = std::get_if<std::int64_t>(&v))
      p.pack(*i);
    else if (auto* d = std::get_if<double>(&v)) {
      // float 64 always (pack_double writes a whole number as an integer)
      std::uint64_t bits = 0;
      std::memcpy(&bits, d, sizeof bits);
      char bytes[9] = {static_cast<char>(0xcb)};
      for (int i = 0; i < 8; ++i) bytes[1 + i] = static_cast<char>(bits >> (56 - 8 * i));
      buffer.write(bytes, sizeof bytes);
    } else if (auto* b = std::get_if<bool>(&v))
      p.pack(*b);
    else if (std::get_if<TNil>(&v))
      p.pack_nil();
    else {
      const auto& bytes = std::get<std::vector<std::uint8_t>>(v);
      p.pack_bin(static_cast<std::uint32_t>(bytes.size()));
      p.pack_bin_body(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()));
    }
  }
  return std::string(buffer.data(), buffer.size());
}

inline std::string Gzip(const std::string& plain) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, plain.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

inline std::string Gunzip(const std::string& gz) {
  z_stream z{};
  inflateInit2(&z, 31);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  std::string out;
  char chunk[4096];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - z.avail_out);
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("gzip body is not valid");
  return out;
}

inline std::string Plain(const std::vector<TValue>& values) { return "mpc" + Pack(values); }
inline std::string Compressed(const std::vector<TValue>& values) { return "mpg" + Gzip(Pack(values)); }

// The values of a received message's body, as msgpack objects kept alive with it.
struct TMessage {
  std::string Prefix;
  std::string Body;
  std::vector<msgpack::object_handle> Values;
  std::size_t Size() const { return Values.size(); }
  const msgpack::object& operator[](std::size_t i) const { return Values.at(i).get(); }
  std::string Str(std::size_t i) const { return (*this)[i].as<std::string>(); }
  std::int64_t Int(std::size_t i) const { return (*this)[i].as<std::int64_t>(); }
  msgpack::type::object_type Type(std::size_t i) const { return (*this)[i].type; }
};

inline TMessage Decode(const std::string& message) {
  TMessage m;
  m.Prefix = message.substr(0, 3);
  m.Body = m.Prefix == "mpg" ? Gunzip(message.substr(3)) : message.substr(3);
  std::size_t offset = 0;
  while (offset < m.Body.size()) m.Values.push_back(msgpack::unpack(m.Body.data(), m.Body.size(), offset));
  return m;
}

// What a read ends with: a message, the peer's close (code), or a time-out.
struct TReceived {
  std::optional<std::string> Message;
  std::optional<int> CloseCode;
  bool TimedOut = false;
};

template <class Stream>
class TPeerBase {
 public:
  template <class... Args>
  explicit TPeerBase(Args&&... args) : ws_(ioc_, std::forward<Args>(args)...) {}

  void Send(const std::string& message) {
    ws_.binary(true);
    ws_.write(net::buffer(message));
  }
  // Waits up to timeout for the next message.
  TReceived Receive(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    TReceived r;
    beast::flat_buffer buffer;
    beast::error_code ec;
    bool done = false;
    ws_.async_read(buffer, [&](beast::error_code e, std::size_t) {
      ec = e;
      done = true;
    });
    ioc_.restart();
    ioc_.run_for(timeout);
    if (!done) {
      r.TimedOut = true;
      beast::get_lowest_layer(ws_).cancel();
      ioc_.restart();
      ioc_.run();
      broken_ = true;
      return r;
    }
    if (ec) {
      if (ec == websocket::error::closed)
        r.CloseCode = ws_.reason().code;
      else
        r.CloseCode = -1;
      return r;
    }
    r.Message = beast::buffers_to_string(buffer.data());
    return r;
  }
  // The next message, decoded; fails the test when none comes.
  TMessage Next(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    TReceived r = Receive(timeout);
    if (!r.Message) throw std::runtime_error(r.TimedOut ? "no message came" : "the connection was closed");
    return Decode(*r.Message);
  }
  Stream& Ws() { return ws_; }
  net::io_context& Ioc() { return ioc_; }

 protected:
  net::io_context ioc_;
  Stream ws_;
  bool broken_ = false;
};

class TPeer : public TPeerBase<websocket::stream<beast::tcp_stream>> {
 public:
  // receiveBufferBytes > 0 fixes the socket's receive buffer (no growth by the kernel).
  explicit TPeer(std::uint16_t port, const std::string& path = "/ws", int receiveBufferBytes = 0) {
    if (receiveBufferBytes > 0) {
      tcp::socket& socket = beast::get_lowest_layer(ws_).socket();
      socket.open(tcp::v4());
      socket.set_option(net::socket_base::receive_buffer_size(receiveBufferBytes));
    }
    beast::get_lowest_layer(ws_).connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    ws_.handshake("127.0.0.1:" + std::to_string(port), path);
  }
};

class TTlsPeer : public TPeerBase<websocket::stream<beast::ssl_stream<beast::tcp_stream>>> {
 public:
  // Verifies the server's certificate against trustedPem for host.
  TTlsPeer(ssl::context& context, std::uint16_t port, const std::string& host) : TPeerBase(context) {
    beast::get_lowest_layer(ws_).connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    SSL_set_tlsext_host_name(ws_.next_layer().native_handle(), host.c_str());
    ws_.next_layer().set_verify_mode(ssl::verify_peer);
    ws_.next_layer().set_verify_callback(ssl::host_name_verification(host));
    ws_.next_layer().handshake(ssl::stream_base::client);
    ws_.handshake(host, "/ws");
  }
};

}  // namespace front_test
