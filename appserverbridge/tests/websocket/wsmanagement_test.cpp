// The commands byte for byte as a peer sees them, and their replies decoded: each case
// runs one operation on a fresh container (so its counter is 1) against a server that
// records the request and answers with canned values. The expected bodies are spelled
// out in MessagePack by hand, independently of the link's writers.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

#include "appserverbridge/wscommands.h"
#include "core/datetime.h"
#include "servercalls/javaerrors.h"
#include "websocket/ws_test_server.h"

using namespace apsbridge;
using core::Bytes;
using core::Variant;
using core::VariantArray;

namespace {

// Hand-made MessagePack: short str, small non-negative int, nil, true/false.
Bytes Str(const std::string& text) {
  // Up to 31 bytes the length sits in the marker: "REQ" becomes a3 and three letters. Longer text
  // gets d9 and a one-byte length, so 255 bytes is the limit. The length counts UTF-8 bytes, not
  // letters: "Работы" is 12 bytes and starts with ac.
  Bytes out;
  if (text.size() < 32) {
    out.push_back(static_cast<std::uint8_t>(0xa0 | text.size()));
  } else {
    out.push_back(0xd9);
    out.push_back(static_cast<std::uint8_t>(text.size()));
  }
  out.insert(out.end(), text.begin(), text.end());
  return out;
}
// Valid for 0 to 127 only, where the value is its own encoding; a larger one would turn into a
// marker of another kind.
Bytes Int(int small) { return {static_cast<std::uint8_t>(small)}; }
const Bytes kNil{0xc0};

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Records every request (prefix letter and body) and answers by name.
struct RecordingServer {
  using Answer = std::function<void(core::TStream&)>;  // reply values after name and counter
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<char, Bytes>> requests;
  std::map<std::string, Answer> answers;

  // The returned handler keeps a pointer to this object, so the recorder must outlive the server
  // that runs it. Requests and answers are shared with the test's thread and are accessed in the
  // handler under the mutex.
  wstest::Handler Handler() {
    return [this](wstest::Session& s, Bytes message) {
      // The third byte of the message prefix tells plain from compressed. It has to be read before
      // the message is moved away on the next line.
      const char kind = static_cast<char>(message.at(2));
      auto body = OpenMessageBody(std::move(message));
      auto& memory = dynamic_cast<core::TMemoryStream&>(*body);
      // Copied from the current position, so a prefix still in the buffer is left out, and before
      // the reads below advance it. A compressed request is recorded inflated, which lets one
      // expected body serve both kinds.
      const Bytes bytes(memory.Data().begin() + memory.Position(), memory.Data().end());
      const std::string name = ReadStringFromStrm(*body);
      const std::int64_t counter = ReadInt64FromStrm(*body);
      Answer answer;
      {
        std::lock_guard lock(m);
        requests.emplace_back(kind, bytes);
        // The lookup goes through contains because indexing a missing name would insert an empty
        // entry. The answer is copied so that it can run after the lock is released.
        if (answers.contains(name)) answer = answers[name];
        cv.notify_all();
      }
      // A command without a scripted answer is recorded only, which is how one-way commands are
      // played.
      if (!answer) return;
      TWebSocketCommandContext reply(false);
      WriteString(name, reply.GetOutputStream());
      WriteInt64(counter, reply.GetOutputStream());
      answer(reply.GetOutputStream());
      s.Send(reply.GetReadyForSendStream().Data());
    };
  }
  // The first request, once it has come.
  std::pair<char, Bytes> First() {
    std::unique_lock lock(m);
    // A one-way operation can return before the server has handled its request, so the test has to
    // wait here. After five seconds the '?' pair is returned, and the comparison fails instead of
    // hanging.
    cv.wait_for(lock, std::chrono::seconds(5), [this] { return !requests.empty(); });
    return requests.empty() ? std::pair<char, Bytes>{'?', {}} : requests.front();
  }
};

// One operation with its expected request and result. The label is for messages only: several
// cases share a command, so the command name is taken from the body instead.
struct Case {
  const char* what;
  std::function<Variant(TWebSocketContainer&)> run;  // the operation's result as a Variant
  Bytes body;                                        // expected request body
  char prefix;                                       // 'c' or 'g' (the container compresses)
  RecordingServer::Answer answer;                    // none: the command has no reply
  Variant result;
};

// A date plus a time of day, expected on the wire as the text "2031-05-06 07:08:09".
const core::TDateTime kStart = core::EncodeDate(2031, 5, 6) + core::EncodeTime(7, 8, 9);

std::vector<Case> Cases() {
  // On the wire the nesting is gone: the count 2 is followed by 1, 12, "x" and 2, 4, nil in one
  // run.
  const Variant procParams(VariantArray{Variant(VariantArray{Variant(1), Variant(12), Variant("x")}),
                                        Variant(VariantArray{Variant(2), Variant(4), Variant::Null()})});
  // The container compresses in every case, yet only "ConvertToSql" is expected with 'g'. The
  // scheduler state maps true to 0, false to 1 and a reply without a value to 2. A procedure call
  // with null parameters sends no count at all, and its reply without values becomes an empty
  // array, not null.
  return {
      {"GetServerTime", [](auto& c) { return Variant(wsGetServerTime(c)); }, Cat({Str("GetServerTime"), Int(1)}), 'c',
       [](core::TStream& o) {
         WriteInt64(1700000000000, o);
         WriteDouble(3.5, o);
       },
       Variant(VariantArray{Variant(1700000000000LL), Variant(3.5)})},
      {"NotifyShutdown",
       [](auto& c) {
         // The ids follow the message and the start time as separate strings, with no count before
         // them.
         wsNotifyShutdown(c, {Variant("Работы"), Variant(kStart), Variant("id1"), Variant("id2")});
         return Variant::Null();
       },
       Cat({Str("NotifyShutdown"), Int(1), Str("Работы"), Str("2031-05-06 07:08:09"), Str("id1"), Str("id2")}), 'c',
       nullptr, Variant::Null()},
      {"UnlockClients",
       [](auto& c) {
         // The argument is accepted but not sent: the expected body ends after the counter.
         wsUnlockClients(c, {Variant("ignored")});
         return Variant::Null();
       },
       Cat({Str("UnlockClients"), Int(1)}), 'c', nullptr, Variant::Null()},
      {"ChangeLogLevel",
       [](auto& c) {
         wsChangeLogLevel(c, "DEBUG");
         return Variant::Null();
       },
       Cat({Str("ChangeLogLevel"), Int(1), Str("DEBUG")}), 'c', nullptr, Variant::Null()},
      {"GetClientsCount", [](auto& c) { return Variant(wsGetClientsCount(c)); }, Cat({Str("GetClientsCount"), Int(1)}),
       'c', [](core::TStream& o) { WriteInt64(7, o); }, Variant(7)},
      {"GetJobsCount", [](auto& c) { return Variant(wsGetJobsCount(c)); }, Cat({Str("GetJobsCount"), Int(1)}), 'c',
       [](core::TStream& o) { WriteInt64(3, o); }, Variant(3)},
      {"ConvertToSql", [](auto& c) { return Variant(wsConvertToSql(c, {Variant("text")})); },
       Cat({Str("ConvertToSql"), Int(1), Str("text")}), 'g', [](core::TStream& o) { WriteString("SELECT 1", o); },
       Variant("SELECT 1")},
      {"GetVersions", [](auto& c) { return Variant(wsGetVersions(c)); }, Cat({Str("GetVersions"), Int(1)}), 'c',
       [](core::TStream& o) {
         WriteString("1.0", o);
         WriteString("2.5", o);
       },
       Variant(VariantArray{Variant("1.0"), Variant("2.5")})},
      {"GetSchedulerState true", [](auto& c) { return Variant(wsGetSchedulerState(c, "SESSION", "REQ")); },
       Cat({Str("GetSchedulerState"), Int(1), Str("SESSION"), Str("REQ")}), 'c',
       [](core::TStream& o) { WriteBoolean(true, o); }, Variant(0)},
      {"GetSchedulerState false", [](auto& c) { return Variant(wsGetSchedulerState(c, "SESSION", "REQ")); },
       Cat({Str("GetSchedulerState"), Int(1), Str("SESSION"), Str("REQ")}), 'c',
       [](core::TStream& o) { WriteBoolean(false, o); }, Variant(1)},
      {"GetSchedulerState without value", [](auto& c) { return Variant(wsGetSchedulerState(c, "SESSION", "REQ")); },
       Cat({Str("GetSchedulerState"), Int(1), Str("SESSION"), Str("REQ")}), 'c', [](core::TStream&) {}, Variant(2)},
      {"CheckClientUpdates",
       [](auto& c) {
         return Variant(wsCheckClientUpdates(c, "SESSION", {Variant("1.2"), Variant("ivanov")}));
       },
       Cat({Str("CheckClientUpdates"), Int(1), Str("SESSION"), Str("1.2"), Str("ivanov")}), 'c',
       [](core::TStream& o) {
         // Two booleans and three strings, returned as one array in the order they were sent.
         WriteBoolean(true, o);
         WriteBoolean(false, o);
         WriteString("a", o);
         WriteString("b", o);
         WriteString("c", o);
       },
       Variant(VariantArray{Variant(true), Variant(false), Variant("a"), Variant("b"), Variant("c")})},
      {"CallProcedure", [procParams](auto& c) { return Variant(wsCallProcedure(c, "S", "PROC", "REQ", procParams)); },
       Cat({Str("CallProcedure"), Int(1), Str("S"), Str("REQ"), Str("PROC"), Int(2), Int(1), Int(12), Str("x"), Int(2),
            Int(4), kNil}),
       'c',
       [](core::TStream& o) {
         // The 1 is the number of values that follow, so the result is an array holding just 5.
         WriteInt64(1, o);
         WriteInt64(5, o);
       },
       Variant(VariantArray{Variant(5)})},
      {"CallProcedure without parameters",
       [](auto& c) { return Variant(wsCallProcedure(c, "S", "PROC", "REQ", Variant::Null())); },
       Cat({Str("CallProcedure"), Int(1), Str("S"), Str("REQ"), Str("PROC")}), 'c', [](core::TStream&) {},
       Variant(VariantArray{})},
  };
}

}  // namespace

TEST(WsManagement, CommandsOnTheWireAndTheirReplies) {
  for (const Case& k : Cases()) {
    RecordingServer script;
    // A case with an empty lambda still gets a reply, made of name and counter alone; only a null
    // answer means that no reply is sent.
    if (k.answer) {
      // The expected body has no prefix, so its first value is the command name under which the
      // answer is filed.
      core::TMemoryStream body(k.body);
      script.answers[ReadStringFromStrm(body)] = k.answer;
    }
    // Declared after the recorder, so it is destroyed first and its handler does not outlive the
    // recorder.
    wstest::Server server(script.Handler());
    TWebSocketContainer c("127.0.0.1", std::to_string(server.Port()), "/ws", "", 8192, 5000, true);
    // The operation must run before First is asked, as it is what sends the request. For commands
    // with a reply this line also checks the decoding.
    EXPECT_EQ(k.run(c), k.result) << k.what;
    const auto [prefix, body] = script.First();
    EXPECT_EQ(prefix, k.prefix) << k.what;
    EXPECT_EQ(body, k.body) << k.what;
  }
}

// No server is started for this container. A contract failure instead of a connection error shows
// that the arguments are counted before the link is needed. The lists are one short: three values
// instead of four, none instead of one, and one instead of two.
TEST(WsManagement, WrongArgumentCountsFailTheContract) {
  TWebSocketContainer c("127.0.0.1", "1", "/ws", "", 8192, 1000, false);
  EXPECT_THROW(wsNotifyShutdown(c, {Variant("m"), Variant(kStart), Variant("id1")}), core::EContractFailed);
  EXPECT_THROW(wsConvertToSql(c, {}), core::EContractFailed);
  EXPECT_THROW(wsCheckClientUpdates(c, "S", {Variant("1.2")}), core::EContractFailed);
}

// An "Error" reply carrying the request's counter must end the waiting call with an exception, not
// with a count.
TEST(WsManagement, ErrorReplyOfAManagementCommandIsTheJavaError) {
  wstest::Server server([](wstest::Session& s, Bytes message) {
    auto body = OpenMessageBody(std::move(message));
    // Skips the command name, so that the read inside the reply below yields the counter.
    ReadStringFromStrm(*body);
    TWebSocketCommandContext reply(false);
    WriteString("Error", reply.GetOutputStream());
    WriteInt64(ReadInt64FromStrm(*body), reply.GetOutputStream());
    WriteString("java.lang.IllegalStateException: Access denied", reply.GetOutputStream());
    s.Send(reply.GetReadyForSendStream().Data());
  });
  TWebSocketContainer c("127.0.0.1", std::to_string(server.Port()), "/ws", "", 8192, 5000, false);
  try {
    wsGetJobsCount(c);
    // Leaves the test at once, so a call that wrongly succeeds is reported as such.
    FAIL() << "no failure";
  } catch (const mwhost::EServerDBException& e) {
    // The message has to hold both the server's Java text and the caption of the operation that
    // failed, so a user can tell what was being done.
    EXPECT_NE(std::string(e.what()).find("Access denied"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("Получение кол-ва выполняющихся заданий"), std::string::npos) << e.what();
  }
}
