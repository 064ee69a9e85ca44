/*
 * Turns a core::Variant into one line of text and back. Write walks the value recursively,
 * emitting one type letter per value followed by its payload, and Reader parses the same grammar
 * by recursive descent over a single advancing position. The two halves must change together: a
 * letter, an escape or a depth limit altered on one side makes stored text unreadable on the
 * other.
 */
#include "dataschema/variant_serializer.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "core/format.h"
#include "core/hex.h"
#include "core/variant.h"
#include "dataschema/codevalue.h"

namespace dataschema {

namespace {

// Bounds the recursion of both Write and Read. The outermost value is depth 0, so a scalar may sit
// inside 64 nested arrays but not 65.
constexpr int kMaxDepth = 64;

// Comma and closing parenthesis must be escaped because Token ends an item there, and the percent
// sign because it starts an escape. Bytes from 0x80 up pass through, so UTF-8 text stays as it is.
bool NeedsEscape(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == '%' || c == '/' || c == ';' || c == ',' || c == '(' || c == ')';
}

// Writes the bit pattern rather than a decimal number, so the round trip is exact, including
// negative zero and NaN payloads. 2.0 gives 4000000000000000.
std::string Bits(double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  std::array<std::uint8_t, 8> bytes{};  // most significant first
  for (int i = 7; i >= 0; --i, bits >>= 8) bytes[i] = static_cast<std::uint8_t>(bits);
  return core::HexEncode(bytes);
}

void Write(const core::Variant& v, std::string& out, int depth) {
  if (depth > kMaxDepth) throw EVariantSerializer("Слишком глубокая вложенность массивов значения");
  switch (v.Type()) {
    case core::VarType::Empty: out += 'E'; return;
    case core::VarType::Null: out += 'N'; return;
    case core::VarType::Boolean: out += v.AsBool() ? "B1" : "B0"; return;
    case core::VarType::Int:
      out += 'I';
      out += std::to_string(v.AsInt64());
      return;
    case core::VarType::Double:
      out += 'D';
      out += Bits(v.AsDouble());
      return;
    case core::VarType::DateTime:
      out += 'T';
      out += Bits(v.AsDateTime());
      return;
    case core::VarType::String: {
      out += 'S';
      for (unsigned char c : v.AsString()) {
        // The string 50% becomes S50%25.
        if (NeedsEscape(c)) {
          out += '%';
          core::AppendHex(out, std::span<const std::uint8_t>(&c, 1));
        } else {
          out += static_cast<char>(c);
        }
      }
      return;
    }
    case core::VarType::Bytes:
      out += 'X';
      out += BytesToHex(v.AsBytes());
      return;
    case core::VarType::Array: {
      out += "A(";
      bool first = true;
      for (const core::Variant& item : v.AsArray()) {
        if (!first) out += ',';
        first = false;
        // Items carry their own type letters, so integers 1 and 2 give A(I1,I2), and an empty
        // array gives A().
        Write(item, out, depth + 1);
      }
      out += ')';
      return;
    }
    // An object reference has no text form, so one anywhere inside an array makes the whole call
    // throw.
    case core::VarType::Object: throw EVariantSerializer("Ссылка на объект не может быть сериализована");
  }
}

// Keeps only a view of the text, which must outlive the reader.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  core::Variant ReadAll() {
    core::Variant v = Read(0);
    // Rejects leftovers: in I1,I2 outside an array the first item ends at the comma, with text
    // still unread.
    if (pos_ != text_.size()) Fail();
    return v;
  }

 private:
  [[noreturn]] void Fail() const {
    throw EVariantSerializer(core::Format("Повреждённое сериализованное значение \"%s\" (позиция %d)",
                                          {std::string(text_), static_cast<int>(pos_) + 1}));
  }

  // The item ends at "," or ")" (inside an array) or at the end of the text.
  std::string_view Token() {
    std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != ')') ++pos_;
    return text_.substr(start, pos_ - start);
  }

  double ReadBits() {
    std::array<std::uint8_t, 8> bytes{};
    if (!core::TryHexDecodeInto(Token(), bytes)) Fail();
    std::uint64_t bits = 0;
    // Takes the most significant byte first, mirroring Bits.
    for (std::uint8_t b : bytes) bits = bits << 8 | b;
    double out;
    std::memcpy(&out, &bits, sizeof out);
    return out;
  }

  core::Variant Read(int depth) {
    if (depth > kMaxDepth || pos_ >= text_.size()) Fail();
    char kind = text_[pos_++];
    switch (kind) {
      case 'E': return core::Variant();
      case 'N': return core::Variant::Null();
      case 'B': {
        std::string_view t = Token();
        if (t == "0") return core::Variant(false);
        if (t == "1") return core::Variant(true);
        Fail();
      }
      case 'I': {
        std::string_view t = Token();
        long long v = 0;
        auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        // The whole token must be consumed, so 12x fails, as does a number outside the long long
        // range.
        if (t.empty() || ec != std::errc() || ptr != t.data() + t.size()) Fail();
        return core::Variant(v);
      }
      case 'D': return core::Variant(ReadBits());
      case 'T': return core::Variant::FromDateTime(ReadBits());
      case 'S': {
        std::string_view t = Token();
        std::string s;
        s.reserve(t.size());
        for (std::size_t i = 0; i < t.size(); ++i) {
          if (t[i] != '%') {
            s += t[i];
            continue;
          }
          // Both hex digits must lie inside this token; an escape cut short by its end is an
          // error.
          if (i + 2 >= t.size()) Fail();
          std::string_view hex = t.substr(i + 1, 2);
          core::Bytes b;
          try {
            b = HexToBytes(hex);
          } catch (const core::EConvertError&) {
            // Bad hex is reported as EVariantSerializer, like other malformed input.
            Fail();
          }
          s += static_cast<char>(b[0]);
          i += 2;
        }
        return core::Variant(std::move(s));
      }
      case 'X': {
        std::string_view t = Token();
        try {
          return core::Variant(HexToBytes(t));
        } catch (const core::EConvertError&) {
          Fail();
        }
      }
      case 'A': {
        if (pos_ >= text_.size() || text_[pos_] != '(') Fail();
        ++pos_;
        core::VariantArray items;
        // The empty array needs its own branch, since Read would take the closing parenthesis for
        // a type letter. That also makes a trailing comma, as in A(I1,), an error.
        if (pos_ < text_.size() && text_[pos_] == ')') {
          ++pos_;
          return core::Variant(std::move(items));
        }
        for (;;) {
          items.push_back(Read(depth + 1));
          if (pos_ >= text_.size()) Fail();
          char c = text_[pos_++];
          if (c == ')') break;
          if (c != ',') Fail();
        }
        return core::Variant(std::move(items));
      }
      // Steps back so that the reported position is that of the unknown letter.
      default: --pos_; Fail();
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::string TVariantSerializer::Serialize(const core::Variant& value) {
  std::string out;
  Write(value, out, 0);
  return out;
}

core::Variant TVariantSerializer::Deserialize(std::string_view text) { return Reader(text).ReadAll(); }

}  // namespace dataschema
