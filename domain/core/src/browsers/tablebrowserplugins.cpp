/*
 * Decides what a newly created table browser is equipped with, by its table, the user's access
 * level and rights asked through slots. Plug-in classes are registered by name as factories, and
 * the creation handler requests them by name; a name without a factory is skipped quietly. Some
 * tables also get changes that are not plug-ins: no row counting, a mark on the dataset, or a
 * request that narrows the rows. The factory registry is guarded by a mutex, the slots are not.
 */
#include "qel/core/tablebrowserplugins.h"

#include <memory>
#include <mutex>

#include "core/casefold.h"
#include "dataschema/schemaspec.h"
#include "qel/core/accobjectcategories.h"
#include "qel/core/currentuserparams.h"
#include "qel/core/datasetrequests.h"
#include "qel/core/departaccesscheck.h"
#include "qel/core/qeldbc.h"
#include "qel/core/useraccesslevel.h"
#include "sqlmodel/fluent.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/tablebrowser.h"

namespace qel {

namespace {

// The last level (0 is the highest) that gets the photo export and sees every OB_OWNER row.
constexpr int kPrivilegedLevel = 5;
const char* const kBrowserPluginDepartField = "КодОМ";

// Every access to Factories, whether registering, looking up or clearing, holds Mutex.
struct TBrowserPluginRegistry {
  std::mutex Mutex;
  std::map<std::string, TTableBrowserPlugInFactory, core::TextLess> Factories;
};
TBrowserPluginRegistry& BrowserPluginRegistry() {
  // Created on first use and never deleted, so it stays usable while other static objects are
  // being destroyed at exit.
  static auto* registry = new TBrowserPluginRegistry;
  return *registry;
}

TTableBrowserPlugInSlots& BrowserPluginSlots() {
  static auto* slots = new TTableBrowserPlugInSlots;
  return *slots;
}

bool Is(const std::string& table, std::string_view name) { return core::SameText(table, std::string(name)); }

// Rows of OB_OWNER where the user is the employee or the responsible one.
void RestrictToOwnRows(ui::TDataSet& dataSet, ui::TDravoConnection& connection) {
  using namespace stmtree;
  const core::Variant employee = GetCurrentEmployeeCode(connection).AsVariant();
  // A user without a personal code gives a Null parameter. In SQL a comparison with Null matches
  // no row, so then only the employee condition can select anything.
  const std::optional<std::int64_t> personal = CurrentUserPersonalCode(connection);
  ISelectPtr select = QuerySelect();
  select->Column(SAsterisk("o"));
  select->From(std::string(snOB_OWNER), "o");
  select->Params(ParamIn("EMPLOYEE", employee, "INTEGER")
                     ->ParamIn("PERSONAL", personal ? core::Variant(*personal) : core::Variant::Null(), "LARGEINT"));
  select->Where(Or({Compare(QRName("o", "КодСотрудн"), coEqual, Parameter("EMPLOYEE")),
                    Compare(QRName("o", "Ответств."), coEqual, Parameter("PERSONAL"))}));
  AddDataSetRequest(dataSet, kOwnObOwnerRowsRequest, Cursor()->SetSelect(select));
  // The browser's dataset is open by the time it is announced: the request takes effect now.
  if (dataSet.Active()) {
    dataSet.Close();
    dataSet.Open();
  }
}

// Step 10: the table lets its rows change department, has "КодОМ", and the user may.
void AddDepartEditing(ui::TTableBrowserPlugInHost& host, ui::TDataSet& dataSet, ui::TDravoConnection& connection) {
  // The table's own conditions are tested first, so the right is asked only where the column could
  // be edited at all. An unset slot counts as no right.
  const dataschema::ITableSpecPtr table = dataSet.GetTableSpec();
  if (!table || !table->HasAttribute(kDepartEditingTableMark)) return;
  const dataschema::IFieldSpecPtr depart = table->FindField(kBrowserPluginDepartField);
  if (!depart) return;
  const auto& right = BrowserPluginSlots().DepartCodeEditRight;
  if (!right || !right(connection)) return;
  AddTableBrowserPlugIn(host, "TDepartEditingPlugIn", {{"FieldName", depart->Name()}});
}

}  // namespace

void RegisterTableBrowserPlugIn(const std::string& className, TTableBrowserPlugInFactory factory) {
  TBrowserPluginRegistry& registry = BrowserPluginRegistry();
  std::lock_guard lock(registry.Mutex);
  // An empty factory removes the name; a filled one replaces whatever was registered under it
  // before.
  if (factory)
    registry.Factories[className] = std::move(factory);
  else
    registry.Factories.erase(className);
}

bool AddTableBrowserPlugIn(ui::TTableBrowserPlugInHost& host, const std::string& className,
                           const TPlugInProperties& properties) {
  // The factory is copied out and called after the lock is released. A factory that registers or
  // adds another plug-in would otherwise lock the same std::mutex twice on one thread, which is
  // undefined behaviour.
  TTableBrowserPlugInFactory factory;
  {
    TBrowserPluginRegistry& registry = BrowserPluginRegistry();
    std::lock_guard lock(registry.Mutex);
    auto found = registry.Factories.find(className);
    if (found == registry.Factories.end()) return false;
    factory = found->second;
  }
  factory(host, properties);
  return true;
}

void ClearTableBrowserPlugIns() {
  TBrowserPluginRegistry& registry = BrowserPluginRegistry();
  std::lock_guard lock(registry.Mutex);
  registry.Factories.clear();
}

TTableBrowserPlugInSlots& TableBrowserPlugInSlots() { return BrowserPluginSlots(); }
// Assigns an empty set into the existing object, so references obtained earlier from
// TableBrowserPlugInSlots stay valid and see the cleared slots.
void ClearTableBrowserPlugInSlots() { BrowserPluginSlots() = TTableBrowserPlugInSlots(); }

void OnTableBrowserCreated(core::TComEvent& event) {
  // Comes before the early returns, so the event is passed on even when this handler has nothing
  // to add.
  core::PassEvent(event);
  auto* host = event.DataAs<ui::TTableBrowserPlugInHost>();
  ui::TDataSet* dataSet = host ? host->DataSet() : nullptr;
  ui::TDravoConnection* connection = host ? host->Connection() : nullptr;
  if (!dataSet || !connection) return;
  std::string table;
  if (!ui::TryGetTableName(dataSet, table) || table.empty()) return;
  auto add = [&](const char* className) { AddTableBrowserPlugIn(*host, className); };

  const bool accObject = IsTableAccObject(*connection, table);
  // A_OBJEKT gets the common handlers even if it is not itself reported as an accounting object;
  // the summary below goes only to tables that are.
  if (accObject || Is(table, snA_OBJEKT)) add("InstallTableBrowserHandlers_AccObjects");
  if (accObject) add("TSummaryInformationPlugIn");
  if (Is(table, snO_SOBIT)) {
    for (const char* name : {"TDecisionPlugIn", "TAssignTestPlugIn", "TAcceptKUSPByTerritorialityPlugIn",
                             "InstallSobitIdentificationPlugIn"})
      add(name);
  } else if (Is(table, snO_LICO)) {
    add("TPersonReqPlugIn");
    add("InstallLicoIdentificationPlugIn");
    // Lower numbers are higher levels: a user of level 5 still gets the export, one of level 6
    // does not.
    if (GetUserAccessLevel(*connection) <= kPrivilegedLevel) add("InstallLicoExportLastPhotoPlugIn");
  } else if (Is(table, snOB_FILE)) {
    add("TObFileSavePlugIn");
    add("TObFileViewPlugIn");
  } else if (Is(table, snO_ADRESS)) {
    // Counting the rows of the address table costs too much.
    core::InstallEventHandler(&host->Browser(), ui::evBrowserCountRecords, core::TEventHandler([](core::TComEvent& e) {
      e.DataAs<ui::TBrowserCountRecordsEvent>()->CountRecords = false;
    }));
  } else if (Is(table, snA_RELAT)) {
    // The decision depends on this dataset and not just on the table; with the slot unset the
    // plug-in is not added.
    const auto& allowed = BrowserPluginSlots().RelationsDataSetIsChangeAllowed;
    if (allowed && allowed(*dataSet)) add("TStopRelationPlugIn");
  } else if (Is(table, snSU_DOST)) {
    // A list browser of this table goes without the plug-in.
    if (!ui::IsListBrowser(&host->Browser())) add("TLinkBroughtPlugin");
  } else if (Is(table, snSU_ADM)) {
    for (const char* name : {"TSU_ADM_FillKbkAndUinPlugIn", "TSU_ADM_GivePlacementPlugIn",
                             "TSU_ADM_AcceptProtocolPlugin", "TSU_ADM_ReturnProtocolPlugin"})
      add(name);
  }
  // Unification of duplicates, on the browsers a person opens (not the inner browsers of
  // the unification's own dialog, nor the list window).
  if (!ui::IsListBrowser(&host->Browser()) && !dataSet->HasAttr(kIdentityInnerBrowserMark)) {
    // Stands outside the chain above because O_LICO has already taken a branch there and must
    // still be able to get this handler as well.
    if (Is(table, snO_LICO) || Is(table, snO_DOC)) add("TManualSetIdentityHandler");
    if (Is(table, snSO_OPER) || Is(table, "SO_PSEVD")) add("tbhSetIdenitityHandler");
  }
  // Runs for every table that got this far; the function itself tests whether the table, the field
  // and the user qualify.
  AddDepartEditing(*host, *dataSet, *connection);
  if (Is(table, snAD_PAYS)) add("TSearchAccrualForPaymentPlugin");
  if (Is(table, snPRW_PRES)) dataSet->set_Attr(kPrwPresBrowserAttr, core::Variant(true));
  // The opposite side of the same limit: levels 0 to 5 keep all rows, and from 6 on the dataset is
  // narrowed to the user's own.
  if (Is(table, snOB_OWNER) && GetUserAccessLevel(*connection) > kPrivilegedLevel)
    RestrictToOwnRows(*dataSet, *connection);
  if (Is(table, snTEL_TRAF)) add("TTelTrafHistogramPlugin");
  if (Is(table, snXML_JOBS)) add("TCancelInputFormatJobPlugIn");
}

}  // namespace qel
