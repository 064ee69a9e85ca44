// The one entry point of the application server for the bridge: a named server
// function called with an array of arguments, answering a Variant. It is what
// the bridge's "JavaService" middleware service calls in process (where the
// original hosted a Java virtual machine), and what the websocket front calls
// for every command it receives.
//
// Contract:
// - `ProcessRequest` runs the function FuncName with Args (a Variant array; the
//   session id and request id travel inside Args, in the argument layout of each
//   function) and returns its result.
// - Every failure of the server side is raised as `EJavaSideError` whose message
//   is the text the server reports: "<exception class>: <message>", for example
//   "java.sql.SQLException: ORA-00942: table or view does not exist". The bridge
//   maps these texts to its coded exceptions; it never sees engine internals.
// - `SetLogCallback` installs the receiver of the server's log lines (level and
//   text); an empty function removes it. Lines may arrive from any thread.
// - `ProcessRequestFrom` says whose request it is. The bridge runs the server's own rules
//   (its triggers and server functions) in the client's process; in process it tells their
//   requests apart, and the server then narrows only a client's data changes to the rows its
//   session may see (their SELECTs are narrowed either way). The websocket front cannot tell
//   and calls `ProcessRequest`, which is a client's request.
// - Implementations are safe to call from several threads at once.
#pragma once

#include <functional>
#include <string>

#include "core/exceptions.h"
#include "core/variant.h"

namespace appserver {

class EJavaSideError : public core::EWException {
 public:
  using core::EWException::EWException;
  const char* ClassName() const override { return "EJavaSideError"; }
};

enum class TCallOrigin { Client, ServerRules };

using TJavaLogCallback = std::function<void(int level, const std::string& text)>;

class IJavaCaller {
 public:
  virtual ~IJavaCaller() = default;
  virtual core::Variant ProcessRequest(const std::string& funcName, const core::Variant& args) = 0;
  // A caller that does not tell origins apart answers every request as a client's.
  virtual core::Variant ProcessRequestFrom(TCallOrigin origin, const std::string& funcName,
                                           const core::Variant& args) {
    (void)origin;
    return ProcessRequest(funcName, args);
  }
  virtual void SetLogCallback(TJavaLogCallback callback) = 0;
};

}  // namespace appserver
