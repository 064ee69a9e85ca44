/*
 * Writes a tree of persistent components into the binary TPF0 form and builds such a tree back
 * from it. StreamWriter appends to one byte buffer; StreamReader moves one position through a
 * buffer that the caller keeps alive. Both follow the same layout: signature, class name,
 * component name, properties closed by a zero byte, then child components closed by another.
 * Sub-object properties have no record of their own but appear as dotted names, which the reader
 * follows back to the object. Loaded runs only after the whole tree has been read.
 */
#include "dataschema/component_stream.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "component_store.h"
#include "core/casefold.h"
#include "core/format.h"
#include "core/streams.h"
#include "core/strutils.h"
#include "core/textcodec.h"

namespace dataschema {

namespace {

constexpr char kSignature[4] = {'T', 'P', 'F', '0'};
// Highest type byte the reader accepts; ValueType refuses larger ones before casting to the enum.
constexpr std::uint8_t kLastValueType = static_cast<std::uint8_t>(TValueType::vaDouble);
// Guards the writer against a sub-object chain that loops.
bool IsAscii(std::string_view s) {
  // The unsigned type matters: as a signed char, a byte from 0x80 up would be negative and pass as
  // ASCII.
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// --- writer ---

class StreamWriter {
 public:
  core::Bytes out;

  void Value(TValueType t) { out.push_back(static_cast<std::uint8_t>(t)); }
  // Low byte first, whatever the byte order of the host. Negative values arrive in two's
  // complement, so cutting them to a width they fit keeps their value: 300 in two bytes is 2C 01,
  // -2 in one byte is FE.
  void LE(std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void Raw(std::string_view bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
  // The reader refuses text that is not UTF-8, so the writer never writes it.
  static void CheckUtf8(std::string_view s, const char* what) {
    if (!core::IsValidUtf8(s)) throw EComponentWriteError(core::Format("%s is not valid UTF-8 text", {what}));
  }
  void ShortStr(std::string_view s, const char* what) {
    CheckUtf8(s, what);
    // The length must fit in one byte and counts UTF-8 bytes, not characters: 128 two-byte letters
    // make 256 and are refused.
    if (s.size() > 255)
      throw EComponentWriteError(core::Format("%s is longer than 255 bytes: %s", {what, std::string(s.substr(0, 64))}));
    out.push_back(static_cast<std::uint8_t>(s.size()));
    Raw(s);
  }
  void Length32(std::size_t n) {
    // The reader takes this length as a signed 32-bit number and refuses negative ones, so the
    // limit is the signed maximum.
    if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
      throw EComponentWriteError("A value is too long for the component stream");
    LE(n, 4);
  }

  void Integer(std::int64_t v) {
    // Picks the narrowest signed form that holds the value. 127 takes one byte, but 200 is beyond
    // the signed byte range and goes out as vaInt16 with C8 00.
    if (v >= -128 && v <= 127) {
      Value(TValueType::vaInt8);
      LE(static_cast<std::uint64_t>(v), 1);
    } else if (v >= -32768 && v <= 32767) {
      Value(TValueType::vaInt16);
      LE(static_cast<std::uint64_t>(v), 2);
    } else if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max()) {
      Value(TValueType::vaInt32);
      LE(static_cast<std::uint64_t>(v), 4);
    } else {
      Value(TValueType::vaInt64);
      LE(static_cast<std::uint64_t>(v), 8);
    }
  }

  void Text(std::string_view utf8) {
    // The type tells the reader the encoding. Bytes from 0x80 up in vaString or vaLString would be
    // read as code page 1251, so such text must go out as vaUTF8String, even when short. An empty
    // text is a vaString of length zero.
    if (!IsAscii(utf8)) {
      CheckUtf8(utf8, "A text value");
      Value(TValueType::vaUTF8String);
      Length32(utf8.size());
    } else if (utf8.size() <= 255) {
      Value(TValueType::vaString);
      out.push_back(static_cast<std::uint8_t>(utf8.size()));
    } else {
      Value(TValueType::vaLString);
      Length32(utf8.size());
    }
    Raw(utf8);
  }

  void Ident(std::string_view ident) {
    // These four have value types of their own and are written as one byte without text. The
    // comparison ignores case, so "TRUE" comes back from the reader as "True".
    if (core::SameTextLatin(ident, "False")) return Value(TValueType::vaFalse);
    if (core::SameTextLatin(ident, "True")) return Value(TValueType::vaTrue);
    if (core::SameTextLatin(ident, "Null")) return Value(TValueType::vaNull);
    if (core::SameTextLatin(ident, "nil")) return Value(TValueType::vaNil);
    Value(TValueType::vaIdent);
    ShortStr(ident, "An identifier");
  }

  void DoubleValue(double v) {
    // The bit pattern is stored unchanged, so infinities, NaN and negative zero keep their form.
    Value(TValueType::vaDouble);
    LE(std::bit_cast<std::uint64_t>(v), 8);
  }

  void Binary(const core::Bytes& bytes) {
    Value(TValueType::vaBinary);
    Length32(bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
  }

  void VariantValue(const core::Variant& v, bool inArray) {
    // Empty and Null stay distinct in the stream, as vaNil and vaNull. inArray is true for
    // elements of an array at any level and false only for the property's own value, where Null
    // can be stored.
    switch (v.Type()) {
      case core::VarType::Empty: return Value(TValueType::vaNil);
      case core::VarType::Null:
        // vaNull ends a list, so a Null element could not be read back.
        if (inArray) throw EComponentWriteError("A Null element of a variant array has no stored form");
        return Value(TValueType::vaNull);
      case core::VarType::Boolean: return Value(v.AsBool() ? TValueType::vaTrue : TValueType::vaFalse);
      case core::VarType::Int: return Integer(v.AsInt64());
      case core::VarType::Double: return DoubleValue(v.AsDouble());
      case core::VarType::String: return Text(v.AsString());
      case core::VarType::DateTime:
        Value(TValueType::vaDate);
        LE(std::bit_cast<std::uint64_t>(v.AsDateTime()), 8);
        return;
      case core::VarType::Bytes: return Binary(v.AsBytes());
      case core::VarType::Array:
        Value(TValueType::vaList);
        // No element count is written; the closing vaNull alone tells the reader where the list
        // ends, also for nested lists.
        for (const core::Variant& item : v.AsArray()) VariantValue(item, true);
        Value(TValueType::vaNull);
        return;
      case core::VarType::Object: throw EComponentWriteError("An object handle has no stored form");
    }
  }

  void Properties(const TPersistentComponent& obj, const std::string& prefix, int depth) {
    // Without this limit, a sub-object that refers back to its owner would recurse until the stack
    // ran out.
    if (depth > kMaxWriteDepth)
      throw EComponentWriteError("Sub-objects nested too deep in " + std::string(obj.ClassName()));
    for (const TPropertyInfo* p : obj.ClassInfo().Properties()) {
      if (!IsPropertyStored(*p, obj)) continue;
      // The prefix carries the path from the component down to this object, so a property Size
      // inside Font is written as "Font.Size". The 255-byte limit of ShortStr applies to the whole
      // path.
      const std::string name = prefix + p->Name;
      switch (p->Kind) {
        case TPropertyKind::Object: {
          const TPersistentComponent* sub = p->GetObject(obj);
          // The sub-object itself leaves no bytes, only its stored properties do. A null one is
          // passed over, and one with nothing to store leaves no trace.
          if (sub) Properties(*sub, name + ".", depth + 1);
          continue;
        }
        case TPropertyKind::StringList:
          // The suffix is what sends the reader to Strings; a list property under its bare name
          // would be refused by Value.
          ShortStr(name + ".Strings", "A property name");
          Value(TValueType::vaList);
          for (const std::string& s : p->GetStrings(obj)) Text(s);
          Value(TValueType::vaNull);
          continue;
        default: break;
      }
      ShortStr(name, "A property name");
      switch (p->Kind) {
        case TPropertyKind::Integer: {
          std::int64_t v = p->GetOrdinal(obj);
          // An unsigned 32-bit value above the signed maximum is stored as the signed number with
          // the same bits: 4294967295 becomes -1. Otherwise it would need vaInt64, which the
          // reader does not take for an Integer property.
          if (v > std::numeric_limits<std::int32_t>::max() && v <= std::numeric_limits<std::uint32_t>::max())
            v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));  // a Cardinal
          // After the wrap above, this catches values that fit neither the signed nor the unsigned
          // 32-bit range.
          if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
            throw EComponentWriteError(core::Format("Integer property %s out of the 32-bit range: %d", {name, v}));
          Integer(v);
          break;
        }
        case TPropertyKind::Int64: Integer(p->GetOrdinal(obj)); break;
        case TPropertyKind::Enumeration: Ident(EnumIdentifier(*p, obj, name)); break;
        case TPropertyKind::Set: {
          // Set elements are bare short strings without value types, and a zero length byte ends
          // them. An empty set is therefore vaSet followed by one zero.
          Value(TValueType::vaSet);
          for (const std::string& ident : SetIdentifiers(*p, obj, name)) ShortStr(ident, "A set identifier");
          out.push_back(0);
          break;
        }
        case TPropertyKind::Boolean: Value(p->GetOrdinal(obj) ? TValueType::vaTrue : TValueType::vaFalse); break;
        case TPropertyKind::Double: DoubleValue(p->GetDouble(obj)); break;
        case TPropertyKind::String: Text(p->GetString(obj)); break;
        case TPropertyKind::ComponentRef: Ident(p->GetString(obj)); break;
        case TPropertyKind::Variant: VariantValue(p->GetVariant(obj), false); break;
        case TPropertyKind::Binary: Binary(p->GetBytes(obj)); break;
        case TPropertyKind::StringList:
        case TPropertyKind::Object: break;  // handled above
      }
    }
  }

  void Component(const TPersistentComponent& c) {
    // The reader takes the parts in exactly this order. Both zero bytes stand where a length byte
    // would otherwise begin the next property name or the next child's class name, which is how
    // the reader tells the end of each list.
    ShortStr(c.ClassInfo().Name(), "A class name");
    ShortStr(c.Name(), "A component name");
    Properties(c, std::string(), 0);
    out.push_back(0);
    for (std::size_t i = 0; i < c.ComponentCount(); ++i) Component(*c.Components(i));
    out.push_back(0);
  }
};

// --- reader ---

class StreamReader {
 public:
  // Neither the bytes nor the options are copied, so both must outlive the reader.
  StreamReader(const std::uint8_t* data, std::size_t size, const TComponentReadOptions& options)
      : data_(data), size_(size), opt_(options) {}

  std::unique_ptr<TPersistentComponent> ReadRoot(bool wholeBuffer) {
    // Checked first, because memcmp would otherwise read past the end of a shorter buffer.
    Need(4);
    if (std::memcmp(data_, kSignature, 4) != 0) Fail("the signature \"TPF0\" is missing");
    pos_ = 4;
    std::unique_ptr<TPersistentComponent> root = Component(1);
    // A caller that hands over a complete buffer gets an error for trailing bytes; one reading
    // from a stream may have other data behind the component.
    if (wholeBuffer && pos_ != size_)
      Fail(core::Format("%d bytes follow the end of the component", {static_cast<std::int64_t>(size_ - pos_)}));
    // Comes last, so no component is told it is loaded when the tree turns out to be broken or
    // followed by stray bytes.
    CallLoaded(*root);
    return root;
  }

  // After ReadRoot, the offset just past the root's closing zero byte.
  std::size_t Position() const { return pos_; }

 private:
  [[noreturn]] void FailAt(std::size_t at, const std::string& problem) const {
    throw EComponentReadError(
        core::Format("Invalid component stream at offset %d: %s", {static_cast<std::int64_t>(at), problem}));
  }
  [[noreturn]] void Fail(const std::string& problem) const { FailAt(pos_, problem); }

  void Need(std::size_t n) {
    // Subtracting on the left cannot wrap, since pos_ never passes size_, whereas pos_ + n could
    // overflow for a large n.
    if (size_ - pos_ < n)
      Fail(core::Format("unexpected end of stream (%d bytes needed, %d left)",
                        {static_cast<std::int64_t>(n), static_cast<std::int64_t>(size_ - pos_)}));
  }
  std::uint8_t Peek() {
    // Checks for a byte but does not consume it. The loops use this to see a closing zero, which
    // they then step over themselves.
    Need(1);
    return data_[pos_];
  }
  std::uint64_t LE(int bytes) {
    Need(static_cast<std::size_t>(bytes));
    std::uint64_t v = 0;
    // Each byte is widened before the shift, as shifting a promoted int by 32 or more would be
    // undefined.
    for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(data_[pos_ + i]) << (8 * i);
    pos_ += static_cast<std::size_t>(bytes);
    return v;
  }
  std::string_view Take(std::size_t n) {
    Need(n);
    // The view points into the input buffer, so callers convert or copy it before that buffer goes
    // away.
    std::string_view s(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return s;
  }
  std::size_t Length32() {
    // Kept so that errors point at the length field and not at the bytes after it.
    const std::size_t at = pos_;
    const auto n = static_cast<std::int32_t>(static_cast<std::uint32_t>(LE(4)));
    if (n < 0) FailAt(at, core::Format("negative length %d", {n}));
    // Testing against what is left stops a false length before memory is allocated for it. It also
    // lets callers advance by the returned length without calling Need again.
    if (static_cast<std::size_t>(n) > size_ - pos_)
      FailAt(at, core::Format("length %d exceeds the %d bytes left", {n, static_cast<std::int64_t>(size_ - pos_)}));
    return static_cast<std::size_t>(n);
  }
  TValueType ValueType() {
    const std::uint8_t b = Peek();
    // The position moves on only after this test, so the error gives the offset of the unknown
    // byte itself.
    if (b > kLastValueType) Fail(core::Format("unknown value type %d", {static_cast<int>(b)}));
    ++pos_;
    return static_cast<TValueType>(b);
  }
  std::string Utf8(std::string_view bytes, std::size_t at) {
    if (!core::IsValidUtf8(bytes)) FailAt(at, "invalid UTF-8 text");
    return std::string(bytes);
  }
  // A length byte and bytes: class, component, property and set identifier names.
  std::string ShortStr() {
    const std::size_t at = pos_;
    // A length of zero gives an empty string, which the set reader uses as its end mark. The
    // offset kept above is that of the length byte.
    const std::size_t n = Peek();
    ++pos_;
    return Utf8(Take(n), at);
  }

  [[noreturn]] void BadValue(std::size_t at, TValueType t, const std::string& path) {
    FailAt(at, core::Format("invalid value (type %d) for property %s", {static_cast<int>(t), path}));
  }

  std::int64_t Int(TValueType t, bool allow64, std::size_t at, const std::string& path) {
    switch (t) {
      // The narrowing cast restores the sign: byte FF becomes -1, not 255.
      case TValueType::vaInt8: return static_cast<std::int8_t>(LE(1));
      case TValueType::vaInt16: return static_cast<std::int16_t>(LE(2));
      case TValueType::vaInt32: return static_cast<std::int32_t>(LE(4));
      case TValueType::vaInt64:
        // Refused for Integer properties even when the number itself would fit in 32 bits; Int64,
        // floating-point and variant values allow it.
        if (allow64) return static_cast<std::int64_t>(LE(8));
        [[fallthrough]];
      default: BadValue(at, t, path);
    }
  }

  bool IsText(TValueType t) const {
    return t == TValueType::vaString || t == TValueType::vaLString || t == TValueType::vaWString ||
           t == TValueType::vaUTF8String;
  }

  // The text after a string value type, as UTF-8.
  std::string Text(TValueType t) {
    // The value type has already been consumed, so this is the offset of the length field.
    const std::size_t at = pos_;
    switch (t) {
      case TValueType::vaString:
      case TValueType::vaLString: {
        // The two forms differ only in the width of the length, one byte or four.
        const std::size_t n = t == TValueType::vaString ? LE(1) : Length32();
        const std::string_view bytes = Take(n);
        // Plain 1-byte strings with high bytes come from the code-page 1251 world.
        return IsAscii(bytes) ? std::string(bytes) : core::Cp1251ToUtf8(bytes);
      }
      case TValueType::vaUTF8String: {
        const std::size_t n = Length32();
        return Utf8(Take(n), at);
      }
      case TValueType::vaWString: {
        const auto chars = static_cast<std::int32_t>(static_cast<std::uint32_t>(LE(4)));
        // The length counts 16-bit units. Dividing the bytes left avoids multiplying an unchecked
        // count: with 9 bytes left, 4 units are accepted and 5 refused.
        if (chars < 0 || static_cast<std::size_t>(chars) > (size_ - pos_) / 2)
          FailAt(at, core::Format("UTF-16 length %d exceeds the %d bytes left",
                                  {chars, static_cast<std::int64_t>(size_ - pos_)}));
        return core::Utf16LEBytesToUtf8(Take(static_cast<std::size_t>(chars) * 2));
      }
      default: FailAt(at, "a text was expected");
    }
  }

  double Float(TValueType t, std::size_t at, const std::string& path) {
    switch (t) {
      case TValueType::vaDouble:
      // A date shares the 8-byte floating-point form; VariantValue keeps the distinction, while a
      // Double property takes just the number.
      case TValueType::vaDate: return std::bit_cast<double>(LE(8));
      case TValueType::vaSingle: return std::bit_cast<float>(static_cast<std::uint32_t>(LE(4)));
      // Currency is a 64-bit integer in ten-thousandths: 12500 gives 1.25.
      case TValueType::vaCurrency: return static_cast<double>(static_cast<std::int64_t>(LE(8))) / 10000.0;
      case TValueType::vaExtended: {
        // The 80-bit form has the mantissa in its low 8 bytes, then sign and exponent in 2 more,
        // so the reads must stay in this order.
        const std::uint64_t mantissa = LE(8);
        const auto signExp = static_cast<std::uint16_t>(LE(2));
        const bool negative = (signExp & 0x8000) != 0;
        const int exponent = signExp & 0x7FFF;
        double v;
        // Unlike a double, this format stores its leading mantissa bit, so the infinity test
        // shifts that bit out first. For other values the mantissa is an integer scaled by 2^63
        // and the exponent is biased by 16383. The value 1.0 has mantissa 2^63 and exponent 16383,
        // so ldexp(2^63, -63) gives 1. Conversion to double can lose low bits.
        if (exponent == 0 && mantissa == 0)
          v = 0.0;
        else if (exponent == 0x7FFF)
          v = (mantissa << 1) == 0 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
        else
          v = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
        return negative ? -v : v;
      }
      case TValueType::vaInt8:
      case TValueType::vaInt16:
      case TValueType::vaInt32:
      case TValueType::vaInt64: return static_cast<double>(Int(t, true, at, path));
      default: BadValue(at, t, path);
    }
  }

  // An identifier value: vaIdent, or the four values Delphi writes as their own types.
  std::string Ident(TValueType t, std::size_t at, const std::string& path) {
    // Gives the text back for the single-byte forms, so enumerations with members such as True can
    // be looked up like others.
    switch (t) {
      case TValueType::vaIdent: return ShortStr();
      case TValueType::vaFalse: return "False";
      case TValueType::vaTrue: return "True";
      case TValueType::vaNil: return "nil";
      case TValueType::vaNull: return "Null";
      default: BadValue(at, t, path);
    }
  }

  core::Variant VariantValue(TValueType t, int depth, std::size_t at, const std::string& path) {
    // The caller has consumed the type and passes its offset for errors. Stored width is not kept:
    // the integer forms become one integer variant and the non-date floating-point forms become
    // doubles.
    switch (t) {
      case TValueType::vaNil: return core::Variant();
      case TValueType::vaNull: return core::Variant::Null();
      case TValueType::vaFalse: return core::Variant(false);
      case TValueType::vaTrue: return core::Variant(true);
      case TValueType::vaInt8:
      case TValueType::vaInt16:
      case TValueType::vaInt32:
      case TValueType::vaInt64: return core::Variant(static_cast<long long>(Int(t, true, at, path)));
      case TValueType::vaExtended:
      case TValueType::vaSingle:
      case TValueType::vaCurrency:
      case TValueType::vaDouble: return core::Variant(Float(t, at, path));
      case TValueType::vaDate: return core::Variant::FromDateTime(Float(t, at, path));
      case TValueType::vaString:
      case TValueType::vaLString:
      case TValueType::vaWString:
      case TValueType::vaUTF8String: return core::Variant(Text(t));
      case TValueType::vaBinary: {
        const std::size_t n = Length32();
        // No Need call is required here, because Length32 has already checked that n bytes are
        // left.
        const std::uint8_t* p = data_ + pos_;
        pos_ += n;
        return core::Variant(core::Bytes(p, p + n));
      }
      case TValueType::vaList: {
        // The outermost array has depth 1, so MaxDepth counts the levels of arrays allowed. The
        // limit bounds the recursion that nested lists in the input can cause.
        if (depth > opt_.MaxDepth) FailAt(at, core::Format("variant arrays nested deeper than %d", {opt_.MaxDepth}));
        core::VariantArray items;
        // A zero byte is taken as the end before it can be read as a value, so an element can be
        // Empty but not Null.
        while (Peek() != 0) {
          const std::size_t itemAt = pos_;
          items.push_back(VariantValue(ValueType(), depth + 1, itemAt, path));
        }
        ++pos_;
        return core::Variant(std::move(items));
      }
      default: BadValue(at, t, path);
    }
  }

  void Value(TPersistentComponent& obj, const TPropertyInfo& p, const std::string& path) {
    // Taken before the type byte is consumed, so errors about a wrong type point at that byte.
    const std::size_t at = pos_;
    const TValueType t = ValueType();
    switch (p.Kind) {
      case TPropertyKind::Integer: p.SetOrdinal(obj, Int(t, false, at, path)); return;
      case TPropertyKind::Int64: p.SetOrdinal(obj, Int(t, true, at, path)); return;
      case TPropertyKind::Enumeration: {
        const std::string ident = Ident(t, at, path);
        // The ordinal is the position in the identifier table, the reverse of EnumIdentifier on
        // the writing side.
        const int index = p.IdentifierIndex(ident);
        if (index < 0) FailAt(at, core::Format("%s is not a value of property %s", {ident, path}));
        p.SetOrdinal(obj, index);
        return;
      }
      case TPropertyKind::Boolean: {
        const std::string ident = Ident(t, at, path);
        // Works on the text, so an identifier "true" stored as vaIdent is accepted besides the
        // one-byte form. Other identifiers, including nil and Null, are refused.
        if (core::SameTextLatin(ident, "True")) return p.SetOrdinal(obj, 1);
        if (core::SameTextLatin(ident, "False")) return p.SetOrdinal(obj, 0);
        BadValue(at, t, path);
      }
      case TPropertyKind::Set: {
        if (t != TValueType::vaSet) BadValue(at, t, path);
        // Bits are gathered first and set in one call, so an unknown element leaves the property
        // unchanged. A repeated element sets the same bit again and does no harm.
        std::uint64_t mask = 0;
        for (;;) {
          const std::size_t identAt = pos_;
          const std::string ident = ShortStr();
          if (ident.empty()) break;
          const int index = p.IdentifierIndex(ident);
          if (index < 0) FailAt(identAt, core::Format("%s is not an element of property %s", {ident, path}));
          mask |= std::uint64_t{1} << index;
        }
        p.SetOrdinal(obj, static_cast<std::int64_t>(mask));
        return;
      }
      // Integer forms are accepted too, so a whole number stored compactly still loads into a
      // Double.
      case TPropertyKind::Double: p.SetDouble(obj, Float(t, at, path)); return;
      case TPropertyKind::String:
        if (!IsText(t)) BadValue(at, t, path);
        p.SetString(obj, Text(t));
        return;
      case TPropertyKind::ComponentRef:
        // vaNil stands for no reference and is kept as an empty name. Otherwise the name is stored
        // as text; nothing here looks up the component it refers to.
        if (t == TValueType::vaNil) return p.SetString(obj, std::string());
        if (t != TValueType::vaIdent) BadValue(at, t, path);
        p.SetString(obj, ShortStr());
        return;
      case TPropertyKind::Variant: p.SetVariant(obj, VariantValue(t, 1, at, path)); return;
      case TPropertyKind::Binary: {
        if (t != TValueType::vaBinary) BadValue(at, t, path);
        const std::size_t n = Length32();
        const std::uint8_t* b = data_ + pos_;
        pos_ += n;
        p.SetBytes(obj, core::Bytes(b, b + n));
        return;
      }
      case TPropertyKind::StringList:
      case TPropertyKind::Object: BadValue(at, t, path);
    }
  }

  void Strings(TPersistentComponent& obj, const TPropertyInfo& p, const std::string& path) {
    const std::size_t at = pos_;
    const TValueType t = ValueType();
    if (t != TValueType::vaList) BadValue(at, t, path);
    // Filled completely before SetStrings, so a bad item does not leave the property with half a
    // list. Items may mix the string types, but a value of another type is an error.
    std::vector<std::string> items;
    while (Peek() != 0) {
      const std::size_t itemAt = pos_;
      const TValueType it = ValueType();
      if (!IsText(it)) BadValue(itemAt, it, path);
      items.push_back(Text(it));
    }
    ++pos_;
    p.SetStrings(obj, std::move(items));
  }

  void Property(TPersistentComponent& obj) {
    const std::size_t at = pos_;
    const std::string path = ShortStr();
    TPersistentComponent* target = &obj;
    // Walks the path one name at a time. For "Font.Size" the first round finds Font and moves
    // target to that object; the second finds no dot and reads the value into Size there. rest is
    // a view into path, which therefore has to stay alive through the loop.
    std::string_view rest = path;
    for (int level = 0;; ++level) {
      // Level 0 is the component itself, so a path may pass through at most MaxDepth sub-objects.
      if (level > opt_.MaxDepth)
        FailAt(at, core::Format("property path %s nested deeper than %d", {path, opt_.MaxDepth}));
      const std::size_t dot = rest.find('.');
      // Without a dot, find returns npos and substr yields the whole remaining name.
      const TPropertyInfo* p = target->ClassInfo().FindProperty(rest.substr(0, dot));
      if (!p) FailAt(at, core::Format("Property %s does not exist in %s", {path, std::string(obj.ClassName())}));
      if (dot == std::string_view::npos) return Value(*target, *p, path);
      const std::string_view after = rest.substr(dot + 1);
      if (p->Kind == TPropertyKind::StringList && core::SameTextLatin(after, "Strings"))
        return Strings(*target, *p, path);
      // Sub-objects are not created here: the component must already have them after construction,
      // and a null one is reported like a missing property.
      if (p->Kind != TPropertyKind::Object || !p->GetObject(*target))
        FailAt(at, core::Format("Property %s does not exist in %s", {path, std::string(obj.ClassName())}));
      target = p->GetObject(*target);
      rest = after;
    }
  }

  std::unique_ptr<TPersistentComponent> Component(int depth) {
    const std::size_t at = pos_;
    // The root has depth 1 and each child one more. The check comes before anything is read or
    // created at the new level.
    if (depth > opt_.MaxDepth) FailAt(at, core::Format("components nested deeper than %d", {opt_.MaxDepth}));
    const std::string className = ShortStr();
    const TComponentClass* cls = FindComponentClass(className);
    if (!cls)
      throw EClassNotFound(
          core::Format("Class %s not found (component stream offset %d)", {className, static_cast<std::int64_t>(at)}));
    // Only the root is tied to the class the caller expects; children may be of any class that is
    // found. The check precedes CreateInstance, so no object of a wrong class is built.
    if (depth == 1 && opt_.RootClass && !cls->InheritsFrom(*opt_.RootClass))
      throw EComponentReadError(core::Format("Invalid class typecast: the stream holds a %s, not a %s",
                                             {cls->Name(), opt_.RootClass->Name()}));
    std::unique_ptr<TPersistentComponent> obj = cls->CreateInstance();
    // The component has its name before any property is set, following the order of the stream.
    // obj owns the partial tree, so an exception further down frees it.
    obj->SetName(ShortStr());
    while (Peek() != 0) Property(*obj);
    ++pos_;
    while (Peek() != 0) obj->InsertComponent(Component(depth + 1));
    ++pos_;
    return obj;
  }

  static void CallLoaded(TPersistentComponent& c) {
    // Children come before their parent, so a component's Loaded can rely on those below it having
    // finished theirs.
    for (std::size_t i = 0; i < c.ComponentCount(); ++i) CallLoaded(*c.Components(i));
    c.Loaded();
  }

  // Not owned.
  const std::uint8_t* data_;
  std::size_t size_;
  // Never larger than size_: every advance follows a check by Need, Peek or Length32.
  std::size_t pos_ = 0;
  const TComponentReadOptions& opt_;
};

void CheckOptions(const TComponentReadOptions& options) {
  // Components and variant arrays start at depth 1, so a limit of 0 would refuse even the root.
  // The upper bound keeps recursion within a fixed number of levels, since the same option limits
  // components, property paths and variant arrays.
  core::Contract(options.MaxDepth >= 1 && options.MaxDepth <= 4096, "component read depth must be 1..4096");
}

}  // namespace

core::Bytes WriteComponentToBytes(const TPersistentComponent& root) {
  StreamWriter w;
  w.Raw(std::string_view(kSignature, 4));
  w.Component(root);
  // out is a member, not a local variable, so without the move the whole buffer would be copied.
  return std::move(w.out);
}

std::string WriteComponentToString(const TPersistentComponent& root) {
  const core::Bytes bytes = WriteComponentToBytes(root);
  return std::string(bytes.begin(), bytes.end());
}

void WriteComponent(core::TStream& stream, const TPersistentComponent& root) {
  // The bytes are complete before the stream is touched, so a component that cannot be written
  // leaves nothing half written.
  const core::Bytes bytes = WriteComponentToBytes(root);
  stream.WriteBuffer(bytes.data(), bytes.size());
}

std::unique_ptr<TPersistentComponent> ReadComponentFromBytes(const std::uint8_t* data, std::size_t size,
                                                             const TComponentReadOptions& options) {
  // The component must fill the buffer exactly; bytes left over are an error.
  CheckOptions(options);
  StreamReader reader(data, size, options);
  return reader.ReadRoot(/*wholeBuffer=*/true);
}

std::unique_ptr<TPersistentComponent> ReadComponentFromBytes(const core::Bytes& data,
                                                             const TComponentReadOptions& options) {
  return ReadComponentFromBytes(data.data(), data.size(), options);
}

std::unique_ptr<TPersistentComponent> ReadComponentFromString(std::string_view text,
                                                              const TComponentReadOptions& options) {
  return ReadComponentFromBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), options);
}

std::unique_ptr<TPersistentComponent> ReadComponent(core::TStream& stream, const TComponentReadOptions& options) {
  CheckOptions(options);
  // Needed because the read below runs to the end of the stream, well past the component if more
  // data follows.
  const std::int64_t start = stream.Position();
  const core::Bytes rest = stream.ReadToEnd();
  try {
    StreamReader reader(rest.data(), rest.size(), options);
    std::unique_ptr<TPersistentComponent> root = reader.ReadRoot(/*wholeBuffer=*/false);
    // Puts the stream just behind the component, so the next one can be read from there: starting
    // at 100 and using 40 bytes, it ends at 140. This needs a stream that can be repositioned.
    stream.SetPosition(start + static_cast<std::int64_t>(reader.Position()));
    return root;
  } catch (...) {
    // A failed parse puts the stream back where it was, so the caller can try to read the same
    // data another way.
    stream.SetPosition(start);
    throw;
  }
}

}  // namespace dataschema
