/*
 * Holds one writable global string, empty at start, and three fixed text constants.
 */
#include "appserverbridge/consts.h"

namespace apsbridge {

std::string GLOBAL_ServiceJarFileName;

const char* const kJavaServiceName = "JavaService";
const char* const kAttrServerRules = "SERVERRULES";
const char* const kJavaServiceVersion = "1.0";

}  // namespace apsbridge
