/*
 * Keeps a doubled record from carrying over values that belong to the original alone. The handler
 * works on both sides of passing the event on: before it, field names join the event's exclusion
 * list; after it, fields of the copy are cleared by table. One list of fields comes from a
 * replaceable provider function shared under a mutex.
 */
#include "qel/core/recorddoubling.h"

#include <mutex>
#include <string_view>
#include <utility>

#include "core/casefold.h"
#include "core/events.h"
#include "core/variant.h"
#include "qel/core/accobjectdoubling.h"
#include "qel/core/qeldbc.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/dbobjectspec.h"
#include "ui/field.h"

namespace qel {

namespace {

std::mutex g_providerMutex;
TDecisionFieldListProvider g_decisionFields;

// Stamps of the last change of the legal and payment data: the copy is a new protocol.
const std::vector<std::string> kProtocolStamps = {"ЮК_ДатИзм",  "ЮК_ВрИзм",  "ЮК_ОтвИзм",
                                                  "ГМП_ДатИзм", "ГМП_ВрИзм", "ГМП_ОтвИзм"};
const std::vector<std::string> kEventNumbers = {"N регистр",  "N в ПОМ",    "ПервоеРеш", "ПоследнРеш", "ПослРеш140",
                                                "КодПроврСб", "УточнКвалф", "КодКвалиф", "ЕдНомСоб"};
const std::vector<std::string> kProtocolNumbers = {"КодЖурнала", "УИН", "КБК"};

void Clear(ui::TDataSet& copy, const std::vector<std::string>& fields) {
  // Names the dataset lacks are skipped, so a list may be longer than the dataset's own fields.
  for (const std::string& name : fields)
    if (ui::TField* field = copy.FindField(name)) field->Clear();
}

}  // namespace

void SetDecisionFieldListProvider(TDecisionFieldListProvider provider) {
  std::lock_guard lock(g_providerMutex);
  g_decisionFields = std::move(provider);
}

void OnRecordDoubleExcludedFields(core::TComEvent& event) {
  auto* data = event.DataAs<TRecordDoubleEvent>();
  std::string name;
  if (!data || !data->DataSet || !ui::TryGetTableName(data->DataSet, name)) return;
  auto is = [&name](std::string_view table) { return core::SameText(name, table); };
  // The names are added before the event goes on, so the handlers after this one see them.
  if (is(snSU_ADM))
    data->ExcludedFields.insert(data->ExcludedFields.end(), kProtocolStamps.begin(), kProtocolStamps.end());
  // Clearing waits for the other handlers, so values they put into these fields are removed too.
  core::PassEvent(event);

  ui::TDataSet& copy = *data->DataSet;
  if (is(snSLOVO1) || is(snSO_NASPN) || is(snSO_UL)) {
    Clear(copy, {"AOID"});
  } else if (is("OBJECT_EVENT")) {
    TDecisionFieldListProvider decisionFields;
    {
      // The provider is copied under the lock and called outside it; one that calls
      // SetDecisionFieldListProvider would otherwise block on the mutex.
      std::lock_guard lock(g_providerMutex);
      decisionFields = g_decisionFields;
    }
    if (ui::TDravoConnection* connection = copy.GetDBConnection(); connection && decisionFields)
      Clear(copy, decisionFields(*connection));
    Clear(copy, kEventNumbers);
  } else if (is("OBJECT_PERSON")) {
    Clear(copy, {ui::JoinFieldName("ABSTRACT", "Розыск")});
  } else if (is(snSU_ADM)) {
    Clear(copy, kProtocolNumbers);
  }
}

}  // namespace qel
