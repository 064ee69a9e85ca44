// nax_appserver over "wss": the program started with a certificate the test makes, the
// container connecting through TLS with the authority's file. A verified link carries a
// login and a cursor; a host name the certificate does not hold is refused before any
// command reaches the server.
#include <sys/stat.h>

#include "program_fixture.h"
#include "ws_tls_test_server.h"

namespace program_test {
namespace {

using namespace apsbridge;

void WriteTlsFile(const std::string& path, const std::string& text, mode_t mode) {
  std::ofstream(path) << text;
  ::chmod(path.c_str(), mode);
}

class ProgramTlsTest : public ProgramOnEngine {
 protected:
  // The program with a certificate for 127.0.0.1 only, and the authority's file.
  std::unique_ptr<TServerProcess> StartSecure() {
    const wstest::TestCertificates certs = wstest::MakeTestCertificates("IP:127.0.0.1");
    const std::string cert = dir_ + "/server-cert.pem", key = dir_ + "/server-key.pem";
    caFile_ = dir_ + "/authority.pem";
    WriteTlsFile(cert, certs.serverCertPem, 0644);
    WriteTlsFile(key, certs.serverKeyPem, 0600);
    WriteTlsFile(caFile_, certs.caPem, 0644);
    return StartOnEngine({"--tls-cert", cert, "--tls-key", key});
  }
  std::unique_ptr<TWebSocketContainer> SecureContainer(const std::string& host) {
    auto c = std::make_unique<TWebSocketContainer>(host, std::to_string(port_), "/ws", "", 8192, 10000, false);
    c->SetSecure(true, caFile_);
    return c;
  }
  std::string caFile_;
};

TEST_P(ProgramTlsTest, AVerifiedLinkCarriesLoginAndCursor) {
  auto server = StartSecure();
  auto c = SecureContainer("127.0.0.1");
  const std::string session = ConnectToAppServer(*c, kUserLogin, kUserPassword, "NAX");
  ASSERT_EQ(session.size(), 32u);
  core::Variant rows;
  mwhost::TJavaDBCursorDescription description;
  const std::string cursor = wsOpenJavaDBQuery(
      *c, session, Tree("SELECT s.КлючНастр FROM SETTINGS s WHERE s.КлючНастр >= 'r' ORDER BY s.КлючНастр"), "", 100,
      core::Variant(core::VariantArray{}), rows, description);
  ASSERT_FALSE(cursor.empty());
  ASSERT_EQ(rows.AsArray().size(), 100u);
  wsFetchCursor(*c, session, cursor, "", 100, rows);
  ASSERT_EQ(rows.AsArray().size(), 100u);
  EXPECT_EQ(rows.AsArray()[0].AsArray()[0].AsString(), "r101");
  wsFetchCursor(*c, session, cursor, "", 100, rows);
  ASSERT_EQ(rows.AsArray().size(), 50u);
  EXPECT_EQ(rows.AsArray()[49].AsArray()[0].AsString(), "r250");
  EXPECT_TRUE(server->WaitForStderr("DEBUG FetchCursor"));
}

TEST_P(ProgramTlsTest, AHostNameTheCertificateDoesNotHoldIsRefused) {
  auto server = StartSecure();
  // "localhost" reaches the same server, but the certificate names only 127.0.0.1.
  auto c = SecureContainer("localhost");
  std::string failure;
  try {
    ConnectToAppServer(*c, kUserLogin, kUserPassword, "NAX");
  } catch (const std::exception& e) {
    failure = e.what();
  }
  EXPECT_NE(failure.find("Сертификат сервера приложений не прошёл проверку: "), std::string::npos) << failure;
  EXPECT_EQ(server->Stderr().find("DEBUG Auth"), std::string::npos) << "no command reached the server";
  // Without the authority's file the same server is not trusted either.
  auto untrusted =
      std::make_unique<TWebSocketContainer>("127.0.0.1", std::to_string(port_), "/ws", "", 8192, 10000, false);
  untrusted->SetSecure(true);
  failure.clear();
  try {
    ConnectToAppServer(*untrusted, kUserLogin, kUserPassword, "NAX");
  } catch (const std::exception& e) {
    failure = e.what();
  }
  EXPECT_NE(failure.find("Сертификат сервера приложений не прошёл проверку: "), std::string::npos) << failure;
  // A plain "ws" client gets no websocket from a wss server.
  auto plain = Container();
  EXPECT_ANY_THROW(ConnectToAppServer(*plain, kUserLogin, kUserPassword, "NAX"));
  EXPECT_EQ(server->Stderr().find("DEBUG Auth"), std::string::npos);
}

NAX_ON_BOTH_ENGINES(ProgramTlsTest);

}  // namespace
}  // namespace program_test
