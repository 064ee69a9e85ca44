// The byte layout of the websocket link's messages and the helpers that write and read
// their contents.
//
// One binary websocket message carries one request, reply or server push: a three-byte
// prefix ("mpc": plain MessagePack body; "mpg": a gzip stream whose inflated content is
// the body), then the body, a plain run of MessagePack values. The writers append one
// value to a stream and the readers consume one value from the stream's position; the
// Try readers return false, leaving their out value alone, when the stream holds no
// more data. Texts are UTF-8 both in the program and on the wire.
//
// `TWebSocketCommandContext` assembles one outgoing message (prefix, then the values
// written through `GetOutputStream`, gzip-compressed for "mpg"). `PlanFrames` splits a
// message into websocket frames of at most the buffer size. `OpenMessageBody` checks a
// received message's prefix and gives the stream its body is read from; inflated bodies
// are capped in size.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/streams.h"
#include "core/variant.h"

namespace apsbridge {

// Malformed data received over the websocket link (bad MessagePack, corrupt gzip, a body
// inflating past its cap).
class EWebSocketDataError : public core::EWException {
 public:
  using core::EWException::EWException;
  const char* ClassName() const override { return "EWebSocketDataError"; }
};

extern const char* const kPlainPrefix;       // "mpc"
extern const char* const kCompressedPrefix;  // "mpg"
// Default cap of an inflated message body (bytes).
constexpr std::int64_t kDefaultMaxInflatedSize = 256LL * 1024 * 1024;

void WriteInt64(std::int64_t value, core::TStream& stream);
void WriteBoolean(bool value, core::TStream& stream);
void WriteString(const std::string& value, core::TStream& stream);
void WriteUTF8String(const std::string& value, core::TStream& stream);
void WriteBinary(const std::string& bytes, core::TStream& stream);
void WriteDouble(double value, core::TStream& stream);
void WriteNil(core::TStream& stream);
// Null: nil; text: str; double: float 64; integer or Boolean: integer (true is -1);
// byte array: bin. Anything else fails the contract with "Неизвестный тип Variant".
void WriteVariant(const core::Variant& value, core::TStream& stream);

// Plain readers; at the end of the stream they raise core::EReadError, on a value of
// another type EWebSocketDataError.
int ReadIntFromStrm(core::TStream& stream);
std::int64_t ReadInt64FromStrm(core::TStream& stream);
double ReadDoubleFromStrm(core::TStream& stream);
bool ReadBooleanFromStrm(core::TStream& stream);
std::string ReadStringFromStrm(core::TStream& stream);
std::string ReadBinaryFromStrm(core::TStream& stream);
// nil: Null; integer: Int; float 32/64: Double; str: String; bin: Bytes. A bool or any
// other type fails the contract with "Неизвестное значение".
core::Variant ReadVariantFromStrm(core::TStream& stream);

bool TryReadIntFromStrm(core::TStream& stream, int& value);
bool TryReadBooleanFromStrm(core::TStream& stream, bool& value);
bool TryReadVariantFromStrm(core::TStream& stream, core::Variant& value);
// Up to count values read one after another as TryReadVariantFromStrm reads each,
// appended to values; answers how many came (fewer when the stream ended). A value that
// cannot be read raises as there, the stream standing at its start.
int TryReadVariantsFromStrm(core::TStream& stream, int count, core::VariantArray& values);

// Appends "mpc".
void WriteCommandPrefix(core::TStream& stream);

// One outgoing message being assembled; owns its streams.
class TWebSocketCommandContext {
 public:
  explicit TWebSocketCommandContext(bool compressed);
  ~TWebSocketCommandContext();
  TWebSocketCommandContext(const TWebSocketCommandContext&) = delete;
  TWebSocketCommandContext& operator=(const TWebSocketCommandContext&) = delete;

  bool Compressed() const { return gzip_ != nullptr || finished_compressed_; }
  // Where the command values go: the gzip stream for "mpg", else the message itself.
  core::TStream& GetOutputStream();
  // Completes the gzip data and returns the whole message (owned by the context). Called
  // once, after the last value.
  core::TMemoryStream& GetReadyForSendStream();

 private:
  core::TMemoryStream memory_;
  std::unique_ptr<core::TStream> gzip_;
  bool finished_compressed_ = false;
  bool ready_ = false;
};

// One websocket frame of an outgoing message.
struct TFramePlan {
  std::size_t offset;
  std::size_t size;
  bool binary;  // opcode 2; otherwise continuation (opcode 0)
  bool fin;
};
// Frames of at most bufferSize bytes: one binary frame with FIN when the message fits,
// otherwise a binary frame, continuations, FIN on the last only.
std::vector<TFramePlan> PlanFrames(std::size_t messageSize, std::size_t bufferSize);

// The body of a received message, positioned at its first value; nullptr when the
// message is shorter than 3 bytes or its prefix is neither "mpc" nor "mpg" (such a
// message is ignored). The returned stream owns a copy of the message.
std::unique_ptr<core::TStream> OpenMessageBody(core::Bytes message,
                                               std::int64_t maxInflatedSize = kDefaultMaxInflatedSize);

}  // namespace apsbridge
