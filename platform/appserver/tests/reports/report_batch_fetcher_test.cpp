// The fetcher that reads a cursor's batches one ahead of the report runner: batches come
// in order and fetching stops after the first short one; a fetch that raises hands its
// error to the caller and ends fetching; freeing it while a fetch runs waits for that
// fetch and starts no other; it never runs more than one batch ahead.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "core/variant.h"
#include "reports/batchfetcher.h"

namespace {

using core::Variant;
using TBatchFetcher = appserver::reports::TBatchFetcher<Variant>;
using core::VariantArray;

constexpr std::size_t kFull = 3;

// A batch of n rows, each the one value first + i.
Variant Batch(int first, std::size_t n) {
  VariantArray rows;
  for (std::size_t i = 0; i < n; ++i) rows.push_back(Variant(VariantArray{Variant(first + static_cast<int>(i))}));
  return Variant(std::move(rows));
}

bool Full(const Variant& rows) { return rows.Type() == core::VarType::Array && rows.AsArray().size() >= kFull; }

TEST(ReportBatchFetcher, BatchesComeInOrderAndFetchingStopsAfterAShortOne) {
  struct TCase {
    const char* what;
    std::vector<std::size_t> sizes;  // what the cursor gives, fetch by fetch
  } cases[] = {
      {"short first batch", {1}},
      {"empty after full ones", {kFull, kFull, 0}},
      {"short after full ones", {kFull, kFull, kFull, 2}},
  };
  for (const TCase& k : cases) {
    std::atomic<std::size_t> fetches{0};
    std::vector<Variant> got;
    {
      TBatchFetcher fetcher(
          [&] {
            const std::size_t i = fetches++;
            if (i >= k.sizes.size()) throw std::runtime_error("fetched past the cursor's end");
            return Batch(static_cast<int>(i * 100), k.sizes[i]);
          },
          Full);
      for (bool more = true; more;) {
        Variant rows = fetcher.Next();
        more = Full(rows);
        got.push_back(rows);
        fetcher.Recycle(std::move(rows));
      }
    }
    ASSERT_EQ(got.size(), k.sizes.size()) << k.what;
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_EQ(got[i], Batch(static_cast<int>(i * 100), k.sizes[i])) << k.what << ", batch " << i;
    EXPECT_EQ(fetches.load(), k.sizes.size()) << k.what << ": nothing fetched after the short batch";
  }
}

TEST(ReportBatchFetcher, AFetchThatRaisesHandsItsErrorOnAndEndsFetching) {
  std::atomic<int> fetches{0};
  TBatchFetcher fetcher(
      [&]() -> Variant {
        if (fetches++ == 1) throw std::runtime_error("курсор закрыт");
        return Batch(0, kFull);
      },
      Full);
  EXPECT_EQ(fetcher.Next(), Batch(0, kFull));
  try {
    fetcher.Next();
    FAIL() << "the second fetch raised";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "курсор закрыт");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(fetches.load(), 2);
}

TEST(ReportBatchFetcher, ItRunsAtMostTheGivenNumberOfBatchesAhead) {
  for (const std::size_t ahead : {std::size_t{1}, std::size_t{3}}) {
    std::atomic<std::size_t> fetches{0};
    TBatchFetcher fetcher(
        [&] {
          const std::size_t i = fetches++;
          return Batch(static_cast<int>(i), i < 6 ? kFull : 0);
        },
        Full, ahead);
    // Waiting batches, and one more fetched that waits for its place.
    auto settled = [&](std::size_t expected) {
      for (int i = 0; i < 200 && fetches.load() < expected; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      return fetches.load();
    };
    EXPECT_EQ(settled(ahead + 1), ahead + 1) << "ahead " << ahead;
    EXPECT_EQ(fetcher.Next(), Batch(0, kFull)) << "ahead " << ahead;
    EXPECT_EQ(settled(ahead + 2), ahead + 2) << "ahead " << ahead << ": one taken, one more fetched";
    for (int i = 1; i < 6; ++i) EXPECT_EQ(fetcher.Next(), Batch(i, kFull)) << "ahead " << ahead;
    EXPECT_EQ(fetcher.Next(), Batch(6, 0)) << "ahead " << ahead;
    EXPECT_EQ(settled(7), 7u) << "ahead " << ahead << ": nothing after the short batch";
  }
}

TEST(ReportBatchFetcher, ItRunsOneBatchAheadAndFreeingWaitsForTheFetchUnderWay) {
  std::atomic<int> fetches{0};
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> finished{false};
  auto fetcher = std::make_unique<TBatchFetcher>(
      [&] {
        const int i = fetches++;
        if (i == 2) {  // the third fetch blocks until released
          entered.set_value();
          released.wait();
          finished = true;
        }
        return Batch(i, kFull);
      },
      Full);
  // Nothing taken yet: one batch fetched, a second one at most, waiting for its place.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_LE(fetches.load(), 2);
  EXPECT_EQ(fetcher->Next(), Batch(0, kFull));
  entered.get_future().wait();  // taking the first let the fetcher go on to the third
  auto freed = std::async(std::launch::async, [&] { fetcher.reset(); });
  EXPECT_EQ(freed.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout)
      << "freeing waits for the fetch under way";
  release.set_value();
  freed.wait();
  EXPECT_TRUE(finished.load());
  EXPECT_EQ(fetches.load(), 3) << "no fetch after the fetcher was freed";
}

}  // namespace
