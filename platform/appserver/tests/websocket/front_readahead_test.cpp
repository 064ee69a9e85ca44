// The batch read ahead and the cancels of the fetches it answers, driven through the
// front's commands on one thread, the read held where it starts, so that each order of a
// cancel, its fetch and the read is met as it comes.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>

#include "appserver/javaerrors.h"
#include "appserver/sqltranslation.h"
#include "websocket/front_fixture.h"
#include "websocket/frontcommands.h"

namespace front_test {
namespace {

using appserver::wsfront::TCommandOutcome;
using std::int64_t;
using namespace std::chrono_literals;

constexpr auto kBound = 10s;

// Every tree opens the numbers 1..40; the open answers the first ten.
class TNumbersTranslator {
 public:
  TNumbersTranslator() {
    appserver::RegisterSqlTranslator("sqlite", [](const std::string&, const std::vector<appserver::TClientParam>&,
                                                  const dataschema::IDBSchemaSpec&,
                                                  const appserver::TTranslationContext&) {
      appserver::TEngineStatement s;
      s.Sql = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) SELECT i FROM n";
      return s;
    });
  }
  ~TNumbersTranslator() { appserver::RegisterSqlTranslator("sqlite", nullptr); }
};

// The replies sent through the read-ahead (those of fetches that waited for it).
class TOutlet {
 public:
  void Put(std::string message) {
    {
      std::lock_guard lock(mutex_);
      messages_.push_back(std::move(message));
    }
    cv_.notify_all();
  }
  std::optional<std::string> Next() {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, kBound, [&] { return !messages_.empty(); })) return std::nullopt;
    std::string m = std::move(messages_.front());
    messages_.erase(messages_.begin());
    return m;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> messages_;
};

// A cancel of a fetch ends the fetch and its cursor in whatever order the cancel, the
// fetch and the read ahead of it meet: the cancel before the fetch has come (it is still
// on its way to a thread), or while the read has begun but the engine has not yet
// registered it. A cancel of another request leaves the fetch alone.
TEST_F(FrontTest, ACancelEndsItsFetchAndTheReadAheadInEveryOrder) {
  TNumbersTranslator translator;
  appserver::wsfront::TFrontCommands commands(*server_, kTestMessageCap, nullptr, nullptr);
  appserver::wsfront::TConnectionAccess access;
  appserver::wsfront::TCursorReadAhead readAhead(*server_);
  TOutlet outlet;
  readAhead.SetOutlet([&](std::string m, std::function<void()>) { outlet.Put(std::move(m)); });
  auto run = [&](const std::string& message) { return commands.Run(message, access, &readAhead); };

  TCommandOutcome auth = run(Plain({"Auth", int64_t{1}, "user", kUserPassword, "NAX"}));
  ASSERT_TRUE(auth.Reply);
  const std::string session = Decode(*auth.Reply).Str(2);

  enum class TRead { NotStarted, Ready, HeldCancelFirst, HeldFetchFirst };
  struct TCase {
    const char* name;
    TRead read;
    const char* cancelled;  // the request id the cancel names
  };
  const TCase cases[] = {
      {"the cancel before the fetch, the read reserved", TRead::NotStarted, "fetch"},
      {"the cancel before the fetch, the batch ready", TRead::Ready, "fetch"},
      {"the cancel before the fetch, the read not yet registered", TRead::HeldCancelFirst, "fetch"},
      {"the fetch waiting, the read not yet registered", TRead::HeldFetchFirst, "fetch"},
      {"a cancel of another request", TRead::HeldCancelFirst, "other"},
  };
  int64_t counter = 10;
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.name);
    TCommandOutcome open = run(Plain({"OpenCursor", ++counter, session, "open", "{}", int64_t{10}}));
    ASSERT_TRUE(open.Reply);
    const std::string cursor = Decode(*open.Reply).Str(2);
    TCommandOutcome first = run(Plain({"FetchCursor", ++counter, session, "first", cursor, int64_t{10}}));
    ASSERT_TRUE(first.Reply);
    ASSERT_EQ(Decode(*first.Reply).Size(), 3u + 10u) << "a whole batch";
    ASSERT_TRUE(first.AfterWritten) << "the next batch is reserved";

    // The read, once started, waits at its start until released.
    std::promise<void> started, release;
    std::shared_future<void> released = release.get_future().share();
    const bool held = k.read == TRead::HeldCancelFirst || k.read == TRead::HeldFetchFirst;
    readAhead.SetReadStarting(held ? std::function<void()>([&] {
      started.set_value();
      released.wait_for(kBound);
    })
                                   : std::function<void()>());
    std::thread reader;
    if (k.read == TRead::Ready) first.AfterWritten();
    if (held) {
      reader = std::thread(first.AfterWritten);
      ASSERT_EQ(started.get_future().wait_for(kBound), std::future_status::ready);
    }

    const int64_t fetchCounter = ++counter;
    const std::string fetch = Plain({"FetchCursor", fetchCounter, session, "fetch", cursor, int64_t{10}});
    const std::string cancel = Plain({"CancelQuery", ++counter, session, k.cancelled});
    TCommandOutcome fetched;
    if (k.read == TRead::HeldFetchFirst) {
      fetched = run(fetch);
      EXPECT_FALSE(fetched.Reply) << "the fetch waits for the read";
      EXPECT_FALSE(run(cancel).Reply);
    } else {
      EXPECT_FALSE(run(cancel).Reply);
      fetched = run(fetch);
    }
    release.set_value();
    if (k.read == TRead::NotStarted) first.AfterWritten();
    std::optional<std::string> answer = fetched.Reply ? fetched.Reply : outlet.Next();
    if (reader.joinable()) reader.join();
    ASSERT_TRUE(answer) << "the fetch is answered";

    TCommandOutcome after = run(Plain({"FetchCursor", ++counter, session, "after", cursor, int64_t{10}}));
    ASSERT_TRUE(after.Reply);
    if (std::string(k.cancelled) == "fetch") {
      EXPECT_EQ(*answer, Plain({"Error", fetchCounter, appserver::CancelledText()}));
      const TMessage next = Decode(*after.Reply);
      if (next.Str(0) != "Error") {
        ADD_FAILURE() << "the cancel ended the cursor";
      } else {
        EXPECT_NE(next.Str(2).find(cursor), std::string::npos) << next.Str(2);
      }
    } else {
      const TMessage rows = Decode(*answer);
      ASSERT_EQ(rows.Str(0), "FetchCursor");
      ASSERT_EQ(rows.Size(), 3u + 10u);
      EXPECT_EQ(rows.Int(3), 21);
      EXPECT_EQ(rows.Int(12), 30);
      EXPECT_EQ(Decode(*after.Reply).Int(3), 31) << "the cursor goes on";
    }
    readAhead.SetReadStarting(nullptr);
    run(Plain({"CloseCursor", ++counter, session, cursor}));  // and any batch reserved for it
  }
}

}  // namespace
}  // namespace front_test
