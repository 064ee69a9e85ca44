/*
 * Runs the start-up and finish of the program's handlers from a fixed table of 45 rows. The rows
 * are first filled through the Set functions; StartQelcnstr then takes a snapshot and goes through
 * it in order, and FinishQelcnstr undoes that same snapshot in kRemovalOrder. StartQelcnstr1 and
 * FinishQelcnstr1 do the same for a smaller second set with slots of its own. g_qelcnstrMutex
 * guards the slots and snapshots but is released before a handler, installer or procedure is
 * called. Rows changed after a start take effect at the next one, once the finish has run.
 */
#include "qel/core/qelcnstr.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>

#include "core/exceptions.h"
#include "qel/core/openqelconnection.h"
#include "ui/dblink.h"

namespace qel {

const char* const evGetObjectDescription = "8Y3NRH0Z0";

namespace {

using K = TQelcnstrRowKind;

// The fixed part of a row: the kind decides which member of TRowSlot is used, and the event id is
// filled for EventHandler rows only.
struct TRowInfo {
  TQelcnstrRowKind Kind;
  const char* EventId;
};

// Rows 1 to 45, in start-up order.
constexpr std::array<TRowInfo, kQelcnstrRowCount> kRows = {{
    {K::Own, ""},                    // 1 InstallOpenQelConnection
    {K::EventHandler, "KBLJZL3XK"},  // 2 evCreateDataChangeForm
    {K::EventHandler, "I4CW6EQWP"},  // 3 evRecordControllerCreated
    {K::EventHandler, "GFQK08AMF"},  // 4 evTableBrowserCreated
    {K::EventHandler, "AAUJ6K6D5"},  // 5 evPrepareForm
    {K::EventHandler, "IT42KSM3E"},  // 6 evCreateTableBrowserForm
    {K::Installer, ""},              // 7 InstallGetQelObjDescrRuleHandler
    {K::EventHandler, "30HOE783E"},  // 8 evNewObjectDefaults
    {K::EventHandler, "JB3TTUVCQ"},  // 9 evGetRowCommandAccessCheckers
    {K::EventHandler, "16W9E8GST"},  // 10 evPrepareObjectSearchSection
    {K::EventHandler, "JL26W518S"},  // 11 evObjectDerived
    {K::EventHandler, "DASWT14AI"},  // 12 evPrepareTechDataFrame
    {K::Installer, ""},              // 13 InstallRowCommandDBSchemaAccessChecker_CheckAccessHandler
    {K::EventHandler, "EQHSE45L7"},  // 14 evDataChangeFormPrepared
    {K::EventHandler, "860UMJB6K"},  // 15 evEditFramePrepared
    {K::EventHandler, "C6CS3ZR5M"},  // 16 evFieldControlPrepared
    {K::EventHandler, "BV4S6FA70"},  // 17 evCollectServiceFields
    {K::EventHandler, "G2LP038KB"},  // 18 evRecordDoubleExcludedFields
    {K::EventHandler, "IWOSRSOHF"},  // 19 evDBObjectErrorText
    {K::EventHandler, "D5G7BOTOO"},  // 20 evMayChangePrjOptions
    {K::Installer, ""},              // 21 InstallAccObjectDoubleHandler
    {K::Installer, ""},              // 22 InstallRecordDoubleHandler_Patrol
    {K::Installer, ""},              // 23 InstallAddrDirsInputHandlers
    {K::Installer, ""},              // 24 InstallChoiceHandlers
    {K::Installer, ""},              // 25 InstallKastoraPrjConfig
    {K::Installer, ""},              // 26 InstallQelAuthorization
    {K::Installer, ""},              // 27 InstallAudit
    {K::EventHandler, "DYAKC87Y2"},  // 28 evAfterLogIn
    {K::Installer, ""},              // 29 InstallShowAssessmentControlHandlers
    {K::EventHandler, "JIRDGHK9A"},  // 30 evMemoSearchFields
    {K::EventHandler, "IXTTUEQBT"},  // 31 evDateTimeFieldPairs
    {K::EventHandler, "6NB45Q9I"},   // 32 evGetTableNameForFormHelp
    {K::Installer, ""},              // 33 InstallFormUserHelp
    {K::Installer, ""},              // 34 InstallSectionRights
    {K::Procedure, ""},              // 35 InstallRWFLibPython
    {K::Installer, ""},              // 36 the date-not-later-than-today validator
    {K::Procedure, ""},              // 37 RegisterDBSpecificityHandler_CriminalPolice
    {K::Procedure, ""},              // 38 RegisterDBSpecificityHandler_PublicSecurityPolice
    {K::Installer, ""},              // 39 InstallDBSpecificitySupport
    {K::Installer, ""},              // 40 InstallSavedSelect
    {K::Installer, ""},              // 41 InstallBkgRWFReportExecution
    {K::Installer, ""},              // 42 InstallUserForms
    {K::Installer, ""},              // 43 InstallNotificationHandler
    {K::Installer, ""},              // 44 InstallRWFShowResultByNotify
    {K::Installer, ""},              // 45 InstallOskSupport
}};

// The finish: 45 to 41, then RemoveOpenQelConnection (row 1), then the rest; rows 35, 37
// and 38 are not undone.
constexpr std::array<int, 42> kRemovalOrder = {45, 44, 43, 42, 41, 1,  2,  3,  4,  7,  6,  5,  8,  9,
                                               10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
                                               24, 25, 26, 27, 32, 33, 34, 28, 29, 30, 31, 36, 39, 40};

// The changeable part of a row. One of the three callables is set, according to the row's kind,
// and Filled tells whether there is something to run. The Own row needs no slot and ignores it.
struct TRowSlot {
  core::TEventHandler Handler;
  std::function<void(bool)> Installer;
  std::function<void()> Procedure;
  bool Filled = false;
};

struct TQelcnstr1Slots {
  std::function<void(ui::TDBLink&)> AccountObjectCategories;
  core::TEventHandler ObjectDescription;
  std::function<void(bool)> DBDSignSupport;
  std::function<void(bool)> DocxPythonPackage;
};

std::mutex g_qelcnstrMutex;
std::array<TRowSlot, kQelcnstrRowCount> g_rowSlots;
TQelcnstr1Slots g_qelcnstr1Slots;
// Belongs to neither start-up: it runs only when InstallSQLAudit is called.
std::function<void(bool)> g_sqlAuditInstaller;
// What the start-ups installed, so that their finishes undo exactly that.
std::optional<std::array<TRowSlot, kQelcnstrRowCount>> g_startedRows;
std::optional<TQelcnstr1Slots> g_startedQelcnstr1;
// Rows without a counterpart run once per process: what they register stays.
std::array<bool, kQelcnstrRowCount> g_procedureRan{};

// Rows count from 1 and the arrays from 0: row 45 is kRows[44], while 0 and 46 fail the contract.
const TRowInfo& Info(TQelcnstrRow row) {
  const int index = static_cast<int>(row);
  core::Contract(index >= 1 && index <= kQelcnstrRowCount, "Нет строки " + std::to_string(index) + " в списке запуска");
  return kRows[index - 1];
}

// The caller has to hold g_qelcnstrMutex, as the result refers straight into g_rowSlots. Info
// checks the range before the row is used as an index.
TRowSlot& SlotToFill(TQelcnstrRow row, TQelcnstrRowKind kind) {
  core::Contract(Info(row).Kind == kind,
                 "Строка " + std::to_string(static_cast<int>(row)) + " списка запуска другого вида");
  TRowSlot& slot = g_rowSlots[static_cast<int>(row) - 1];
  // A second claim on a row would silently push out the first handler, so a filled row stays
  // closed until ClearQelcnstrSlots.
  core::Contract(!slot.Filled, "Строка " + std::to_string(static_cast<int>(row)) + " списка запуска уже заполнена");
  return slot;
}

// The second "KYP01N1Y6" handler: the accounting-object categories of the new link.
void OnDBLinkCreatedCategories(void*, core::TComEvent& event) {
  std::function<void(ui::TDBLink&)> install;
  {
    std::lock_guard lock(g_qelcnstrMutex);
    // Reads the snapshot of StartQelcnstr1, not g_qelcnstr1Slots, so an installer set later does
    // not reach links created while this set is running.
    if (g_startedQelcnstr1) install = g_startedQelcnstr1->AccountObjectCategories;
  }
  if (install) install(*event.DataAs<ui::TDBLink>());
}

const core::TEventHandler& CategoriesHandler() {
  static const core::TEventHandler handler = core::ProcToEventHandler(&OnDBLinkCreatedCategories);
  return handler;
}

}  // namespace

TQelcnstrRowKind QelcnstrRowKind(TQelcnstrRow row) { return Info(row).Kind; }
const char* QelcnstrRowEventId(TQelcnstrRow row) { return Info(row).EventId; }

void SetQelcnstrEventHandler(TQelcnstrRow row, core::TEventHandler handler) {
  std::lock_guard lock(g_qelcnstrMutex);
  TRowSlot& slot = SlotToFill(row, K::EventHandler);
  // Read before the move, which may leave the handler empty. An unassigned handler leaves the row
  // open for a later call.
  slot.Filled = handler.IsAssigned();
  slot.Handler = std::move(handler);
}

void SetQelcnstrInstaller(TQelcnstrRow row, std::function<void(bool)> installer) {
  std::lock_guard lock(g_qelcnstrMutex);
  TRowSlot& slot = SlotToFill(row, K::Installer);
  slot.Filled = static_cast<bool>(installer);
  slot.Installer = std::move(installer);
}

void SetQelcnstrProcedure(TQelcnstrRow row, std::function<void()> procedure) {
  std::lock_guard lock(g_qelcnstrMutex);
  TRowSlot& slot = SlotToFill(row, K::Procedure);
  slot.Filled = static_cast<bool>(procedure);
  slot.Procedure = std::move(procedure);
}

// Unlike the rows, the slots of the second set may be set repeatedly; the last value before
// StartQelcnstr1 counts.
void SetAccountObjectCategoriesInstaller(std::function<void(ui::TDBLink&)> installer) {
  std::lock_guard lock(g_qelcnstrMutex);
  g_qelcnstr1Slots.AccountObjectCategories = std::move(installer);
}

void SetObjectDescriptionHandler(core::TEventHandler handler) {
  std::lock_guard lock(g_qelcnstrMutex);
  g_qelcnstr1Slots.ObjectDescription = std::move(handler);
}

void SetDBDSignSupportInstaller(std::function<void(bool)> installer) {
  std::lock_guard lock(g_qelcnstrMutex);
  g_qelcnstr1Slots.DBDSignSupport = std::move(installer);
}

void SetDocxPythonPackageInstaller(std::function<void(bool)> installer) {
  std::lock_guard lock(g_qelcnstrMutex);
  g_qelcnstr1Slots.DocxPythonPackage = std::move(installer);
}

void SetSqlAuditInstaller(std::function<void(bool)> installer) {
  std::lock_guard lock(g_qelcnstrMutex);
  g_sqlAuditInstaller = std::move(installer);
}

void InstallSQLAudit(bool install) {
  std::function<void(bool)> installer;
  {
    std::lock_guard lock(g_qelcnstrMutex);
    // No snapshot is kept here: each call uses the installer set at that moment, so the same one
    // has to be in place for true and for false.
    installer = g_sqlAuditInstaller;
  }
  if (installer) installer(install);
}

// Empties only what is waiting for a start. The snapshots stay, so a running set can still be
// finished, and g_procedureRan stays, so procedures do not run twice.
void ClearQelcnstrSlots() {
  std::lock_guard lock(g_qelcnstrMutex);
  g_rowSlots = {};
  g_qelcnstr1Slots = {};
  g_sqlAuditInstaller = nullptr;
}

// True once a start has taken up at least one filled procedure row; neither a finish nor
// ClearQelcnstrSlots takes the mark back.
bool QelcnstrProceduresRan() {
  std::lock_guard lock(g_qelcnstrMutex);
  return std::any_of(g_procedureRan.begin(), g_procedureRan.end(), [](bool ran) { return ran; });
}

void StartQelcnstr() {
  std::array<TRowSlot, kQelcnstrRowCount> rows;
  {
    std::lock_guard lock(g_qelcnstrMutex);
    if (g_startedRows) return;  // a second start installs nothing more
    rows = g_rowSlots;
    // Recorded under the same lock as the test above, so of two simultaneous starts one installs
    // and the other returns.
    g_startedRows = rows;
    for (int index = 1; index <= kQelcnstrRowCount; ++index) {
      if (kRows[index - 1].Kind != K::Procedure) continue;
      // Only the local copy is emptied, which makes the loop below skip the procedure. Row 35,
      // once filled, runs at the first start and gets its mark; after a finish, the next start
      // finds the mark and empties the row here.
      if (g_procedureRan[index - 1]) rows[index - 1] = TRowSlot();
      // A row still empty leaves the mark false, so a procedure supplied before a later start does
      // run then. The mark is set before the procedure is called.
      g_procedureRan[index - 1] = g_procedureRan[index - 1] || rows[index - 1].Filled;
    }
  }
  for (int index = 1; index <= kQelcnstrRowCount; ++index) {
    const TRowInfo& info = kRows[index - 1];
    const TRowSlot& slot = rows[index - 1];
    switch (info.Kind) {
      case K::Own: InstallOpenQelConnection(); break;
      case K::EventHandler:
        if (slot.Filled) core::InstallAppEventHandler(info.EventId, slot.Handler);
        break;
      case K::Installer:
        if (slot.Filled) slot.Installer(true);
        break;
      case K::Procedure:
        if (slot.Filled) slot.Procedure();
        break;
    }
  }
}

void FinishQelcnstr() {
  std::array<TRowSlot, kQelcnstrRowCount> rows;
  {
    std::lock_guard lock(g_qelcnstrMutex);
    if (!g_startedRows) return;
    rows = *g_startedRows;
    // Reset before the removal begins, so a second finish returns at once.
    g_startedRows.reset();
  }
  for (int index : kRemovalOrder) {
    const TRowInfo& info = kRows[index - 1];
    const TRowSlot& slot = rows[index - 1];
    switch (info.Kind) {
      case K::Own: RemoveOpenQelConnection(); break;
      case K::EventHandler:
        // The handler comes from the snapshot, since g_rowSlots may have been cleared or refilled
        // after the start.
        if (slot.Filled) core::RemoveAppEventHandler(info.EventId, slot.Handler);
        break;
      case K::Installer:
        if (slot.Filled) slot.Installer(false);
        break;
      case K::Procedure: break;  // never in the removal order
    }
  }
}

void StartQelcnstr1() {
  TQelcnstr1Slots slots;
  {
    std::lock_guard lock(g_qelcnstrMutex);
    if (g_startedQelcnstr1) return;
    slots = g_qelcnstr1Slots;
    g_startedQelcnstr1 = slots;
  }
  // Installed even with no categories installer in the snapshot; the handler checks that itself at
  // each new link.
  core::InstallAppEventHandler(ui::evDBLinkCreated, CategoriesHandler());
  if (slots.ObjectDescription.IsAssigned())
    core::InstallAppEventHandler(evGetObjectDescription, slots.ObjectDescription);
  if (slots.DBDSignSupport) slots.DBDSignSupport(true);
  if (slots.DocxPythonPackage) slots.DocxPythonPackage(true);
}

void FinishQelcnstr1() {
  TQelcnstr1Slots slots;
  {
    std::lock_guard lock(g_qelcnstrMutex);
    if (!g_startedQelcnstr1) return;
    // The snapshot is copied but left in place, because OnDBLinkCreatedCategories reads it for as
    // long as it is installed.
    slots = *g_startedQelcnstr1;
  }
  // From here on the removal runs in the reverse order of StartQelcnstr1.
  if (slots.DocxPythonPackage) slots.DocxPythonPackage(false);
  if (slots.DBDSignSupport) slots.DBDSignSupport(false);
  if (slots.ObjectDescription.IsAssigned())
    core::RemoveAppEventHandler(evGetObjectDescription, slots.ObjectDescription);
  core::RemoveAppEventHandler(ui::evDBLinkCreated, CategoriesHandler());
  // Cleared only now: until then StartQelcnstr1 returns without installing, so a new start cannot
  // mix with the removal.
  std::lock_guard lock(g_qelcnstrMutex);
  g_startedQelcnstr1.reset();
}

}  // namespace qel
