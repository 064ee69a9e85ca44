// Names and settings of the bridge's Java service shared by its units.
#pragma once

#include <string>

namespace apsbridge {

// The file name of the service jar: the administrator utility and the background-job
// code set it before the embedded server is created; the outdated-component message
// names it. Cleared by the library's Finalize. Set before threads start.
extern std::string GLOBAL_ServiceJarFileName;

// The middleware service through which every Java function is called.
extern const char* const kJavaServiceName;     // "JavaService"
extern const char* const kJavaServiceVersion;  // "1.0"

}  // namespace apsbridge
