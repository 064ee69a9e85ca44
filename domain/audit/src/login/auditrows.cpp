/*
 * Writes rows to the audit tables through datasets that are opened empty, so an insert loads no
 * existing rows. OpenEmptyAuditTable prepares such a dataset, InsertAuditEventRow builds on it and
 * leaves an event record in insert state, and InsertAuditEvent fills in the rest and posts it. No
 * transaction is opened here; a caller that needs several rows to stand or fall together has to
 * provide one.
 */
#include "login/auditrows.h"

#include "qel/audit/logininfo.h"
#include "sqlmodel/fluent.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/selector.h"

namespace qel::detail {

namespace {
// КодСодБинД of a text attachment.
constexpr int kTextAttachmentContent = 5;
}  // namespace

std::unique_ptr<ui::TDataSet> OpenEmptyAuditTable(ui::TDravoConnection& connection, const std::string& table) {
  std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSet(connection, table);
  dataschema::ITableSpecPtr spec;
  rows->SetRequest(stmtree::Cursor()->SetSelect(ui::SelectTableFields(connection, table, {}, "t", spec)));
  rows->OpenEmpty();
  return rows;
}

std::unique_ptr<ui::TDataSet> InsertAuditEventRow(ui::TDravoConnection& connection, int kind, core::TDateTime moment,
                                                  const core::Variant& identification, std::int64_t& key) {
  std::unique_ptr<ui::TDataSet> event = OpenEmptyAuditTable(connection, kAuditEventTable);
  // The key is drawn before the insert, so the caller gets it without reading the row back.
  key = connection.GetNextTableSequenceValue(kAuditEventTable);
  event->Insert();
  event->FieldByName("КодСобАуд").set_Value(core::Variant(key));
  if (!identification.IsEmptyOrNull()) event->FieldByName("КодИдентиф").set_Value(identification);
  // The moment is split over two columns, so a comparison of events has to take both, as
  // SelectOtherUserLogins does.
  event->FieldByName("ДатаСобАуд").set_Value(core::Variant::FromDateTime(core::DateOf(moment)));
  event->FieldByName("ВремСобАуд").set_Value(core::Variant::FromDateTime(core::TimeOf(moment)));
  event->FieldByName("ВидСобАуд").set_Value(core::Variant(kind));
  return event;
}

std::int64_t InsertAuditEvent(ui::TDravoConnection& connection, const TAuditEventRow& row) {
  std::int64_t key = 0;
  std::unique_ptr<ui::TDataSet> event = InsertAuditEventRow(connection, row.Kind, row.Moment, row.IdentificationCode, key);
  event->FieldByName("ОписСобАуд").set_Value(core::Variant(row.Description));
  // The content kind is set only together with the bytes; an event without an attachment leaves
  // both fields untouched.
  if (!row.Attachment.empty()) {
    event->FieldByName("Binary").set_Value(core::Variant(row.Attachment));
    event->FieldByName("КодСодБинД").set_Value(core::Variant(kTextAttachmentContent));
  }
  SilentDataSetPost(event.get());
  return key;
}

}  // namespace qel::detail
