/*
 * Answers requests for the description of an IDENTIF record with a line made of the user's name,
 * the IP address and the station's MAC address. The row supplies the codes, and DisplayText turns
 * the user and station codes into text through one lookup each.
 */
#include <memory>

#include "core/casefold.h"
#include "core/events.h"
#include "core/format.h"
#include "qel/audit/auditforms.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/objectdescription.h"
#include "ui/selector.h"

namespace qel {

namespace {

std::string DisplayText(ui::TDravoConnection& connection, const std::string& table, const std::string& field,
                        const std::string& keyField, const core::Variant& key) {
  // A null code is answered without a query; a code with no row gives the same empty text.
  if (key.IsEmptyOrNull()) return {};
  std::unique_ptr<ui::TDataSet> row = ui::CreateDataSetSelector(connection, table, {field}, {{keyField, key}});
  return row->IsEmpty() ? std::string() : row->Fields(0).AsString();
}

void OnGetIdentificationDescription(void*, core::TComEvent& event) {
  auto* data = event.DataAs<ui::TEvent_GetObjectDescription>();
  // Requests for other tables, or without a connection, go on to the other handlers untouched.
  if (!data || !data->Connection || !core::SameTextLatin(data->TableName, "IDENTIF")) return core::PassEvent(event);
  ui::TDravoConnection& connection = *data->Connection;
  // Reset first, so that a key without a row reports "not found" and carries no earlier text.
  data->Description.clear();
  data->Found = false;
  std::unique_ptr<ui::TDataSet> row = ui::CreateDataSetSelector(
      connection, "IDENTIF", {"Пользоват", "КодРегСтан", "IP_адрес"}, {{data->KeyFieldName, data->KeyValue}});
  if (!row->IsEmpty()) {
    const std::string user =
        DisplayText(connection, "USERS", "ИмяПольз.", "ЛичныйКод", row->FieldByName("Пользоват").get_Value());
    const std::string mac =
        DisplayText(connection, "STAT_REG", "Доп_адрес", "КодРегСтан", row->FieldByName("КодРегСтан").get_Value());
    data->Description = core::Format("Пользователь %s, IP-адрес %s, MAC-адрес %s",
                                     {user, row->FieldByName("IP_адрес").AsString(), mac});
    data->Found = true;
  }
  // Set even when no row was found: the answer for IDENTIF is final here.
  event.Handled = true;
}

}  // namespace

// The entry point for the audit forms; it takes the card handlers along under the same flag.
void InstallAuditForms(bool install) {
  core::SetupAppEventHandler(ui::evGetObjectDescription, core::ProcToEventHandler(&OnGetIdentificationDescription),
                             install);
  InstallAuditCardFrames(install);
}

}  // namespace qel
