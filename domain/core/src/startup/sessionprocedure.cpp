/*
 * Calls a stored procedure with string inputs and returns the value of its one output parameter.
 * The parameters are declared and listed as arguments under the same names, the call is built as a
 * query tree and executed, and the answer is then read back out of that tree.
 */
#include "qel/core/sessionprocedure.h"

#include <memory>

#include "core/exceptions.h"
#include "core/format.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/params.h"
#include "sqlmodel/statements.h"
#include "ui/connection.h"

namespace qel {

core::Variant CallSessionProcedure(ui::TDravoConnection& connection, const char* procedure,
                                   const std::vector<std::string>& inputs, const char* outputType) {
  using namespace stmtree;
  const std::string output = "OUTVALUE";
  IQueryParamsPtr params;
  TListArgs args;
  auto declare = [&](const std::string& name, const core::Variant& value, const char* type, TParamType kind) {
    // The first declaration starts the chain and later ones extend it. Two inputs give IN1, IN2
    // and then OUTVALUE, in the same order in the declarations and in the argument list.
    params = params ? params->Param(name, value, type, kind) : Param(name, value, type, kind);
    args.push_back(Parameter(name));
  };
  for (std::size_t i = 0; i < inputs.size(); ++i)
    declare("IN" + std::to_string(i + 1), core::Variant(inputs[i]), "STRING", ptInput);
  declare(output, core::Variant::Null(), outputType, ptOutput);
  std::unique_ptr<TSqlObject> built = QueryCallProc(procedure)->Params(params)->SPArgs(args)->Build();
  // The command keeps the tree; its output parameter gets the answer.
  auto* call = dynamic_cast<TSqlQuery*>(built.get());
  core::Contract(call != nullptr, "Вызов процедуры не построен");
  // The command has to live until the value is read, because call points into the tree handed over
  // to it.
  std::unique_ptr<ui::ISQLCommand> command = connection.CreateSQLCommand();
  command->SetCommand(std::move(built));
  command->Execute();
  TQueryParams* declared = nullptr;
  TQueryParam* param = nullptr;
  auto* valued = call->TryGetParams(declared) && declared->TryFindParam(output, param)
                     ? dynamic_cast<TParamWithValue*>(param)
                     : nullptr;
  if (!valued) throw core::EError(core::Format("Процедура %s не вернула значения", {std::string(procedure)}));
  return valued->get_Value();
}

}  // namespace qel
