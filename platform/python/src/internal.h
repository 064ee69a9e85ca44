// Private helpers of the engine: Python's headers stay inside this folder.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

namespace pyengine::detail {

// Holds the GIL for its lifetime (starting the interpreter when needed).
class GilLock {
 public:
  GilLock();
  ~GilLock();
  GilLock(const GilLock&) = delete;
  GilLock& operator=(const GilLock&) = delete;

 private:
  PyGILState_STATE state_;
};

// Turns the pending Python exception into EPythonError and throws it.
// Without a pending exception, throws EPythonError with the fallback text.
[[noreturn]] void RaisePythonError(const std::string& fallback);

// str(obj) in UTF-8; raises EPythonError when Python cannot give it.
std::string StrOf(PyObject* obj);

}  // namespace pyengine::detail
