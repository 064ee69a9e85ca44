// wss with a certificate made by the test: a client that trusts it and names the host
// connects; a wrong host name or an untrusted certificate is refused. Other paths get 404.
#include <gtest/gtest.h>

#include <boost/beast/http.hpp>

#include "websocket/front_fixture.h"
#include "websocket/test_certificate.h"

namespace front_test {
namespace {

using std::int64_t;

TEST_F(FrontTest, WssIsVerifiedByCertificateAndHostName) {
  const std::string cert = db_.Dir() + "/cert.pem", key = db_.Dir() + "/key.pem";
  MakeSelfSignedCertificate(cert, key);
  StartFront([&](appserver::TWebSocketFrontSettings& s) {
    s.TlsCertFile = cert;
    s.TlsKeyFile = key;
  });

  ssl::context trusting(ssl::context::tls_client);
  // A self-signed certificate is its own issuer, so loading it as a verify file is enough for this
  // context to accept the front's chain.
  trusting.load_verify_file(cert);
  {
    TTlsPeer peer(trusting, Port(), "localhost");
    Login(peer, "user", kUserPassword);
    peer.Send(Plain({"GetVersions", int64_t{2}}));
    EXPECT_EQ(peer.Next().Str(0), "GetVersions");
  }
  // The context is the one that just connected, so the host name is the only difference and the
  // throw comes from the name check.
  EXPECT_THROW(TTlsPeer(trusting, Port(), "other.example"), boost::system::system_error) << "wrong host name";
  ssl::context untrusting(ssl::context::tls_client);
  // The system's roots do not include a certificate made moments ago, so verification fails even
  // though the host name is right.
  untrusting.set_default_verify_paths();
  EXPECT_THROW(TTlsPeer(untrusting, Port(), "localhost"), boost::system::system_error) << "untrusted certificate";
  // A plain websocket client does not get through either.
  EXPECT_ANY_THROW({ TPeer plain(Port()); });
}

TEST_F(FrontTest, ABadCertificateOrKeyStopsTheStart) {
  // The error has to come out of StartFront itself, not at the first connection.
  EXPECT_THROW(StartFront([&](appserver::TWebSocketFrontSettings& s) {
                 s.TlsCertFile = db_.Dir() + "/missing.pem";
                 s.TlsKeyFile = db_.Dir() + "/missing.key";
               }),
               appserver::EWebSocketFrontError);
}

TEST_F(FrontTest, OtherPathsGet404) {
  try {
    TPeer peer(Port(), "/other");
    FAIL() << "the upgrade on another path succeeded";
  } catch (const boost::system::system_error& e) {
    // Beast gives this code for any answer other than 101, so it does not show the status; the
    // plain request below reads that.
    EXPECT_EQ(e.code(), websocket::error::upgrade_declined);
  }
  net::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), Port()));
  // Version 11 means HTTP/1.1, which requires the Host field; with no Upgrade field this is an
  // ordinary GET.
  beast::http::request<beast::http::empty_body> request(beast::http::verb::get, "/other", 11);
  request.set(beast::http::field::host, "127.0.0.1");
  beast::http::write(stream, request);
  beast::flat_buffer buffer;
  beast::http::response<beast::http::string_body> response;
  beast::http::read(stream, buffer, response);
  EXPECT_EQ(response.result(), beast::http::status::not_found);
}

}  // namespace
}  // namespace front_test
