/*
 * Checks the framed channel, both over pairs made within one process and with raw bytes written to
 * a socket. Where a call waits for the other side, the peer runs on a second thread. Malformed
 * frames are put together by hand, so their length and kind can contradict what follows. The
 * payload cap is set by a function that names no channel, so a test that lowers it puts the
 * default back before it ends.
 */
#include "os/channel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace {

// Raw bytes of a frame as the peer would write them.
std::string RawFrame(std::uint32_t length, std::uint8_t kind, const std::string& payload) {
  std::string bytes;
  // The length goes out lowest byte first: 0x0102 becomes 02 01 00 00. It counts the header and
  // payload but not these four bytes.
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
  bytes.push_back(static_cast<char>(kind));
  // The kind is the header's first byte; the remaining header fields are zero.
  bytes.append(os::kFrameHeaderBytes - 1, '\0');
  return bytes + payload;
}

// ASSERT macros return from the enclosing function, so this helper must be void, and a failure
// here does not stop the calling test.
void WriteRaw(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

TEST(ChannelTest, SentFrameWaitsForItsReplyWhileTheHandlerServesThePeersFrames) {
  auto [customer, executor] = os::TChannel::CreatePair();
  // The init capture gives the lambda an ordinary reference, since C++17 does not let it capture a
  // structured binding by name.
  std::thread peer([&executor = executor] {
    std::optional<os::TFrame> sent = executor->Receive(5000);
    ASSERT_TRUE(sent);
    // Before it answers, the peer sends a frame of its own and posts one.
    EXPECT_EQ(executor->Send(74, 0, 0, 3, "result bytes"), 1);
    executor->Post(1328, 1, 0);
    executor->Reply(*sent, static_cast<std::int64_t>(sent->Payload.size()) + sent->CopyDataCode);
  });
  std::vector<std::string> seen;
  // The explicit length 6 keeps the leading zero byte, at which a plain C string would end. The
  // peer answers size plus code, 6 + 2 = 8.
  const std::int64_t answer = customer->Send(74, 0, 0, 2, std::string("\0TPF0\xff", 6),
                                             [&seen](os::TChannel& channel, const os::TFrame& frame) {
                                               seen.push_back(std::to_string(frame.Message) + "/" + frame.Payload);
                                               // The peer's Send waits for this reply before it can
                                               // answer ours; the posted frame expects none.
                                               if (frame.Kind == os::TFrameKind::Sent) channel.Reply(frame, 1);
                                             });
  peer.join();
  EXPECT_EQ(answer, 6 + 2);
  EXPECT_EQ(seen, (std::vector<std::string>{"74/result bytes", "1328/"}));
}

TEST(ChannelTest, FieldsAndPayloadCrossUnchanged) {
  auto [a, b] = os::TChannel::CreatePair();
  os::TFrame frame;
  // The values are picked to show losses: a negative number, one beyond 32 bits, and multi-byte
  // text with a line end.
  frame.Kind = os::TFrameKind::Posted;
  frame.Message = 1329;
  frame.WParam = -5;
  frame.LParam = std::int64_t{1} << 40;
  frame.Sequence = 77;
  frame.CopyDataCode = 9;
  frame.Payload = "строка\r\n";
  a->WriteFrame(frame);
  std::optional<os::TFrame> got = b->Receive(5000);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Kind, frame.Kind);
  EXPECT_EQ(got->Message, frame.Message);
  EXPECT_EQ(got->WParam, frame.WParam);
  EXPECT_EQ(got->LParam, frame.LParam);
  EXPECT_EQ(got->Sequence, frame.Sequence);
  EXPECT_EQ(got->CopyDataCode, frame.CopyDataCode);
  EXPECT_EQ(got->Payload, frame.Payload);
  EXPECT_FALSE(b->Receive(0)) << "nothing else was written";
}

TEST(ChannelTest, BadFramesAreDroppedWithAClearError) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  os::TChannel reader(fds[0]);
  // With a cap of 16, the 17-byte payload below is one byte too long.
  os::SetMaxFramePayload(16);
  // Longer than the cap: refused, its bytes skipped, the next frame read normally.
  WriteRaw(fds[1], RawFrame(os::kFrameHeaderBytes + 17, 1, std::string(17, 'x')));
  WriteRaw(fds[1], RawFrame(os::kFrameHeaderBytes + 2, 1, "ok"));
  EXPECT_THROW(reader.Receive(5000), os::EChannelError);
  std::optional<os::TFrame> next = reader.Receive(5000);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->Payload, "ok");
  // Shorter than a header, and of an unknown kind.
  WriteRaw(fds[1], RawFrame(3, 1, "").substr(0, 7));
  // Seven bytes were written, the four of the length and the three it announces, so the stream is
  // still aligned for the next frame.
  EXPECT_THROW(reader.Receive(5000), os::EChannelError);
  WriteRaw(fds[1], RawFrame(os::kFrameHeaderBytes, 42, ""));
  EXPECT_THROW(reader.Receive(5000), os::EChannelError);
  // Cut short: the writer ends in the middle of the payload.
  WriteRaw(fds[1], RawFrame(os::kFrameHeaderBytes + 10, 1, "abc"));
  // Ten payload bytes were announced and only three written, so the reader meets the end inside a
  // frame.
  close(fds[1]);
  try {
    reader.Receive(5000);
    FAIL() << "a frame cut short was read";
  } catch (const os::EChannelClosed&) {
    FAIL() << "a frame cut short must not read as a clean hang-up";
  } catch (const os::EChannelError& e) {
    EXPECT_NE(std::string(e.what()).find("обрезано"), std::string::npos) << e.what();
  }
  os::SetMaxFramePayload(os::kDefaultMaxFramePayload);
}

TEST(ChannelTest, WritingPastTheCapIsRefusedBeforeAnythingIsSent) {
  auto [a, b] = os::TChannel::CreatePair();
  os::SetMaxFramePayload(4);
  EXPECT_THROW(a->Send(74, 0, 0, 1, "12345"), os::EChannelError);
  os::SetMaxFramePayload(os::kDefaultMaxFramePayload);
  // An empty result shows that no part of the five-byte payload's frame reached the other end.
  EXPECT_FALSE(b->Receive(0));
}

TEST(ChannelTest, HangUpClosesTheWindowAndEndsAWaitingSend) {
  auto [a, b] = os::TChannel::CreatePair();
  EXPECT_TRUE(a->IsOpen());
  std::thread peer([&b = b] {
    ASSERT_TRUE(b->Receive(5000));
    b.reset();  // hangs up without answering
  });
  // The peer has taken the frame and hung up, so the waiting Send must end with an exception and
  // not sit waiting for a reply.
  EXPECT_THROW(a->Send(1328, 1, 0, 0, ""), os::EChannelClosed);
  peer.join();
  EXPECT_FALSE(a->IsOpen());
  EXPECT_THROW(a->Receive(0), os::EChannelClosed);
}

}  // namespace
