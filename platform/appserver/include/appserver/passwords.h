// Account passwords: never stored, only a salted hash. The default scheme is Argon2id
// (libsodium) in its standard text form "$argon2id$v=19$m=<KiB>,t=<passes>,p=1$<salt>$<hash>";
// hashes of the older scheme, "pbkdf2-sha256$<iterations>$<salt, hex>$<hash, hex>" (OpenSSL,
// 16 bytes of salt, 32 of hash), still verify and are replaced at the next successful login.
//
//   appserver::TPasswordHasher hasher(settings);          // one per server
//   std::string stored = hasher.Hash("secret");
//   TPasswordCheck check = hasher.Verify("secret", stored); // check.Ok, check.NewHash
//
// Every check costs exactly one computation of the default scheme, whatever the stored
// scheme and whether the login exists (Spend), so the time of a refusal tells nothing.
// At most Concurrency() computations run at once, so their memory stays within the budget.
// Random session ids come from OpenSSL's generator (RandomHex).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace appserver {

inline constexpr int kDefaultPbkdf2Iterations = 200000;

struct TPasswordHashSettings {
  // OWASP's current guidance for Argon2id: 19 MiB of memory, 2 passes, 1 lane.
  std::uint64_t Argon2MemoryBytes = 19u << 20;
  std::uint64_t Argon2Passes = 2;
  // Computations at once; fewer when MemoryBudgetBytes does not hold that many.
  int MaxConcurrent = 4;
  std::uint64_t MemoryBudgetBytes = 128u << 20;
};

// The cheapest parameters libsodium accepts: for tests and benchmarks that measure other work.
TPasswordHashSettings CheapPasswordHashSettings();

struct TPasswordCheck {
  bool Ok = false;
  // Set when Ok and the stored hash is of the older scheme or of other parameters: the
  // hash of the password to store instead.
  std::string NewHash;
};

class TPasswordHasher {
 public:
  // Raises core::EError for parameters libsodium refuses.
  explicit TPasswordHasher(TPasswordHashSettings settings = {});

  std::string Hash(const std::string& password);
  // False for a wrong password and for a stored text of no known scheme.
  TPasswordCheck Verify(const std::string& password, const std::string& stored);
  // The cost of a check without a stored hash (an unknown login).
  void Spend(const std::string& password);

  int Concurrency() const { return concurrency_; }
  const TPasswordHashSettings& Settings() const { return settings_; }
  // Computations made so far, of the default scheme and of the older one.
  std::uint64_t DefaultSchemeComputations() const { return defaultCount_; }
  std::uint64_t OlderSchemeComputations() const { return olderCount_; }

 private:
  class TSlot;
  std::string Argon2(const std::string& password);
  TPasswordHashSettings settings_;
  int concurrency_ = 1;
  std::mutex mutex_;
  std::condition_variable freed_;
  int running_ = 0;
  std::atomic<std::uint64_t> defaultCount_{0}, olderCount_{0};
};

// The older scheme's hash, as accounts made before Argon2id hold it (tests of the rehash).
std::string HashPasswordPbkdf2(const std::string& password, int iterations = kDefaultPbkdf2Iterations);
// Either scheme; false for a wrong password or a text of no known form. The comparison
// takes the same time for every wrong password.
bool VerifyPassword(const std::string& password, const std::string& hashText);
// n random bytes (OpenSSL's generator) as lower-case hex.
std::string RandomHex(int bytes);

}  // namespace appserver
