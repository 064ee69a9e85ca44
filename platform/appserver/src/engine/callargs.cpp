/*
 * Packs a call's arguments into one array variant: session id first, request id second, then the
 * function's own arguments, moved in their order.
 */
#include "appserver/callargs.h"

namespace appserver {

core::Variant MakeCallArgs(const std::string& sessionId, const std::string& requestId,
                           std::vector<core::Variant> functionArgs) {
  std::vector<core::Variant> args;
  args.reserve(functionArgs.size() + 2);
  args.emplace_back(sessionId);
  args.emplace_back(requestId);
  for (core::Variant& v : functionArgs) args.push_back(std::move(v));
  return core::Variant(std::move(args));
}

}  // namespace appserver
