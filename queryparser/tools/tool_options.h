// The command line of stmtree-query:
//   stmtree-query [--dict DIR] [--db FILE] [--dialect ora|sqlite] [--param NAME=VALUE]... [--run]
//                 [--timeout SECONDS] TEXT
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/exceptions.h"

namespace stmtreequery {

// A command line that cannot be used; the message says why.
class EToolUsage : public core::EWException {
 public:
  using core::EWException::EWException;
  const char* ClassName() const override { return "EToolUsage"; }
};

struct TToolOptions {
  std::string DictionaryDir;  // --dict: an authored dictionary (DIR/dictionary.json)
  std::string DatabaseFile;   // --db
  std::string Dialect = "sqlite";
  std::vector<std::pair<std::string, std::string>> Params;  // --param NAME=VALUE, in order
  bool Run = false;
  std::uint64_t TimeoutSeconds = 0;  // --timeout: the time limit of the statement --run runs; 0 for none
  std::string Text;  // the request
};

extern const char* const kToolUsage;

// Raises EToolUsage for an unknown option, a missing or repeated value, a dialect other
// than "ora" or "sqlite", --run without --db or with the "ora" dialect, a --timeout that
// is not a whole number of seconds above zero or comes without --run, or no single TEXT.
// "--" ends the options, for a request text that starts with "-".
TToolOptions ParseToolOptions(const std::vector<std::string>& args);

}  // namespace stmtreequery
