/*
 * Makes and checks password texts of the form scheme$iterations$salt$hash, with salt and hash in
 * hex. HashPassword draws a salt and derives the hash with PBKDF2; VerifyPassword takes the count
 * and salt from the text, derives again and compares. Since each text carries its own count, texts
 * made with different counts can be verified side by side.
 */
#include "appserver/passwords.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <vector>

#include "core/exceptions.h"
#include "core/strutils.h"

namespace appserver {

namespace {

constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
constexpr const char* kScheme = "pbkdf2-sha256";
// Applies to making and checking alike, so a stored text cannot ask for an unbounded amount of
// work.
constexpr int kMaxIterations = 10000000;

std::string ToHex(const unsigned char* data, size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  s.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    s += digits[data[i] >> 4];
    s += digits[data[i] & 15];
  }
  return s;
}

// Accepts lower-case digits only, as ToHex writes them. An empty text gives no bytes and true;
// after false, out may hold the bytes read so far.
bool FromHex(const std::string& text, std::vector<unsigned char>& out) {
  if (text.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    int v = 0;
    for (int k = 0; k < 2; ++k) {
      char c = text[i + k];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (d < 0) return false;
      // "7b" gives 7 * 16 + 11 = 123.
      v = v * 16 + d;
    }
    out.push_back(static_cast<unsigned char>(v));
  }
  return true;
}

std::vector<unsigned char> Derive(const std::string& password, const std::vector<unsigned char>& salt, int iterations) {
  std::vector<unsigned char> out(kHashBytes);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                        iterations, EVP_sha256(), kHashBytes, out.data()) != 1)
    throw core::EError("Не удалось вычислить свёртку пароля");
  return out;
}

std::vector<unsigned char> RandomBytes(int n) {
  std::vector<unsigned char> b(static_cast<size_t>(n));
  // Anything but 1 means failure; without this test the buffer's zeros could pass for random
  // bytes.
  if (RAND_bytes(b.data(), n) != 1) throw core::EError("Генератор случайных чисел не дал значения");
  return b;
}

}  // namespace

std::string HashPassword(const std::string& password, int iterations) {
  core::Contract(iterations > 0 && iterations <= kMaxIterations, "HashPassword: неверное число повторений");
  // A new salt each time, so the same password gives a different text on each call.
  std::vector<unsigned char> salt = RandomBytes(kSaltBytes);
  std::vector<unsigned char> hash = Derive(password, salt, iterations);
  return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + ToHex(salt.data(), salt.size()) + "$" +
         ToHex(hash.data(), hash.size());
}

bool VerifyPassword(const std::string& password, const std::string& hashText) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t p = hashText.find('$', start);
    // Empty parts are kept, so a doubled or trailing '$' changes the number of parts and fails the
    // test for four.
    parts.push_back(hashText.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  // At most eight digits, so the value stays below 100000000 and the sum in the loop cannot
  // overflow an int.
  if (parts.size() != 4 || parts[0] != kScheme || parts[1].empty() || parts[1].size() > 8) return false;
  int iterations = 0;
  for (char c : parts[1]) {
    if (c < '0' || c > '9') return false;
    iterations = iterations * 10 + (c - '0');
  }
  std::vector<unsigned char> salt, stored;
  // The length of the stored hash is checked here because the comparison below reads kHashBytes
  // from both buffers.
  if (iterations <= 0 || iterations > kMaxIterations || !FromHex(parts[2], salt) || !FromHex(parts[3], stored) ||
      stored.size() != kHashBytes)
    return false;
  std::vector<unsigned char> hash = Derive(password, salt, iterations);
  // CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not show how much
  // of the hash matched.
  return CRYPTO_memcmp(hash.data(), stored.data(), kHashBytes) == 0;
}

// The text has two characters for each byte: 16 bytes give 32.
std::string RandomHex(int bytes) {
  std::vector<unsigned char> b = RandomBytes(bytes);
  return ToHex(b.data(), b.size());
}

}  // namespace appserver
