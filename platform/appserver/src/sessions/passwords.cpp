/*
 * Hashes and checks passwords in two text formats: Argon2id through libsodium, used for the
 * hasher's new hashes, and PBKDF2-SHA256 through OpenSSL. TPasswordHasher limits how many
 * computations run at once by means of TSlot, so that their memory stays within a budget, and its
 * Verify hands back a new hash when the stored one should be replaced. HashPasswordPbkdf2 and
 * VerifyPassword make one computation without that limit. RandomHex draws from the same random
 * source as the PBKDF2 salts.
 */
#include "appserver/passwords.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "core/exceptions.h"
#include "core/hex.h"
#include "core/strutils.h"

namespace appserver {

namespace {

constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
constexpr const char* kScheme = "pbkdf2-sha256";
constexpr const char* kArgon2Prefix = "$argon2id$";
constexpr int kMaxIterations = 10000000;

std::string ToHex(const std::vector<unsigned char>& bytes) { return core::HexEncode(bytes, core::THexCase::Lower); }

bool FromHex(const std::string& text, std::vector<unsigned char>& out) {
  std::optional<core::Bytes> bytes = core::TryHexDecode(text);
  if (!bytes) return false;
  out = std::move(*bytes);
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
  if (RAND_bytes(b.data(), n) != 1) throw core::EError("Генератор случайных чисел не дал значения");
  return b;
}

}  // namespace

std::string HashPasswordPbkdf2(const std::string& password, int iterations) {
  core::Contract(iterations > 0 && iterations <= kMaxIterations, "HashPasswordPbkdf2: неверное число повторений");
  std::vector<unsigned char> salt = RandomBytes(kSaltBytes);
  std::vector<unsigned char> hash = Derive(password, salt, iterations);
  // Four parts joined by '$': scheme, iterations, 32 hex digits of salt and 64 of hash.
  // VerifyPbkdf2 splits the text by the same layout.
  return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + ToHex(salt) + "$" +
         ToHex(hash);
}

namespace {

bool VerifyPbkdf2(const std::string& password, const std::string& hashText) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Empty parts are kept, so "a$$b" gives three. A text without '$' gives one and fails the count
  // below.
  for (;;) {
    size_t p = hashText.find('$', start);
    parts.push_back(hashText.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  // At most 8 digits are taken, which keeps the int below from overflowing: 99999999 still fits,
  // and the largest count allowed, 10000000, has 8 digits.
  if (parts.size() != 4 || parts[0] != kScheme || parts[1].empty() || parts[1].size() > 8) return false;
  int iterations = 0;
  for (char c : parts[1]) {
    if (c < '0' || c > '9') return false;
    iterations = iterations * 10 + (c - '0');
  }
  std::vector<unsigned char> salt, stored;
  if (iterations <= 0 || iterations > kMaxIterations || !FromHex(parts[2], salt) || !FromHex(parts[3], stored) ||
      stored.size() != kHashBytes)
    return false;
  std::vector<unsigned char> hash = Derive(password, salt, iterations);
  // The comparison takes the same time wherever the bytes differ. The size check above ensures
  // that stored has the 32 bytes read here.
  return CRYPTO_memcmp(hash.data(), stored.data(), kHashBytes) == 0;
}


bool IsArgon2Hash(const std::string& text) { return text.rfind(kArgon2Prefix, 0) == 0; }

bool VerifyArgon2(const std::string& password, const std::string& hashText) {
  // A libsodium hash string fits in STRBYTES with its closing zero, so a longer text cannot be
  // one.
  if (hashText.size() >= crypto_pwhash_STRBYTES) return false;
  return crypto_pwhash_str_verify(hashText.c_str(), password.data(), password.size()) == 0;
}

void InitSodium() {
  // sodium_init returns 1 when the library is already initialised, so repeated calls pass; only a
  // negative result is a failure.
  if (sodium_init() < 0) throw core::EError("Библиотека libsodium не готова к работе");
}

}  // namespace

TPasswordHashSettings CheapPasswordHashSettings() {
  // The lowest cost libsodium accepts; the remaining settings keep their defaults.
  TPasswordHashSettings s;
  s.Argon2MemoryBytes = crypto_pwhash_MEMLIMIT_MIN;
  s.Argon2Passes = crypto_pwhash_OPSLIMIT_MIN;
  return s;
}

// Holds one of the hasher's places for one computation.
class TPasswordHasher::TSlot {
 public:
  explicit TSlot(TPasswordHasher& h) : h_(h) {
    std::unique_lock lock(h_.mutex_);
    h_.freed_.wait(lock, [&] { return h_.running_ < h_.concurrency_; });
    ++h_.running_;
  }
  ~TSlot() {
    {
      std::lock_guard lock(h_.mutex_);
      --h_.running_;
    }
    // One freed place lets one waiter in, so waking one is enough. It is woken after the mutex is
    // released and need not wait for it again.
    h_.freed_.notify_one();
  }
  TSlot(const TSlot&) = delete;
  TSlot& operator=(const TSlot&) = delete;

 private:
  TPasswordHasher& h_;
};

TPasswordHasher::TPasswordHasher(TPasswordHashSettings settings) : settings_(settings) {
  InitSodium();
  if (settings_.Argon2MemoryBytes < crypto_pwhash_MEMLIMIT_MIN ||
      settings_.Argon2MemoryBytes > crypto_pwhash_MEMLIMIT_MAX ||
      settings_.Argon2Passes < crypto_pwhash_OPSLIMIT_MIN || settings_.Argon2Passes > crypto_pwhash_OPSLIMIT_MAX)
    throw core::EError("Недопустимые параметры Argon2id");
  // Ensures that at least one computation fits, so the division below gives 1 or more.
  if (settings_.MemoryBudgetBytes < settings_.Argon2MemoryBytes)
    throw core::EError("Памяти для свёртки паролей меньше, чем нужно одной свёртке");
  const std::uint64_t fits = settings_.MemoryBudgetBytes / settings_.Argon2MemoryBytes;
  // A budget of 256 MiB at 64 MiB each gives 4 places; a MaxConcurrent of 2 lowers that to 2. A
  // MaxConcurrent below 1 counts as 1, which also keeps the clamp's bounds in order.
  concurrency_ = static_cast<int>(std::clamp<std::uint64_t>(fits, 1, std::max(1, settings_.MaxConcurrent)));
}

std::string TPasswordHasher::Argon2(const std::string& password) {
  char out[crypto_pwhash_STRBYTES];
  TSlot slot(*this);
  ++defaultCount_;
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), settings_.Argon2Passes,
                            static_cast<std::size_t>(settings_.Argon2MemoryBytes),
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw core::EError("Не удалось вычислить свёртку пароля");
  return out;
}

std::string TPasswordHasher::Hash(const std::string& password) { return Argon2(password); }

// Does the work of Hash and drops the result, so that a refusal takes the time of a real
// computation.
void TPasswordHasher::Spend(const std::string& password) { Argon2(password); }

TPasswordCheck TPasswordHasher::Verify(const std::string& password, const std::string& stored) {
  TPasswordCheck check;
  if (IsArgon2Hash(stored)) {
    {
      // The slot must be given back before Argon2 below, which takes one of its own. With a single
      // place, holding both would wait forever.
      TSlot slot(*this);
      ++defaultCount_;
      check.Ok = VerifyArgon2(password, stored);
    }
    // A right password stored with other memory or pass settings is hashed again; a wrong one
    // never gets a new hash.
    if (check.Ok && crypto_pwhash_str_needs_rehash(stored.c_str(), settings_.Argon2Passes,
                                                   static_cast<std::size_t>(settings_.Argon2MemoryBytes)) != 0)
      check.NewHash = Argon2(password);
    return check;
  }
  {
    TSlot slot(*this);
    ++olderCount_;
    check.Ok = VerifyPbkdf2(password, stored);
  }
  // The default scheme's computation is made either way: as the new hash, or spent.
  if (check.Ok)
    check.NewHash = Argon2(password);
  else
    Spend(password);
  return check;
}

bool VerifyPassword(const std::string& password, const std::string& hashText) {
  if (IsArgon2Hash(hashText)) {
    // No hasher may have been made in the process yet, so the library is initialised here. The
    // PBKDF2 branch does not use libsodium.
    InitSodium();
    return VerifyArgon2(password, hashText);
  }
  return VerifyPbkdf2(password, hashText);
}

std::string RandomHex(int bytes) {
  std::vector<unsigned char> b = RandomBytes(bytes);
  return ToHex(b);
}

}  // namespace appserver
