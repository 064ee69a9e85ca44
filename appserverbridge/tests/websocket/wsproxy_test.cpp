// The link through an HTTP CONNECT proxy: a small proxy written here tunnels to the test
// server, with and without credentials; the proxy password never reaches the log.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <cstdio>
#include <fstream>
#include <list>
#include <mutex>
#include <thread>

#include "appserverbridge/wscontainer.h"
#include "core/files.h"
#include "core/log.h"
#include "core/strutils.h"
#include "websocket/ws_test_server.h"
#include "websocket/ws_tls_test_server.h"

using namespace apsbridge;
using core::Bytes;
using core::Variant;

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

const char* const kProxyPassword = "Prx-Secret-5";
// Basic credentials of "ivanov" with kProxyPassword.
const char* const kProxyAuthorization = "Proxy-Authorization: Basic aXZhbm92OlByeC1TZWNyZXQtNQ==\r\n";

// A CONNECT proxy on 127.0.0.1: reads the request head, refuses with 407 when it wants
// credentials that did not come, else connects to the target, answers 200 and copies
// bytes both ways until one side ends.
class ConnectProxy {
 public:
  explicit ConnectProxy(bool wantsCredentials) : wantsCredentials_(wantsCredentials) {
    acceptor_.open(tcp::v4());
    acceptor_.bind({net::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    thread_ = std::thread([this] { AcceptLoop(); });
  }
  ~ConnectProxy() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
      boost::system::error_code ec;
      acceptor_.close(ec);
      for (auto& s : sockets_) s->shutdown(tcp::socket::shutdown_both, ec);
    }
    thread_.join();
    for (auto& t : tunnels_) t.join();
  }
  unsigned short Port() const { return acceptor_.local_endpoint().port(); }
  std::vector<std::string> Heads() {
    std::lock_guard lock(mutex_);
    return heads_;
  }

 private:
  void AcceptLoop() {
    for (;;) {
      auto client = std::make_shared<tcp::socket>(ioc_);
      boost::system::error_code ec;
      acceptor_.accept(*client, ec);
      if (ec) return;
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      sockets_.push_back(client);
      tunnels_.emplace_back([this, client] { Tunnel(client); });
    }
  }
  void Tunnel(const std::shared_ptr<tcp::socket>& client) {
    boost::system::error_code ec;
    std::string head;
    char ch;
    while (head.find("\r\n\r\n") == std::string::npos) {
      if (net::read(*client, net::buffer(&ch, 1), ec) != 1) return;
      head += ch;
    }
    {
      std::lock_guard lock(mutex_);
      heads_.push_back(head);
    }
    if (wantsCredentials_ && head.find(kProxyAuthorization) == std::string::npos) {
      net::write(*client, net::buffer(std::string("HTTP/1.1 407 Proxy Authentication Required\r\n\r\n")), ec);
      client->shutdown(tcp::socket::shutdown_both, ec);
      return;
    }
    const std::string target = head.substr(8, head.find(' ', 8) - 8);  // "CONNECT host:port HTTP/1.1"
    const auto colon = target.rfind(':');
    auto upstream = std::make_shared<tcp::socket>(ioc_);
    tcp::resolver resolver(ioc_);
    net::connect(*upstream, resolver.resolve(target.substr(0, colon), target.substr(colon + 1)), ec);
    if (ec) return;
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      sockets_.push_back(upstream);
    }
    net::write(*client, net::buffer(std::string("HTTP/1.1 200 Connection established\r\n\r\n")), ec);
    std::thread back([client, upstream] { Copy(*upstream, *client); });
    Copy(*client, *upstream);
    back.join();
  }
  static void Copy(tcp::socket& from, tcp::socket& to) {
    char buffer[16384];
    boost::system::error_code ec;
    for (;;) {
      const std::size_t n = from.read_some(net::buffer(buffer), ec);
      if (ec || net::write(to, net::buffer(buffer, n), ec) != n) break;
    }
    to.shutdown(tcp::socket::shutdown_both, ec);
    from.shutdown(tcp::socket::shutdown_both, ec);
  }

  bool wantsCredentials_;
  net::io_context ioc_;
  tcp::acceptor acceptor_{ioc_};
  std::thread thread_;
  std::mutex mutex_;
  bool stopped_ = false;
  std::list<std::shared_ptr<tcp::socket>> sockets_;
  std::list<std::thread> tunnels_;
  std::vector<std::string> heads_;
};

std::string Echo(TWebSocketContainer& c, const std::string& text) {
  const std::int64_t counter = c.GetNextCounter();
  auto ctx = c.BuildCommandContext(false);
  WriteString("Echo", ctx->GetOutputStream());
  WriteInt64(counter, ctx->GetOutputStream());
  WriteString(text, ctx->GetOutputStream());
  auto reply = c.SendAndWaitForResponse(ctx->GetReadyForSendStream(), counter, "", "", "caption", "", Variant::Null());
  return ReadStringFromStrm(*reply);
}

void EchoHandler(wstest::Session& s, Bytes message) { s.Send(message); }

struct ProxyLogCapture {
  std::mutex m;
  std::string text;
  core::LogSink old = core::SetLogSink([this](const std::string& line) {
    std::lock_guard lock(m);
    text += line + "\n";
  });
  ~ProxyLogCapture() { core::SetLogSink(old); }
};

}  // namespace

TEST(WsProxy, TunnelWithAndWithoutCredentials) {
  wstest::Server server(EchoHandler);
  const std::string target = "127.0.0.1:" + std::to_string(server.Port());
  ProxyLogCapture log;
  struct Case {
    const char* what;
    bool wantsCredentials;
    std::string user;
    const char* failure;  // nullptr: the tunnel works
  };
  for (const Case& k : {Case{"open proxy", false, "", nullptr}, Case{"credentials", true, "ivanov", nullptr},
                        Case{"credentials missing", true, "", "Прокси-сервер отказал в соединении: 407"}}) {
    ConnectProxy proxy(k.wantsCredentials);
    TWebSocketContainer c("127.0.0.1", std::to_string(server.Port()), "/ws", "", 8192, 5000, false);
    c.SetLogLevel("TRACE");
    c.SetProxy("127.0.0.1", std::to_string(proxy.Port()), k.user, k.user.empty() ? "" : kProxyPassword);
    if (k.failure) {
      try {
        Echo(c, "x");
        ADD_FAILURE() << k.what << ": no failure";
      } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find(k.failure), std::string::npos) << k.what << ": " << e.what();
      }
    } else {
      EXPECT_EQ(Echo(c, "через прокси"), "через прокси") << k.what;
    }
    const auto heads = proxy.Heads();
    ASSERT_EQ(heads.size(), 1u) << k.what;
    EXPECT_TRUE(heads[0].starts_with("CONNECT " + target + " HTTP/1.1\r\n")) << heads[0];
    EXPECT_EQ(heads[0].find(kProxyAuthorization) != std::string::npos, !k.user.empty()) << heads[0];
  }
  std::lock_guard lock(log.m);
  EXPECT_NE(log.text.find("StartConnection"), std::string::npos) << log.text;  // the log was on
  EXPECT_EQ(log.text.find(kProxyPassword), std::string::npos) << log.text;
}

TEST(WsProxy, TlsThroughTheTunnel) {
  const wstest::TestCertificates certs = wstest::MakeTestCertificates("DNS:localhost");
  wstest::TlsEchoServer server(certs);
  const std::string caFile = core::GetTempFileName("wsca", ".pem");
  std::ofstream(caFile, std::ios::binary) << certs.caPem;
  ConnectProxy proxy(true);
  {
    TWebSocketContainer c("localhost", std::to_string(server.Port()), "/ws", "", 8192, 5000, false);
    c.SetSecure(true, caFile);
    c.SetProxy("127.0.0.1", std::to_string(proxy.Port()), "ivanov", kProxyPassword);
    EXPECT_EQ(Echo(c, "tls"), "tls");
  }
  std::remove(caFile.c_str());
  ASSERT_EQ(proxy.Heads().size(), 1u);
  EXPECT_TRUE(proxy.Heads()[0].starts_with("CONNECT localhost:" + std::to_string(server.Port()))) << proxy.Heads()[0];
}
