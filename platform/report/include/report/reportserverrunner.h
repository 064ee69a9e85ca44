// The report runtime's runner of the application server's registry (appserver/reports.h),
// so that a container ordered on the server gives the rows it gives in the executor:
// kind "rwf"; its parameter line "container=<the container's bytes as hex>" and lines
// ":NAME=value" for the container's parameters (a declared parameter not given takes its
// default). The container is read and checked as in the executor (a bad one is refused with
// its text), and its query runs as the "csv" runner runs a "query=" line.
//
//   report::InstallReportRuntime(true);   // registers the "rwf" runner
#pragma once

#include "appserver/reports.h"

namespace report {

inline constexpr const char* kRWFReportKind = "rwf";

appserver::TReportRunner MakeRWFReportRunner();
// Registers (true) or removes (false) the "rwf" runner.
void InstallReportRuntime(bool install);

}  // namespace report
