// A small table of answers by node class, indexed by the class's address: a walk asks the
// same question of every node, and a tree has few classes. A class meeting another's
// slot takes it (the answer is then worked out again).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "sqlmodel/sqlobject.h"

namespace stmtree {

template <class TAnswer>
class TClassSlots {
 public:
  struct TSlot {
    const TSqlClassInfo* Class = nullptr;
    TAnswer Answer{};
  };

  // The slot of cls: its answer when slot.Class is &cls, else the place to keep it.
  TSlot& SlotOf(const TSqlClassInfo& cls) {
    return slots_[(reinterpret_cast<std::uintptr_t>(&cls) / alignof(TSqlClassInfo)) % kSlots];
  }
  void Clear() { std::fill(std::begin(slots_), std::end(slots_), TSlot{}); }

 private:
  static constexpr std::size_t kSlots = 61;
  TSlot slots_[kSlots];
};

}  // namespace stmtree
