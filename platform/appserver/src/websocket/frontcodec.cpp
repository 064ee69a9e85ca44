#include "websocket/frontcodec.h"

#include <zlib.h>

#include <cstring>
#include <msgpack.hpp>

namespace appserver::wsfront {

namespace {

constexpr int kGzipWindowBits = 31;
constexpr std::size_t kMaxDepth = 16;

// Inflates up to cap bytes; past it, raises EFrontMessageTooBig, or with truncate returns
// the first cap bytes.
std::string Inflate(std::string_view gz, std::size_t cap, bool truncate = false) {
  z_stream z{};
  if (inflateInit2(&z, kGzipWindowBits) != Z_OK) core::ContractFailed("inflateInit2");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  std::string out;
  char chunk[16384];
  int rc = Z_OK;
  do {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&z);
      throw EFrontBadMessage("Сжатое сообщение повреждено");
    }
    const std::size_t produced = sizeof chunk - z.avail_out;
    if (out.size() + produced > cap) {
      inflateEnd(&z);
      if (truncate) return out.append(chunk, cap - out.size());
      throw EFrontMessageTooBig("Распакованное сообщение превышает допустимый размер");
    }
    out.append(chunk, produced);
    if (rc != Z_STREAM_END && z.avail_in == 0 && produced == 0) {
      inflateEnd(&z);
      throw EFrontBadMessage("Сжатое сообщение обрывается");
    }
  } while (rc != Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

}  // namespace

std::optional<TFrontBody> OpenFrontBody(std::string_view message, std::size_t maxInflated) {
  if (message.size() < 3) return std::nullopt;
  const std::string_view prefix = message.substr(0, 3);
  if (prefix == "mpc") return TFrontBody{std::string(message.substr(3)), false};
  if (prefix == "mpg") return TFrontBody{Inflate(message.substr(3), maxInflated), true};
  return std::nullopt;
}

std::optional<TFrontBody> PeekFrontBody(std::string_view message, std::size_t maxBytes) {
  if (message.size() < 3) return std::nullopt;
  const std::string_view prefix = message.substr(0, 3);
  if (prefix == "mpc") return TFrontBody{std::string(message.substr(3, maxBytes)), false};
  if (prefix == "mpg") return TFrontBody{Inflate(message.substr(3), maxBytes, true), true};
  return std::nullopt;
}

std::string GzipBytes(std::string_view plain) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    core::ContractFailed("deflateInit2");
  std::string out(deflateBound(&z, static_cast<uLong>(plain.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  core::Contract(rc == Z_STREAM_END, "deflate");
  return out;
}

// ---- reading ----

struct TFrontReader::TValue {
  msgpack::object_handle Handle;
  const msgpack::object& Get() const { return Handle.get(); }
};

TFrontReader::TValue TFrontReader::Next() {
  if (AtEnd()) throw EFrontBadMessage("Сообщение закончилось раньше ожидаемого значения");
  const std::size_t n = body_.size() - offset_;
  // Every length a value declares is bounded by what the message still holds.
  const msgpack::unpack_limit limit(n, n, n, n, n, kMaxDepth);
  std::size_t used = 0;
  try {
    TValue v{msgpack::unpack(body_.data() + offset_, n, used, nullptr, nullptr, limit)};
    offset_ += used;
    return v;
  } catch (const msgpack::insufficient_bytes&) {
    throw EFrontBadMessage("Сообщение обрывается внутри значения");
  } catch (const std::exception& e) {
    throw EFrontBadMessage(std::string("Неверное значение MessagePack: ") + e.what());
  }
}

bool TFrontReader::NextIsString() const {
  if (AtEnd()) return false;
  const auto type = static_cast<unsigned char>(body_[offset_]);
  return (type >= 0xa0 && type <= 0xbf) || type == 0xd9 || type == 0xda || type == 0xdb;
}

std::string TFrontReader::ReadString() {
  TValue v = Next();
  if (v.Get().type != msgpack::type::STR) throw EFrontBadMessage("Ожидалась строка");
  return std::string(v.Get().via.str.ptr, v.Get().via.str.size);
}

std::int64_t TFrontReader::ReadInt() {
  TValue v = Next();
  const msgpack::object& o = v.Get();
  if (o.type == msgpack::type::POSITIVE_INTEGER) {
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
    case msgpack::type::FLOAT64: return core::Variant(o.via.f64);
    case msgpack::type::STR: return core::Variant(std::string(o.via.str.ptr, o.via.str.size));
    case msgpack::type::BIN: {
      const auto* p = reinterpret_cast<const std::uint8_t*>(o.via.bin.ptr);
      return core::Variant(core::Bytes(p, p + o.via.bin.size));
    }
    default: throw EFrontBadMessage("Неизвестное значение");
  }
}

// ---- writing ----

struct TFrontWriter::TImpl {
  msgpack::sbuffer Buffer;
  msgpack::packer<msgpack::sbuffer> Packer{Buffer};
};

TFrontWriter::TFrontWriter() : impl_(new TImpl) {}
TFrontWriter::~TFrontWriter() { delete impl_; }

TFrontWriter& TFrontWriter::String(std::string_view value) {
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

TFrontWriter& TFrontWriter::Raw(std::string_view values) {
  impl_->Buffer.write(values.data(), values.size());
  return *this;
}

std::string_view TFrontWriter::Body() const { return {impl_->Buffer.data(), impl_->Buffer.size()}; }

std::string TFrontWriter::Finish(bool compressed) const {
  const std::string_view body(impl_->Buffer.data(), impl_->Buffer.size());
  if (compressed) return "mpg" + GzipBytes(body);
  std::string message = "mpc";
  message.append(body);
  return message;
}

}  // namespace appserver::wsfront
