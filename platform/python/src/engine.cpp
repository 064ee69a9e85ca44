/*
 * Starts the process's Python interpreter on first need and gives the rest of the engine its
 * locking, error translation, search path and script compilation. GilLock calls EnsureStarted
 * before taking the GIL, so the first locked call brings the interpreter up. Failed Python calls
 * end in RaisePythonError, which empties Python's error state and throws EPythonError.
 */
#include "python/engine.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "core/events.h"
#include "core/strutils.h"
#include "internal.h"
#include "python/object.h"

namespace pyengine {

const char* const evPythonEngineReady = "IKK5DZV3N";

namespace {

// If Start throws, std::call_once leaves the flag unset and the next caller tries again.
std::once_flag startFlag;

// PYTHONMALLOC of the environment is honoured although the environment is
// otherwise ignored: the sanitizer run needs the plain malloc allocator.
int AllocatorFromEnvironment() {
  const char* value = std::getenv("PYTHONMALLOC");
  std::string name = value ? value : "";
#if defined(__SANITIZE_ADDRESS__)
  // An AddressSanitizer build defaults to malloc, but an explicit PYTHONMALLOC still wins.
  if (name.empty()) name = "malloc";
#endif
  if (name == "malloc") return PYMEM_ALLOCATOR_MALLOC;
  if (name == "malloc_debug") return PYMEM_ALLOCATOR_MALLOC_DEBUG;
  if (name == "pymalloc") return PYMEM_ALLOCATOR_PYMALLOC;
  if (name == "debug") return PYMEM_ALLOCATOR_DEBUG;
  return PYMEM_ALLOCATOR_NOT_SET;
}

void CheckStatus(const PyStatus& status) {
  if (PyStatus_Exception(status)) {
    throw EPythonError(std::string("Не удалось запустить интерпретатор Python: ") +
                       (status.err_msg ? status.err_msg : "") +
                       (status.func ? std::string(" (") + status.func + ")" : std::string()));
  }
}

void Start() {
  PyPreConfig preconfig;
  PyPreConfig_InitIsolatedConfig(&preconfig);
  preconfig.utf8_mode = 1;
  preconfig.allocator = AllocatorFromEnvironment();
  // UTF-8 mode and the allocator are settled here, before PyConfig allocates its strings.
  CheckStatus(Py_PreInitialize(&preconfig));

  PyConfig config;
  PyConfig_InitIsolatedConfig(&config);
  // Frees the strings held by config on return and when CheckStatus throws.
  struct ConfigGuard {
    PyConfig* c;
    ~ConfigGuard() { PyConfig_Clear(c); }
  } guard{&config};
  // Signals such as SIGINT stay with the host program.
  config.install_signal_handlers = 0;
  config.write_bytecode = 0;
  config.site_import = 1;  // Debian's dist-packages (python3-docx and the like)
  config.user_site_directory = 0;
  config.use_environment = 0;
  config.parse_argv = 0;
  CheckStatus(PyConfig_SetString(&config, &config.program_name, L"/usr/bin/python3.11"));
  CheckStatus(Py_InitializeFromConfig(&config));
  // The starting thread gives the GIL back: every entry takes it with GilLock.
  PyEval_SaveThread();
}

// A lone "/" is kept, so the root folder does not become an empty entry; "/opt/bin//" gives
// "/opt/bin".
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

void EnsureStarted() {
  std::call_once(startFlag, Start);
  // Announced outside the start, so that its handlers may call into the engine.
  static std::atomic<bool> announced{false};
  // exchange lets one thread send the event. The flag is set before sending, so a handler that
  // re-enters through GilLock does not send it again. Other threads arriving meanwhile go on
  // without waiting for the event.
  if (!announced.exchange(true)) core::SendEvent(nullptr, evPythonEngineReady);
}

namespace detail {

GilLock::GilLock() {
  EnsureStarted();
  // Needs a running interpreter, hence the order. Locks may nest on one thread, as each releases
  // the state it obtained.
  state_ = PyGILState_Ensure();
}

GilLock::~GilLock() { PyGILState_Release(state_); }

// The caller must hold the GIL. The UTF-8 buffer belongs to text, so it is copied out before text
// is released; the explicit size keeps embedded zero bytes.
std::string StrOf(PyObject* obj) {
  TPyObject text = TPyObject::Steal(PyObject_Str(obj));
  if (!text.IsAssigned()) RaisePythonError("str() не удалось");
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text.Get(), &size);
  if (!data) RaisePythonError("str() не удалось");
  return std::string(data, static_cast<std::size_t>(size));
}

void RaisePythonError(const std::string& fallback) {
  if (!PyErr_Occurred()) throw EPythonError(fallback);
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  // Fetch clears the pending exception and hands over its references, which the TPyObjects below
  // release while the caller still holds the GIL. Normalising makes value a real exception
  // instance, so str() gives its message.
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  TPyObject t = TPyObject::Steal(type), v = TPyObject::Steal(value), tb = TPyObject::Steal(traceback);
  std::string className = type ? reinterpret_cast<PyTypeObject*>(type)->tp_name : std::string();
  std::string message;
  if (v.IsAssigned()) {
    PyObject* s = PyObject_Str(v.Get());
    if (s) {
      Py_ssize_t size = 0;
      const char* data = PyUnicode_AsUTF8AndSize(s, &size);
      if (data) message.assign(data, static_cast<std::size_t>(size));
      Py_DECREF(s);
    }
    // str() of the exception may itself fail; that second error must not stay pending for the next
    // Python call.
    PyErr_Clear();
  }
  // A bare "assert False" has an empty text, so its message becomes "AssertionError".
  if (message.empty()) message = className.empty() ? fallback : className;
  throw EPythonError(message, className);
}

}  // namespace detail

void pyAddSearchPath(const std::string& paths) {
  detail::GilLock gil;
  PyObject* sysPath = PySys_GetObject("path");  // borrowed
  if (!sysPath || !PyList_Check(sysPath)) throw EPythonError("sys.path недоступен");
  for (const std::string& part : core::Split(paths, ";")) {
    std::string entry = WithoutTrailingSlash(part);
    std::error_code ec;
    // With ec, a path that cannot be examined counts as absent and is skipped instead of throwing.
    if (entry.empty() || !std::filesystem::exists(entry, ec)) continue;
    TPyObject item = TPyObject::FromText(entry);
    // Entries compare as text, so two spellings of one folder are both added.
    int found = PySequence_Contains(sysPath, item.Get());
    if (found < 0) detail::RaisePythonError("sys.path недоступен");
    if (found == 0 && PyList_Append(sysPath, item.Get()) != 0) detail::RaisePythonError("sys.path недоступен");
  }
}

TPyObject CompileScript(const std::string& script) {
  detail::GilLock gil;
  // "<script>" is the file name that tracebacks show.
  TPyObject code = TPyObject::Steal(Py_CompileString(script.c_str(), "<script>", Py_file_input));
  if (!code.IsAssigned()) detail::RaisePythonError("Ошибка компиляции сценария Python");
  return code;
}

std::string ExecutableFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw core::EWException("Не удалось определить папку программы: " + ec.message());
  std::string folder = exe.parent_path().string();
  // "/opt/bin/tool" gives "/opt/bin/"; a program in the root folder already has "/" and gets no
  // second one.
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace pyengine
