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
// Request attribute of a call the server's own rules make (the thread's tree origin,
// ui/treeorigin.h); the in-process service passes it to the server as the call's origin.
extern const char* const kAttrServerRules;  // "SERVERRULES"

}  // namespace apsbridge
