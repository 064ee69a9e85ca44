// "wss": the server's certificate is checked against the trusted authorities (the
// system's and a CA file of the container) and its name against the host.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "appserverbridge/wscommands.h"
#include "core/files.h"
#include "websocket/ws_tls_test_server.h"

using namespace apsbridge;
using core::Variant;

namespace {

// A CA file on disk for the container, removed at the end.
class CaFile {
 public:
  explicit CaFile(const std::string& pem) : path_(core::GetTempFileName("wsca", ".pem")) {
    std::ofstream(path_, std::ios::binary) << pem;
  }
  ~CaFile() { std::filesystem::remove(path_); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// An "Echo" request whose whole message the echo server sends back as the reply.
std::string TlsEcho(TWebSocketContainer& c, const std::string& text) {
  const std::int64_t counter = c.GetNextCounter();
  auto ctx = c.BuildCommandContext(false);
  WriteString("Echo", ctx->GetOutputStream());
  WriteInt64(counter, ctx->GetOutputStream());
  WriteString(text, ctx->GetOutputStream());
  auto reply = c.SendAndWaitForResponse(ctx->GetReadyForSendStream(), counter, "", "", "caption", "", Variant::Null());
  return ReadStringFromStrm(*reply);
}

std::string TlsFailureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no failure";
}

}  // namespace

TEST(WsTls, VerifiedConnectionAndRefusals) {
  const wstest::TestCertificates certs = wstest::MakeTestCertificates("DNS:localhost");
  wstest::TlsEchoServer server(certs);
  const std::string port = std::to_string(server.Port());
  CaFile ca(certs.caPem);

  {  // trusted authority, matching name
    TWebSocketContainer c("localhost", port, "/ws", "", 8192, 5000, false);
    c.SetSecure(true, ca.Path());
    EXPECT_EQ(TlsEcho(c, "über TLS"), "über TLS");
    EXPECT_EQ(TlsEcho(c, std::string(20000, 'x')), std::string(20000, 'x'));  // several frames
  }
  struct Refusal {
    const char* what;
    const char* host;
    std::string caFile;
    const char* text;
  };
  for (const Refusal& k : {
           Refusal{"address not in the certificate", "127.0.0.1", ca.Path(),
                   "Сертификат сервера приложений не прошёл проверку: IP address mismatch"},
           Refusal{"untrusted authority", "localhost", "",
                   "Сертификат сервера приложений не прошёл проверку: unable to get local issuer certificate"},
           Refusal{"missing CA file", "localhost", ca.Path() + ".missing", "Не удалось прочитать файл сертификатов"},
       }) {
    TWebSocketContainer c(k.host, port, "/ws", "", 8192, 5000, false);
    c.SetSecure(true, k.caFile);
    const std::string failure = TlsFailureOf([&] { TlsEcho(c, "x"); });
    EXPECT_NE(failure.find(k.text), std::string::npos) << k.what << ": " << failure;
  }
}

TEST(WsTls, WrongHostNameIsRefused) {
  const wstest::TestCertificates certs = wstest::MakeTestCertificates("DNS:server.example");
  wstest::TlsEchoServer server(certs);
  CaFile ca(certs.caPem);
  TWebSocketContainer c("localhost", std::to_string(server.Port()), "/ws", "", 8192, 5000, false);
  c.SetSecure(true, ca.Path());
  // the session operations map it like any failure to connect, the text kept
  const std::string failure = TlsFailureOf([&] { ConnectToAppServer(c, "user", "password", "NAX"); });
  EXPECT_NE(failure.find("Сертификат сервера приложений не прошёл проверку: hostname mismatch"), std::string::npos)
      << failure;
}
