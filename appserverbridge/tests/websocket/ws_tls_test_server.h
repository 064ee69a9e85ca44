// TLS for the link's tests: a certificate authority and a server certificate made with
// the OpenSSL API (nothing read from disk), and a websocket echo server over TLS on
// 127.0.0.1 that sends every message back as it came.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace wstest {

// PEM texts kept in memory: a client that is to accept the server trusts caPem, while
// TlsEchoServer loads the other two.
struct TestCertificates {
  std::string caPem;          // the authority's certificate
  std::string serverCertPem;  // signed by the authority for the names given
  std::string serverKeyPem;
};

namespace detail {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// Turns a failed OpenSSL step into an exception whose text names the step.
inline void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("OpenSSL: ") + what);
}

// Builds an extension from OpenSSL's configuration syntax, where a leading "critical," sets the
// critical flag. X509_add_ext stores a copy, so the extension made here is freed afterwards.
inline void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  Check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Returns a certificate that is not signed yet: the signature covers the extensions, so callers
// add those first and sign last. A null issuer makes the certificate name itself as issuer.
inline CertPtr MakeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial) {
  CertPtr cert(X509_new(), X509_free);
  // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Validity starts an hour ago, so a slightly slow clock does not see the certificate as not yet
  // valid; it ends 24 hours from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer ? issuer : cert.get()));
  return cert;
}

// Runs a PEM writer against a memory BIO. The data pointer belongs to the BIO, so the text is
// copied into the string before the BIO is freed.
inline std::string Pem(const std::function<int(BIO*)>& write) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  Check(write(bio.get()) == 1, "PEM");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace detail

// subjectAltName: e.g. "DNS:localhost".
inline TestCertificates MakeTestCertificates(const char* subjectAltName) {
  using namespace detail;
  KeyPtr caKey(EVP_EC_gen("P-256"), EVP_PKEY_free);
  KeyPtr serverKey(EVP_EC_gen("P-256"), EVP_PKEY_free);
  Check(caKey && serverKey, "key");
  CertPtr ca = MakeCertificate(caKey.get(), "nax test authority", nullptr, nullptr, 1);
  // Without CA:TRUE and the keyCertSign usage, verification would not accept this certificate as
  // the issuer of another.
  AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // X509_sign returns the signature's size, or 0 on failure, hence the comparison with zero.
  Check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "sign authority");
  CertPtr server = MakeCertificate(serverKey.get(), "nax test server", ca.get(), caKey.get(), 2);
  // Host name checks go by this extension, so the name a client connects to must be listed in it;
  // the common name is only a label.
  AddExtension(server.get(), ca.get(), NID_subject_alt_name, subjectAltName);
  AddExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  // Signed with the authority's key, not the server's own, which is what ties the server to caPem.
  Check(X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0, "sign server");
  TestCertificates out;
  out.caPem = Pem([&](BIO* b) { return PEM_write_bio_X509(b, ca.get()); });
  out.serverCertPem = Pem([&](BIO* b) { return PEM_write_bio_X509(b, server.get()); });
  // No cipher is given, so the key is written unencrypted and loads without a password.
  out.serverKeyPem =
      Pem([&](BIO* b) { return PEM_write_bio_PrivateKey(b, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr); });
  return out;
}

// A websocket echo server over TLS; serves one connection at a time.
class TlsEchoServer {
 public:
  explicit TlsEchoServer(const TestCertificates& certs) {
    namespace net = boost::asio;
    context_.use_certificate_chain(net::buffer(certs.serverCertPem));
    context_.use_private_key(net::buffer(certs.serverKeyPem), net::ssl::context::pem);
    acceptor_.open(net::ip::tcp::v4());
    acceptor_.bind({net::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    // Started last, once the certificates are loaded and the port is known.
    thread_ = std::thread([this] { Serve(); });
  }
  ~TlsEchoServer() {
    {
      std::lock_guard lock(mutex_);
      // The flag is set and current_ is read under one lock. A connection being set up therefore
      // either sees stopped_ or is already in current_ and gets shut down, so the join below
      // cannot wait on a missed one.
      stopped_ = true;
      ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
      boost::beast::error_code ec;
      acceptor_.close(ec);
      if (current_) current_->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
    }
    // Joined outside the lock, since Serve needs it to clear current_ before it can finish.
    thread_.join();
  }
  unsigned short Port() const { return port_; }

 private:
  void Serve() {
    namespace net = boost::asio;
    namespace ws = boost::beast::websocket;
    for (;;) {
      boost::beast::error_code ec;
      net::ip::tcp::socket socket(ioc_);
      acceptor_.accept(socket, ec);
      if (ec) return;
      ws::stream<net::ssl::stream<net::ip::tcp::socket>> stream(std::move(socket), context_);
      {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        // The TCP socket below the websocket and TLS layers; shutting it down ends a blocked
        // handshake or read.
        current_ = &stream.next_layer().next_layer();
      }
      // TLS comes first, then the websocket upgrade. If either fails, for example because the
      // client rejects the certificate, the echo loop is skipped and the next connection is
      // accepted.
      stream.next_layer().handshake(net::ssl::stream_base::server, ec);
      if (!ec) stream.accept(ec);
      while (!ec) {
        boost::beast::flat_buffer buffer;
        stream.read(buffer, ec);
        // Answers a text message as text and a binary one as binary.
        stream.binary(stream.got_binary());
        if (!ec) stream.write(buffer.data(), ec);
      }
      std::lock_guard lock(mutex_);
      // Cleared before stream goes out of scope, so the destructor never reaches a socket that no
      // longer exists.
      current_ = nullptr;
    }
  }

  boost::asio::io_context ioc_;
  boost::asio::ssl::context context_{boost::asio::ssl::context::tls_server};
  boost::asio::ip::tcp::acceptor acceptor_{ioc_};
  unsigned short port_ = 0;
  std::mutex mutex_;
  bool stopped_ = false;
  boost::asio::ip::tcp::socket* current_ = nullptr;
  std::thread thread_;
};

}  // namespace wstest
