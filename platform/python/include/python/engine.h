// The one embedded Python interpreter of a process.
//
// The interpreter is Debian's python3.11 in UTF-8 mode, isolated from the
// environment (no PYTHONPATH, no user site folder). It starts on first use and
// is never finalised or restarted. Every entry point takes the GIL itself, so
// any thread may call in.
#pragma once

#include <string>
#include <utility>

#include "core/exceptions.h"
#include "python/object.h"

namespace pyengine {

// A Python exception turned into a C++ one. The message is the text of the
// Python exception (str(exc)) unchanged; its Python class name is kept apart.
class EPythonError : public core::EWException {
 public:
  EPythonError(const std::string& message, std::string pythonClass = {})
      : core::EWException(message), pythonClass_(std::move(pythonClass)) {}
  const char* ClassName() const override { return "EPythonError"; }
  // The Python exception class ("SyntaxError", "ValueError"...); empty when the
  // error was found on the C++ side.
  const std::string& PythonClassName() const { return pythonClass_; }

 private:
  std::string pythonClass_;
};

// Application event sent once the interpreter has started, before the first call that
// started it goes on (no payload): handlers add their folders to the search path.
extern const char* const evPythonEngineReady;  // "IKK5DZV3N"

// Starts the interpreter when it is not running yet (thread-safe, once per process), and
// then announces it ready ("IKK5DZV3N"; a handler may call into the engine).
// Called by every other entry point; calling it directly is optional.
void EnsureStarted();

// Adds each entry of a ";"-separated list to sys.path (at its end), once: empty
// entries, entries that do not exist on disk and entries already present are skipped.
// A trailing "/" of an entry is dropped ("/opt/bin/" and "/opt/bin" are one entry).
void pyAddSearchPath(const std::string& paths);

// A script (statements; "\r\n" and "\n" line ends alike) compiled once, for running it
// many times with TPEContext::Run. A syntax error raises EPythonError with Python's text.
TPyObject CompileScript(const std::string& script);

// The folder of the running executable (from /proc/self/exe) with a trailing "/".
std::string ExecutableFolder();

}  // namespace pyengine
