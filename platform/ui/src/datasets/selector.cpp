/*
 * Builds a select over one table from plain field names and equality conditions, and opens it as a
 * data set. SelectTableFields resolves the table and its columns, and hands the table description
 * back so that CreateDataSetSelector can resolve the condition fields against the same table.
 */
#include "ui/selector.h"

#include "dataschema/connectionspec.h"
#include "sqlmodel/fluent.h"
#include "ui/connection.h"
#include "ui/dataset.h"

namespace ui {

using namespace stmtree;

// The table argument is an output and is overwritten here. An empty field list selects all columns
// through the asterisk; listed fields go in under their schema names.
ISelectPtr SelectTableFields(TDravoConnection& connection, const std::string& tableName,
                             const std::vector<std::string>& fields, const std::string& alias,
                             dataschema::ITableSpecPtr& table) {
  dataschema::IDBSchemaSpecPtr schema = dataschema::ExtractDBSchemaSpec(&connection);
  table = dataschema::GetTableSpecByName(*schema, tableName);
  ISelectPtr select = QuerySelect();
  if (fields.empty()) {
    select->Column(SAsterisk(alias));
  } else {
    for (const std::string& name : fields) select->Column(QRName(alias, table->FieldByName(name)->Name()));
  }
  select->From(table->Name(), alias);
  return select;
}

std::unique_ptr<TDataSet> CreateDataSetSelector(TDravoConnection& connection, const std::string& tableName,
                                                const std::vector<std::string>& fields,
                                                const std::vector<TSelectorCondition>& conditions) {
  const std::string alias = "s";
  dataschema::ITableSpecPtr table;
  ISelectPtr select = SelectTableFields(connection, tableName, fields, alias, table);
  TPredicateArray predicates;
  int n = 0;
  for (const TSelectorCondition& condition : conditions) {
    auto spec = table->FieldByName(condition.FieldName);
    // In SQL a comparison with NULL is never true, so an empty value has to become IS NULL to find
    // its rows.
    if (condition.Value.IsEmptyOrNull()) {
      predicates.push_back(IsNull(QRName(alias, spec->Name())));
    } else {
      // The counter moves only when a parameter is made: values 5, null and 7 give SEL1 and SEL2.
      // Numbering keeps the names distinct even when one field appears in two conditions.
      predicates.push_back(Compare(QRName(alias, spec->Name()), coEqual,
                                   Parameter("SEL" + std::to_string(++n), Value(condition.Value, spec->TypeId()))));
    }
  }
  // With no conditions the select has no WHERE clause and returns the whole table.
  if (!predicates.empty()) select->Where(And(predicates));
  std::unique_ptr<TDataSet> dataSet = connection.CreateDataSet();
  dataSet->SetRequest(Cursor()->SetSelect(select));
  dataSet->Open();
  return dataSet;
}

}  // namespace ui
