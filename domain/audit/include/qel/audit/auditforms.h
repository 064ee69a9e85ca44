// What the audit record cards show: the readable duration of a report run, the one-line
// description of a login identification ("8Y3NRH0Z0" for IDENTIF), the content type of an
// audit event's Binary by its content kind, a copied report shown through its own template,
// the caption and table of an AURPTOBJ object code, and the audited record of an AU_CARD row.
//
// InstallAuditForms (true/false), called by InstallAudit, installs and removes the handler
// of the identification description.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/variant.h"

namespace ui {
class TDravoConnection;
class tCommonViewEditForm;
}  // namespace ui

namespace qel {

void InstallAuditForms(bool install);

// "%d сек." last, "%d мин. " and "%d час. " before it (hours are not made days); a negative
// value has one leading "-".
std::string AuditDurationText(std::int64_t seconds);

// The content type of the Binary of an audit event by its КодСодБинД: "K7NF1NR4D" for 1, text
// "97XMCBBBH" for 2 to 5 (with "encoding" = "cp866" for 2 to 4), the JPEG image "HQ72GNHU5" for
// 6, and none ("") for anything else.
struct TAuditContentType {
  std::string Id;
  std::map<std::string, std::string> Params;
};
TAuditContentType AuditBinaryContentType(const core::Variant& contentKind);

// Shows the Binary of the export event through the template of the report run it copies, with
// the report-by-template viewer (ui/reportbytemplateviewer.h). Every failure raises
// core::EError with the text that names it; nothing is written.
void ShowAuditContentByTemplate(ui::TDravoConnection& connection, const core::Variant& eventCode,
                                const core::Bytes& content);

// The table and caption of an AURPTOBJ row's КодТаблицы: the S_TABLES row's table and the
// dictionary's caption of it with the first letter upper case and the rest lower case; false
// when S_TABLES has none.
bool TryGetAuditObjectTable(ui::TDravoConnection& connection, const core::Variant& tableCode, std::string& table,
                            std::string& caption);

// The audited table of an AU_CARD row's КодТаблицы and its single key field; false (both
// empty) when the table is unknown or its key has more than one field: the record cannot be
// opened then.
bool TryGetAuditedRecordTable(ui::TDravoConnection& connection, const core::Variant& tableCode, std::string& table,
                              std::string& keyField);
// Opens the audited record's own card (row command modify) from the table's dictionary spec,
// the key value bound; false when the table cannot be determined or the record is gone.
bool OpenAuditedRecord(ui::TDravoConnection& connection, const core::Variant& tableCode, const std::string& keyValue);

// The card of an AU_CARD row gets "Action_OpenRecord" ("Открыть запись"): enabled while the row's
// audited table is known with a single key field, it opens the audited record's own card. The
// handler lives with the card; the library installs it for every AU_CARD card.
void InstallAuditFormHandlers_AU_CARD(ui::tCommonViewEditForm& form);

}  // namespace qel
