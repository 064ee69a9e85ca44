// The report-script library of the embedded Python engine: once the engine is ready
// ("IKK5DZV3N", pyengine::evPythonEngineReady), the program folder's "rwflib.zip" and the
// folder itself join the engine's search path as two entries, after what the other
// handlers of the event add. The handler stays until the process ends.
//
//   qel::InstallRWFLibPython();
#pragma once

#include <string>

namespace qel {

inline constexpr const char* kRWFLibArchive = "rwflib.zip";

// The search-path text for a program folder (given with its trailing "/"): the archive,
// then the folder, separated by ";".
std::string RWFLibSearchPath(const std::string& programFolder);

void InstallRWFLibPython();

}  // namespace qel
