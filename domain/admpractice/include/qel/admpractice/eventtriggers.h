// Application triggers of events (OBJECT_EVENT, the database object over O_SOBIT) and of
// the tables that hold their details. They keep the details in step with the event
// whoever writes it:
//
// - OBJECT_EVENT: a new event is marked for the registration-number check and gets its
//   unified number ("ЕдНомСоб": two digits of the registration year, the department's
//   code in the state crime-statistics system from REK_OVDR, the registration number);
//   after the write its relations to the scene address (1701), the declaring person
//   (5326) and organisation (5327) and between those two (5513) follow the event's
//   fields, its plot texts are written, the notification fields go on to its last
//   decision (SB_RESH), and its colour becomes a colouring row;
// - SUD_STAT: the comma-separated points of a court-statistics row are kept as ST_ITEMS
//   rows;
// - SB_VERIF (two triggers): a deleted extension leaves the chain of extensions joined,
//   and the event's current verification ("КодПроврСб") is the one assigned last;
// - SB_PATRL: a patrol written with "1JJ2BFQJ1" brings its crew into the event's
//   participants (SB_UCHAS).
//
// Each runs in one transaction with the record's own write: a failure after the write
// removes the record again.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/events.h"

namespace ui {
class TDravoConnection;
class TDataSet;
}  // namespace ui

namespace qel {

// Dataset attributes the event triggers read or set.
inline constexpr const char* kAttrDeclarersRelationCreated = "FDL72RJTP";  // OBJECT_EVENT: 5513 was new
inline constexpr const char* kAttrWrittenByDecision = "39JPQFIML";         // OBJECT_EVENT: no last-decision copy
inline constexpr const char* kAttrEventPlot = "K216W4G6N";                 // OBJECT_EVENT: the plot text
inline constexpr const char* kAttrEventFullPlotEdited = "GO1KL3SA7";       // OBJECT_EVENT: FAB1_SB too
inline constexpr const char* kAttrVerificationChainRepair = "ADNSCDRHQ";   // SB_VERIF: re-pointed by the chain
inline constexpr const char* kAttrCopyPatrolCrew = "1JJ2BFQJ1";            // SB_PATRL: crew into participants

// The database object of events.
inline constexpr const char* kEventObjectName = "OBJECT_EVENT";

// Relation types the event trigger writes.
inline constexpr int kRelTypeEventScene = 1701;
inline constexpr int kRelTypeDeclarerPersonToOrganisation = 5513;

// Messages.
extern const char* const SUnifiedNumberPrefix;  // "Невозможно сформировать значение единого номера ..."
extern const char* const SUnifiedNumberNoDate;  // "%s Не указана дата регистрации сообщения."
extern const char* const SUnifiedNumberNoNumber;  // "%s Не указан номер регистрации КУСП."
extern const char* const SUnifiedNumberLongNumber;  // "%s Длина номера регистрации КУСП превышает %d символов."
extern const char* const SUnifiedNumberNoDepartment;  // "%s В таблице "%s" не указан Код подразделения в ГАС ПС. %s"
extern const char* const SUnifiedNumberLongDepartment;  // "%s Длина кода подразделения в ГАС ПС в таблице ..."
extern const char* const SLastDecisionNotFound;  // "Запись последнего решения по событию не найдена ..."

// The unified number of the event in the dataset (fields of O_SOBIT): "" when no start date
// is configured or the event was registered before it; raises core::EWException with the
// messages above when a part is missing or too long.
std::string MakeUnifiedOffenseReportNumber(ui::TDravoConnection& connection, const ui::TDataSet& event);

// The triggers (core::TEventProcedure; the data pointer is not used).
void Trigger_OBJECT_EVENT(void* data, core::TComEvent& event);
void Trigger_SUD_STAT(void* data, core::TComEvent& event);
void Trigger_SB_VERIF(void* data, core::TComEvent& event);
void Trigger_SB_VERIF_ASSIGN(void* data, core::TComEvent& event);
void Trigger_SB_PATRL(void* data, core::TComEvent& event);

// The rows of the library's trigger list these triggers take (row number, procedure):
// 1 OBJECT_EVENT, 2 SUD_STAT, 3 A_RELAT, 10 and 11 SB_VERIF, 13 SB_PATRL.
const std::vector<std::pair<int, core::TEventProcedure>>& EventAndRelationTriggerRows();
// Puts the rows above in the library's trigger list (SetApplicationTriggerProcedure);
// qel::Initialize calls it before the list's feature handler is installed.
void RegisterEventAndRelationTriggers();

}  // namespace qel
