/*
 * Holds references to Python objects for C++ code and converts values between them and
 * core::Variant. The methods of TPyObject that count references or look into an object take the
 * GIL themselves, so a caller need not hold it. ObjectToVariant, VariantToObject and ReadNested
 * take it once and pass raw pointers to recursive helpers in the unnamed namespace, which rely on
 * it being held. A method may call another that locks again, so GilLock has to nest. A failed
 * Python call goes to RaisePythonError, while a value of an unsuitable type or size raises
 * core::EConvertError.
 */
#include "python/object.h"

#include <cstdint>

#include "core/exceptions.h"
#include "internal.h"
#include "python/engine.h"

namespace pyengine {

using detail::GilLock;

// The copy shares the object and counts a reference of its own, because each handle's destructor
// drops one.
TPyObject::TPyObject(const TPyObject& other) : obj_(other.obj_) {
  if (obj_) {
    GilLock gil;
    Py_INCREF(obj_);
  }
}

TPyObject::~TPyObject() {
  // Dropping the last reference can run Python finalizers, so the GIL must be held. An empty
  // handle skips the lock and never touches the interpreter.
  if (obj_) {
    GilLock gil;
    Py_DECREF(obj_);
  }
}

// Takes over a reference the caller already owns, without counting it; the caller must not release
// it afterwards. Passing a borrowed pointer here would drop one reference too many.
TPyObject TPyObject::Steal(_object* obj) { return TPyObject(obj); }

// For a pointer whose reference belongs to something else, such as a list's item: the added
// reference lets the handle outlive that owner. Null gives an empty handle.
TPyObject TPyObject::Borrow(_object* obj) {
  if (obj) {
    GilLock gil;
    Py_INCREF(obj);
  }
  return TPyObject(obj);
}

TPyObject TPyObject::FromVariant(const core::Variant& value) { return VariantToObject(value); }

TPyObject TPyObject::FromText(const std::string& text) {
  GilLock gil;
  // The length is passed, so zero bytes inside the text survive. "strict" makes malformed UTF-8
  // fail with null instead of being replaced.
  PyObject* s = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
  if (!s) detail::RaisePythonError("Текст не в кодировке UTF-8");
  return TPyObject(s);
}

// None is a single object, so comparing pointers is enough and needs no GIL. An empty handle is
// not None.
bool TPyObject::IsNone() const { return obj_ == Py_None; }

bool TPyObject::IsDict() const {
  if (!obj_) return false;
  GilLock gil;
  return PyDict_Check(obj_);
}

bool TPyObject::IsList() const {
  if (!obj_) return false;
  GilLock gil;
  return PyList_Check(obj_);
}

bool TPyObject::IsTuple() const {
  if (!obj_) return false;
  GilLock gil;
  return PyTuple_Check(obj_);
}

bool TPyObject::IsStr() const {
  if (!obj_) return false;
  GilLock gil;
  return PyUnicode_Check(obj_);
}

std::string TPyObject::TypeName() const {
  if (!obj_) return {};
  GilLock gil;
  return Py_TYPE(obj_)->tp_name;
}

// An empty handle has length 0, but an assigned object other than a list, tuple or dict throws,
// even a str.
std::size_t TPyObject::Length() const {
  if (!obj_) return 0;
  GilLock gil;
  if (PyList_Check(obj_)) return static_cast<std::size_t>(PyList_GET_SIZE(obj_));
  if (PyTuple_Check(obj_)) return static_cast<std::size_t>(PyTuple_GET_SIZE(obj_));
  if (PyDict_Check(obj_)) return static_cast<std::size_t>(PyDict_GET_SIZE(obj_));
  throw core::EConvertError("Объект Python типа " + std::string(Py_TYPE(obj_)->tp_name) + " не является списком");
}

TPyObject TPyObject::Item(std::size_t index) const {
  GilLock gil;
  if (obj_ && (PyList_Check(obj_) || PyTuple_Check(obj_))) {
    // The PySequence_Fast macros read the object's memory directly and are valid only for a list
    // or tuple, which the check above ensures.
    Py_ssize_t size = PySequence_Fast_GET_SIZE(obj_);
    if (index < static_cast<std::size_t>(size))
      return Borrow(PySequence_Fast_GET_ITEM(obj_, static_cast<Py_ssize_t>(index)));
    throw core::EConvertError("Индекс " + std::to_string(index) + " вне списка Python длины " + std::to_string(size));
  }
  throw core::EConvertError("Объект Python типа " + TypeName() + " не является списком");
}

// The pairs come in the dict's insertion order, and each handle owns its reference, so the result
// stays valid when the dict changes later.
std::vector<std::pair<TPyObject, TPyObject>> TPyObject::DictItems() const {
  GilLock gil;
  if (!obj_ || !PyDict_Check(obj_))
    throw core::EConvertError("Объект Python типа " + TypeName() + " не является словарем");
  std::vector<std::pair<TPyObject, TPyObject>> items;
  Py_ssize_t pos = 0;
  PyObject *key = nullptr, *value = nullptr;
  while (PyDict_Next(obj_, &pos, &key, &value)) items.emplace_back(Borrow(key), Borrow(value));
  return items;
}

// Answers false for an absent key or an empty key handle and then leaves value as it was.
bool TPyObject::DictGet(const TPyObject& key, TPyObject& value) const {
  GilLock gil;
  if (!obj_ || !PyDict_Check(obj_))
    throw core::EConvertError("Объект Python типа " + TypeName() + " не является словарем");
  if (!key.IsAssigned()) return false;
  PyObject* found = PyDict_GetItemWithError(obj_, key.Get());  // borrowed
  // Null means either an absent key or a failed lookup, and only the pending error tells them
  // apart: a list as key, for example, raises TypeError because it has no hash.
  if (!found) {
    if (PyErr_Occurred()) detail::RaisePythonError("Ключ словаря не хешируется");
    return false;
  }
  value = Borrow(found);
  return true;
}

std::string TPyObject::AsText() const { return ObjectToText(*this); }

core::Variant TPyObject::AsVariant() const { return ObjectToVariant(*this); }

std::string ObjectToText(const TPyObject& obj) {
  if (!obj.IsAssigned()) return {};
  GilLock gil;
  return detail::StrOf(obj.Get());
}

namespace {

// str(obj) in UTF-8, without a new object for a str.
std::string TextOf(PyObject* obj) {
  // A subclass of str also takes the direct path, so its characters are read and a __str__ of its
  // own is not called.
  if (!PyUnicode_Check(obj)) return detail::StrOf(obj);
  Py_ssize_t size = 0;
  // The buffer belongs to the str object, so the text is copied out before the caller lets the
  // object go.
  const char* data = PyUnicode_AsUTF8AndSize(obj, &size);
  if (!data) detail::RaisePythonError("str() не удалось");
  return std::string(data, static_cast<std::size_t>(size));
}

// A reference of its own for as long as a walk looks at an item (the GIL is held).
class THeld {
 public:
  explicit THeld(PyObject* obj) : obj_(obj) { Py_INCREF(obj_); }
  ~THeld() { Py_DECREF(obj_); }
  // A copy would drop the single counted reference twice.
  THeld(const THeld&) = delete;
  THeld& operator=(const THeld&) = delete;

 private:
  PyObject* obj_;
};

// Only lists are descended into; a dict is handed over whole, its nested values flattened by
// str(). There is no depth limit here, so a reader must throw to end the walk of a list that
// contains itself.
void ReadNestedAt(PyObject* obj, INestedReader& reader, int depth) {
  if (PyDict_Check(obj)) {
    std::vector<std::pair<std::string, std::string>> items;
    items.reserve(static_cast<std::size_t>(PyDict_GET_SIZE(obj)));
    Py_ssize_t pos = 0;
    PyObject *key = nullptr, *value = nullptr;
    while (PyDict_Next(obj, &pos, &key, &value)) {
      // str() of an object other than a str may run Python code: hold the pair meanwhile.
      THeld k(key), v(value);
      items.emplace_back(TextOf(key), TextOf(value));
    }
    reader.Dict(std::move(items), depth);
    return;
  }
  if (PyList_Check(obj)) {
    reader.BeginList(static_cast<std::size_t>(PyList_GET_SIZE(obj)), depth);
    // The size is read again on each round because str() of a nested value may run Python code
    // that changes this list. The count given to BeginList is the one at the start.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(obj); ++i) {
      PyObject* item = PyList_GET_ITEM(obj, i);
      THeld held(item);
      ReadNestedAt(item, reader, depth + 1);
    }
    // Not reached when the reader or a conversion throws, so a reader cannot count on EndList
    // after each BeginList.
    reader.EndList();
    return;
  }
  // Tuples, strings, numbers and None all end here, reported by type name without their value.
  reader.Other(Py_TYPE(obj)->tp_name, depth);
}

core::Variant ToVariant(PyObject* obj, int depth) {
  // The outermost value has depth 0, so a value inside 100 lists still converts and one inside 101
  // is refused. This also stops a list that contains itself before the stack runs out.
  if (depth > 100) throw core::EConvertError("Слишком глубокая вложенность списков Python");
  if (obj == Py_None) return core::Variant::Null();
  // Must come before the integer check: bool is a subclass of int, so True would otherwise become
  // the number 1.
  if (PyBool_Check(obj)) return core::Variant(obj == Py_True);
  if (PyLong_Check(obj)) {
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(obj, &overflow);
    // An integer outside 64 bits, such as 2 ** 63, sets overflow without raising a Python error,
    // so it needs its own check.
    if (overflow != 0)
      throw core::EConvertError("Целое число Python " + detail::StrOf(obj) + " не помещается в 64 бита");
    // -1 is both a valid value and the error mark; only a pending Python error makes it a failure.
    if (v == -1 && PyErr_Occurred()) detail::RaisePythonError("Ошибка чтения целого числа");
    return core::Variant(static_cast<std::int64_t>(v));
  }
  if (PyFloat_Check(obj)) return core::Variant(PyFloat_AS_DOUBLE(obj));
  if (PyUnicode_Check(obj)) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(obj, &size);
    if (!data) detail::RaisePythonError("Строка Python не переводится в UTF-8");
    return core::Variant(std::string(data, static_cast<std::size_t>(size)));
  }
  if (PyBytes_Check(obj)) {
    auto* data = reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(obj));
    return core::Variant(core::Bytes(data, data + PyBytes_GET_SIZE(obj)));
  }
  if (PyByteArray_Check(obj)) {
    auto* data = reinterpret_cast<const std::uint8_t*>(PyByteArray_AS_STRING(obj));
    return core::Variant(core::Bytes(data, data + PyByteArray_GET_SIZE(obj)));
  }
  // Tuples and lists both become arrays, so a tuple sent back to Python returns as a list.
  if (PyList_Check(obj) || PyTuple_Check(obj)) {
    std::vector<core::Variant> items;
    Py_ssize_t size = PySequence_Fast_GET_SIZE(obj);
    items.reserve(static_cast<std::size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) items.push_back(ToVariant(PySequence_Fast_GET_ITEM(obj, i), depth + 1));
    return core::Variant(std::move(items));
  }
  throw core::EConvertError("Значение Python типа " + std::string(Py_TYPE(obj)->tp_name) +
                            " не преобразуется в Variant");
}

// Returns a new reference that the caller must release, or null with a Python error pending. An
// object reference has no Python form and throws instead.
PyObject* ToObject(const core::Variant& value) {
  switch (value.Type()) {
    case core::VarType::Empty:
    case core::VarType::Null: Py_RETURN_NONE;
    case core::VarType::Boolean: return PyBool_FromLong(value.AsBool() ? 1 : 0);
    case core::VarType::Int: return PyLong_FromLongLong(value.AsInt64());
    case core::VarType::Double: return PyFloat_FromDouble(value.AsDouble());
    // A date travels as a plain float, so it comes back from Python as a Double.
    case core::VarType::DateTime: return PyFloat_FromDouble(value.AsDateTime());
    case core::VarType::String: {
      std::string text = value.AsString();
      return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
    }
    case core::VarType::Bytes: {
      const core::Bytes& bytes = value.AsBytes();
      return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()),
                                       static_cast<Py_ssize_t>(bytes.size()));
    }
    case core::VarType::Array: {
      const auto& items = value.AsArray();
      PyObject* list = PyList_New(static_cast<Py_ssize_t>(items.size()));
      if (!list) return nullptr;
      for (std::size_t i = 0; i < items.size(); ++i) {
        PyObject* item = nullptr;
        // The nested call can throw for an object reference, and the raw list pointer has no owner
        // that would release it. Releasing a partly filled list is fine: its unset slots are null
        // and are skipped.
        try {
          item = ToObject(items[i]);
        } catch (...) {
          Py_DECREF(list);
          throw;
        }
        if (!item) {
          Py_DECREF(list);
          return nullptr;
        }
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);  // steals item
      }
      return list;
    }
    case core::VarType::Object: break;
  }
  throw core::EConvertError("Ссылка на объект не преобразуется в значение Python");
}

}  // namespace

void ReadNested(const TPyObject& obj, INestedReader& reader) {
  if (!obj.IsAssigned()) {
    // An empty handle is reported as one value with an empty type name, without entering the
    // interpreter.
    reader.Other({}, 0);
    return;
  }
  GilLock gil;
  ReadNestedAt(obj.Get(), reader, 0);
}

core::Variant ObjectToVariant(const TPyObject& obj) {
  // An empty handle gives an Empty Variant, which stays distinct from the Null that None gives.
  if (!obj.IsAssigned()) return core::Variant();
  GilLock gil;
  return ToVariant(obj.Get(), 0);
}

TPyObject VariantToObject(const core::Variant& value) {
  GilLock gil;
  PyObject* obj = ToObject(value);
  if (!obj) detail::RaisePythonError("Значение не преобразуется в объект Python");
  // ToObject returned a new reference, so it is handed over and not counted again.
  return TPyObject::Steal(obj);
}

}  // namespace pyengine
