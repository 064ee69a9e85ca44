// TPyObject: a counted reference to a Python object, usable without Python's headers.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "core/variant.h"

struct _object;  // Python's PyObject

namespace pyengine {

class TPyObject {
 public:
  TPyObject() = default;
  TPyObject(const TPyObject& other);
  TPyObject(TPyObject&& other) noexcept : obj_(std::exchange(other.obj_, nullptr)) {}
  TPyObject& operator=(TPyObject other) noexcept {
    std::swap(obj_, other.obj_);
    return *this;
  }
  ~TPyObject();

  // Takes over a new (owned) reference; nullptr gives an unassigned object.
  static TPyObject Steal(_object* obj);
  // Adds a reference of its own to a borrowed one.
  static TPyObject Borrow(_object* obj);
  // The Python form of a variant (see VariantToObject).
  static TPyObject FromVariant(const core::Variant& value);
  // A Python str from UTF-8 text.
  static TPyObject FromText(const std::string& text);

  bool IsAssigned() const { return obj_ != nullptr; }
  _object* Get() const { return obj_; }

  bool IsNone() const;
  bool IsDict() const;
  bool IsList() const;
  bool IsTuple() const;
  bool IsStr() const;
  // Name of the Python type ("dict", "list"...); "" when unassigned.
  std::string TypeName() const;

  // Items of a list or tuple.
  std::size_t Length() const;
  TPyObject Item(std::size_t index) const;

  // Items of a dict in its iteration order (keys and values).
  std::vector<std::pair<TPyObject, TPyObject>> DictItems() const;
  // Looks a key up in a dict; false when absent.
  bool DictGet(const TPyObject& key, TPyObject& value) const;

  // str(obj) as UTF-8 (see ObjectToText).
  std::string AsText() const;
  // See ObjectToVariant.
  core::Variant AsVariant() const;

 private:
  explicit TPyObject(_object* owned) : obj_(owned) {}
  _object* obj_ = nullptr;
};

// Receives a nested value of dicts and lists as ReadNested walks it. depth is 0 for the
// value handed to ReadNested and one more for each list around a value; a reader that
// refuses a depth throws, which ends the walk (the reader bounds the recursion).
class INestedReader {
 public:
  virtual ~INestedReader() = default;
  // A dict: str() of its keys and values as UTF-8 texts, in the dict's iteration order.
  virtual void Dict(std::vector<std::pair<std::string, std::string>>&& items, int depth) = 0;
  // A list of count items; its items follow at depth + 1, then EndList.
  virtual void BeginList(std::size_t count, int depth) = 0;
  virtual void EndList() = 0;
  // Anything else (a tuple too): the name of its type, "" for an unassigned object.
  virtual void Other(const std::string& typeName, int depth) = 0;
};

// Walks a nested value of dicts and lists under one hold of the interpreter, which is
// far cheaper than reading it item by item through TPyObject.
void ReadNested(const TPyObject& obj, INestedReader& reader);

// Object to text: str(obj) in UTF-8; an unassigned object gives "".
std::string ObjectToText(const TPyObject& obj);

// Object to variant:
//   None -> Null; bool -> Boolean; int -> Int (64 bits; a larger value raises
//   core::EConvertError); float -> Double; str -> String (UTF-8); bytes and
//   bytearray -> Bytes; list and tuple -> variant array (items converted the same
//   way). A dict and every other type are refused with core::EConvertError naming
//   the type. An unassigned object gives Empty.
core::Variant ObjectToVariant(const TPyObject& obj);

// Variant to object: Empty and Null -> None; Boolean -> bool; Int -> int;
// Double -> float; String -> str; DateTime -> float (days since 1899-12-30);
// Bytes -> bytes; Array -> list. An object handle is refused (core::EConvertError).
TPyObject VariantToObject(const core::Variant& value);

}  // namespace pyengine
