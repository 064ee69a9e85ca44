/*
 * Checks how values become MessagePack bytes and back, and how those bytes are wrapped for
 * sending. Values are written to a memory stream, the stream is rewound, and they are read in the
 * same order. At the end of the data the single-value Try readers return false and keep the
 * target, while data that is cut short or malformed raises EWebSocketDataError. A command context
 * collects values, optionally compresses them and puts a three-byte prefix in front;
 * OpenMessageBody turns such a message back into a readable stream. The last test covers the
 * splitting of a message into frames.
 */
#include <gtest/gtest.h>

#include "appserverbridge/wsmsgpack.h"
#include "core/exceptions.h"
#include "websocket/gzipstreams.h"

using namespace apsbridge;
using core::Bytes;
using core::TMemoryStream;
using core::Variant;
using core::VariantArray;

namespace {

TMemoryStream FromBytes(Bytes bytes) { return TMemoryStream(std::move(bytes)); }

}  // namespace

TEST(WsMsgpack, VariantWritesItsWireType) {
  struct Case {
    Variant value;
    Bytes expected;
  };
  // A boolean goes out as an integer, not as a MessagePack boolean, and an array goes out as
  // binary with one byte per element: 7 and 255 become c4 02 07 ff. A large positive integer uses
  // the unsigned 64-bit form cf.
  const Case cases[] = {
      {Variant::Null(), {0xc0}},
      {Variant(true), {0xff}},  // -1
      {Variant(false), {0x00}},
      {Variant(5), {0x05}},
      {Variant(std::int64_t{1} << 40), {0xcf, 0, 0, 1, 0, 0, 0, 0, 0}},
      {Variant("ab"), {0xa2, 'a', 'b'}},
      {Variant(1.5), {0xcb, 0x3f, 0xf8, 0, 0, 0, 0, 0, 0}},
      {Variant(2.0), {0xcb, 0x40, 0, 0, 0, 0, 0, 0, 0}},  // no fraction: still float 64
      {Variant(-0.0), {0xcb, 0x80, 0, 0, 0, 0, 0, 0, 0}},
      {Variant(Bytes{1, 2, 3}), {0xc4, 3, 1, 2, 3}},
      {Variant(VariantArray{Variant(7), Variant(255)}), {0xc4, 2, 7, 255}},
  };
  for (const Case& c : cases) {
    // A new stream for each case, so its data is exactly one encoded value.
    TMemoryStream s;
    WriteVariant(c.value, s);
    EXPECT_EQ(s.Data(), c.expected) << c.value.DebugString();
  }
}

// A variant that was never assigned is not the same as null, which is written as nil. A date has
// no wire form either, so callers have to convert it first.
TEST(WsMsgpack, VariantOfUnknownKindFailsTheContract) {
  TMemoryStream s;
  for (const Variant& v : {Variant(), Variant::FromDateTime(core::TDateTime(45000.5))}) {
    try {
      WriteVariant(v, s);
      FAIL() << "no failure";
    } catch (const core::EContractFailed& e) {
      EXPECT_STREQ(e.what(), "Неизвестный тип Variant");
    }
  }
  // The kind is checked before anything is written, so a refused value leaves no partial bytes in
  // the message.
  EXPECT_EQ(s.Size(), 0);
}

TEST(WsMsgpack, ValuesRoundTrip) {
  TMemoryStream s;
  WriteInt64(-70000, s);
  WriteBoolean(true, s);
  WriteString("Привет, мир", s);
  // The length is given explicitly because the data starts with a zero byte, at which a plain C
  // string would end.
  WriteBinary(std::string("\x00\xff", 2), s);
  WriteDouble(-2.25, s);
  WriteNil(s);
  WriteVariant(Variant(Bytes{9, 8, 7}), s);
  // Empty binary must come back as empty binary, not as null.
  WriteVariant(Variant(Bytes{}), s);
  // Writing leaves the position at the end, so reading needs the rewind.
  s.SetPosition(0);
  EXPECT_EQ(ReadInt64FromStrm(s), -70000);
  EXPECT_TRUE(ReadBooleanFromStrm(s));
  EXPECT_EQ(ReadStringFromStrm(s), "Привет, мир");
  EXPECT_EQ(ReadBinaryFromStrm(s), std::string("\x00\xff", 2));
  EXPECT_EQ(ReadDoubleFromStrm(s), -2.25);
  EXPECT_TRUE(ReadVariantFromStrm(s).IsNull());
  EXPECT_EQ(ReadVariantFromStrm(s).AsBytes(), (Bytes{9, 8, 7}));
  EXPECT_TRUE(ReadVariantFromStrm(s).AsBytes().empty());
  // Everything has been consumed. Unlike the Try readers, this one reports the end of data as an
  // exception.
  EXPECT_THROW(ReadIntFromStrm(s), core::EReadError);
}

TEST(WsMsgpack, CyrillicTextTravelsAsUtf8) {
  TMemoryStream s;
  WriteString("Ж", s);
  // One letter but two UTF-8 bytes, so the marker holds length 2.
  EXPECT_EQ(s.Data(), (Bytes{0xa2, 0xd0, 0x96}));
}

// ReadIntFromStrm keeps the low 32 bits: 2^32 + 7 reads as 7 without an error. Values that may be
// larger need the variant or 64-bit reader.
TEST(WsMsgpack, IntegersTruncateTo32BitsAndVariantReadsEveryWidth) {
  TMemoryStream s;
  WriteInt64((std::int64_t{1} << 32) + 7, s);
  WriteInt64(std::numeric_limits<std::int64_t>::min(), s);
  // Written as raw bytes because WriteVariant produces the 64-bit form. The reader must accept the
  // short form too and widen it to a double.
  s.WriteBuffer("\xca\x3f\xc0\x00\x00", 5);  // float 32: 1.5
  s.SetPosition(0);
  EXPECT_EQ(ReadIntFromStrm(s), 7);
  EXPECT_EQ(ReadVariantFromStrm(s).AsInt64(), std::numeric_limits<std::int64_t>::min());
  const Variant f = ReadVariantFromStrm(s);
  EXPECT_EQ(f.Type(), core::VarType::Double);
  EXPECT_EQ(f.AsDouble(), 1.5);
}

// The byte c3 is a valid MessagePack true, so this is a contract failure and not a data error.
// Booleans need ReadBooleanFromStrm; WriteVariant itself sends them as integers.
TEST(WsMsgpack, BoolReadAsVariantFails) {
  TMemoryStream s = FromBytes({0xc3});
  try {
    ReadVariantFromStrm(s);
    FAIL() << "no failure";
  } catch (const core::EContractFailed& e) {
    EXPECT_STREQ(e.what(), "Неизвестное значение");
  }
  Variant out(42);
  TMemoryStream t = FromBytes({0x90});  // an array is no variant either
  EXPECT_THROW(TryReadVariantFromStrm(t, out), core::EContractFailed);
  // A failed read leaves the caller's variant as it was.
  EXPECT_EQ(out.AsInt(), 42);
}

// A reply may end early, so a caller can preset a default and keep it when the value is absent.
TEST(WsMsgpack, TryReadersAtTheEndLeaveTheValue) {
  TMemoryStream s;
  WriteString("Reply", s);
  WriteInt64(3, s);
  s.SetPosition(0);
  ReadStringFromStrm(s);
  int i = 0;
  EXPECT_TRUE(TryReadIntFromStrm(s, i));
  EXPECT_EQ(i, 3);
  i = 99;
  bool b = true;
  Variant v(5);
  EXPECT_FALSE(TryReadIntFromStrm(s, i));
  EXPECT_FALSE(TryReadBooleanFromStrm(s, b));
  EXPECT_FALSE(TryReadVariantFromStrm(s, v));
  EXPECT_EQ(i, 99);
  EXPECT_TRUE(b);
  EXPECT_EQ(v.AsInt(), 5);
}

TEST(WsMsgpack, MalformedInputIsADataError) {
  // The lengths come from the data itself and may promise more than follows: a5 announces five
  // bytes and two are there. The huge lengths must be refused in the same way.
  const Bytes cases[] = {
      {0xa5, 'a', 'b'},                // str cut short
      {0xcd, 0x01},                    // uint16 cut short
      {0xdd, 0xff, 0xff, 0xff, 0xff},  // array of 4G elements, no data
      {0xc6, 0x7f, 0xff, 0xff, 0xff},  // bin of 2 GB, no data
      {0xc1},                          // never used
  };
  for (const Bytes& bytes : cases) {
    TMemoryStream s = FromBytes(bytes);
    core::Variant v;
    EXPECT_THROW(TryReadVariantFromStrm(s, v), EWebSocketDataError) << int(bytes[0]);
  }
  // Well-formed values of another kind count as data errors for the typed readers.
  TMemoryStream wrongKind = FromBytes({0xa1, 'x'});
  EXPECT_THROW(ReadInt64FromStrm(wrongKind), EWebSocketDataError);
  TMemoryStream notText = FromBytes({0x01});
  EXPECT_THROW(ReadStringFromStrm(notText), EWebSocketDataError);
}

// Every width of every scalar kind reads as its value; the same bytes cut anywhere short
// raise a data error and leave the position where it was.
TEST(WsMsgpack, ScalarsOfEveryWidthAndTheirTruncations) {
  struct Case {
    Bytes bytes;
    Variant expected;
  };
  // Signed and unsigned forms must not be mixed up: cc ff is 255, while d1 ff fe is -2. The value
  // ce ff ff ff ff is 4294967295 and must not wrap to -1.
  const Case cases[] = {
      {{0xc0}, Variant::Null()},
      {{0x7f}, Variant(127)},
      {{0xe0}, Variant(-32)},
      {{0xcc, 0xff}, Variant(255)},
      {{0xcd, 0x12, 0x34}, Variant(0x1234)},
      {{0xce, 0xff, 0xff, 0xff, 0xff}, Variant(std::int64_t{0xffffffff})},
      {{0xcf, 0, 0, 0, 1, 0, 0, 0, 2}, Variant((std::int64_t{1} << 32) + 2)},
      {{0xd0, 0x80}, Variant(-128)},
      {{0xd1, 0xff, 0xfe}, Variant(-2)},
      {{0xd2, 0x80, 0, 0, 0}, Variant(std::int64_t{-2147483648LL})},
      {{0xd3, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfd}, Variant(-3)},
      {{0xca, 0xbf, 0xc0, 0, 0}, Variant(-1.5)},
      {{0xcb, 0x40, 0x09, 0x21, 0xfb, 0x54, 0x44, 0x2d, 0x18}, Variant(3.141592653589793)},
      {{0xa0}, Variant("")},
      {{0xa3, 'a', 'b', 'c'}, Variant("abc")},
      {{0xd9, 2, 'x', 'y'}, Variant("xy")},
      {{0xda, 0, 1, 'z'}, Variant("z")},
      {{0xdb, 0, 0, 0, 2, 'p', 'q'}, Variant("pq")},
      {{0xc4, 2, 1, 2}, Variant(Bytes{1, 2})},
      {{0xc5, 0, 1, 9}, Variant(Bytes{9})},
      {{0xc6, 0, 0, 0, 0}, Variant(Bytes{})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.DebugString());
    // The value is stored twice in a row, so a reader that takes a byte too many or too few fails
    // on the second copy. The first copy goes through the plain reader, the second through the Try
    // reader.
    Bytes twice = c.bytes;
    twice.insert(twice.end(), c.bytes.begin(), c.bytes.end());
    TMemoryStream s = FromBytes(twice);
    const Variant first = ReadVariantFromStrm(s);
    EXPECT_EQ(first.Type(), c.expected.Type());
    EXPECT_EQ(first, c.expected);
    Variant second;
    ASSERT_TRUE(TryReadVariantFromStrm(s, second));
    EXPECT_EQ(second, c.expected);
    EXPECT_EQ(s.Position(), s.Size());
    // Starts at 1 because an empty stream is a normal end, not an error. For cd 12 34 the cuts are
    // cd and cd 12; one-byte values have none.
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      TMemoryStream shorter = FromBytes(Bytes(c.bytes.begin(), c.bytes.begin() + cut));
      Variant v(7);
      EXPECT_THROW(TryReadVariantFromStrm(shorter, v), EWebSocketDataError) << cut;
      // The position is back at the marker, so the failed read has consumed nothing.
      EXPECT_EQ(shorter.Position(), 0) << cut;
      EXPECT_EQ(v, Variant(7)) << cut;
    }
  }
}

// Values read in a run: as many as asked or as the stream holds, the position after the
// last; a value cut short raises with the stream at its start and those before it kept.
TEST(WsMsgpack, ValuesReadInARun) {
  // The values take 1, 3, 9, 1 and 9 bytes. Three of them therefore end at position 13 and all
  // five at 23.
  const Bytes bytes{0x01, 0xa2, 'a', 'b', 0xcb, 0x3f, 0xf8, 0, 0, 0, 0, 0, 0, 0xc0, 0xd3, 0, 0, 0, 0, 0, 0, 1, 0};
  const VariantArray all{Variant(1), Variant("ab"), Variant(1.5), Variant::Null(), Variant(256)};
  struct Case {
    int count;
    int read;
    std::int64_t position;
  };
  for (const Case& c : {Case{0, 0, 0}, Case{3, 3, 13}, Case{5, 5, 23}, Case{9, 5, 23}}) {
    SCOPED_TRACE(c.count);
    TMemoryStream s = FromBytes(bytes);
    // An element already present shows that values are appended and the list is not cleared.
    VariantArray values{Variant("before")};
    EXPECT_EQ(TryReadVariantsFromStrm(s, c.count, values), c.read);
    EXPECT_EQ(s.Position(), c.position);
    VariantArray expected{Variant("before")};
    expected.insert(expected.end(), all.begin(), all.begin() + c.read);
    EXPECT_EQ(values, expected);
  }
  TMemoryStream ended = FromBytes(bytes);
  ended.SetPosition(ended.Size());
  VariantArray none;
  EXPECT_EQ(TryReadVariantsFromStrm(ended, 4, none), 0);
  EXPECT_TRUE(none.empty());

  // Two whole values, then a string that promises five bytes and has one. The position stays at 2,
  // where the broken value starts.
  TMemoryStream cut = FromBytes({0x01, 0x02, 0xd9, 5, 'a'});
  VariantArray some;
  EXPECT_THROW(TryReadVariantsFromStrm(cut, 3, some), EWebSocketDataError);
  EXPECT_EQ(some, (VariantArray{Variant(1), Variant(2)}));
  EXPECT_EQ(cut.Position(), 2);
}

TEST(WsMsgpack, DeepNestingIsRefused) {
  // The input is well-formed and only very deep. An empty array raises EContractFailed in an
  // earlier test, so the data error here comes from the nesting, which would otherwise cost stack
  // with each level.
  Bytes deep(10000, 0x91);  // arrays of one array...
  deep.push_back(0xc0);
  TMemoryStream s = FromBytes(deep);
  core::Variant v;
  EXPECT_THROW(TryReadVariantFromStrm(s, v), EWebSocketDataError);
}

TEST(WsEnvelope, PlainContextStartsWithPrefix) {
  TWebSocketCommandContext ctx(false);
  WriteString("GetVersions", ctx.GetOutputStream());
  WriteInt64(1, ctx.GetOutputStream());
  TMemoryStream& msg = ctx.GetReadyForSendStream();
  // The prefix is followed directly by the values; ab is the marker of an 11-byte string.
  const Bytes expected = {'m', 'p', 'c', 0xab, 'G', 'e', 't', 'V', 'e', 'r', 's', 'i', 'o', 'n', 's', 0x01};
  EXPECT_EQ(msg.Data(), expected);
  // Once the message is ready it is closed for writing, so all values must be written beforehand.
  EXPECT_THROW(ctx.GetOutputStream(), core::EContractFailed);
}

TEST(WsEnvelope, CompressedContextIsGzipAndReadsBack) {
  TWebSocketCommandContext ctx(true);
  const std::string sql(5000, 'x');
  WriteString("OpenCursor", ctx.GetOutputStream());
  WriteInt64(2, ctx.GetOutputStream());
  WriteString(sql, ctx.GetOutputStream());
  // Copied, as the stream belongs to the context.
  const Bytes msg = ctx.GetReadyForSendStream().Data();
  // Stops the test before the bytes are indexed.
  ASSERT_GT(msg.size(), 13u);
  EXPECT_EQ(std::string(msg.begin(), msg.begin() + 3), "mpg");
  EXPECT_EQ(msg[3], 0x1f);  // gzip magic
  EXPECT_EQ(msg[4], 0x8b);
  // The text alone is 5000 bytes, so this size shows that it was really compressed.
  EXPECT_LT(msg.size(), 200u);
  auto body = OpenMessageBody(msg);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(ReadStringFromStrm(*body), "OpenCursor");
  EXPECT_EQ(ReadInt64FromStrm(*body), 2);
  EXPECT_EQ(ReadStringFromStrm(*body), sql);
  core::Variant rest;
  EXPECT_FALSE(TryReadVariantFromStrm(*body, rest));
}

TEST(WsEnvelope, ReceivedMessages) {
  // A message that is too short or has an unknown prefix gives null, while a known prefix with a
  // broken body raises. The prefix is case-sensitive, and a bare "mpc" is a valid message without
  // values.
  EXPECT_EQ(OpenMessageBody({'m', 'p'}), nullptr);
  EXPECT_EQ(OpenMessageBody({'m', 'p', 'x', 0xc0}), nullptr);
  EXPECT_EQ(OpenMessageBody({'M', 'P', 'C', 0xc0}), nullptr);
  auto empty = OpenMessageBody({'m', 'p', 'c'});
  ASSERT_NE(empty, nullptr);
  core::Variant v;
  EXPECT_FALSE(TryReadVariantFromStrm(*empty, v));
  // corrupt and truncated gzip
  TWebSocketCommandContext ctx(true);
  WriteString("Auth", ctx.GetOutputStream());
  Bytes good = ctx.GetReadyForSendStream().Data();
  Bytes corrupt = good;
  corrupt[corrupt.size() - 6] ^= 0x55;  // inside the CRC of the trailer
  EXPECT_THROW(OpenMessageBody(corrupt), EWebSocketDataError);
  // The gzip trailer is eight bytes, so only two bytes of the checksum remain. The compressed data
  // is complete, yet the message must still be refused.
  Bytes truncated(good.begin(), good.end() - 6);
  EXPECT_THROW(OpenMessageBody(truncated), EWebSocketDataError);
  EXPECT_THROW(OpenMessageBody({'m', 'p', 'g', 1, 2, 3}), EWebSocketDataError);
}

// The limit applies to the inflated size, since a small message can expand enormously. Binary of
// 100000 bytes needs a five-byte header, so 100005 is exactly enough: a body equal to the limit is
// accepted.
TEST(WsEnvelope, InflatedBodyIsCapped) {
  TWebSocketCommandContext ctx(true);
  WriteBinary(std::string(100000, '\0'), ctx.GetOutputStream());
  const Bytes msg = ctx.GetReadyForSendStream().Data();
  EXPECT_THROW(OpenMessageBody(msg, 50000), EWebSocketDataError);
  auto body = OpenMessageBody(msg, 100005);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(ReadBinaryFromStrm(*body).size(), 100000u);
}

TEST(WsFraming, FramesFollowTheBufferSize) {
  struct Case {
    std::size_t size, buffer;
    std::vector<TFramePlan> frames;
  };
  // Only the first frame is marked binary and only the last has fin. Ten bytes with a buffer of
  // four give frames of 4, 4 and 2. An exact multiple adds no empty frame at the end, but an empty
  // message still needs one frame.
  const Case cases[] = {
      {8192, 8192, {{0, 8192, true, true}}},
      {8193, 8192, {{0, 8192, true, false}, {8192, 1, false, true}}},
      {10, 4, {{0, 4, true, false}, {4, 4, false, false}, {8, 2, false, true}}},
      {8, 4, {{0, 4, true, false}, {4, 4, false, true}}},
      {0, 4, {{0, 0, true, true}}},
  };
  for (const Case& c : cases) {
    const auto frames = PlanFrames(c.size, c.buffer);
    // Stops here on a different count, because the loop below indexes both lists.
    ASSERT_EQ(frames.size(), c.frames.size()) << c.size;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i].offset, c.frames[i].offset);
      EXPECT_EQ(frames[i].size, c.frames[i].size);
      EXPECT_EQ(frames[i].binary, c.frames[i].binary);
      EXPECT_EQ(frames[i].fin, c.frames[i].fin);
    }
  }
}
