// A per-thread cache of freed memory blocks for objects that are made and freed by the
// hundred in short bursts (the nodes of a request tree): a freed block is kept in a list
// by its size class and handed out again to the next allocation of that class on the same
// thread, which costs a few instructions instead of a round trip through the general
// allocator.
//
// Contract: every block comes from ::operator new and is freed with ::operator delete in
// the end, so a block may be freed on another thread than the one that took it (it goes
// to that thread's cache). A thread's cache holds at most kCachedBytesCap bytes; the rest
// is given back at once, and the whole cache when the thread ends or on
// ReleaseCachedBlocks. Blocks above kLargestCachedBlock are never cached. Built with
// AddressSanitizer, nothing is cached, so that a use after free is still reported.
//
//   void* p = core::AllocateCachedBlock(sizeof(TNode));
//   core::FreeCachedBlock(p, sizeof(TNode));  // the same size as asked for
// TCachedBlockAllocator puts a container's or a shared object's memory there as well
// (std::allocate_shared, a short child list).
#pragma once

#include <cstddef>

namespace core {

inline constexpr std::size_t kLargestCachedBlock = 512;
inline constexpr std::size_t kCachedBytesCap = 256 * 1024;

// A block of at least size bytes, aligned for any object of that size.
void* AllocateCachedBlock(std::size_t size);
// Frees a block of AllocateCachedBlock; size is the size it was asked with.
void FreeCachedBlock(void* block, std::size_t size) noexcept;
// Gives every block cached by this thread back to the general allocator.
void ReleaseCachedBlocks() noexcept;
// Bytes cached by this thread now.
std::size_t CachedBlockBytes() noexcept;
// False in a build where nothing is cached (AddressSanitizer).
bool BlockCacheEnabled() noexcept;

// A standard allocator over the block cache: allocations above kLargestCachedBlock go to
// the general allocator as usual.
template <class T>
struct TCachedBlockAllocator {
  using value_type = T;
  TCachedBlockAllocator() = default;
  template <class U>
  TCachedBlockAllocator(const TCachedBlockAllocator<U>&) noexcept {}  // NOLINT: rebinding
  T* allocate(std::size_t n) { return static_cast<T*>(AllocateCachedBlock(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { FreeCachedBlock(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const TCachedBlockAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace core
