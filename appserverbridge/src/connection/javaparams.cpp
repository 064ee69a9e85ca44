/*
 * Rewrites the value and data type of server parameters whose value type the query declares, using
 * the dialect hooks found for the connection.
 */
#include "connection/javaparams.h"

#include "connection/javastmtree.h"
#include "sqlmodel/params.h"
#include "sqlmodel/statements.h"
#include "sqlmodel/writer_registry.h"

namespace apsbridge {

void PrepareParameterValue(mwhost::TServerParam& param, const stmtree::TSqlQuery& query,
                           stmtree::TStmtreeDBSupportClass supportClass, const std::string& name) {
  stmtree::TQueryParams* declared = nullptr;
  std::string valueType;
  if (!query.TryGetParams(declared) || !declared || !declared->TryGetValueType(name, valueType) || valueType.empty())
    return;
  // Nothing is assigned to the parameter until the hooks have returned, so one that throws leaves
  // the old type and value together.
  const core::Variant value = supportClass->CheckValue(param.Value, valueType);
  param.DataType = FieldTypeOfValueType(supportClass->CheckValueTypeForParam(valueType));
  param.Value = value;
}

void PrepareParametersValues(core::TWBaseClass* connection, mwhost::TServerParams* params,
                             const stmtree::TSqlQuery* query, const dataschema::TRenamingDict* dict) {
  if (!params || !query) return;
  stmtree::TStmtreeDBSupportClass supportClass = stmtree::GetStmtreeDBSupportClass(connection);
  if (!supportClass) return;
  // The dictionary changes only the name looked up in the query; param.Name itself stays as it
  // was.
  for (mwhost::TServerParam& param : *params)
    PrepareParameterValue(param, *query, supportClass, dict ? dict->Rename(param.Name) : param.Name);
}

}  // namespace apsbridge
