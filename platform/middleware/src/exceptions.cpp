/*
 * Holds the message text raised when a client's read times out.
 */
#include "middleware/exceptions.h"

namespace mw {

const char* const kReadTimeoutText = "java.net.SocketTimeoutException: Read timed out";

}  // namespace mw
