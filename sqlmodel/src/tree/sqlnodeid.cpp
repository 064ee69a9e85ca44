/*
 * Keeps an id in one word that holds either the address of a string in a fixed static table or,
 * with the kOwned bit set, the address of a heap string. Assign by text picks the form: empty text
 * frees, a table match shares the static string, and other text is copied to the heap.
 */
#include "sqlmodel/sqlnodeid.h"

#include <cstring>
#include <iterator>

namespace stmtree {

const std::string TSqlNodeId::kEmpty;

namespace {

// The role ids the node classes give their children.
const std::string* RoleIds(std::size_t& count) {
  static const std::string ids[] = {"COMPARISON_LEFT", "COMPARISON_RIGHT", "BETWEEN_EXPR", "WHEN",  "THEN",
                                    "CASE",            "CASE_ELSE",        "FIELD",        "EXPR",  "RETURNING"};
  count = std::size(ids);
  return ids;
}

// The vocabulary's string equal to id; nullptr when id is not a role id.
const std::string* FindRoleId(const std::string& id) {
  std::size_t count = 0;
  const std::string* ids = RoleIds(count);
  // Addresses go first, so an id that is itself a table string is found without comparing text.
  for (std::size_t i = 0; i < count; ++i)
    if (&ids[i] == &id) return &ids[i];
  for (std::size_t i = 0; i < count; ++i)
    if (ids[i].size() == id.size() && std::memcmp(ids[i].data(), id.data(), id.size()) == 0) return &ids[i];
  return nullptr;
}

}  // namespace

void TSqlNodeId::Assign(const std::string& id) {
  if (&id == &str()) return;
  if (id.empty()) {
    Free();
    return;
  }
  if (const std::string* role = FindRoleId(id)) {
    Free();
    bits_ = reinterpret_cast<std::uintptr_t>(role);
    return;
  }
  // A heap string already held is overwritten in place, without a new allocation.
  if (bits_ & kOwned) {
    *reinterpret_cast<std::string*>(bits_ & ~kOwned) = id;
    return;
  }
  bits_ = reinterpret_cast<std::uintptr_t>(new std::string(id)) | kOwned;
}

void TSqlNodeId::Assign(const TSqlNodeId& other) {
  if (other.bits_ & kOwned)
    Assign(other.str());
  else {
    Free();
    bits_ = other.bits_;
  }
}

}  // namespace stmtree
