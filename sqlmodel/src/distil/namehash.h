// TNameHash: a dictionary name (a table's, a field's folded one) hashed eight bytes at a
// time, the last word ending at the name's end: a few multiplications for a name of a few
// dozen bytes, every byte counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace stmtree {

struct TNameHash {
  // Not noexcept: the maps then keep each entry's hash and compare it before the names.
  std::size_t operator()(const std::string& name) const {
    const char* p = name.data();
    const std::size_t n = name.size();
    std::uint64_t h = n * 0x9E3779B97F4A7C15ull;
    if (n < sizeof(std::uint64_t)) {
      for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * 0x100000001B3ull;
    } else {
      auto mix = [&h](const char* at) {
        std::uint64_t w;
        std::memcpy(&w, at, sizeof w);
        h = (h ^ w) * 0xC2B2AE3D27D4EB4Full;
        h ^= h >> 29;
      };
      for (std::size_t i = 0; i + sizeof(std::uint64_t) < n; i += sizeof(std::uint64_t)) mix(p + i);
      mix(p + n - sizeof(std::uint64_t));
    }
    return static_cast<std::size_t>(h ^ (h >> 32));
  }
};

}  // namespace stmtree
