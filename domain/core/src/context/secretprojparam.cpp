/*
 * Encrypts parameter values on their way to the source and decrypts them on the way back.
 * ToSourceForm runs ReadKey, Seal and Base64 and adds the prefix; FromSourceForm checks the prefix
 * and undoes the steps in reverse. The key is read from its file for each conversion and wiped
 * afterwards, so a replaced key file takes effect at once. A failed write raises, while a failed
 * read is logged and gives Null. The key file path is shared by all parameters and guarded by a
 * mutex.
 */
#include "context/secretprojparam.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "core/files.h"
#include "core/format.h"
#include "core/hex.h"
#include "core/log.h"

namespace qel {

const char* const kProjParamsKeyFileName = "projparams.key";

namespace {

// Marks a sealed value. Changing it makes values already stored read as not encrypted.
constexpr const char* kStoredPrefix = "gcm1:";
constexpr size_t kKeyBytes = 32;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;
// ReadKey asks for one byte more than this, so a longer file shows itself by a count of 257.
constexpr size_t kMaxKeyFileBytes = 256;

using TKey = std::array<unsigned char, kKeyBytes>;

// Wipes the key when it goes out of scope.
struct TKeyHolder {
  TKey key{};
  // OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is about to
  // die.
  ~TKeyHolder() { OPENSSL_cleanse(key.data(), key.size()); }
};

std::mutex g_keyFileLock;
std::string g_keyFile;

std::string DefaultKeyFile() {
  std::string folder;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // Only an absolute path counts; an unset, empty or relative XDG_CONFIG_HOME falls back to
  // .config under the home folder.
  if (xdg && *xdg == '/') {
    folder = xdg;
  } else {
    const char* home = std::getenv("HOME");
    folder = std::string(home && *home ? home : "/tmp") + "/.config";
  }
  return folder + "/" + core::ProjectName() + "/" + kProjParamsKeyFileName;
}

// Reads the key; false with the reason (no key material in it) when there is none.
bool ReadKey(TKeyHolder& holder, std::string& reason) {
  const std::string path = ProjParamsKeyFile();
  // O_NOFOLLOW refuses a symbolic link as the last part of the path. The checks below use the open
  // descriptor, so they concern the same file that is then read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    reason = core::Format("файл ключа \"%s\" не открыт: %s", {path, std::string(std::strerror(errno))});
    return false;
  }
  struct stat st {};
  std::string text;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!ok) {
    // The mask covers the group and other bits: 0640 leaves 040 and is refused, while 0600 and
    // 0400 leave 0 and pass.
    reason = core::Format("\"%s\" не является файлом ключа", {path});
  } else if ((st.st_mode & 077) != 0) {
    ok = false;
    reason = core::Format("файл ключа \"%s\" доступен не только владельцу (нужен режим 0600)", {path});
  } else {
    char buffer[kMaxKeyFileBytes + 1];
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    // On a read error, an empty file or one that is too long, text stays empty and the hex
    // decoding below reports the failure.
    if (n > 0 && static_cast<size_t>(n) <= kMaxKeyFileBytes) text.assign(buffer, static_cast<size_t>(n));
    OPENSSL_cleanse(buffer, sizeof(buffer));
  }
  ::close(fd);
  // Tested only after the close, so the descriptor is released in the refused cases too.
  if (!ok) return false;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  ok = core::TryHexDecodeInto(text, std::span<std::uint8_t>(holder.key.data(), holder.key.size()));
  OPENSSL_cleanse(text.data(), text.size());
  if (!ok) reason = core::Format("файл ключа \"%s\" не содержит 64 шестнадцатеричные цифры", {path});
  return ok;
}

std::string Base64(const std::string& bytes) {
  // Four characters for each started group of three bytes, plus one for the terminating zero that
  // EVP_EncodeBlock writes and the resize drops. 28 bytes give 40 characters.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::optional<std::string> FromBase64(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as zero bytes, so they are cut here: 40 characters ending in
  // "==" decode to 30 bytes, of which 28 are real. Left in, they would shift the tag that Open
  // takes from the end.
  size_t padding = 0;
  if (text.back() == '=') ++padding;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

// Frees the context on each early return. The allocation may fail, so users test ctx before the
// first call.
struct TCipherContext {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~TCipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

// nonce | ciphertext | tag; nullopt when the cipher fails.
std::optional<std::string> Seal(const TKey& key, const std::string& aad, const std::string& plain) {
  unsigned char nonce[kNonceBytes];
  // A fresh nonce for each call is essential: GCM loses its protection when a nonce repeats under
  // one key. It also makes equal values seal to different bytes.
  if (RAND_bytes(nonce, sizeof(nonce)) != 1) return std::nullopt;
  TCipherContext c;
  std::string cipher(plain.size() + 16, '\0');
  unsigned char tag[kTagBytes];
  int len = 0, total = 0;
  // The order matters: the nonce length is set before the nonce is given, and the associated data
  // goes in, with a null output, before the text.
  if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
      EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key.data(), nonce) != 1 ||
      EVP_EncryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                        static_cast<int>(aad.size())) != 1 ||
      EVP_EncryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(cipher.data()), &len,
                        reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) != 1)
    return std::nullopt;
  total = len;
  // The tag can be fetched only after the final step.
  if (EVP_EncryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(cipher.data()) + total, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes, tag) != 1)
    return std::nullopt;
  total += len;
  cipher.resize(static_cast<size_t>(total));
  return std::string(reinterpret_cast<char*>(nonce), kNonceBytes) + cipher +
         std::string(reinterpret_cast<char*>(tag), kTagBytes);
}

// The plain text; nullopt when the sealed bytes are not this key's for this aad.
std::optional<std::string> Open(const TKey& key, const std::string& aad, const std::string& sealed) {
  // Below 28 bytes the subtraction for cipherSize would wrap around. Exactly 28 is a sealed empty
  // text.
  if (sealed.size() < kNonceBytes + kTagBytes) return std::nullopt;
  const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.data());
  const size_t cipherSize = sealed.size() - kNonceBytes - kTagBytes;
  unsigned char tag[kTagBytes];
  std::memcpy(tag, bytes + kNonceBytes + cipherSize, kTagBytes);
  TCipherContext c;
  std::string plain(cipherSize + 16, '\0');
  int len = 0, total = 0;
  if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
      EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key.data(), bytes) != 1 ||
      EVP_DecryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                        static_cast<int>(aad.size())) != 1 ||
      EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(plain.data()), &len, bytes + kNonceBytes,
                        static_cast<int>(cipherSize)) != 1)
    return std::nullopt;
  total = len;
  // The tag must be set before the final step, which compares it. Until that succeeds the
  // decrypted bytes are unverified, so on failure they are wiped and not returned.
  if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagBytes, tag) != 1 ||
      EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(plain.data()) + total, &len) != 1) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  total += len;
  plain.resize(static_cast<size_t>(total));
  return plain;
}

}  // namespace

void SetProjParamsKeyFile(const std::string& path) {
  std::lock_guard<std::mutex> guard(g_keyFileLock);
  g_keyFile = path;
}

std::string ProjParamsKeyFile() {
  std::lock_guard<std::mutex> guard(g_keyFileLock);
  // Runs under the lock, so DefaultKeyFile must not call back into this function: the mutex is not
  // recursive.
  return g_keyFile.empty() ? DefaultKeyFile() : g_keyFile;
}

TSecretProjParameter::TSecretProjParameter(std::string key, std::string caption, int size)
    : dataschema::TProjParameter(std::move(key), std::move(caption), "STRING", size) {}

core::Variant TSecretProjParameter::ToSourceForm(const core::Variant& value) const {
  // Null is sealed as an empty text, so it needs the key as well, and it reads back as an empty
  // string, not as Null.
  const std::string plain = value.IsEmptyOrNull() ? std::string() : value.AsString();
  TKeyHolder holder;
  std::string reason;
  if (!ReadKey(holder, reason))
    throw dataschema::EProjParamError(core::Format("Значение параметра \"%s\" не сохранено: %s", {Key(), reason}));
  const std::optional<std::string> sealed = Seal(holder.key, Key(), plain);
  if (!sealed)
    throw dataschema::EProjParamError(
        core::Format("Значение параметра \"%s\" не сохранено: ошибка шифрования", {Key()}));
  // The stored text is longer than the value: 8 bytes become 12 + 8 + 16 = 36, then 48 characters
  // of base64, and 53 with the prefix.
  return core::Variant(std::string(kStoredPrefix) + Base64(*sealed));
}

core::Variant TSecretProjParameter::FromSourceForm(const core::Variant& stored) const {
  const std::string text = stored.IsEmptyOrNull() ? std::string() : stored.AsString();
  // An empty source means no value was stored, so nothing is logged.
  if (text.empty()) return core::Variant::Null();
  // The reason follows the progress: this one stands if the prefix is missing, ReadKey replaces it
  // when the key fails, and the one below covers bad base64 and a failed Open. Unsealed text is
  // never returned as the value.
  std::string reason = "значение не зашифровано";
  if (text.rfind(kStoredPrefix, 0) == 0) {
    TKeyHolder holder;
    if (ReadKey(holder, reason)) {
      reason = "значение не подходит ключу";
      if (const std::optional<std::string> sealed = FromBase64(text.substr(std::strlen(kStoredPrefix))))
        if (std::optional<std::string> plain = Open(holder.key, Key(), *sealed)) return core::Variant(*plain);
    }
  }
  core::LogPrintLn(core::Format("Значение параметра \"%s\" не прочитано: %s", {Key(), reason}));
  return core::Variant::Null();
}

}  // namespace qel
