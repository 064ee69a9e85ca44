// What the audit record cards show: the readable duration of a report run, the one-line
// description of a login identification ("8Y3NRH0Z0" for IDENTIF), the content type of an
// audit event's Binary by its content kind, a copied report shown through its own template,
// the caption and table of an AURPTOBJ object code, and the audited record of an AU_CARD row.
//
// InstallAuditForms (true/false), called by InstallAudit, installs and removes the handler
// of the identification description and the cards of the eight audit tables: each is built
// around its own stored frame, and the sections of the AUDIT_EV, AU_RPT, IDENTIF and STAT_REG
// cards list the rows linked to the card's record.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/variant.h"
#include "ui/blobinput.h"

namespace ui {
class TDataSet;
class TDravoConnection;
class tCommonViewEditForm;
}  // namespace ui

namespace qel {

void InstallAuditForms(bool install);

// The stored card frames of the audit tables.
inline constexpr const char* kAuditCardFrameAU_CARD = "{198DDE75-FA15-49A1-9A42-274BE96E7B24}";
inline constexpr const char* kAuditCardFrameAU_EXPRT = "{147FB2F3-2145-474E-A84E-2F5C752D140E}";
inline constexpr const char* kAuditCardFrameAU_RPT = "{7E360EFC-7602-4543-987F-6E79DB5FF5C1}";
inline constexpr const char* kAuditCardFrameAUDIT_EV = "{EB807EEA-D494-4F1C-9D67-F18760F2B06D}";
inline constexpr const char* kAuditCardFrameAURPTOBJ = "{F37F5842-AACF-4359-86AA-4E93524AC223}";
inline constexpr const char* kAuditCardFrameIDENTIF = "{ECBBD48D-401B-49C7-A754-EABB462E3A10}";
inline constexpr const char* kAuditCardFrameSTAT_REG = "{B9E9CC48-0C0D-4FCB-8683-FBDE8B1D037F}";
inline constexpr const char* kAuditCardFrameAU_SIGN = "{42F66A02-E304-47E8-B051-83852618C2BE}";
// The frame of an audit table's card (the name without regard to case); "" for other tables.
std::string AuditCardFrame(const std::string& table);
// The card-building ("KBLJZL3XK") and section ("AAUJ6K6D5") handlers of the audit cards.
void InstallAuditCardFrames(bool install);

// The calculated field of an AU_RPT dataset: the duration text of its ДлитОтчет (empty when
// null), 24 characters. AttachAuditDurationField gives the dataset the field once, at once when
// its fields are made already and again each time they are made; it lives with the dataset.
// The library attaches it to a dataset derived from an AU_RPT dataset ("JL26W518S") and to the
// dataset of an AU_RPT card.
inline constexpr const char* kAuditDurationField = "ДлительСтр";
void AttachAuditDurationField(ui::TDataSet& dataSet);

// The BLOB input of an audit event's Binary (ui/blobinput.h) answers the content type of the
// event's КодСодБинД; its actions are off while КодСодБинД is null, and a copied report
// (КодСодБинД 2 to 4) is shown through its own template (ShowAuditContentByTemplate).
// InstallAuditBinData installs the "860UMJB6K" handler that sets this up for the frame of the
// field "Binary" on an AUDIT_EV dataset; AttachAuditContentActions makes the card's
// "Action_OpenContentExternal" run that input's external editor.
void InstallAuditBinData(bool install);
void AttachAuditContentActions(ui::tCommonViewEditForm& form);

// "%d сек." last, "%d мин. " and "%d час. " before it (hours are not made days); a negative
// value has one leading "-".
std::string AuditDurationText(std::int64_t seconds);

// The content type of the Binary of an audit event by its КодСодБинД: "K7NF1NR4D" for 1, text
// "97XMCBBBH" for 2 to 5 (with "encoding" = "cp866" for 2 to 4), the JPEG image "HQ72GNHU5" for
// 6, and none ("") for anything else.
using TAuditContentType = ui::TContentType;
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
// The object description of the audited record; "" when the table cannot be determined, the
// key text does not fit the key or no description is found.
std::string AuditedRecordDescription(ui::TDravoConnection& connection, const core::Variant& tableCode,
                                     const std::string& keyValue);
// Opens the audited record's own card (row command modify) from the table's dictionary spec,
// the key value bound; false when the table cannot be determined or the record is gone.
bool OpenAuditedRecord(ui::TDravoConnection& connection, const core::Variant& tableCode, const std::string& keyValue);

// The card of an AU_CARD row gets "Action_OpenRecord" ("Открыть запись"): enabled while the row's
// audited table is known with a single key field, it opens the audited record's own card. Its
// frame's edits show the key text ("EditKey") and the audited record's description
// ("EditDescription", empty when the record cannot be determined). The
// handler lives with the card; the library installs it for every AU_CARD card.
void InstallAuditFormHandlers_AU_CARD(ui::tCommonViewEditForm& form);

}  // namespace qel
