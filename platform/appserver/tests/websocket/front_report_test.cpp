// The front's report commands byte for byte against a raw peer, with runners of the test:
// the express header and the gzip result in bin chunks of the set size ended by an empty
// one, a failed run's header, a job's id and its one download by its account, a failed
// job's failure header and empty chunk, and the session each runs under.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "appserver/javaerrors.h"
#include "appserver/reports.h"
#include "core/exceptions.h"
#include "websocket/front_fixture.h"

namespace front_test {
namespace {

using std::int64_t;

constexpr std::size_t kChunk = 1000;

// Writes its parameter lines, each followed by CRLF, 300 times; "name=X" names the file.
class TEchoLinesRun : public appserver::IReportRun {
 public:
  explicit TEchoLinesRun(const appserver::TReportRequest& r) : request_(r) {}
  void Write(core::TStream& out) override {
    for (int i = 0; i < 300; ++i)
      for (const std::string& line : request_.Lines) out.WriteString(line + "\r\n");
  }
  std::string FileName() const override {
    for (const std::string& line : request_.Lines)
      if (line.starts_with("name=")) return line.substr(5);
    return {};
  }

 private:
  appserver::TReportRequest request_;
};

// Writes Bytes pseudo-random bytes of a fixed seed, which do not compress.
class TNoiseRun : public appserver::IReportRun {
 public:
  static constexpr std::size_t Bytes = 32u << 20;
  static std::string Text() {
    std::string text;
    Make([&](const std::string& piece) { text += piece; });
    return text;
  }
  void Write(core::TStream& out) override {
    Make([&](const std::string& piece) { out.WriteBuffer(piece.data(), piece.size()); });
  }

 private:
  // In pieces, so that making it leaves no large block behind in this process.
  static void Make(const std::function<void(const std::string&)>& take) {
    std::mt19937_64 random(18);
    std::string piece(64 * 1024, '\0');
    for (std::size_t done = 0; done < Bytes; done += piece.size()) {
      for (std::size_t i = 0; i < piece.size(); i += 8) {
        const std::uint64_t v = random();
        std::memcpy(piece.data() + i, &v, 8);
      }
      take(piece);
    }
  }

 public:
  std::string FileName() const override { return {}; }
};

class TFailingRun : public appserver::IReportRun {
 public:
  void Write(core::TStream& out) override {
    out.WriteString("начало");
    throw core::EError("сбой отчета");
  }
  std::string FileName() const override { return "x.txt"; }
};

std::string EchoedText(const std::vector<std::string>& lines) {
  std::string text;
  for (int i = 0; i < 300; ++i)
    for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

class FrontReports : public FrontTest {
 protected:
  void SetUp() override {
    FrontTest::SetUp();
    front_.reset();
    server_.reset();
    appserver::TAppServerSettings settings = appserver_test::ServerSettings(db_);
    settings.Reports.ChunkBytes = chunkBytes_;
    server_ = std::make_unique<appserver::TAppServer>(settings);
    StartFront();
    appserver::RegisterReportRunner("echo",
                                    [](const appserver::TReportRunContext&, const appserver::TReportRequest& r) {
                                      return std::make_unique<TEchoLinesRun>(r);
                                    });
    appserver::RegisterReportRunner("failing",
                                    [](const appserver::TReportRunContext&, const appserver::TReportRequest&) {
                                      return std::make_unique<TFailingRun>();
                                    });
  }
  void TearDown() override {
    appserver::RegisterReportRunner("echo", nullptr);
    appserver::RegisterReportRunner("failing", nullptr);
    FrontTest::TearDown();
  }

  // "RunReport" with the client's field layout; the line count is not the number of lines.
  static std::string RunReport(int64_t counter, bool jobRun, const std::string& kind,
                               const std::vector<std::string>& lines) {
    std::vector<TValue> v = {"RunReport", counter, "REQ-9", jobRun, kind, "t10",         true, false,
                             int64_t{0},  "W1",    "W2",    "W3",   "T4", int64_t{1000}, "{}", int64_t{7}};
    for (const std::string& line : lines) v.push_back(line);
    v.push_back(false);
    return Plain(v);
  }

  // The chunks up to the empty one: each a bin of at most kChunk bytes; their gunzip.
  std::string ReadChunks(TPeer& peer, const std::string& name, int64_t counter) const {
    std::string gz;
    for (;;) {
      TMessage m = peer.Next();
      EXPECT_EQ(m.Size(), 3u);
      EXPECT_EQ(m.Str(0), name);
      EXPECT_EQ(m.Int(1), counter);
      EXPECT_EQ(m.Type(2), msgpack::type::BIN);
      if (m.Size() != 3 || m.Type(2) != msgpack::type::BIN) return {};
      const msgpack::object_bin& bin = m[2].via.bin;
      EXPECT_LE(bin.size, chunkBytes_);
      if (bin.size == 0) break;
      gz.append(bin.ptr, bin.size);
    }
    return Gunzip(gz);
  }

  std::size_t chunkBytes_ = kChunk;
};

TEST_F(FrontReports, ExpressRunAnswersTheHeaderThenTheGzipInChunksThenAnEmptyChunk) {
  TPeer peer(Port());
  Login(peer, "user", kUserPassword);
  const std::vector<std::string> lines = {"первая строка", "вторая, с запятой"};
  peer.Send(RunReport(5, false, "echo", lines));
  const std::string text = EchoedText(lines);
  EXPECT_EQ(*peer.Receive().Message, Plain({"RunReport", int64_t{5}, true, static_cast<int64_t>(text.size())}));
  EXPECT_EQ(ReadChunks(peer, "RunReport", 5), text);

  // A failure: the flag, the server's text and 0; nothing follows (the next message
  // answers the next request).
  struct TCase {
    const char* kind;
    const char* text;
  } cases[] = {{"нет-такого", "Неизвестный вид отчета \"нет-такого\""}, {"failing", "сбой отчета"}};
  int64_t counter = 6;
  for (const TCase& k : cases) {
    peer.Send(RunReport(counter, false, k.kind, {"x"}));
    TMessage header = peer.Next();
    ASSERT_EQ(header.Size(), 5u) << k.kind;
    EXPECT_EQ(header.Str(0), "RunReport");
    EXPECT_EQ(header.Int(1), counter);
    EXPECT_FALSE(header[2].as<bool>());
    EXPECT_NE(header.Str(3).find(k.text), std::string::npos) << header.Str(3);
    EXPECT_EQ(header.Str(3).rfind(appserver::kJavaPackagePrefix, 0), 0u) << "a Java-side text the client maps";
    EXPECT_EQ(header.Int(4), 0);
    ++counter;
  }
  EXPECT_TRUE(peer.Receive(std::chrono::milliseconds(200)).TimedOut);
}

TEST_F(FrontReports, AJobsIdComesAtOnceAndItsResultGoesOnceToItsAccount) {
  TPeer peer(Port());
  Login(peer, "user", kUserPassword);
  const std::vector<std::string> lines = {"name=итог.txt", "строка"};
  peer.Send(RunReport(3, true, "echo", lines));
  TMessage id = peer.Next();
  ASSERT_EQ(id.Size(), 3u);
  EXPECT_EQ(id.Str(0), "RunReport");
  EXPECT_EQ(id.Type(2), msgpack::type::POSITIVE_INTEGER);
  const int64_t reportId = id.Int(2);

  // Another account, on a connection of its own, does not see it.
  TPeer other(Port());
  Login(other, "admin", kAdminPassword);
  other.Send(Plain({"GetReportResult", int64_t{4}, reportId}));
  TMessage refused = other.Next();
  EXPECT_EQ(refused.Str(0), "Error");
  EXPECT_NE(refused.Str(2).find("не найден"), std::string::npos) << refused.Str(2);

  peer.Send(Plain({"GetReportResult", int64_t{4}, reportId}));
  EXPECT_EQ(*peer.Receive().Message, Plain({"GetReportResult", int64_t{4}, true, "итог.txt", false}));
  EXPECT_EQ(ReadChunks(peer, "GetReportResult", 4), EchoedText(lines));

  peer.Send(Plain({"GetReportResult", int64_t{5}, reportId}));
  TMessage again = peer.Next();
  EXPECT_EQ(again.Str(0), "Error");
  EXPECT_EQ(again.Int(1), 5);
  EXPECT_NE(again.Str(2).find("уже получен"), std::string::npos) << again.Str(2);

  // A refused job gets "Error" in place of an id.
  peer.Send(RunReport(6, true, "нет-такого", {}));
  TMessage noId = peer.Next();
  EXPECT_EQ(noId.Str(0), "Error");
  EXPECT_NE(noId.Str(2).find("Неизвестный вид отчета"), std::string::npos);
}

TEST_F(FrontReports, AFailedJobKeepsOnlyItsFailure) {
  TPeer peer(Port());
  Login(peer, "user", kUserPassword);
  peer.Send(RunReport(3, true, "failing", {}));
  const int64_t reportId = peer.Next().Int(2);
  peer.Send(Plain({"GetReportResult", int64_t{4}, reportId}));
  EXPECT_EQ(*peer.Receive().Message, Plain({"GetReportResult", int64_t{4}, false, "", false}));
  EXPECT_EQ(*peer.Receive().Message, Plain({"GetReportResult", int64_t{4}, std::vector<std::uint8_t>{}}));
  EXPECT_TRUE(peer.Receive(std::chrono::milliseconds(200)).TimedOut);
}

TEST_F(FrontReports, ARunGoesUnderTheLiveSessionThatAuthenticatedLastOnTheConnection) {
  TPeer peer(Port());
  // No session here yet: refused as the other commands that need one are.
  peer.Send(RunReport(2, true, "echo", {"a"}));
  TMessage none = peer.Next();
  EXPECT_EQ(none.Str(0), "Error");
  EXPECT_NE(none.Str(2).find("недоступна на этом соединении"), std::string::npos) << none.Str(2);

  Login(peer, "admin", kAdminPassword);
  const std::string user = Login(peer, "user", kUserPassword);
  peer.Send(RunReport(3, true, "echo", {"a"}));
  const int64_t reportId = peer.Next().Int(2);
  // The job is the user's: an admin-only connection does not get it.
  TPeer adminOnly(Port());
  Login(adminOnly, "admin", kAdminPassword);
  adminOnly.Send(Plain({"GetReportResult", int64_t{4}, reportId}));
  EXPECT_EQ(adminOnly.Next().Str(0), "Error");
  // Once the user's session is gone, the admin's (still live) runs the next job.
  ASSERT_TRUE(server_->EndSession(user));
  peer.Send(RunReport(5, true, "echo", {"b"}));
  const int64_t adminsId = peer.Next().Int(2);
  adminOnly.Send(Plain({"GetReportResult", int64_t{6}, adminsId}));
  EXPECT_EQ(*adminOnly.Receive().Message, Plain({"GetReportResult", int64_t{6}, true, "", false}));
  EXPECT_EQ(ReadChunks(adminOnly, "GetReportResult", 6), EchoedText({"b"}));
}

class FrontReportFlow : public FrontReports {
 protected:
  FrontReportFlow() { chunkBytes_ = 64 * 1024; }
  void SetUp() override {
    FrontReports::SetUp();
    appserver::RegisterReportRunner("noise", [](const appserver::TReportRunContext&, const appserver::TReportRequest&) {
      return std::make_unique<TNoiseRun>();
    });
  }
  void TearDown() override {
    appserver::RegisterReportRunner("noise", nullptr);
    FrontReports::TearDown();
  }
};

// The most bytes TCP may tune a socket's send buffer to.
long long MostSendBufferBytes() {
  std::ifstream in("/proc/sys/net/ipv4/tcp_wmem");
  long long least = 0, initial = 0, most = 0;
  in >> least >> initial >> most;
  return most;
}

// A reader that stops after the header: the front makes the next chunk only when one of
// the few it keeps in flight was written, so what it made and the reader did not take is
// at most those few and what the sockets' buffers hold, never the result queued whole;
// read later, the result arrives whole and in order.
TEST_F(FrontReportFlow, ASlowReaderHoldsBackTheChunksInsteadOfQueueingTheResult) {
  TPeer peer(Port(), "/ws", 128 * 1024);
  net::socket_base::receive_buffer_size received;
  beast::get_lowest_layer(peer.Ws()).socket().get_option(received);
  const long long chunks = static_cast<long long>(TNoiseRun::Bytes / chunkBytes_) + 1;
  const long long heldAtMost =
      4 + (MostSendBufferBytes() + received.value()) / static_cast<long long>(chunkBytes_) + 2;
  if (heldAtMost >= chunks / 2)
    GTEST_SKIP() << "this machine's TCP send buffers (" << MostSendBufferBytes() << " bytes) hold most of the result";
  Login(peer, "user", kUserPassword);
  const std::string expected = TNoiseRun::Text();
  peer.Send(RunReport(5, false, "noise", {}));
  EXPECT_EQ(*peer.Receive(std::chrono::seconds(60)).Message,
            Plain({"RunReport", int64_t{5}, true, static_cast<int64_t>(TNoiseRun::Bytes)}));

  // Nobody reads: the front fills what it may keep in flight and then waits.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  appserver::TWebSocketFront::TFollowingCounts counts = front_->FollowingCounts();
  while (counts.InFlight < 4 && counts.Made < chunks && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    counts = front_->FollowingCounts();
  }
  EXPECT_EQ(counts.InFlight, 4);

  // Read one chunk at a time; before each, what was made and not taken stays bounded.
  std::string gz;
  long long taken = 0;
  for (;;) {
    const long long made = front_->FollowingCounts().Made;
    ASSERT_LE(made - taken, heldAtMost) << "the chunks were queued while nobody read (" << taken << " taken)";
    TMessage m = peer.Next();
    ASSERT_EQ(m.Size(), 3u);
    ASSERT_EQ(m.Type(2), msgpack::type::BIN);
    ++taken;
    const msgpack::object_bin& bin = m[2].via.bin;
    if (bin.size == 0) break;
    gz.append(bin.ptr, bin.size);
  }
  const std::string got = Gunzip(gz);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "the result arrives whole and in order";
  // The connection serves the next command.
  peer.Send(RunReport(6, false, "echo", {"x"}));
  EXPECT_EQ(*peer.Receive().Message,
            Plain({"RunReport", int64_t{6}, true, static_cast<int64_t>(EchoedText({"x"}).size())}));
  EXPECT_EQ(ReadChunks(peer, "RunReport", 6), EchoedText({"x"}));
}

}  // namespace
}  // namespace front_test
