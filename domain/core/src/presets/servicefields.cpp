/*
 * Tells whoever raises the event which fields of a dataset's table the program fills itself, by
 * appending their names to the list carried in the event data. The names come from the table's
 * spec, then from the accounting-object test, then from a fixed list of one field per table.
 */
#include "qel/core/servicefields.h"

#include <string_view>
#include <utility>

#include "core/casefold.h"
#include "core/events.h"
#include "dataschema/schemaspec.h"
#include "qel/core/accobjectcategories.h"
#include "qel/core/qeldbc.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"

namespace qel {

namespace {

// The one field of each table that the program keeps for itself.
const std::pair<std::string_view, const char*> kTableServiceFields[] = {
    {snO_LICO, "ТекущПреб."},        {snO_DOC, "КодСостоян"},    {snO_SOBIT, "КодРешения"},  {snA_OBJEKT, "КатгОбъект"},
    {snS_NARADM, "КатгОбъект"},      {snSLOVO1, "КодПринАдр"},   {snSO_NASPN, "КодПринАдр"}, {snSO_UL, "КодПринАдр"},
    {snSO_OTDEL, "КодОтдПодр"},      {snSB_VERIF, "КодСобытия"}, {snOB_P_ROZ, "КодОбъекта"}, {snSO_POS, "КодПринАдр"},
    {snXML_JOBS, "СтатусВыпЗагруз"},
};

}  // namespace

// Without event data, a dataset, a list or a table name the list stays as it was. Names are only
// appended, so entries already in it survive.
void OnCollectServiceFields(core::TComEvent& event) {
  auto* data = event.DataAs<TCollectServiceFieldsData>();
  std::string table;
  if (!data || !data->DataSet || !data->Fields || !ui::TryGetTableName(data->DataSet, table)) return;
  std::vector<std::string>& fields = *data->Fields;
  const dataschema::ITableSpecPtr spec = data->DataSet->GetTableSpec();
  if (spec && spec->FindField("КодОМ")) fields.emplace_back("КодОМ");
  // A_OBJEKT is tested by name beside the accounting-object test. Its result is "КодОбъекта" from
  // here and "КатгОбъект" from the loop below, after "КодОМ" if its spec has that field.
  if (core::SameText(table, snA_OBJEKT) || IsTableAccObject(*data->DataSet, table)) fields.emplace_back("КодОбъекта");
  for (const auto& [name, field] : kTableServiceFields) {
    if (core::SameText(table, name)) {
      fields.emplace_back(field);
      break;
    }
  }
}

}  // namespace qel
