// Account passwords: never stored, only a salted PBKDF2-HMAC-SHA256 hash (OpenSSL) in the
// text form "pbkdf2-sha256$<iterations>$<salt, hex>$<hash, hex>" (16 random bytes of
// salt, 32 bytes of hash). Random session ids come from the same generator.
#pragma once

#include <string>

namespace appserver {

inline constexpr int kDefaultPbkdf2Iterations = 200000;

std::string HashPassword(const std::string& password, int iterations = kDefaultPbkdf2Iterations);
// False for a wrong password or a hash text that is not of the form above; the
// comparison takes the same time for every wrong password.
bool VerifyPassword(const std::string& password, const std::string& hashText);
// n random bytes (OpenSSL's generator) as lower-case hex.
std::string RandomHex(int bytes);

}  // namespace appserver
