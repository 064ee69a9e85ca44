/*
 * Works out which fields a decision and its event have in common and copies their values from one
 * dataset to the other. The list is derived from the schema, so a field added to both tables is
 * copied without a change here.
 */
#include "qel/incidents/decisionfields.h"

#include <set>

#include "core/exceptions.h"
#include "dataschema/schemaspec.h"
#include "qel/core/qeldbc.h"
#include "ui/connection.h"
#include "ui/dataset.h"

namespace qel {

std::vector<std::string> GetDecisionFieldList(ui::TDravoConnection& connection) {
  const dataschema::IDBSchemaSpecPtr schema = connection.GetDBSchemaSpec();
  core::Contract(schema != nullptr, "Соединение без описания базы данных");
  dataschema::ITableSpecPtr decisions, events;
  // Without either table's description the list is empty, and the copy then does nothing.
  if (!schema->TryGetTableSpec(snSB_RESH, decisions) || !schema->TryGetTableSpec(snO_SOBIT, events)) return {};
  // Companions are written by the data layer from their main field, never copied.
  std::set<std::string> companions;
  for (const dataschema::IFieldSpecPtr& field : decisions->Fields()) {
    if (!field->CodeCompanion().empty()) companions.insert(field->CodeCompanion());
    if (!field->PhoneticCompanion().empty()) companions.insert(field->PhoneticCompanion());
  }
  std::vector<std::string> names;
  for (const dataschema::IFieldSpecPtr& field : decisions->Fields()) {
    const std::string& name = field->Name();
    // The record id and the event code identify the rows themselves, so copying them would change
    // which record the destination is.
    if (field->IsRecordId() || companions.count(name) || name == "КодСобытия") continue;
    if (events->FindField(name)) names.push_back(name);
  }
  return names;
}

// Nulls are copied too, so a field empty in the source clears the one in the destination.
void CopyDecisionFields(const ui::TDataSet& source, ui::TDataSet& dest) {
  ui::TDravoConnection* connection = source.GetDBConnection();
  core::Contract(connection != nullptr, "Набор данных решения не связан с соединением");
  for (const std::string& name : GetDecisionFieldList(*connection))
    dest.FieldByName(name).set_Value(source.FieldByName(name).Value());
}

}  // namespace qel
