// Single MessagePack values on core streams, through msgpack-c.
#include <cstring>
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

// Consumes one value from the stream's position; nullopt when no data remains. The
// remaining bytes bound every length the value may declare, so a forged header cannot
// make the decoder allocate more than the message holds.
std::optional<msgpack::object_handle> UnpackOne(core::TStream& stream) {
  const std::int64_t pos = stream.Position();
  const std::int64_t remaining = stream.Size() - pos;
  if (remaining <= 0) return std::nullopt;
  const char* data = nullptr;
  std::string copy;
  if (auto* memory = dynamic_cast<core::TMemoryStream*>(&stream)) {
    data = reinterpret_cast<const char*>(memory->Data().data()) + pos;
  } else {
    copy.resize(static_cast<std::size_t>(remaining));
    stream.ReadBuffer(copy.data(), copy.size());
    data = copy.data();
  }
  const auto n = static_cast<std::size_t>(remaining);
  const msgpack::unpack_limit limit(n, n, n, n, n, kMaxDepth);
  std::size_t offset = 0;
  try {
    msgpack::object_handle handle = msgpack::unpack(data, n, offset, nullptr, nullptr, limit);
    stream.SetPosition(pos + static_cast<std::int64_t>(offset));
    return handle;
  } catch (const msgpack::insufficient_bytes&) {
    throw EWebSocketDataError("Сообщение MessagePack обрывается до конца значения");
  } catch (const std::exception& e) {
    throw EWebSocketDataError(std::string("Неверное значение MessagePack: ") + e.what());
  }
}

msgpack::object_handle UnpackRequired(core::TStream& stream) {
  auto handle = UnpackOne(stream);
  if (!handle) throw core::EReadError("Stream read error");
  return std::move(*handle);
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

std::int64_t ReadInt64FromStrm(core::TStream& stream) { return AsInt64(UnpackRequired(stream).get()); }

double ReadDoubleFromStrm(core::TStream& stream) { return As<double>(UnpackRequired(stream).get()); }

bool ReadBooleanFromStrm(core::TStream& stream) { return As<bool>(UnpackRequired(stream).get()); }

std::string ReadStringFromStrm(core::TStream& stream) {
  const msgpack::object_handle handle = UnpackRequired(stream);
  if (handle.get().type != msgpack::type::STR) throw EWebSocketDataError("Неверный тип значения MessagePack");
  return As<std::string>(handle.get());
}

std::string ReadBinaryFromStrm(core::TStream& stream) {
  const msgpack::object_handle handle = UnpackRequired(stream);
  if (handle.get().type != msgpack::type::BIN) throw EWebSocketDataError("Неверный тип значения MessagePack");
  return std::string(handle.get().via.bin.ptr, handle.get().via.bin.size);
}

core::Variant ReadVariantFromStrm(core::TStream& stream) { return AsVariant(UnpackRequired(stream).get()); }

bool TryReadIntFromStrm(core::TStream& stream, int& value) {
  auto handle = UnpackOne(stream);
  if (!handle) return false;
  value = static_cast<std::int32_t>(AsInt64(handle->get()));
  return true;
}

bool TryReadBooleanFromStrm(core::TStream& stream, bool& value) {
  auto handle = UnpackOne(stream);
  if (!handle) return false;
  value = As<bool>(handle->get());
  return true;
}

bool TryReadVariantFromStrm(core::TStream& stream, core::Variant& value) {
  auto handle = UnpackOne(stream);
  if (!handle) return false;
  value = AsVariant(handle->get());
  return true;
}

}  // namespace apsbridge
