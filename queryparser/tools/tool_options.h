// The command line of stmtree-query:
//   stmtree-query [--dict DIR] [--db FILE] [--dialect ora|sqlite] [--param NAME[:TYPE]=VALUE]...
//                 [--run] [--timeout SECONDS] [--json] TEXT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/exceptions.h"

namespace stmtreequery {

// A command line that cannot be used; the message says why.
class EToolUsage : public core::EWException {
 public:
  using core::EWException::EWException;
  const char* ClassName() const override { return "EToolUsage"; }
};

// A --param value: without a type it is text that distillation types from the column it
// is compared with; with one (a value-type name of the dictionary) it is that type's value.
struct TToolParam {
  std::string Name;
  std::string Type;  // upper case; empty: none given
  std::string Value;
};

struct TToolOptions {
  std::string DictionaryDir;  // --dict: an authored dictionary folder (schemasource.h)
  std::string DatabaseFile;   // --db
  std::string Dialect = "sqlite";
  std::vector<TToolParam> Params;  // --param, in order
  bool Run = false;
  bool Json = false;                 // --json: the JSON form of the distilled tree instead of its SQL
  std::uint64_t TimeoutSeconds = 0;  // --timeout: the time limit of the statement --run runs; 0 for none
  std::string Text;                  // the request
  bool Help = false;                 // --help: nothing else was checked
};

extern const char* const kToolUsage;
// The usage, every option and the exit codes.
std::string ToolHelp();

// Raises EToolUsage for an unknown option, a missing or repeated value, a --param
// without "=" or name or with a TYPE that is no value-type name, a dialect other than
// "ora" or "sqlite", --run without --db or with the "ora" dialect, --json with --run, a
// --timeout that is not a whole number of seconds above zero or comes without --run, or
// no single TEXT.
// "--" ends the options, for a request text that starts with "-". A value goes as the
// next word or after "=".
TToolOptions ParseToolOptions(const std::vector<std::string>& args);

}  // namespace stmtreequery
