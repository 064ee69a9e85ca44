// Nax_Bkg's command line: the ordering program starts it with none; "--help" (or "-h")
// prints the usage, anything else is refused.
//
//   if (int code = bkgexec::ReadBkgCommandLine(args, std::cout, std::cerr); code >= 0) return code;
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace bkgexec {

// The exit code of a start by hand or of a refused command line.
inline constexpr int kBkgExitNotByCustomer = 2;

// -1: run on. Otherwise the exit code: 0 after the help on `out`, kBkgExitNotByCustomer
// after the refusal and the usage on `err`.
int ReadBkgCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace bkgexec
