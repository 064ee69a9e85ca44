/*
 * Turns a parameterised query tree into one with constants, in place. Parameters are collected
 * first, each is then replaced by a constant made from its own value or from its declaration, and
 * the declarations are taken out last because references are resolved through them.
 */
#include "qel/core/replaceparamswithconst.h"

#include <memory>
#include <vector>

#include "core/exceptions.h"
#include "core/format.h"
#include "sqlmodel/columns.h"
#include "sqlmodel/params.h"
#include "sqlmodel/statements.h"
#include "sqlmodel/values.h"

namespace qel {

using namespace stmtree;

namespace {

// Parameter nodes of the body, depth first; declarations and a parameter's own subtree skipped.
void CollectParameters(TSqlObject* node, std::vector<TParameter*>& found) {
  for (TSqlObject* child : *node) {
    if (SqlCast<TQueryParams>(child)) continue;
    if (auto* param = SqlCast<TParameter>(child)) {
      found.push_back(param);
      // A parameter is replaced as a whole, so anything nested in it goes with it.
      continue;
    }
    CollectParameters(child, found);
  }
}

std::unique_ptr<TValueConst> ConstantOf(const core::Variant& value, const std::string& type) {
  // A null constant is built separately but is still given the type.
  if (value.IsNull()) return TValueConst::CreateNull(type);
  return std::make_unique<TValueConst>(value, type);
}

}  // namespace

void ReplaceParamsWithConst(TSqlQuery& query) {
  std::vector<TParameter*> parameters;
  // Gathering the nodes beforehand keeps do_Replace from changing child lists while they are being
  // walked.
  CollectParameters(&query, parameters);
  TQueryParams* declared = nullptr;
  query.TryGetParams(declared);
  for (TParameter* param : parameters) {
    std::unique_ptr<TValueConst> constant;
    if (auto* valued = SqlCast<TParamWithValue>(param)) {
      constant = ConstantOf(valued->get_Value(), valued->get_ValueType());
    } else if (SqlCast<TParamRef>(param)) {
      // A reference takes its value from the declaration of the same name; two references to one
      // name each get a constant of their own.
      TQueryParam* target = nullptr;
      if (!declared || !declared->TryFindParam(param->get_ParameterName(), target))
        core::ContractFailed(core::Format("Параметр \"%s\" не объявлен в запросе", {param->get_ParameterName()}));
      auto* targetValued = SqlCast<TParamWithValue>(target);
      core::Contract(targetValued != nullptr, target->ClassName());
      constant = ConstantOf(targetValued->get_Value(), targetValued->get_ValueType());
    } else {
      core::ContractFailed(std::string(param->ClassName()));
    }
    param->get_Parent()->do_Replace(param, std::move(constant));
  }
  if (declared) TakeOut(declared);
}

}  // namespace qel
