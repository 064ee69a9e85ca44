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

#include "core/hotthreadlocal.h"

namespace core {

inline constexpr std::size_t kLargestCachedBlock = 512;
inline constexpr std::size_t kCachedBytesCap = 256 * 1024;

namespace detail {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kBlockCacheEnabled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kBlockCacheEnabled = false;
#else
inline constexpr bool kBlockCacheEnabled = true;
#endif
#else
inline constexpr bool kBlockCacheEnabled = true;
#endif

inline constexpr std::size_t kBlockGranule = 16;
inline constexpr std::size_t kBlockClasses = kLargestCachedBlock / kBlockGranule;

// Sizes 1..16 share class 0, 17..32 class 1, and so on; every block of a class is
// allocated with the class's full size, so any request of the class can reuse it.
constexpr std::size_t BlockClassOf(std::size_t size) { return size == 0 ? 0 : (size - 1) / kBlockGranule; }
constexpr std::size_t BlockClassSize(std::size_t cls) { return (cls + 1) * kBlockGranule; }

struct TFreeBlock {
  TFreeBlock* Next;
};

// Trivially destructible and constant-initialised, so it is usable at any point of the
// thread's end and read in place by the inline paths below; the library empties it when
// the thread ends and closes it to later frees (Bytes stays 0 once it is closed).
struct TFreeLists {
  TFreeBlock* Heads[kBlockClasses];
  std::size_t Bytes;
  bool Closed;
};
NAX_HOT_THREAD_LOCAL extern constinit TFreeLists t_freeLists;

// The paths the inline functions leave to the library: an empty class, a block that is
// not cached, the cache's first block or its cap, a closed cache.
void* AllocateBlockSlow(std::size_t size);
void FreeBlockSlow(void* block, std::size_t size) noexcept;

}  // namespace detail

// A block of at least size bytes, aligned for any object of that size. Inline: a request
// takes and frees its nodes' blocks by the hundred, and the cached case is a few loads
// and stores, less than a call into the library costs.
inline void* AllocateCachedBlock(std::size_t size) {
  if (detail::kBlockCacheEnabled && size <= kLargestCachedBlock) {
    const std::size_t cls = detail::BlockClassOf(size);
    detail::TFreeLists& lists = detail::t_freeLists;
    if (detail::TFreeBlock* b = lists.Heads[cls]) {
      lists.Heads[cls] = b->Next;
      lists.Bytes -= detail::BlockClassSize(cls);
      return b;
    }
  }
  return detail::AllocateBlockSlow(size);
}

// Frees a block of AllocateCachedBlock; size is the size it was asked with.
inline void FreeCachedBlock(void* block, std::size_t size) noexcept {
  if (detail::kBlockCacheEnabled && block && size <= kLargestCachedBlock) {
    const std::size_t cls = detail::BlockClassOf(size);
    detail::TFreeLists& lists = detail::t_freeLists;
    // A cache that holds blocks is open; the first block and the cap take the slow path.
    if (lists.Bytes != 0 && lists.Bytes + detail::BlockClassSize(cls) <= kCachedBytesCap) {
      auto* b = static_cast<detail::TFreeBlock*>(block);
      b->Next = lists.Heads[cls];
      lists.Heads[cls] = b;
      lists.Bytes += detail::BlockClassSize(cls);
      return;
    }
  }
  detail::FreeBlockSlow(block, size);
}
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
