// Writing audit rows: the AUDIT_EV event and the tables beside it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/datetime.h"
#include "core/variant.h"

namespace ui {
class TDataSet;
class TDravoConnection;
}  // namespace ui

namespace qel::detail {

inline constexpr const char* kAuditEventTable = "AUDIT_EV";

struct TAuditEventRow {
  core::Variant IdentificationCode = core::Variant::Null();  // Null: none
  core::TDateTime Moment = 0;                                // date and time of the event
  int Kind = 0;                                              // ВидСобАуд
  std::string Description;                                   // ОписСобАуд
  core::Bytes Attachment;  // a text attachment (КодСодБинД 5) when not empty
};

// The table opened without rows, ready for an insert.
std::unique_ptr<ui::TDataSet> OpenEmptyAuditTable(ui::TDravoConnection& connection, const std::string& table);
// An AUDIT_EV row in insert state: КодСобАуд (into key) from the table's sequence, the date and
// time of moment, the kind and the identification code (when it is not Null).
std::unique_ptr<ui::TDataSet> InsertAuditEventRow(ui::TDravoConnection& connection, int kind, core::TDateTime moment,
                                                  const core::Variant& identification, std::int64_t& key);
// Inserts and posts the event; its КодСобАуд.
std::int64_t InsertAuditEvent(ui::TDravoConnection& connection, const TAuditEventRow& row);

}  // namespace qel::detail
