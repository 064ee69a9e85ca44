#include "core/blockcache.h"

#include <new>

namespace core {

namespace detail {

NAX_HOT_THREAD_LOCAL constinit TFreeLists t_freeLists{};

}  // namespace detail

namespace {

using detail::BlockClassOf;
using detail::BlockClassSize;
using detail::kBlockCacheEnabled;
using detail::kBlockClasses;
using detail::TFreeBlock;
using detail::TFreeLists;

void Drain(TFreeLists& lists) noexcept {
  for (std::size_t c = 0; c < kBlockClasses; ++c)
    while (TFreeBlock* b = lists.Heads[c]) {
      lists.Heads[c] = b->Next;
      ::operator delete(static_cast<void*>(b), BlockClassSize(c));
    }
  lists.Bytes = 0;
}

struct TDrain {
  bool Armed = false;
  ~TDrain() {
    Drain(detail::t_freeLists);
    detail::t_freeLists.Closed = true;
  }
};
NAX_HOT_THREAD_LOCAL TDrain t_drain;

// The first block this thread keeps arms the drain at the thread's end. Out of line: the
// drain's first touch registers its destructor, and inline that turn would make every
// free save registers for it (a request frees its nodes by the hundred).
[[gnu::noinline]] void KeepFirstBlock(TFreeLists& lists, TFreeBlock* b, std::size_t cls) noexcept {
  TDrain& drain = t_drain;
  drain.Armed = true;
  b->Next = lists.Heads[cls];
  lists.Heads[cls] = b;
  lists.Bytes += BlockClassSize(cls);
}

}  // namespace

namespace detail {

// The class's list is empty here: a new block of the class's full size.
void* AllocateBlockSlow(std::size_t size) {
  if (!kBlockCacheEnabled || size > kLargestCachedBlock) return ::operator new(size);
  return ::operator new(BlockClassSize(BlockClassOf(size)));
}

void FreeBlockSlow(void* block, std::size_t size) noexcept {
  if (!block) return;
  if (!kBlockCacheEnabled || size > kLargestCachedBlock) {
    ::operator delete(block, size);
    return;
  }
  const std::size_t cls = BlockClassOf(size);
  TFreeLists& lists = t_freeLists;
  if (lists.Closed || lists.Bytes + BlockClassSize(cls) > kCachedBytesCap) {
    ::operator delete(block, BlockClassSize(cls));
    return;
  }
  auto* b = static_cast<TFreeBlock*>(block);
  if (lists.Bytes == 0) return KeepFirstBlock(lists, b, cls);
  b->Next = lists.Heads[cls];
  lists.Heads[cls] = b;
  lists.Bytes += BlockClassSize(cls);
}

}  // namespace detail

void ReleaseCachedBlocks() noexcept { Drain(detail::t_freeLists); }

std::size_t CachedBlockBytes() noexcept { return detail::t_freeLists.Bytes; }

bool BlockCacheEnabled() noexcept { return kBlockCacheEnabled; }

}  // namespace core
