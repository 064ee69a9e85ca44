/*
 * Runs Python scripts against one globals dictionary per context and moves values between it and
 * C++. The constructor picks the dictionary, and both forms of Run pass it as globals and locals,
 * so names a script assigns stay for later scripts and for GetVariable. Variable access goes
 * through SetObject and GetObject, which hold the GIL while they touch the dictionary.
 */
#include "python/context.h"

#include "internal.h"
#include "python/engine.h"

namespace pyengine {

using detail::GilLock;

TPEContext::TPEContext(bool ownDictionary) {
  GilLock gil;
  if (ownDictionary) {
    globals_ = TPyObject::Steal(PyDict_New());
    if (!globals_.IsAssigned()) detail::RaisePythonError("Не удалось создать словарь Python");
    // The dictionary takes its own references, so the temporary name text may die after the call.
    // With this name, a script's "if __name__ == '__main__'" block runs.
    if (PyDict_SetItemString(globals_.Get(), "__builtins__", PyEval_GetBuiltins()) != 0 ||
        PyDict_SetItemString(globals_.Get(), "__name__", TPyObject::FromText("__main__").Get()) != 0)
      detail::RaisePythonError("Не удалось создать словарь Python");
  } else {
    PyObject* mainModule = PyImport_AddModule("__main__");  // borrowed
    if (!mainModule) detail::RaisePythonError("Модуль __main__ недоступен");
    // Contexts made this way share one dictionary and see each other's variables.
    globals_ = TPyObject::Borrow(PyModule_GetDict(mainModule));
  }
}

TPEContext::~TPEContext() = default;

void TPEContext::Run(const std::string& script) {
  GilLock gil;
  TPyObject result = TPyObject::Steal(PyRun_String(script.c_str(), Py_file_input, globals_.Get(), globals_.Get()));
  if (!result.IsAssigned()) detail::RaisePythonError("Ошибка выполнения сценария Python");
}

void TPEContext::Run(const TPyObject& code) {
  GilLock gil;
  TPyObject result = TPyObject::Steal(PyEval_EvalCode(code.Get(), globals_.Get(), globals_.Get()));
  if (!result.IsAssigned()) detail::RaisePythonError("Ошибка выполнения сценария Python");
}

void TPEContext::SetObject(const std::string& name, const TPyObject& value) {
  GilLock gil;
  // An unassigned object is stored as None, so HasVariable then reports the name as present.
  PyObject* obj = value.IsAssigned() ? value.Get() : Py_None;
  if (PyDict_SetItemString(globals_.Get(), name.c_str(), obj) != 0)
    detail::RaisePythonError("Не удалось задать переменную " + name);
}

void TPEContext::SetVariable(const std::string& name, const core::Variant& value) {
  SetObject(name, VariantToObject(value));
}

TPyObject TPEContext::GetObject(const std::string& name) const {
  GilLock gil;
  PyObject* found = PyDict_GetItemString(globals_.Get(), name.c_str());  // borrowed
  // The own reference is taken under the GIL, so the result outlives a later reassignment of the
  // variable.
  return TPyObject::Borrow(found);
}

bool TPEContext::HasVariable(const std::string& name) const { return GetObject(name).IsAssigned(); }

core::Variant TPEContext::GetVariable(const std::string& name) const { return ObjectToVariant(GetObject(name)); }

}  // namespace pyengine
