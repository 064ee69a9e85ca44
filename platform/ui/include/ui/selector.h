// The dataset selector: a dataset of a connection that reads chosen fields of one table
// where fields equal given values. The values are bound as parameters, never written
// into the SQL text, so a value holding a quote finds its row like any other. A Null
// value selects the rows where the field is null (on a database that stores empty
// values: where it holds the empty value).
//
//   auto ds = CreateDataSetSelector(connection, "SETTINGS", {"ЗначТекст"},
//                                   {{"КлючНастр", "nax.region_id"}});
//   if (!ds->IsEmpty()) use(ds->Fields(0).AsString());
//
// The table and every field are checked against the connection's dictionary before
// anything is sent: an unknown table raises "Таблица \"%s\" не найдена в описании базы
// данных", an unknown field "Поле \"%s\" не найдено в таблице \"%s\"" (core::EError).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/variant.h"
#include "dataschema/schemaspec.h"
#include "sqlmodel/statements.h"

namespace ui {

class TDravoConnection;
class TDataSet;

struct TSelectorCondition {
  std::string FieldName;
  core::Variant Value;
};

// A SELECT of the named fields of a dictionary table under alias (fields empty: "*"), with
// the FROM item and no condition; table receives the table's description. Raises as above for an
// unknown table or field.
stmtree::ISelectPtr SelectTableFields(TDravoConnection& connection, const std::string& tableName,
                                      const std::vector<std::string>& fields, const std::string& alias,
                                      dataschema::ITableSpecPtr& table);

// An opened dataset; fields empty: every field "*" stands for.
std::unique_ptr<TDataSet> CreateDataSetSelector(TDravoConnection& connection, const std::string& tableName,
                                                const std::vector<std::string>& fields,
                                                const std::vector<TSelectorCondition>& conditions);

}  // namespace ui
