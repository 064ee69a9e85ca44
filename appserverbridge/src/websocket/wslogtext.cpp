#include "websocket/wslogtext.h"

#include "appserver/procedures.h"
#include "core/strutils.h"

namespace apsbridge::websocket {

namespace {

constexpr std::size_t kShownSessionChars = 8;

// A copy of params where each element's value at index valueAt is hidden when hide says so.
template <typename Hide>
core::Variant HideValues(const core::Variant& params, std::size_t valueAt, Hide hide) {
  if (params.Type() != core::VarType::Array) return params;
  core::VariantArray shown;
  for (const core::Variant& item : params.AsArray()) {
    if (item.Type() == core::VarType::Array && item.AsArray().size() > valueAt && hide(item.AsArray())) {
      core::VariantArray copy = item.AsArray();
      copy[valueAt] = core::Variant(appserver::kHiddenSecretValue);
      shown.emplace_back(std::move(copy));
    } else {
      shown.push_back(item);
    }
  }
  return core::Variant(std::move(shown));
}

}  // namespace

std::string ShortSessionId(const std::string& sessionId) {
  if (sessionId.empty()) return {};
  return core::Utf8Substr(sessionId, 0, kShownSessionChars) + "…";
}

bool ParamsEmpty(const core::Variant& params) {
  return params.IsEmptyOrNull() || (params.Type() == core::VarType::Array && params.AsArray().empty());
}

core::Variant ShownSqlParams(const core::Variant& params) {
  return HideValues(params, 1, [](const core::VariantArray& p) {
    return p[0].Type() == core::VarType::String && appserver::IsSecretName(p[0].AsString());
  });
}

core::Variant ShownProcedureParams(const std::string& procedureText, const core::Variant& params) {
  const bool secret = appserver::IsSecretName(procedureText);
  return HideValues(params, 2, [secret](const core::VariantArray&) { return secret; });
}

}  // namespace apsbridge::websocket
