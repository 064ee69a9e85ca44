#include "core/blockcache.h"

#include <new>

#include "core/hotthreadlocal.h"

namespace core {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCacheEnabled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kCacheEnabled = false;
#else
constexpr bool kCacheEnabled = true;
#endif
#else
constexpr bool kCacheEnabled = true;
#endif

constexpr std::size_t kGranule = 16;
constexpr std::size_t kClasses = kLargestCachedBlock / kGranule;

// Sizes 1..16 share class 0, 17..32 class 1, and so on; every block of a class is
// allocated with the class's full size, so any request of the class can reuse it.
std::size_t ClassOf(std::size_t size) { return size == 0 ? 0 : (size - 1) / kGranule; }
std::size_t ClassSize(std::size_t cls) { return (cls + 1) * kGranule; }

struct TFreeBlock {
  TFreeBlock* Next;
};

// Trivially destructible, so it is usable at any point of the thread's end; TDrain below
// empties it when the thread ends and closes it to later frees.
struct TFreeLists {
  TFreeBlock* Heads[kClasses];
  std::size_t Bytes;
  bool Closed;
};
NAX_HOT_THREAD_LOCAL TFreeLists t_lists{};

void Drain(TFreeLists& lists) noexcept {
  for (std::size_t c = 0; c < kClasses; ++c)
    while (TFreeBlock* b = lists.Heads[c]) {
      lists.Heads[c] = b->Next;
      ::operator delete(static_cast<void*>(b), ClassSize(c));
    }
  lists.Bytes = 0;
}

struct TDrain {
  bool Armed = false;
  ~TDrain() {
    Drain(t_lists);
    t_lists.Closed = true;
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
  lists.Bytes += ClassSize(cls);
}

}  // namespace

void* AllocateCachedBlock(std::size_t size) {
  if (!kCacheEnabled || size > kLargestCachedBlock) return ::operator new(size);
  const std::size_t cls = ClassOf(size);
  TFreeLists& lists = t_lists;
  if (TFreeBlock* b = lists.Heads[cls]) {
    lists.Heads[cls] = b->Next;
    lists.Bytes -= ClassSize(cls);
    return b;
  }
  return ::operator new(ClassSize(cls));
}

void FreeCachedBlock(void* block, std::size_t size) noexcept {
  if (!block) return;
  if (!kCacheEnabled || size > kLargestCachedBlock) {
    ::operator delete(block, size);
    return;
  }
  const std::size_t cls = ClassOf(size);
  TFreeLists& lists = t_lists;
  if (lists.Closed || lists.Bytes + ClassSize(cls) > kCachedBytesCap) {
    ::operator delete(block, ClassSize(cls));
    return;
  }
  auto* b = static_cast<TFreeBlock*>(block);
  if (lists.Bytes == 0) return KeepFirstBlock(lists, b, cls);
  b->Next = lists.Heads[cls];
  lists.Heads[cls] = b;
  lists.Bytes += ClassSize(cls);
}

void ReleaseCachedBlocks() noexcept { Drain(t_lists); }

std::size_t CachedBlockBytes() noexcept { return t_lists.Bytes; }

bool BlockCacheEnabled() noexcept { return kCacheEnabled; }

}  // namespace core
