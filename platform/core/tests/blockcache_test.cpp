#include "core/blockcache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace core {
namespace {

class CoreBlockCache : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!BlockCacheEnabled()) GTEST_SKIP() << "nothing is cached in this build";
    ReleaseCachedBlocks();
  }
  void TearDown() override { ReleaseCachedBlocks(); }
};

TEST_F(CoreBlockCache, FreedBlockServesTheNextRequestOfItsSizeClass) {
  struct Case {
    std::size_t freed, asked;
    bool reused;
  };
  const Case cases[] = {
      {128, 128, true}, {120, 128, true},   // one class of 16 bytes: 113..128
      {128, 113, true}, {128, 129, false},  // the next class
      {1, 16, true},    {0, 8, true},       // the smallest class
      {512, 497, true}, {512, 256, false},
  };
  for (const Case& c : cases) {
    ReleaseCachedBlocks();
    void* freed = AllocateCachedBlock(c.freed);
    FreeCachedBlock(freed, c.freed);
    EXPECT_GT(CachedBlockBytes(), 0u) << c.freed;
    void* next = AllocateCachedBlock(c.asked);
    EXPECT_EQ(next == freed, c.reused) << c.freed << " -> " << c.asked;
    std::memset(next, 0x5a, c.asked);  // a reused block holds the size asked for
    FreeCachedBlock(next, c.asked);
  }
}

TEST_F(CoreBlockCache, LargeBlocksAreNeverCached) {
  void* p = AllocateCachedBlock(kLargestCachedBlock + 1);
  FreeCachedBlock(p, kLargestCachedBlock + 1);
  EXPECT_EQ(CachedBlockBytes(), 0u);
  FreeCachedBlock(nullptr, 64);
  EXPECT_EQ(CachedBlockBytes(), 0u);
}

TEST_F(CoreBlockCache, KeepsAtMostTheCapAndReleasesEverything) {
  std::vector<void*> blocks;
  for (std::size_t i = 0; i < 2 * kCachedBytesCap / 256; ++i) blocks.push_back(AllocateCachedBlock(256));
  for (void* p : blocks) FreeCachedBlock(p, 256);
  EXPECT_EQ(CachedBlockBytes(), kCachedBytesCap);
  ReleaseCachedBlocks();
  EXPECT_EQ(CachedBlockBytes(), 0u);
}

TEST_F(CoreBlockCache, BlockFreedOnAnotherThreadGoesToThatThreadsCache) {
  void* p = AllocateCachedBlock(96);
  std::size_t cachedThere = 0;
  std::thread([&] {
    FreeCachedBlock(p, 96);
    cachedThere = CachedBlockBytes();
  }).join();  // the thread's end gives its cache back
  EXPECT_EQ(cachedThere, 96u);
  EXPECT_EQ(CachedBlockBytes(), 0u);
}

// Runs in every build: the allocator must keep a container's contents through growth
// past the largest cached block, and a shared object must be freed through it.
TEST(CoreBlockCacheAllocator, ContainersAndSharedObjects) {
  std::vector<std::string, TCachedBlockAllocator<std::string>> texts;
  for (int i = 0; i < 100; ++i) texts.push_back("text " + std::to_string(i));
  ASSERT_EQ(texts.size(), 100u);
  EXPECT_EQ(texts.front(), "text 0");
  EXPECT_EQ(texts.back(), "text 99");

  std::weak_ptr<std::string> watch;
  {
    auto shared = std::allocate_shared<std::string>(TCachedBlockAllocator<std::string>(), "shared");
    watch = shared;
    EXPECT_EQ(*shared, "shared");
  }
  EXPECT_TRUE(watch.expired());
  ReleaseCachedBlocks();
}

}  // namespace
}  // namespace core
