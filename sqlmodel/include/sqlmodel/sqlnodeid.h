// TSqlNodeId: the role id of a node among its parent's children ("COMPARISON_RIGHT",
// "WHEN", "RETURNING"...).
//
// Role ids are a small fixed vocabulary of the node classes. Such an id is held as a
// pointer to the vocabulary's one string: a node pays one pointer for its id and no
// allocation (a request makes hundreds of nodes, and the longer role ids do not fit a
// string's inline buffer). Any other id (a named argument's name, an id read from a
// stored tree) is held in a string of its own.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace stmtree {

class TSqlNodeId {
 public:
  TSqlNodeId() noexcept = default;
  TSqlNodeId(const TSqlNodeId& other) { Assign(other); }
  TSqlNodeId(TSqlNodeId&& other) noexcept : bits_(std::exchange(other.bits_, 0)) {}
  TSqlNodeId& operator=(const TSqlNodeId& other) {
    if (this != &other) Assign(other);
    return *this;
  }
  TSqlNodeId& operator=(TSqlNodeId&& other) noexcept {
    if (this != &other) {
      Free();
      bits_ = std::exchange(other.bits_, 0);
    }
    return *this;
  }
  TSqlNodeId& operator=(const std::string& id) {
    Assign(id);
    return *this;
  }
  ~TSqlNodeId() { Free(); }

  const std::string& str() const noexcept { return bits_ ? *reinterpret_cast<const std::string*>(bits_ & ~kOwned) : kEmpty; }
  bool empty() const noexcept { return bits_ == 0; }

  void Assign(const std::string& id);
  void Assign(const TSqlNodeId& other);

 private:
  // The low bit of the pointer marks a string of the id's own (strings are at least
  // pointer-aligned, so the bit is free).
  static constexpr std::uintptr_t kOwned = 1;
  static const std::string kEmpty;

  void Free() noexcept {
    if (bits_ & kOwned) delete reinterpret_cast<std::string*>(bits_ & ~kOwned);
    bits_ = 0;
  }

  std::uintptr_t bits_ = 0;
};

}  // namespace stmtree
