/*
 * Decodes and encodes binary messages made of a three-byte prefix and a MessagePack body, plain
 * after "mpc" and gzip-compressed after "mpg". OpenFrontBody yields the whole body and
 * PeekFrontBody only its beginning. TFrontReader walks a body value by value: its typed reads take
 * a value through Next, which moves the offset, and then check the type, so a value of the wrong
 * type is already consumed when the error is raised. TFrontWriter appends values to one buffer,
 * and Finish puts the prefix before them. Malformed input is raised as EFrontBadMessage, an
 * oversized inflated body as EFrontMessageTooBig.
 */
#include "websocket/frontcodec.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <msgpack.hpp>

#include "core/zstream.h"

namespace appserver::wsfront {

namespace {

// Nesting allowed inside one value; Next refuses deeper arrays and maps.
constexpr std::size_t kMaxDepth = 16;

[[noreturn]] void RaiseInflateFault(const core::EInflateError& e) {
  switch (e.Fault()) {
    case core::TInflateFault::TooBig:
      throw EFrontMessageTooBig("Распакованное сообщение превышает допустимый размер");
    case core::TInflateFault::Truncated: throw EFrontBadMessage("Сжатое сообщение обрывается");
    case core::TInflateFault::Corrupt: break;
  }
  throw EFrontBadMessage("Сжатое сообщение повреждено");
}

std::string Inflate(std::string_view gz, std::size_t cap) {
  try {
    return core::GzipDecompress(gz, cap);
  } catch (const core::EInflateError& e) {
    RaiseInflateFault(e);
  }
}

// Stops the inflater once the head a caller asked for is out.
struct THeadComplete {};

// The first maxBytes bytes of a gzip body, inflating no further than them (one zlib step at
// a time), so a small look at a large compressed message costs a small amount of memory.
std::string InflateHead(std::string_view gz, std::size_t maxBytes) {
  std::string out;
  // Leaves before the gzip data is looked at, so with maxBytes 0 even a damaged body gives an
  // empty head.
  if (maxBytes == 0) return out;
  // The inflater gets no real size limit, since the sink below ends the work as soon as enough
  // bytes are out.
  core::TInflater in(core::TZlibFormat::Gzip, std::numeric_limits<std::uint64_t>::max());
  const core::TBytesSink sink = [&out, maxBytes](const std::uint8_t* data, std::size_t size) {
    // With maxBytes 10 and chunks of 6 bytes, the first is taken whole and the second gives min(6,
    // 4) = 4 bytes, after which the sink throws. That throw keeps out.size() below maxBytes on
    // each entry, so the subtraction can't wrap.
    out.append(reinterpret_cast<const char*>(data), std::min(size, maxBytes - out.size()));
    if (out.size() >= maxBytes) throw THeadComplete{};
  };
  try {
    in.Feed(gz.data(), gz.size(), sink);
    // Reached only when the input ran out before the head was full. Once the head is full, damage
    // further on in the body goes unnoticed.
    in.Finish(sink);
  } catch (const THeadComplete&) {
  } catch (const core::EInflateError& e) {
    RaiseInflateFault(e);
  }
  return out;
}

}  // namespace

std::optional<TFrontBody> OpenFrontBody(std::string_view message, std::size_t maxInflated) {
  // No value means that the prefix is not one of the two; a known prefix with a broken gzip body
  // throws instead. The three bytes "mpc" alone are a valid message with an empty body.
  if (message.size() < 3) return std::nullopt;
  const std::string_view prefix = message.substr(0, 3);
  // maxInflated bounds only the compressed form; a plain body is copied at its full length.
  if (prefix == "mpc") return TFrontBody{std::string(message.substr(3)), false};
  if (prefix == "mpg") return TFrontBody{Inflate(message.substr(3), maxInflated), true};
  return std::nullopt;
}

// The cut falls at a byte count, not at a value's end, so a reader over the result may find its
// last value incomplete.
std::optional<TFrontBody> PeekFrontBody(std::string_view message, std::size_t maxBytes) {
  if (message.size() < 3) return std::nullopt;
  const std::string_view prefix = message.substr(0, 3);
  if (prefix == "mpc") return TFrontBody{std::string(message.substr(3, maxBytes)), false};
  if (prefix == "mpg") return TFrontBody{InflateHead(message.substr(3), maxBytes), true};
  return std::nullopt;
}

std::string GzipBytes(std::string_view plain) { return core::GzipCompress(plain); }

// ---- reading ----

struct TFrontReader::TValue {
  msgpack::object_handle Handle;
  const msgpack::object& Get() const { return Handle.get(); }
};

TFrontReader::TValue TFrontReader::Next() {
  if (AtEnd()) throw EFrontBadMessage("Сообщение закончилось раньше ожидаемого значения");
  // With 20 bytes left each size limit is 20, so an array header that declares 1000 elements is
  // refused instead of being given memory for them.
  const std::size_t n = body_.size() - offset_;
  // Every length a value declares is bounded by what the message still holds.
  const msgpack::unpack_limit limit(n, n, n, n, n, kMaxDepth);
  std::size_t used = 0;
  try {
    TValue v{msgpack::unpack(body_.data() + offset_, n, used, nullptr, nullptr, limit)};
    // Moved only after a successful unpack, so a value that fails to decode leaves the reader
    // where it was.
    offset_ += used;
    return v;
  } catch (const msgpack::insufficient_bytes&) {
    // This handler has to come before the one for std::exception, from which insufficient_bytes
    // also derives.
    throw EFrontBadMessage("Сообщение обрывается внутри значения");
  } catch (const std::exception& e) {
    throw EFrontBadMessage(std::string("Неверное значение MessagePack: ") + e.what());
  }
}

bool TFrontReader::NextIsString() const {
  if (AtEnd()) return false;
  const auto type = static_cast<unsigned char>(body_[offset_]);
  // Looks at the type byte without consuming it: 0xa0 to 0xbf carry the length in their low five
  // bits, so 0xa3 opens a 3-byte string, while 0xd9, 0xda and 0xdb are followed by a length of 1,
  // 2 or 4 bytes.
  return (type >= 0xa0 && type <= 0xbf) || type == 0xd9 || type == 0xda || type == 0xdb;
}

std::string TFrontReader::ReadString() {
  TValue v = Next();
  if (v.Get().type != msgpack::type::STR) throw EFrontBadMessage("Ожидалась строка");
  return std::string(v.Get().via.str.ptr, v.Get().via.str.size);
}

std::int64_t TFrontReader::ReadInt() {
  TValue v = Next();
  // Refers into v, which owns the decoded value, so v must live as long as o is used.
  const msgpack::object& o = v.Get();
  if (o.type == msgpack::type::POSITIVE_INTEGER) {
    // MessagePack integers reach 2^64 - 1; one above INT64_MAX would turn negative in the cast.
    if (o.via.u64 > static_cast<std::uint64_t>(INT64_MAX)) throw EFrontBadMessage("Целое число вне диапазона");
    return static_cast<std::int64_t>(o.via.u64);
  }
  if (o.type == msgpack::type::NEGATIVE_INTEGER) return o.via.i64;
  throw EFrontBadMessage("Ожидалось целое число");
}

bool TFrontReader::ReadBool() {
  TValue v = Next();
  if (v.Get().type != msgpack::type::BOOLEAN) throw EFrontBadMessage("Ожидалось логическое значение");
  return v.Get().via.boolean;
}

core::Variant TFrontReader::ReadValue() {
  TValue v = Next();
  const msgpack::object& o = v.Get();
  switch (o.type) {
    case msgpack::type::NIL: return core::Variant::Null();
    case msgpack::type::POSITIVE_INTEGER:
      if (o.via.u64 > static_cast<std::uint64_t>(INT64_MAX)) throw EFrontBadMessage("Целое число вне диапазона");
      return core::Variant(static_cast<long long>(o.via.u64));
    case msgpack::type::NEGATIVE_INTEGER: return core::Variant(static_cast<long long>(o.via.i64));
    case msgpack::type::FLOAT32:
    // msgpack-c widens a 32-bit float to double when unpacking, so both types are read from f64.
    case msgpack::type::FLOAT64: return core::Variant(o.via.f64);
    case msgpack::type::STR: return core::Variant(std::string(o.via.str.ptr, o.via.str.size));
    case msgpack::type::BIN: {
      const auto* p = reinterpret_cast<const std::uint8_t*>(o.via.bin.ptr);
      return core::Variant(core::Bytes(p, p + o.via.bin.size));
    }
    // Booleans end here too, along with arrays, maps and extension types; Value writes a Boolean
    // as 1 or 0, which comes back as an integer.
    default: throw EFrontBadMessage("Неизвестное значение");
  }
}

// ---- writing ----

struct TFrontWriter::TImpl {
  msgpack::sbuffer Buffer;
  // Declared after Buffer because it is built on a reference to it, and members are initialised in
  // order of declaration.
  msgpack::packer<msgpack::sbuffer> Packer{Buffer};
};

TFrontWriter::TFrontWriter() : impl_(new TImpl) {}
TFrontWriter::~TFrontWriter() { delete impl_; }

TFrontWriter& TFrontWriter::String(std::string_view value) {
  // Writes just the header with the length; the body call must then supply exactly that many
  // bytes, or the values after it can't be decoded.
  impl_->Packer.pack_str(static_cast<std::uint32_t>(value.size()));
  impl_->Packer.pack_str_body(value.data(), static_cast<std::uint32_t>(value.size()));
  return *this;
}

TFrontWriter& TFrontWriter::Bin(std::string_view bytes) {
  impl_->Packer.pack_bin(static_cast<std::uint32_t>(bytes.size()));
  impl_->Packer.pack_bin_body(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  return *this;
}

TFrontWriter& TFrontWriter::Int(std::int64_t value) {
  impl_->Packer.pack_int64(value);
  return *this;
}

TFrontWriter& TFrontWriter::Bool(bool value) {
  value ? impl_->Packer.pack_true() : impl_->Packer.pack_false();
  return *this;
}

// Always float 64: msgpack-c's pack_double writes a whole-number double as an integer.
TFrontWriter& TFrontWriter::Double(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  char bytes[9] = {static_cast<char>(0xcb)};
  // Most significant byte first, as MessagePack requires: 1.0 has the bits 0x3FF0000000000000, so
  // the shifts by 56 and 48 give 0x3F and 0xF0, and the rest are zero.
  for (int i = 0; i < 8; ++i) bytes[1 + i] = static_cast<char>(bits >> (56 - 8 * i));
  impl_->Buffer.write(bytes, sizeof bytes);
  return *this;
}

TFrontWriter& TFrontWriter::Nil() {
  impl_->Packer.pack_nil();
  return *this;
}

TFrontWriter& TFrontWriter::Value(const core::Variant& value) {
  switch (value.Type()) {
    case core::VarType::Empty:
    case core::VarType::Null: return Nil();
    case core::VarType::Boolean: return Int(value.AsBool() ? 1 : 0);
    case core::VarType::Int: return Int(value.AsInt64());
    case core::VarType::Double: return Double(value.AsDouble());
    // Sent as a bare number, so the receiver can't tell a date from a Double by the value alone.
    case core::VarType::DateTime: return Double(value.AsDateTime());
    case core::VarType::String: return String(value.AsString());
    case core::VarType::Bytes: {
      const core::Bytes& b = value.AsBytes();
      impl_->Packer.pack_bin(static_cast<std::uint32_t>(b.size()));
      impl_->Packer.pack_bin_body(reinterpret_cast<const char*>(b.data()), static_cast<std::uint32_t>(b.size()));
      return *this;
    }
    default: core::ContractFailed("Неизвестный тип Variant");
  }
}

// Adds no header, unlike Bin, so the bytes must already be whole MessagePack values.
TFrontWriter& TFrontWriter::Raw(std::string_view values) {
  impl_->Buffer.write(values.data(), values.size());
  return *this;
}

// A view into the buffer, valid only until the next write or the writer's end.
std::string_view TFrontWriter::Body() const { return {impl_->Buffer.data(), impl_->Buffer.size()}; }

// Leaves the buffer as it is, so the same values can be finished both plain and compressed.
std::string TFrontWriter::Finish(bool compressed) const {
  const std::string_view body(impl_->Buffer.data(), impl_->Buffer.size());
  if (compressed) return "mpg" + GzipBytes(body);
  std::string message = "mpc";
  message.append(body);
  return message;
}

}  // namespace appserver::wsfront
