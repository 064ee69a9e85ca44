/*
 * Builds the copies of request parameters that may be shown, replacing secret values in the copy
 * and leaving the caller's list as it was. Parameters that are not an array come back unchanged.
 */
#include "websocket/wslogtext.h"

#include "appserver/procedures.h"

namespace apsbridge::websocket {

bool ParamsEmpty(const core::Variant& params) {
  return params.IsEmptyOrNull() || (params.Type() == core::VarType::Array && params.AsArray().empty());
}

core::Variant ShownSqlParams(const core::Variant& params) {
  if (params.Type() != core::VarType::Array) return params;
  core::VariantArray shown;
  for (const core::Variant& item : params.AsArray()) shown.push_back(appserver::HideSecretParameter(item));
  return core::Variant(std::move(shown));
}

core::Variant ShownProcedureParams(const std::string& procedureText, const core::Variant& params) {
  if (params.Type() != core::VarType::Array || !appserver::IsSecretName(procedureText)) return params;
  core::VariantArray shown;
  for (const core::Variant& item : params.AsArray()) {
    // An item of two or fewer elements has no index 2 and is shown as it came; in ["in", 12, "x"]
    // just "x" is replaced.
    if (item.Type() == core::VarType::Array && item.AsArray().size() > 2) {
      core::VariantArray copy = item.AsArray();
      copy[2] = core::Variant(appserver::kHiddenSecretValue);
      shown.emplace_back(std::move(copy));
    } else {
      shown.push_back(item);
    }
  }
  return core::Variant(std::move(shown));
}

}  // namespace apsbridge::websocket
