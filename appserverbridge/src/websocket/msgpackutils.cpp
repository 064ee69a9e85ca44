// Single MessagePack values on core streams, through msgpack-c.
#include <cstring>
#include <typeinfo>
#include <msgpack.hpp>

#include "appserverbridge/wsmsgpack.h"

namespace apsbridge {

namespace {

struct TStreamSink {
  core::TStream& stream;
  void write(const char* data, std::size_t size) { stream.WriteBuffer(data, size); }
};

msgpack::packer<TStreamSink> Packer(TStreamSink& sink) { return msgpack::packer<TStreamSink>(sink); }

constexpr std::size_t kMaxDepth = 64;

core::Variant AsVariant(const msgpack::object& obj);

// The bytes from the stream's position when it is a memory stream (none otherwise).
const char* MemoryAt(core::TStream& stream, std::int64_t pos) {
  core::TMemoryStream* memory = typeid(stream) == typeid(core::TMemoryStream)
                                    ? static_cast<core::TMemoryStream*>(&stream)
                                    : dynamic_cast<core::TMemoryStream*>(&stream);
  return memory ? reinterpret_cast<const char*>(memory->Data().data()) + pos : nullptr;
}

// Decodes one value from the stream's position and hands it to use (valid only during the
// call); false when no data remains. The remaining bytes bound every length the value may
// declare, so a forged header cannot make the decoder allocate more than the message
// holds. The values live in a zone of the thread, cleared for each value: a message of
// many values does not allocate a zone per value.
template <typename Use>
bool UnpackOne(core::TStream& stream, Use&& use) {
  const std::int64_t pos = stream.Position();
  const std::int64_t remaining = stream.Size() - pos;
  if (remaining <= 0) return false;
  const char* data = nullptr;
  std::string copy;
  if (const char* at = MemoryAt(stream, pos)) {
    data = at;
  } else {
    copy.resize(static_cast<std::size_t>(remaining));
    stream.ReadBuffer(copy.data(), copy.size());
    data = copy.data();
  }
  const auto n = static_cast<std::size_t>(remaining);
  const msgpack::unpack_limit limit(n, n, n, n, n, kMaxDepth);
  std::size_t offset = 0;
  thread_local msgpack::zone zone;
  zone.clear();
  msgpack::object object;
  try {
    object = msgpack::unpack(zone, data, n, offset, nullptr, nullptr, limit);
  } catch (const msgpack::insufficient_bytes&) {
    throw EWebSocketDataError("Сообщение MessagePack обрывается до конца значения");
  } catch (const std::exception& e) {
    throw EWebSocketDataError(std::string("Неверное значение MessagePack: ") + e.what());
  }
  stream.SetPosition(pos + static_cast<std::int64_t>(offset));
  use(object);
  return true;
}

std::uint64_t BigEndian(const char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<std::uint8_t>(p[i]);
  return v;
}

// Reads a scalar value (nil, integer, float, str, bin) of n bytes at p straight into
// value, as AsVariant would have it, and answers the bytes it took; 0 for a value of any
// other type, which the general decoder then reads. A scalar cut short raises as the
// general decoder does.
std::size_t DecodeScalar(const char* p, std::size_t n, core::Variant& value) {
  const auto type = static_cast<std::uint8_t>(p[0]);
  const auto need = [&](std::size_t bytes) {
    if (n < bytes) throw EWebSocketDataError("Сообщение MessagePack обрывается до конца значения");
  };
  const auto text = [&](std::size_t header, int lengthBytes, bool binary) -> std::size_t {
    need(header);
    const std::size_t length = lengthBytes == 0 ? (type & 0x1f) : BigEndian(p + 1, lengthBytes);
    need(header + length);
    if (binary) {
      const auto* b = reinterpret_cast<const std::uint8_t*>(p + header);
      value = core::Variant(core::Bytes(b, b + length));
    } else {
      value = core::Variant(std::string(p + header, length));
    }
    return header + length;
  };
  if (type <= 0x7f) {
    value = core::Variant(static_cast<std::int64_t>(type));
    return 1;
  }
  if (type >= 0xe0) {
    value = core::Variant(static_cast<std::int64_t>(static_cast<std::int8_t>(type)));
    return 1;
  }
  if (type >= 0xa0 && type <= 0xbf) return text(1, 0, false);
  switch (type) {
    case 0xc0: value = core::Variant::Null(); return 1;
    case 0xcc:
    case 0xcd:
    case 0xce:
    case 0xcf: {
      const int bytes = 1 << (type - 0xcc);
      need(1 + bytes);
      value = core::Variant(static_cast<std::int64_t>(BigEndian(p + 1, bytes)));
      return 1 + bytes;
    }
    case 0xd0:
    case 0xd1:
    case 0xd2:
    case 0xd3: {
      const int bytes = 1 << (type - 0xd0);
      need(1 + bytes);
      const std::uint64_t raw = BigEndian(p + 1, bytes);
      const int unused = 64 - 8 * bytes;  // sign-extends from the value's width
      value = core::Variant(unused == 0 ? static_cast<std::int64_t>(raw)
                                        : static_cast<std::int64_t>(raw << unused) >> unused);
      return 1 + bytes;
    }
    case 0xca: {
      need(5);
      const auto bits = static_cast<std::uint32_t>(BigEndian(p + 1, 4));
      float f = 0;
      std::memcpy(&f, &bits, sizeof f);
      value = core::Variant(static_cast<double>(f));
      return 5;
    }
    case 0xcb: {
      need(9);
      const std::uint64_t bits = BigEndian(p + 1, 8);
      double d = 0;
      std::memcpy(&d, &bits, sizeof d);
      value = core::Variant(d);
      return 9;
    }
    case 0xd9: return text(2, 1, false);
    case 0xda: return text(3, 2, false);
    case 0xdb: return text(5, 4, false);
    case 0xc4: return text(2, 1, true);
    case 0xc5: return text(3, 2, true);
    case 0xc6: return text(5, 4, true);
    default: return 0;
  }
}

// A value read as AsVariant reads it: scalars of a memory stream straight from its bytes
// (a row block holds thousands of them), anything else through the general decoder.
bool TryUnpackVariant(core::TStream& stream, core::Variant& value) {
  const std::int64_t pos = stream.Position();
  const std::int64_t remaining = stream.Size() - pos;
  if (remaining <= 0) return false;
  if (const char* data = MemoryAt(stream, pos)) {
    if (const std::size_t used = DecodeScalar(data, static_cast<std::size_t>(remaining), value)) {
      stream.SetPosition(pos + static_cast<std::int64_t>(used));
      return true;
    }
  }
  return UnpackOne(stream, [&](const msgpack::object& o) { value = AsVariant(o); });
}

template <typename Use>
void UnpackRequired(core::TStream& stream, Use&& use) {
  if (!UnpackOne(stream, std::forward<Use>(use))) throw core::EReadError("Stream read error");
}

template <typename T>
T As(const msgpack::object& obj) {
  try {
    return obj.as<T>();
  } catch (const msgpack::type_error&) {
    throw EWebSocketDataError("Неверный тип значения MessagePack");
  }
}

std::int64_t AsInt64(const msgpack::object& obj) {
  if (obj.type == msgpack::type::POSITIVE_INTEGER) return static_cast<std::int64_t>(obj.via.u64);
  if (obj.type == msgpack::type::NEGATIVE_INTEGER) return obj.via.i64;
  throw EWebSocketDataError("Неверный тип значения MessagePack");
}

core::Variant AsVariant(const msgpack::object& obj) {
  switch (obj.type) {
    case msgpack::type::NIL: return core::Variant::Null();
    case msgpack::type::POSITIVE_INTEGER:
    case msgpack::type::NEGATIVE_INTEGER: return core::Variant(AsInt64(obj));
    case msgpack::type::FLOAT32:
    case msgpack::type::FLOAT64: return core::Variant(obj.via.f64);
    case msgpack::type::STR: return core::Variant(std::string(obj.via.str.ptr, obj.via.str.size));
    case msgpack::type::BIN: {
      const auto* p = reinterpret_cast<const std::uint8_t*>(obj.via.bin.ptr);
      return core::Variant(core::Bytes(p, p + obj.via.bin.size));
    }
    default: core::ContractFailed("Неизвестное значение");
  }
}

}  // namespace

const char* const kPlainPrefix = "mpc";
const char* const kCompressedPrefix = "mpg";

void WriteInt64(std::int64_t value, core::TStream& stream) {
  TStreamSink sink{stream};
  Packer(sink).pack_int64(value);
}

void WriteBoolean(bool value, core::TStream& stream) {
  TStreamSink sink{stream};
  Packer(sink).pack(value);
}

void WriteString(const std::string& value, core::TStream& stream) { WriteUTF8String(value, stream); }

void WriteUTF8String(const std::string& value, core::TStream& stream) {
  TStreamSink sink{stream};
  auto packer = Packer(sink);
  packer.pack_str(static_cast<std::uint32_t>(value.size()));
  packer.pack_str_body(value.data(), static_cast<std::uint32_t>(value.size()));
}

void WriteBinary(const std::string& bytes, core::TStream& stream) {
  TStreamSink sink{stream};
  auto packer = Packer(sink);
  packer.pack_bin(static_cast<std::uint32_t>(bytes.size()));
  packer.pack_bin_body(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

// Always float 64: msgpack-c's pack_double writes a double without fraction as an
// integer, which the peer would read back as one.
void WriteDouble(double value, core::TStream& stream) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  std::uint8_t bytes[9] = {0xcb};
  for (int i = 0; i < 8; ++i) bytes[1 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  stream.WriteBuffer(bytes, sizeof bytes);
}

void WriteNil(core::TStream& stream) {
  TStreamSink sink{stream};
  Packer(sink).pack_nil();
}

void WriteVariant(const core::Variant& value, core::TStream& stream) {
  switch (value.Type()) {
    case core::VarType::Null: WriteNil(stream); return;
    case core::VarType::String: WriteString(value.AsString(), stream); return;
    case core::VarType::Double: WriteDouble(value.AsDouble(), stream); return;
    case core::VarType::Boolean: WriteInt64(value.AsBool() ? -1 : 0, stream); return;
    case core::VarType::Int: WriteInt64(value.AsInt64(), stream); return;
    case core::VarType::Bytes: {
      const core::Bytes& bytes = value.AsBytes();
      WriteBinary(std::string(bytes.begin(), bytes.end()), stream);
      return;
    }
    case core::VarType::Array: {  // an array of byte values
      std::string bytes;
      for (const core::Variant& item : value.AsArray()) {
        core::Contract(item.Type() == core::VarType::Int, "Неизвестный тип Variant");
        bytes.push_back(static_cast<char>(static_cast<std::uint8_t>(item.AsInt64())));
      }
      WriteBinary(bytes, stream);
      return;
    }
    default: core::ContractFailed("Неизвестный тип Variant");
  }
}

int ReadIntFromStrm(core::TStream& stream) { return static_cast<std::int32_t>(ReadInt64FromStrm(stream)); }

std::int64_t ReadInt64FromStrm(core::TStream& stream) {
  std::int64_t value = 0;
  UnpackRequired(stream, [&](const msgpack::object& o) { value = AsInt64(o); });
  return value;
}

double ReadDoubleFromStrm(core::TStream& stream) {
  double value = 0;
  UnpackRequired(stream, [&](const msgpack::object& o) { value = As<double>(o); });
  return value;
}

bool ReadBooleanFromStrm(core::TStream& stream) {
  bool value = false;
  UnpackRequired(stream, [&](const msgpack::object& o) { value = As<bool>(o); });
  return value;
}

std::string ReadStringFromStrm(core::TStream& stream) {
  std::string value;
  UnpackRequired(stream, [&](const msgpack::object& o) {
    if (o.type != msgpack::type::STR) throw EWebSocketDataError("Неверный тип значения MessagePack");
    value = As<std::string>(o);
  });
  return value;
}

std::string ReadBinaryFromStrm(core::TStream& stream) {
  std::string value;
  UnpackRequired(stream, [&](const msgpack::object& o) {
    if (o.type != msgpack::type::BIN) throw EWebSocketDataError("Неверный тип значения MessagePack");
    value.assign(o.via.bin.ptr, o.via.bin.size);
  });
  return value;
}

core::Variant ReadVariantFromStrm(core::TStream& stream) {
  core::Variant value;
  if (!TryUnpackVariant(stream, value)) throw core::EReadError("Stream read error");
  return value;
}

bool TryReadIntFromStrm(core::TStream& stream, int& value) {
  return UnpackOne(stream, [&](const msgpack::object& o) { value = static_cast<std::int32_t>(AsInt64(o)); });
}

bool TryReadBooleanFromStrm(core::TStream& stream, bool& value) {
  return UnpackOne(stream, [&](const msgpack::object& o) { value = As<bool>(o); });
}

bool TryReadVariantFromStrm(core::TStream& stream, core::Variant& value) { return TryUnpackVariant(stream, value); }

int TryReadVariantsFromStrm(core::TStream& stream, int count, core::VariantArray& values) {
  int read = 0;
  // Scalars of a memory stream are decoded in one pass over its bytes, each straight into
  // its place; the stream's position is set once they stop.
  if (const char* data = MemoryAt(stream, 0)) {
    const std::int64_t size = stream.Size();
    std::int64_t pos = stream.Position();
    while (read < count && pos < size) {
      core::Variant& value = values.emplace_back();
      std::size_t used = 0;
      try {
        used = DecodeScalar(data + pos, static_cast<std::size_t>(size - pos), value);
      } catch (...) {
        values.pop_back();
        stream.SetPosition(pos);
        throw;
      }
      if (used == 0) {
        values.pop_back();
        break;
      }
      pos += static_cast<std::int64_t>(used);
      ++read;
    }
    stream.SetPosition(pos);
  }
  core::Variant value;
  while (read < count && TryUnpackVariant(stream, value)) {
    values.push_back(std::move(value));
    ++read;
  }
  return read;
}

}  // namespace apsbridge
