/*
 * Runs the database procedures and stored requests that unification needs. Procedure calls go
 * through CallIdentityProcedure, which lets through just two answers, done and busy;
 * CallIdentityProcedureWithRetry builds the repetition and the user's question on top of it.
 * Requests are looked up by name in a string resource, parsed, given their parameters by position
 * and opened against the connection's schema. ReadListedRecords turns the rows of a record list
 * into current field values.
 */
#include "identity/identitycalls.h"

#include <nlohmann/json.hpp>

#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/resourcestore.h"
#include "qel/audit/recordidentity.h"
#include "qel/core/sessionprocedure.h"
#include "reqkit/storedrequest.h"
#include "sqlmodel/statements.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/interaction.h"
#include "ui/recordlist.h"
#include "ui/selector.h"

namespace qel {

namespace {

const char* const kIdentityRequestsResource = "identity_requests";
constexpr int kIdentityRetrySeries = 10;

}  // namespace

// Names are compared without regard to case. The last argument of parse turns exceptions off, so a
// damaged resource gives a value that is not an object and ends in the same "not found" error as a
// missing name.
std::string IdentityRequestXml(const std::string& name) {
  const nlohmann::json resource = nlohmann::json::parse(
      dataschema::LoadResource(dataschema::TResourceKind::Strings, kIdentityRequestsResource), nullptr, false);
  if (resource.is_object() && resource.contains("strings") && resource["strings"].is_object())
    for (const auto& [key, text] : resource["strings"].items())
      if (core::SameText(key, name) && text.is_string()) return text.get<std::string>();
  throw dataschema::EResourceError(core::Format("Запрос \"%s\" не найден", {name}));
}

namespace detail {

int CallIdentityProcedure(ui::TDravoConnection& connection, const std::string& procedure,
                          const std::vector<std::int64_t>& inputs) {
  std::vector<std::string> texts;
  for (std::int64_t input : inputs) texts.push_back(std::to_string(input));
  const core::Variant answer = CallSessionProcedure(connection, procedure.c_str(), texts, "INTEGER");
  // An empty answer becomes -1 so that it cannot be taken for 0, done.
  const std::int64_t code = answer.IsEmptyOrNull() ? -1 : answer.AsInt64();
  if (code != 0 && code != kIdentityProcedureBusy)
    throw core::EError(
        core::Format("Процедура %s вернула неизвестный ответ %s", {procedure, std::to_string(code)}));
  return static_cast<int>(code);
}

// Executions follow one another without a pause. If ten are busy, the user says Yes and the third
// of the next series answers 0, the result is true after 13 executions and one question. An
// unknown answer raises out of the loop at once.
bool CallIdentityProcedureWithRetry(ui::TDravoConnection& connection, const std::string& procedure,
                                    const std::vector<std::int64_t>& inputs, const std::string& question) {
  for (;;) {
    for (int i = 0; i < kIdentityRetrySeries; ++i)
      if (CallIdentityProcedure(connection, procedure, inputs) == 0) return true;
    if (ui::MessageDlg(ui::mtConfirmation, question, {ui::mrYes, ui::mrNo}, ui::mrYes) != ui::mrYes) return false;
  }
}

reqkit::TStoredRequest ReadIdentityRequest(const std::string& name, const std::string& xml) {
  try {
    return reqkit::ReadStoredRequest(xml);
  } catch (const reqkit::EBadStoredRequest& e) {
    // Raised again as the same type, so a caller's catch still works while the text gains the
    // request's name.
    throw reqkit::EBadStoredRequest(core::Format("Запрос \"%s\": %s", {name, std::string(e.what())}));
  }
}

std::unique_ptr<ui::TDataSet> OpenIdentityRequest(ui::TDravoConnection& connection, const std::string& name,
                                                  const std::vector<std::int64_t>& params) {
  reqkit::TStoredRequest request = ReadIdentityRequest(name, IdentityRequestXml(name));
  // Fewer values than parameters are accepted; the remaining parameters stay as the stored request
  // left them.
  core::Contract(request.Params.size() >= params.size(), "Запросу " + name + " передано лишних параметров");
  for (std::size_t i = 0; i < params.size(); ++i) {
    request.Params[i].ValueText = std::to_string(params[i]);
    request.Params[i].HasValue = true;
  }
  dataschema::IDBSchemaSpecPtr schema = connection.GetDBSchemaSpec();
  core::Contract(schema != nullptr, "Соединение без описания базы данных");
  std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
  rows->SetRequest(reqkit::TranslateStoredRequest(request, *schema, request.MainTable));
  rows->Open();
  return rows;
}

// Makes one selection for each listed row that has a key. Rows without a key or no longer in the
// table are skipped, so positions may shift: with the second of three deleted, the third is at
// index 1.
std::vector<TListedRecord> ReadListedRecords(ui::TDravoConnection& connection, const std::string& table,
                                             const std::string& listKeyField,
                                             const std::vector<ui::TRecordListRow>& list,
                                             const std::vector<std::string>& fields) {
  std::vector<TListedRecord> records;
  for (const ui::TRecordListRow& listed : list) {
    const core::Variant key = listed.Value(listKeyField);
    if (key.IsEmptyOrNull()) continue;
    std::unique_ptr<ui::TDataSet> row = ui::CreateDataSetSelector(connection, table, fields, {{listKeyField, key}});
    if (row->IsEmpty()) continue;
    TListedRecord record;
    // Values follow the order of fields, so a caller reads them by the same index.
    for (const std::string& field : fields) record.Values.push_back(row->FieldByName(field).get_Value());
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace detail
}  // namespace qel
