// TPEContext: a script context with its own variables dictionary.
#pragma once

#include <string>

#include "core/variant.h"
#include "python/object.h"

namespace pyengine {

class TPEContext {
 public:
  // ownDictionary true: a fresh globals dictionary that only this context sees
  // (with the builtins); false: the globals of the interpreter's __main__ module.
  explicit TPEContext(bool ownDictionary = true);
  ~TPEContext();
  TPEContext(const TPEContext&) = delete;
  TPEContext& operator=(const TPEContext&) = delete;

  // Runs a script (statements; "\r\n" and "\n" line ends alike) with the context's
  // dictionary as globals and locals. A Python exception raises EPythonError.
  void Run(const std::string& script);
  // Runs a script compiled by CompileScript (engine.h), the same way.
  void Run(const TPyObject& code);

  // Variables of the dictionary.
  void SetVariable(const std::string& name, const core::Variant& value);
  void SetObject(const std::string& name, const TPyObject& value);
  bool HasVariable(const std::string& name) const;
  // Empty when the variable is absent; conversions as ObjectToVariant.
  core::Variant GetVariable(const std::string& name) const;
  // An unassigned object when the variable is absent.
  TPyObject GetObject(const std::string& name) const;

  const TPyObject& Dictionary() const { return globals_; }

 private:
  TPyObject globals_;
};

}  // namespace pyengine
