// Bad input: each case gets an "Error" reply (when its counter could be read) or closes
// its connection, is otherwise ignored, changes no data, and leaves other connections
// served. The command reader is fuzzed with fixed seeds over mutated valid messages.
#include <gtest/gtest.h>

#include <random>

#include "websocket/front_fixture.h"
#include "websocket/frontcodec.h"
#include "websocket/frontcommands.h"

namespace front_test {
namespace {

using std::int64_t;

// Error is a reply that carries the request's counter, Close ends the connection with a code, and
// Ignored leaves the connection able to serve the next request.
enum class Expect { Error, Close, Ignored };

// The message is a function because most session-bound cases need an id that exists only after the
// login inside the loop. The close code is read for Close alone: 1007 is WebSocket's invalid
// payload, 1009 a message too big.
struct BadCase {
  const char* name;
  std::function<std::string(const std::string& session)> message;
  Expect expect;
  int closeCode = 0;
};

// The cut must not exceed the message size: the subtraction is unsigned and would wrap, and substr
// would then return the message uncut.
std::string Truncated(const std::string& message, std::size_t cut) { return message.substr(0, message.size() - cut); }

// Every case runs on a new connection, since some of them end it, while one bystander stays
// connected throughout. The data snapshot is compared once, after the last case.
TEST_F(FrontTest, BadInputGetsAnErrorOrACloseAndChangesNothing) {
  const std::vector<BadCase> cases = {
      {"bad prefix",
       [](const std::string&) {
         return "xyz" + Pack({"GetVersions", int64_t{5}});
       },
       Expect::Ignored},
      {"too short", [](const std::string&) { return std::string("mp"); }, Expect::Ignored},
      {"empty body", [](const std::string&) { return std::string("mpc"); }, Expect::Close, 1007},
      {"truncated field",
       [](const std::string& s) {
         // The cut leaves "com" where the length still promises the six characters of "commit".
         // The counter comes earlier and is intact, so the reply can name request 5.
         return Truncated(Plain({"ExecuteCommand", int64_t{5}, s, "r", "commit"}), 3);
       },
       Expect::Error},
      {"truncated counter", [](const std::string&) { return Plain({"GetVersions"}) + "\xcf\x00\x00"; }, Expect::Close,
       1007},
      {"name not a string",
       [](const std::string&) {
         // A readable counter follows, yet the connection is closed: without a valid name the
         // message is not taken as a request.
         return Plain({int64_t{1}, int64_t{5}});
       },
       Expect::Close, 1007},
      {"bool in a variant position",
       [](const std::string& s) {
         return Plain({"ExecuteCommand", int64_t{5}, s, "r", "commit", int64_t{1}, "P", true, int64_t{4}});
       },
       Expect::Error},
      {"bool as a parameter count",
       [](const std::string& s) {
         return Plain({"ExecuteCommand", int64_t{5}, s, "r", "commit", true});
       },
       Expect::Error},
      {"parameter count past the message",
       [](const std::string& s) {
         // The count promises a million parameters and none follow, so the reader must stop at the
         // end of the message and not rely on the count.
         return Plain({"ExecuteCommand", int64_t{5}, s, "r", "commit", int64_t{1000000}});
       },
       Expect::Error},
      {"limit as text",
       [](const std::string& s) {
         return Plain({"OpenCursor", int64_t{5}, s, "r", "{}", "100"});
       },
       Expect::Error},
      {"session id as integer",
       [](const std::string&) {
         return Plain({"ExecuteCommand", int64_t{5}, int64_t{12}, "r", "commit"});
       },
       Expect::Error},
      {"corrupt gzip",
       [](const std::string&) {
         std::string m = Compressed({"GetVersions", int64_t{5}});
         // The loop skips the 3-byte prefix with the 10-byte gzip header, and leaves the 8-byte
         // trailer alone, so just the deflate data is damaged.
         for (std::size_t i = 13; i < m.size() - 8; ++i) m[i] = static_cast<char>(m[i] ^ 0x5a);
         return m;
       },
       Expect::Close, 1007},
      {"gzip body inflating past its cap",
       [](const std::string&) {
         // A run of one letter compresses to very little, so the message passes the size limit on
         // the wire and exceeds the cap only while inflating.
         return Compressed({"ConvertToSql", int64_t{5}, std::string(kTestMessageCap + 1, 'a')});
       },
       Expect::Close, 1009},
      {"message over the size cap",
       [](const std::string&) {
         // The text alone fills the cap; the name, the counter and the prefix push the message
         // over it.
         return Plain({"ConvertToSql", int64_t{5}, std::string(kTestMessageCap, 'a')});
       },
       Expect::Close, 1009},
      {"huge declared string",
       [](const std::string&) {
         // The request is complete before the extra bytes, a MessagePack string header declaring
         // 4294967295 bytes with none behind it. The request is still answered, and the length
         // must not lead to an allocation.
         return Plain({"GetVersions", int64_t{5}}) + "\xdb\xff\xff\xff\xff";
       },
       Expect::Ignored},
  };
  TPeer bystander(Port());
  const std::string bystanderSession = Login(bystander, "user", kUserPassword);
  const std::string before = Snapshot();
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPeer peer(Port());
    const std::string session = Login(peer, "admin", kAdminPassword);
    peer.Send(c.message(session));
    if (c.expect == Expect::Ignored) {
      // Ignored (or trailing bytes after a whole request): the connection goes on.
      peer.Send(Plain({"GetVersions", int64_t{6}}));
      TMessage next = peer.Next();
      // A case with a whole request in front of its trailing bytes is answered first under counter
      // 5; that reply is passed over to reach the one for 6.
      if (next.Int(1) == 5) next = peer.Next();
      EXPECT_EQ(next.Int(1), 6);
    } else if (c.expect == Expect::Error) {
      TMessage reply = peer.Next();
      EXPECT_EQ(reply.Str(0), "Error");
      EXPECT_EQ(reply.Int(1), 5);
      // Asserted, not just expected, because the next check reads the third field.
      ASSERT_EQ(reply.Size(), 3u);
      EXPECT_FALSE(reply.Str(2).empty());
    } else {
      TReceived r = peer.Receive();
      EXPECT_FALSE(r.Message) << "closed, not answered";
      EXPECT_EQ(r.CloseCode, c.closeCode);
    }
    bystander.Send(Plain({"GetVersions", int64_t{7}}));
    EXPECT_EQ(bystander.Next().Str(0), "GetVersions") << "the other connection is served";
  }
  EXPECT_EQ(Snapshot(), before);
}

// The reader behind every connection, fed mutated valid messages: it answers, ignores or
// refuses each one with EFrontBadMessage, and never crashes.
TEST_F(FrontTest, FuzzedMessagesAreAnsweredIgnoredOrRefused) {
  // The reader is called directly, without a socket, so an exception reaches the test. The peer
  // below serves only to obtain a valid session for the seed messages.
  appserver::wsfront::TFrontCommands commands(*server_, kTestMessageCap, nullptr, nullptr);
  appserver::wsfront::TConnectionAccess access;
  TPeer peer(Port());
  const std::string session = Login(peer, "user", kUserPassword);
  const std::vector<std::string> seeds = {
      Plain({"GetVersions", int64_t{1}}),
      Plain({"ExecuteCommand", int64_t{2}, session, "r", "rollback", int64_t{1}, "P", int64_t{5}, int64_t{4}}),
      Plain({"OpenCursor", int64_t{3}, session, "r", "{\"class\":\"x\"}", int64_t{100}, int64_t{1}, "A", 2.5,
             int64_t{6}}),
      Plain({"CallProcedure", int64_t{4}, session, "r", "NAX_NOTHING", int64_t{1}, int64_t{1}, int64_t{12}, "v"}),
      Plain({"FetchCursor", int64_t{5}, session, "r", "c", int64_t{10}}),
      Plain({"CheckClientUpdates", int64_t{6}, session, "1", "2"}),
      Compressed({"ConvertToSql", int64_t{7}, "{}"}),
      Plain({"NotifyShutdown", int64_t{8}, "m", "2099-01-01 00:00:00", "a", "b"}),
  };
  const std::string before = Snapshot();
  int refused = 0, answered = 0;
  // The standard fixes the numbers mt19937 gives for a seed, so the draws repeat from run to run.
  // Four seeds of 1500 messages make 6000, all run through the same commands and access objects,
  // so state left by one message is there for the next.
  for (unsigned seed = 1; seed <= 4; ++seed) {
    std::mt19937 random(seed);
    for (int i = 0; i < 1500; ++i) {
      std::string m = seeds[random() % seeds.size()];
      const int edits = 1 + static_cast<int>(random() % 4);
      // A cut at position 0 empties the message; without the check, the next edit would take a
      // remainder by zero.
      for (int e = 0; e < edits && !m.empty(); ++e) {
        const std::size_t at = random() % m.size();
        // The edits are a flipped bit, a cut, an inserted byte and an overwritten byte. They add
        // up on the same message, so a later edit works on what the earlier ones left.
        switch (random() % 4) {
          case 0: m[at] = static_cast<char>(m[at] ^ (1 << (random() % 8))); break;
          case 1: m.resize(at); break;
          case 2: m.insert(at, 1, static_cast<char>(random())); break;
          default: m[at] = static_cast<char>(random()); break;
        }
      }
      try {
        // A message that yields no reply and no exception counts as neither. Any exception type
        // other than EFrontBadMessage escapes the loop and fails the test.
        if (commands.Run(m, access).Reply) ++answered;
      } catch (const appserver::wsfront::EFrontBadMessage&) {
        ++refused;
      }
    }
  }
  // Both counters must move, or the mutations would be exercising only one side of the reader.
  EXPECT_GT(refused, 0);
  EXPECT_GT(answered, 0);
  EXPECT_EQ(Snapshot(), before) << "the user session may not announce maintenance";
}

// Cases the fuzzing found or that stand for its classes: each is refused, not a crash.
TEST_F(FrontTest, MessagesThatOnceLookedDangerousAreRefused) {
  appserver::wsfront::TFrontCommands commands(*server_, kTestMessageCap, nullptr, nullptr);
  appserver::wsfront::TConnectionAccess access;
  // The lengths are given explicitly because a plain literal would end at its first zero byte: the
  // last case is 7 bytes long with the zero included.
  const std::vector<std::string> cases = {
      std::string("mpc\xa5Hello", 9),                                             // a name cut short
      std::string("mpc\xabGetVersions\xcf\xff\xff\xff\xff\xff\xff\xff\xff", 24),  // a counter past int64
      std::string("mpc\x9f", 4) + Pack({"GetVersions", int64_t{1}}),              // an array header as the name
      std::string("mpg\x1f\x8b\x08\x00", 7),                                      // a gzip header alone
  };
  for (const std::string& m : cases) EXPECT_THROW(commands.Run(m, access), appserver::wsfront::EFrontBadMessage);
}

}  // namespace
}  // namespace front_test
