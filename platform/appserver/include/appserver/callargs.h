// How a call of the in-process front carries its session and request: the argument array
// that IJavaCaller::ProcessRequest receives is
//   [session id, request id, the function's own arguments in the order of its table ...]
// (session id and request id are texts, empty when the call has none). The websocket
// front builds the same array from the fields of each command.
#pragma once

#include <string>
#include <vector>

#include "core/variant.h"

namespace appserver {

inline constexpr int kCallSessionArg = 0;
inline constexpr int kCallRequestArg = 1;
inline constexpr int kCallFirstFunctionArg = 2;

// The array for ProcessRequest.
core::Variant MakeCallArgs(const std::string& sessionId, const std::string& requestId,
                           std::vector<core::Variant> functionArgs);

}  // namespace appserver
