// The domain library's two start-ups. Qelcnstr installs, in a fixed order of 45 rows,
// the library's application-event handlers and calls the installers of the library's
// units; Qelcnstr1 adds the second DB-link handler (accounting-object categories), the
// object-description handler and two more installers. Each row is a slot that the area
// owning it fills before the start-ups run (qel::Initialize calls each area's
// registration first); a slot left empty is skipped, at start-up and at removal.
//
//   qel::SetQelcnstrEventHandler(qel::TQelcnstrRow::PrepareForm, handler);     // row 5
//   qel::SetQelcnstrInstaller(qel::TQelcnstrRow::ChoiceHandlers, &InstallChoiceHandlers);
//   qel::StartQelcnstr(); qel::StartQelcnstr1();
//   ...
//   qel::FinishQelcnstr1(); qel::FinishQelcnstr();
//
// Row 1 is the library's own InstallOpenQelConnection. Rows 35, 37 and 38 take no flag and
// have no counterpart: what they register stays until the process ends. A second start
// installs nothing more; the finish undoes the first start once.
#pragma once

#include <functional>
#include <string>

#include "core/events.h"

namespace ui {
class TDBLink;
}

namespace qel {

enum class TQelcnstrRow : int {
  OpenQelConnection = 1,
  CreateDataChangeForm,                       // "KBLJZL3XK"
  RecordControllerCreated,                    // "I4CW6EQWP"
  TableBrowserCreated,                        // "GFQK08AMF"
  PrepareForm,                                // "AAUJ6K6D5"
  CreateTableBrowserForm,                     // "IT42KSM3E"
  GetQelObjDescrRuleHandler,                  // installer
  NewObjectDefaults,                          // "30HOE783E"
  GetRowCommandAccessCheckers,                // "JB3TTUVCQ"
  PrepareObjectSearchSection,                 // "16W9E8GST"
  ObjectDerived,                              // "JL26W518S"
  PrepareTechDataFrame,                       // "DASWT14AI"
  RowCommandDBSchemaAccessChecker,            // installer
  DataChangeFormPrepared,                     // "EQHSE45L7"
  EditFramePrepared,                          // "860UMJB6K"
  FieldControlPrepared,                       // "C6CS3ZR5M"
  CollectServiceFields,                       // "BV4S6FA70"
  RecordDoubleExcludedFields,                 // "G2LP038KB"
  DBObjectErrorText,                          // "IWOSRSOHF"
  MayChangePrjOptions,                        // "D5G7BOTOO"
  AccObjectDoubleHandler,                     // installer
  RecordDoubleHandler_Patrol,                 // installer
  AddrDirsInputHandlers,                      // installer
  ChoiceHandlers,                             // installer
  KastoraPrjConfig,                           // installer
  QelAuthorization,                           // installer
  Audit,                                      // installer
  AfterLogIn,                                 // "DYAKC87Y2"
  ShowAssessmentControlHandlers,              // installer
  MemoSearchFields,                           // "JIRDGHK9A"
  DateTimeFieldPairs,                         // "IXTTUEQBT"
  GetTableNameForFormHelp,                    // "6NB45Q9I"
  FormUserHelp,                               // installer
  SectionRights,                              // installer
  RWFLibPython,                               // procedure, stays
  DateNotLaterThanTodayValidator,             // installer
  DBSpecificityHandler_CriminalPolice,        // procedure, stays
  DBSpecificityHandler_PublicSecurityPolice,  // procedure, stays
  DBSpecificitySupport,                       // installer
  SavedSelect,                                // installer
  BkgRWFReportExecution,                      // installer
  UserForms,                                  // installer
  NotificationHandler,                        // installer
  RWFShowResultByNotify,                      // installer
  OskSupport,                                 // installer
};
inline constexpr int kQelcnstrRowCount = 45;

enum class TQelcnstrRowKind { Own, EventHandler, Installer, Procedure };

// A row's kind and, for a handler row, its event id ("" otherwise).
TQelcnstrRowKind QelcnstrRowKind(TQelcnstrRow row);
const char* QelcnstrRowEventId(TQelcnstrRow row);

// Fill a slot; a row of another kind, or a slot filled twice, fails the core framework's
// contract. An empty function leaves the slot empty.
void SetQelcnstrEventHandler(TQelcnstrRow row, core::TEventHandler handler);
void SetQelcnstrInstaller(TQelcnstrRow row, std::function<void(bool)> installer);
void SetQelcnstrProcedure(TQelcnstrRow row, std::function<void()> procedure);

// The slots of Qelcnstr1.
extern const char* const evGetObjectDescription;  // "8Y3NRH0Z0"
// InstallAccountObjectCategoriesInfo: called for every new DB link by Qelcnstr1's handler.
void SetAccountObjectCategoriesInstaller(std::function<void(ui::TDBLink&)> installer);
void SetObjectDescriptionHandler(core::TEventHandler handler);
void SetDBDSignSupportInstaller(std::function<void(bool)> installer);
void SetDocxPythonPackageInstaller(std::function<void(bool)> installer);

// The SQL audit's installer, which the audit writer fills; InstallSQLAudit(flag) calls it
// and skips an empty slot. The common SQL services switch the audit on at load and off at
// unload through it.
void SetSqlAuditInstaller(std::function<void(bool)> installer);
void InstallSQLAudit(bool install);

// Empties every slot of both start-ups and the SQL audit's (the library does it once both are finished).
void ClearQelcnstrSlots();
// Whether a start-up of this process has already run the procedure rows (35, 37, 38), which
// never run again.
bool QelcnstrProceduresRan();

void StartQelcnstr();
void FinishQelcnstr();
void StartQelcnstr1();
void FinishQelcnstr1();

}  // namespace qel
