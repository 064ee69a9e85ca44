// The binary component stream ("TPF0"): one codec for every streamable component.
//
// Layout: the signature "TPF0"; then per component its class name and its component name
// (each a length byte and bytes), its written properties (name, typed value), an end mark
// (0), its owned components in order, and an end mark. Values carry a type byte
// (TValueType): integers in the smallest form that fits, enumerations as identifiers,
// Booleans as vaFalse/vaTrue, sets as identifier lists, string lists as "<Prop>.Strings"
// lists, texts as 1-byte strings when ASCII and UTF-8 strings otherwise, binary
// properties as vaBinary. The reader also takes cp1251 strings (vaString/vaLString with
// high bytes) and UTF-16 strings (vaWString).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/variant.h"
#include "dataschema/component.h"

namespace core {
class TStream;
}

namespace dataschema {

enum class TValueType : std::uint8_t {
  vaNull,
  vaList,
  vaInt8,
  vaInt16,
  vaInt32,
  vaExtended,
  vaString,
  vaIdent,
  vaFalse,
  vaTrue,
  vaBinary,
  vaSet,
  vaLString,
  vaNil,
  vaCollection,
  vaSingle,
  vaCurrency,
  vaDate,
  vaWString,
  vaInt64,
  vaUTF8String,
  vaDouble
};

struct TComponentReadOptions {
  // The root must be this class or derive from it (null: any registered class).
  const TComponentClass* RootClass = nullptr;
  // Deepest nesting of owned components (the root is level 1), of sub-object property
  // paths and of variant arrays.
  int MaxDepth = 64;
};

// The stream of root and its owned components, as bytes or as a text holding one
// character per byte. Raises EComponentWriteError for a value with no stored form.
core::Bytes WriteComponentToBytes(const TPersistentComponent& root);
std::string WriteComponentToString(const TPersistentComponent& root);
// Appends the stream at the stream's position.
void WriteComponent(core::TStream& stream, const TPersistentComponent& root);

// Reads a component tree written by the functions above; every class must be registered.
// The whole buffer must be one component stream. A corrupt stream raises
// EComponentReadError (EClassNotFound for an unregistered class) naming the problem and
// its offset; a component refusing a child raises its own error. On failure nothing is
// returned and every object made so far is freed. Loaded() runs on every component of a
// tree read whole, children first.
std::unique_ptr<TPersistentComponent> ReadComponentFromBytes(const std::uint8_t* data, std::size_t size,
                                                             const TComponentReadOptions& options = {});
std::unique_ptr<TPersistentComponent> ReadComponentFromBytes(const core::Bytes& data,
                                                             const TComponentReadOptions& options = {});
std::unique_ptr<TPersistentComponent> ReadComponentFromString(std::string_view text,
                                                              const TComponentReadOptions& options = {});
// Reads one component stream from the stream's position and leaves the position after
// it (on failure the position is where it was).
std::unique_ptr<TPersistentComponent> ReadComponent(core::TStream& stream, const TComponentReadOptions& options = {});

}  // namespace dataschema
