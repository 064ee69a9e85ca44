// The reliability assessment of person and document records (OBJ_ASSE, one row per
// accounting object): a user certifies a record as reliable, after which only a short list
// of its fields may change until an administrator holding the right to remove the mark
// takes it off (logged with a reason in REL_REM); or a record is marked dubious.
//
//   if (qel::GetRecordAssessment(connection, persons) == qel::ra_Reliable) ...
//   qel::SetRecordReliable(connection, card, /*silent=*/false);   // asks, saves the card, informs
//   qel::RemoveReliableFromRecord(connection, browserRows);        // needs the remove-reliable right
//
// The DataSet arguments are any open dataset whose current record has "КодОбъекта".
// "ВремДостов" and "ВремяСомн" hold date and time of day; a reader meets a time-only value
// written elsewhere through ReadAssessmentMoment, which joins it to the row's date.
//
// Host entries (no program of ours calls them): RegisterIdentUniTriggers on a server-side
// connection adds the edit lock of reliable records (O_LICO, O_DOC) and the certify-on-post
// trigger of cards armed with kAttrCertifyOnPost (OBJECT_PERSON, OBJECT_DOCUMENT, and their
// O_LICO and O_DOC parts, which a client's card posts).
//
// The server refuses, for every client whose user lacks the remove-reliable right (read from
// DOP_RTS on the server, never from the client): inserts into REL_REM and deletes of OBJ_ASSE
// rows (table-access rule), and an update of OBJ_ASSE that sets "Достоверн" false or deletes a
// reliable row (the bridge's row check).
#pragma once

#include <cstdint>
#include <string>

#include "core/datetime.h"
#include "core/events.h"

namespace ui {
class TDataSet;
class TDravoConnection;
class TTableBrowserPlugInHost;
}  // namespace ui

namespace qel {

enum TRecordAssessment : std::uint8_t { ra_Unknown = 0, ra_Dubious = 1, ra_Reliable = 2, ra_Error = 3 };

extern const char* const kAttrCertifyOnPost;   // "1LYFKWVRH"
extern const char* const kAttrDomainCorePost;  // "5H1V820TP"

extern const char* const SCertifyQuestion;  // "Внимание!!! Факт удостоверения Вами записи ... %s ... %s ..."
extern const char* const SReliableSet;  // "Достоверность записи установлена."
extern const char* const SDubiousSet;   // "Сомнительность записи установлена."
extern const char* const SReliableCannotBeDubious;  // "Внимание! Выбранная запись является достоверной, ..."
extern const char* const SEditLockRefusal;  // "Возможно изменение только следующих полей: %s. ..."
extern const char* const SPersonEditableFields;  // "Образование, Сейчас, ИНН, Дата смерти, Национальность, Учтен ОП"
extern const char* const SDocumentEditableFields;  // "Дата до, Состояние документа, Учтен ОП"
extern const char* const SNotReliable;  // "Запись не является достоверной, выполнение алгоритма невозможно."
extern const char* const SRemoveQuestion;  // "Вы действительно хотите снять достоверность записи?"
extern const char* const SRemoveReasonCaption;  // "Укажите причину снятия достоверности"
extern const char* const SRemoveReasonLabel;    // "Причина снятия достоверности"
extern const char* const SReliableRemoved;      // "Достоверность записи снята."
extern const char* const SRecordImageMissing;  // "Ошибка при получении записи объекта. ..."

TRecordAssessment GetRecordAssessment(ui::TDravoConnection& connection, ui::TDataSet& dataSet);
bool IsUnknownReliableRecord(ui::TDravoConnection& connection, ui::TDataSet& dataSet);
bool IsDubiosRecord(ui::TDravoConnection& connection, ui::TDataSet& dataSet);

// Certifies the record. Unless silent: asks (default No), posts the card dataset when it is
// being edited, and informs at the end. An existing OBJ_ASSE row keeps its dubious mark.
void SetRecordReliable(ui::TDravoConnection& connection, ui::TDataSet& dataSet, bool silent);
// Marks the record dubious; an existing row is updated (the store holds one row per object),
// a reliable one is refused.
void SetRecordDubious(ui::TDravoConnection& connection, ui::TDataSet& dataSet);
// Removes the reliable mark of the current record of a browser over O_LICO or O_DOC (the
// record image comes from that table): checks the right, asks, takes the reason, writes.
void RemoveReliableFromRecord(ui::TDravoConnection& connection, ui::TDataSet& dataSet);

// A stored "ВремДостов"/"ВремяСомн" as a moment: a value without a date part is joined to
// the date of the row.
core::TDateTime ReadAssessmentMoment(double storedDate, double storedMoment);

// The triggers, in the order RegisterIdentUniTriggers adds them.
void Trigger_ReliableEditLock(void* data, core::TComEvent& event);
void Trigger_CertifyOnPost(void* data, core::TComEvent& event);
// Registers the triggers when the connection offers the trigger registry; else nothing.
void RegisterIdentUniTriggers(ui::TDravoConnection& connection);

// The browser commands. The administrator utility adds the dubious-mark command to every
// browser through AddSetDubiousStateMenuIfNeed (O_LICO and O_DOC only) and the removal
// ("TRemoveReliableFromRecordPlugIn", enabled for holders of the remove-reliable right) to
// O_LICO and O_DOC browsers; both are registered by class name at the library's start.
extern const char* const SRecordDeletedByOther;  // "Запись была удалена другим пользователем."
extern const char* const SAlreadyDubious;  // "Внимание! Выбранная запись уже отмечена как сомнительная!"
void AddSetDubiousStateMenuIfNeed(ui::TTableBrowserPlugInHost& host);
void RegisterReliabilityBrowserPlugIns(bool install);

// The card button "Установить сомнительность" on every prepared person or document card,
// shown while the record has no assessment row; install false removes it. The
// administrator utility installs it for its run.
extern const char* const SSetDubiousButton;  // "Установить сомнительность"
void InstallSetDubiousButtons(bool install);

// The card button "Установить Достоверность" (frame kSetReliableButtonsFrame) on every
// prepared person or document card: certify the record, or, for a dubious record the user
// may modify by rights but another row-command checker locks, edit it once and have its
// post certify it. A host entry: no program of ours installs it.
extern const char* const kSetReliableButtonsFrame;  // "{287CF3A0-68A5-4ADD-AED3-54DC109A9EF7}"
extern const char* const SEditAndCertifyQuestion;   // "Внимание!!!\nРедактируя запись, ..."
void InstallSetReliableButtons(bool install);

// Sent on a card form after one of its buttons changed the assessment; payload one byte,
// the new TRecordAssessment.
extern const char* const evRecordAssessmentChanged;  // "GUAHFZQGD"
// The indicators of the card's group "RecordAssessment" (frames "DubiousRecord",
// "ReliableRecord", data source "OBJ_ASSE") on every prepared card of a table; the
// library installs them at start (its start-up's row 29).
void InstallShowAssessmentControlHandlers(bool install);

// The server's refusals of the removal's writes (added at the library's start).
void InstallReliabilityServerChecks(bool install);

}  // namespace qel
