/*
 * Builds the JSON text that describes a report run for the audit. The event handler makes a
 * TRWFAuditInfo from the event's data and puts the result of AuditInfoJson back into the event.
 * The text is put together from codes read through the connection, from the report's parameters
 * and from contexts found through Owner, which tell where the report was started from, its storage
 * code and the reason for the request.
 */
#include <nlohmann/json.hpp>

#include "core/casefold.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/schemaspec.h"
#include "qel/audit/logininfo.h"
#include "qel/audit/sqlaudit.h"
#include "qel/core/departaccesscheck.h"
#include "report/paramsstorage.h"
#include "report/rwfexecutor.h"
#include "sqlaudit/sqlauditparts.h"
#include "ui/connection.h"
#include "ui/reportcontexts.h"

namespace qel::detail {

namespace {

const char* const kParametersHeading = "Параметры отчёта:";
const char* const kLineBreak = "\r\n";
constexpr int kTextContent = 5;

// The Latin physical name of a field, upper-cased, as the deployed schema names it.
std::string LatinName(ui::TDravoConnection& connection, const std::string& table, const std::string& field) {
  dataschema::IDBSchemaSpecPtr schema = connection.GetDBSchemaSpec();
  dataschema::ITableSpecPtr spec;
  // Both checks come before the pointers are used: a table or field the schema does not have, or a
  // field with no native name, fails here instead of giving an unusable key.
  core::Contract(schema && schema->TryGetTableSpec(table, spec), "Таблица " + table + " не найдена в описании базы");
  dataschema::IFieldSpecPtr found = spec->FindField(field);
  core::Contract(found != nullptr && !found->NativeName().empty(), "Поле " + table + "." + field + " без имени в базе");
  return core::UpperCaseLatin(found->NativeName());
}

void OnGetAuditInfoJson(void*, core::TComEvent& event) {
  auto* data = event.DataAs<report::TRWFAuditInfoEvent>();
  // Without data or a connection the event stays unhandled. Otherwise it is marked handled even
  // when AuditInfo comes out empty.
  if (!data || !data->Connection) return;
  TRWFAuditInfo info(*data->Connection, data->ParamsStorage, data->LocalTableTitle, data->IsLocalReport, data->Owner);
  data->AuditInfo = info.AuditInfoJson();
  event.Handled = true;
}

}  // namespace

std::string TRWFAuditInfo::Description() const {
  if (!Owner) return {};
  // The contexts are tried in a fixed order and the first one found gives the text: the menu path,
  // then the stored report's name, then the stream's.
  if (auto* menu = ui::FindContextAs<ui::TDeskMenuContext>(*Owner, ui::kDeskMenuContextId))
    return DeskMenuPathText(Connection, menu->Item, Local, LocalPlace);
  if (auto* storage = ui::FindContextAs<ui::TDeskMenuStorageContext>(*Owner, ui::kDeskMenuStorageContextId))
    return storage->Name;
  if (auto* stream = ui::FindContextAs<ui::TReportStreamContext>(*Owner, ui::kReportStreamContextId))
    return stream->Name;
  return {};
}

bool TRWFAuditInfo::TryGetStorageCode(core::Variant& code) const {
  // Cleared first, so that a missing owner or context, or a context without a code, ends as Null
  // and false.
  code = core::Variant::Null();
  if (!Owner) return false;
  ui::TContext* found = ui::FindContext(*Owner, std::vector<std::string>{ui::kDeskMenuContextId, ui::kDeskMenuStorageContextId});
  if (auto* menu = dynamic_cast<ui::TDeskMenuContext*>(found)) code = menu->Item.StorageCode;
  if (auto* storage = dynamic_cast<ui::TDeskMenuStorageContext*>(found)) code = storage->StorageCode;
  return !code.IsEmptyOrNull();
}

std::string TRWFAuditInfo::ParameterText() const {
  if (!Parameters) return {};
  std::string text;
  for (const report::TRWFParamsStorage::TParam& param : Parameters->Params()) {
    // Parameters without a value are left out: A = 1, B empty and C = x give the heading and the
    // lines "A = 1" and "C = x". With no values at all the heading is dropped too.
    if (param.Value.IsEmptyOrNull()) continue;
    if (!text.empty()) text += kLineBreak;
    text += core::Format("%s = %s", {param.Decl.Name, param.Value.AsString()});
  }
  return text.empty() ? text : std::string(kParametersHeading) + kLineBreak + text;
}

std::string TRWFAuditInfo::AuditInfoJson() const {
  core::Variant identification;
  core::Variant program;
  // Both codes are required: if either is missing the result is an empty string, not a partial
  // JSON.
  if (!TryGetIdentificationCode(Connection, identification) || !TryGetProgramCode(Connection, program)) return {};
  const std::string event = "AUDIT_EV";
  nlohmann::ordered_json json;
  json["ver"] = 2;
  json[LatinName(Connection, event, "КодИдентиф")] = identification.AsInt64();
  json[LatinName(Connection, event, "КодПрограм")] = program.AsInt64();
  json[LatinName(Connection, event, "ОписСобАуд")] = Description();
  json[core::UpperCaseLatin("BinData")] = ParameterText();
  json[LatinName(Connection, event, "КодСодБинД")] = kTextContent;
  core::Variant storage;
  if (TryGetStorageCode(storage)) json[LatinName(Connection, "AU_RPT", "КодХран")] = storage.AsInt64();
  json["local"] = Local ? 1 : 0;
  if (Owner) {
    if (auto* reason = ui::FindContextAs<TRequestReasonContext>(*Owner, kRequestReasonContextId)) {
      json[LatinName(Connection, "AU_JRNUSREQ", "КодОснЗап")] = reason->ReasonCode;
      json["AUJ_REMARK"] = reason->Remark;
      json[LatinName(Connection, "AU_JRNUSREQ", "КтоВвел")] = CurrentUserPersonalCode(Connection).value_or(0);
    }
  }
  // With its default settings dump throws when a string is not valid UTF-8.
  return json.dump();
}

core::TEventHandler AuditInfoJsonHandler() { return core::ProcToEventHandler(&OnGetAuditInfoJson); }

}  // namespace qel::detail
