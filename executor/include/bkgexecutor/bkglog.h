// The executor's log as its parameters ask: every line carries the job's additional
// information (BkgLogTitleDopInfo) and goes to the customer's log file (BkgLogFileName,
// appended to) or, without one, to the program's standard error.
#pragma once

#include <string>

namespace bkgexec {

// Replaces the log sink of the process; empty values keep the plain line or stderr.
// A file that cannot be opened is reported on the old sink, and stderr is kept.
void ApplyBkgLog(const std::string& titleDopInfo, const std::string& fileName);
// Back to the default sink (stderr, plain lines).
void ResetBkgLog();

}  // namespace bkgexec
