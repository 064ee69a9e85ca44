#include "qel/background/preparetablerestrictions.h"

#include <memory>

#include "dataschema/schemaspec.h"
#include "qel/core/openqelconnection.h"
#include "qel/core/replaceparamswithconst.h"
#include "sqlmodel/columns.h"
#include "sqlmodel/distil.h"
#include "sqlmodel/exprutil_params.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/predicates.h"
#include "sqlmodel/statements.h"
#include "sqlmodel/writer_registry.h"
#include "ui/connection.h"
#include "ui/selectrestriction.h"

namespace qel {

using namespace stmtree;

const char* const kTableRestrictionDisabled = "disabled";

namespace {

// The narrowed SELECT of the table as SQL, or "" when nothing narrows it.
std::string RestrictedSelectText(ui::TDravoConnection& connection, const std::string& table) {
  std::unique_ptr<TSqlObject> built = QuerySelect()->Column(QRName(table, "*"))->From(table, "")->Build();
  auto* select = SqlCast<TSelect>(built.get());
  ui::ApplyRestrictionsToSelect(connection, *select);
  BuildQueryParamsClause(select);
  ReplaceParamsWithConst(*select);
  TConditions* where = nullptr;
  if (!select->TryGetWhere(where) || where->IsEmpty()) return {};
  std::unique_ptr<TSqlQuery> distilled = DistilateQuery(select, &connection);
  auto* written = SqlCast<TSelect>(distilled.get());
  if (!written) return {};
  // The receiver reads the table and the conditions; a SELECT without a column list is
  // written with "*" (the writer writes no empty column).
  written->SetColumns(nullptr);
  return Convert(written, &connection, false);
}

}  // namespace

void PrepareTableRestrictions(ui::TDravoConnection& connection, TTableRestrictionTexts& lines) {
  if (!connection.FindDBFeature(kFeatureSelectRestrictions)) return;
  const dataschema::IDBSchemaSpecPtr schema = connection.GetDBSchemaSpec();
  for (auto& [table, value] : lines) {
    dataschema::ITableSpecPtr spec;
    if (!schema || !schema->TryGetTableSpec(table, spec)) {
      value = kTableRestrictionDisabled;
      continue;
    }
    const std::string text = RestrictedSelectText(connection, spec->Name());
    value = text.empty() ? table : text;
  }
}

}  // namespace qel
