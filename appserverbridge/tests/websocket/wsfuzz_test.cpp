// The client's reader fuzzed with fixed seeds: valid replies and pushes, mutated, go
// through the envelope, the reply decoders and the container's receive hook. Any input
// may fail with an exception; none may crash or make the reader allocate without bound.
// Inputs that once crashed stay below as cases.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <random>

#include "appserverbridge/wscontainer.h"
#include "appserverbridge/wsmsgpack.h"
#include "core/log.h"
#include "websocket/wsreplies.h"

using namespace apsbridge;
using core::Bytes;

namespace {

using Decode = std::function<void(core::TStream&)>;

// One valid message and the decoder that fits it. The decoder is null for pushes, which have no
// counter and are read value by value.
struct Seed {
  const char* what;
  Bytes message;
  Decode decode;  // reads what follows the counter
};

// Returns the finished message with its envelope, so mutations can hit the prefix and the gzip
// data as well as the values.
Bytes Message(bool compressed, const std::function<void(core::TStream&)>& values) {
  TWebSocketCommandContext ctx(compressed);
  values(ctx.GetOutputStream());
  return ctx.GetReadyForSendStream().Data();
}

Bytes FuzzReply(const char* name, bool compressed, const std::function<void(core::TStream&)>& values) {
  return Message(compressed, [&](core::TStream& o) {
    WriteString(name, o);
    // The counter may be any number, as DecodeOnce reads it and throws it away.
    WriteInt64(7, o);
    values(o);
  });
}

// Writes a cursor name, a count of two columns with eight values each, and then the rows block.
// That block opens with the row width 2, followed by six values for three rows; no row count is
// written.
void CursorReply(core::TStream& o) {
  WriteString("CUR-1", o);
  WriteInt64(2, o);
  for (const char* column : {"ID", "NAME"}) {
    WriteString(column, o);
    WriteString(column, o);
    WriteInt64(12, o);
    WriteString("VARCHAR2", o);
    WriteInt64(40, o);
    WriteInt64(0, o);
    WriteInt64(0, o);
    WriteBoolean(true, o);
  }
  WriteInt64(2, o);
  for (int i = 0; i < 3; ++i) {
    WriteInt64(i, o);
    WriteString("строка", o);
  }
}

// The order is fixed: the description block has to be consumed for the stream to stand at the row
// width.
void DecodeCursor(core::TStream& in) {
  websocket::ReadCursorDescriptionBlock(in);
  core::Variant rows;
  websocket::ReadRowsBlock(in, rows);
}

std::vector<Seed> Seeds() {
  const Decode rows = [](core::TStream& in) {
    core::Variant r;
    websocket::ReadRowsBlock(in, r);
  };
  const Decode outValues = [](core::TStream& in) {
    // Skips the number written ahead of the out values, the 5 in the "execute" seed; the block
    // itself starts with the count 2.
    ReadInt64FromStrm(in);
    websocket::ReadOutValuesBlock(in);
  };
  return {
      {"open cursor", FuzzReply("OpenCursor", false, CursorReply), DecodeCursor},
      {"open cursor gzip", FuzzReply("OpenCursor", true, CursorReply), DecodeCursor},
      {"fetch",
       FuzzReply("FetchCursor", false,
             [](core::TStream& o) {
               // Width 3, then twelve values: nine doubles, a binary, a nil and a text, which make
               // four rows of mixed types.
               WriteInt64(3, o);
               for (int i = 0; i < 9; ++i) WriteVariant(core::Variant(i * 1.5), o);
               WriteBinary("\x01\x02\x03", o);
               WriteNil(o);
               WriteString("x", o);
             }),
       rows},
      {"execute",
       FuzzReply("ExecuteCommand", false,
             [](core::TStream& o) {
               WriteInt64(5, o);
               WriteInt64(2, o);
               WriteString("out", o);
               WriteDouble(2.5, o);
             }),
       outValues},
      {"server time",
       FuzzReply("GetServerTime", false,
             [](core::TStream& o) {
               WriteInt64(1700000000000, o);
               WriteDouble(0.25, o);
             }),
       [](core::TStream& in) { websocket::ReadServerTimeReply(in); }},
      {"client updates",
       FuzzReply("CheckClientUpdates", false,
             [](core::TStream& o) {
               WriteBoolean(true, o);
               WriteBoolean(false, o);
               for (const char* t : {"a", "b", "c"}) WriteString(t, o);
             }),
       [](core::TStream& in) { websocket::ReadCheckClientUpdatesReply(in); }},
      {"scheduler", FuzzReply("GetSchedulerState", false, [](core::TStream& o) { WriteBoolean(true, o); }),
       [](core::TStream& in) { websocket::ReadSchedulerStateReply(in); }},
      {"versions",
       FuzzReply("GetVersions", true,
             [](core::TStream& o) {
               WriteString("1.0", o);
               WriteString("2.0", o);
             }),
       [](core::TStream& in) { websocket::ReadVersionsReply(in); }},
      {"error", FuzzReply("Error", false, [](core::TStream& o) { WriteString("java.lang.Exception: сбой", o); }),
       [](core::TStream& in) { ReadStringFromStrm(in); }},
      {"shutdown push",
       Message(false,
               [](core::TStream& o) {
                 WriteString("NotifyShutdown", o);
                 WriteString("Остановка", o);
                 WriteString("2031-05-06 07:08:09", o);
               }),
       nullptr},
      {"notify push",
       Message(true,
               [](core::TStream& o) {
                 // Built compressed, so the mutations of this push mostly strike the gzip data.
                 WriteString("NotifyMessage", o);
                 WriteInt64(1, o);
                 WriteString("текст", o);
                 WriteBinary(std::string(40, 'b'), o);
               }),
       nullptr},
  };
}

// Values that make MessagePack headers claim big or odd things.
constexpr std::uint8_t kInteresting[] = {0x00, 0x7f, 0x80, 0x90, 0xa0, 0xc0, 0xc1, 0xc2, 0xc3, 0xc4, 0xc6,
                                         0xca, 0xcb, 0xcf, 0xd9, 0xdb, 0xdc, 0xdd, 0xde, 0xdf, 0xe0, 0xff};

// Applies one to four random edits to a copy. The raw generator output is used with %, without the
// library's distributions, so a seed gives the same edits with every standard library.
Bytes Mutate(const Bytes& original, std::mt19937& rng) {
  Bytes m = original;
  const int edits = 1 + static_cast<int>(rng() % 4);
  // Truncation at position 0 empties the message, and the remainder by m.size() below would then
  // divide by zero.
  for (int e = 0; e < edits && !m.empty(); ++e) {
    const std::size_t at = rng() % m.size();
    switch (rng() % 6) {
      case 0: m[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
      case 1: m[at] = kInteresting[rng() % std::size(kInteresting)]; break;
      // Cuts the message off, which leaves headers that promise more than follows.
      case 2: m.resize(at); break;
      case 3: m.insert(m.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng())); break;
      case 4: m.erase(m.begin() + static_cast<std::ptrdiff_t>(at)); break;
      case 5: {  // repeat a stretch
        // Cut to what is left behind the position: in a message of 10 bytes with at = 8, no more
        // than 2 are repeated.
        const std::size_t len = std::min<std::size_t>(1 + rng() % 16, m.size() - at);
        // Copied out first, because a vector may not insert a range of its own elements into
        // itself.
        const Bytes piece(m.begin() + static_cast<std::ptrdiff_t>(at),
                          m.begin() + static_cast<std::ptrdiff_t>(at + len));
        m.insert(m.begin() + static_cast<std::ptrdiff_t>(at), piece.begin(), piece.end());
        break;
      }
    }
  }
  return m;
}

// The envelope and the decoder of the reply the message was made from. True when it
// decoded without an exception.
bool DecodeOnce(const Bytes& message, const Decode& decode) {
  // std::bad_alloc derives from std::exception, so its handler has to stand first; otherwise a
  // huge allocation would count as an ordinary refusal.
  try {
    auto body = OpenMessageBody(message, 1 << 20);
    // No body counts as refused, the same as an exception.
    if (!body) return false;
    const std::string name = ReadStringFromStrm(*body);
    if (!decode) {
      core::Variant value;
      // A push has no fixed layout here, so values are read until none is left; a malformed one
      // leaves the loop by an exception.
      while (TryReadVariantFromStrm(*body, value)) {
      }
      return true;
    }
    ReadInt64FromStrm(*body);
    decode(*body);
    return true;
  } catch (const std::bad_alloc&) {
    throw;  // unbounded allocation is a fault, not a refusal
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

TEST(WsFuzz, MutatedRepliesNeverCrashTheReader) {
  // The receive hook logs what it drops: keep the test's output short.
  const auto old = core::SetLogSink([](const std::string&) {});
  TWebSocketContainer container("127.0.0.1", "1", "/ws", "", 8192, 0, false);
  // The same limit of 1 << 20, or 1048576, that DecodeOnce passes to OpenMessageBody, so both
  // paths refuse by the same measure.
  container.SetMaxMessageSize(1 << 20);
  int decoded = 0, refused = 0;
  std::uint32_t seedNumber = 0;
  for (const Seed& seed : Seeds()) {
    // A seed that does not decode would make its mutations test little more than the first
    // refusal, so the test stops there.
    ASSERT_TRUE(DecodeOnce(seed.message, seed.decode)) << seed.what;  // the unmutated seed is valid
    // Each seed has its own generator, started at 1000, 1001 and so on, so a failure repeats
    // exactly and a seed added at the end leaves the earlier sequences unchanged.
    std::mt19937 rng(1000 + seedNumber++);
    for (int i = 0; i < 400; ++i) {
      Bytes mutated = Mutate(seed.message, rng);
      (DecodeOnce(mutated, seed.decode) ? decoded : refused)++;
      // Gets the same bytes that DecodeOnce has just read. There is no catch here: the hook has to
      // deal with bad input itself, and an exception coming out of it fails the test.
      container.OnReceiveData(mutated);
    }
  }
  core::SetLogSink(old);
  // The mutations reach both outcomes, so the readers were exercised on both paths.
  EXPECT_GT(decoded, 0);
  EXPECT_GT(refused, 0);
}
