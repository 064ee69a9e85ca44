/*
 * Decides which trigger procedure runs for which table and hands the choice to a connection. A
 * fixed table of numbered rows pairs a table or object name with a procedure, and a second array,
 * guarded by one mutex, holds the procedures currently in force. Other areas put theirs in by row
 * number; when a connection's feature handler runs, session defaults are published first and the
 * filled rows are then registered with that connection. Registration works on a copy of the array,
 * so a procedure must be set before the connection is registered to take effect there.
 */
#include "qel/admpractice/applicationtriggers.h"

#include <array>
#include <mutex>
#include <string_view>

#include "dataschema/configdefaults.h"
#include "qel/core/currentuserparams.h"
#include "qel/core/openqelconnection.h"
#include "qel/core/regiondatacache.h"
#include "qel/core/selectfirst.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qeldbo.h"
#include "ui/connection.h"
#include "ui/interfaces.h"
#include "ui/sessionconfig.h"
#include "ui/triggers.h"

namespace qel {

namespace {

// Row 5 registers its procedure under every accounting object's database-object name;
// row 29 for all tables.
constexpr int kAccObjectRow = 5;
constexpr int kAllTablesRow = 29;

// Table is left empty for rows 5 and 29, whose targets are worked out at registration instead of
// being read from here.
struct TTriggerRow {
  std::string_view Table;
  core::TEventProcedure Own;  // this area's procedure, or none
};

// The position decides the row number: the entry at index 9 is row 10. Inserting or reordering an
// entry would shift the numbers other areas pass in. SB_VERIF stands twice, as rows 10 and 11, so
// that two procedures can be registered for it. The array is a function-local static because the
// initialiser of g_procedures already reads it during static initialisation.
const std::array<TTriggerRow, kApplicationTriggerRows>& Rows() {
  static const std::array<TTriggerRow, kApplicationTriggerRows> rows = {{
      {"OBJECT_EVENT", nullptr},
      {snSUD_STAT, nullptr},
      {snA_RELAT, nullptr},
      {snVESRAR, nullptr},
      {{}, nullptr},  // the accounting objects
      {"OBJECT_WEAPON", nullptr},
      {"OBJECT_ADDRESS", nullptr},
      {snSO_OTDEL, nullptr},
      {snMDF_CUTT, nullptr},
      {snSB_VERIF, nullptr},
      {snSB_VERIF, nullptr},
      {snOB_P_ROZ, nullptr},
      {snSB_PATRL, nullptr},
      {snSU_DOST, &Trigger_SU_DOST},
      {snSU_ADM, &Trigger_SU_ADM},
      {snLC_RODST, nullptr},
      {snRIFLING, nullptr},
      {snREKV_OVD, nullptr},
      {snDSCP_REC, &Trigger_DSCP_REC},
      {snCNVY_PLC, &Trigger_CNVY_PLC},
      {snPROFADR, nullptr},
      {snKAR_OPR, nullptr},
      {snOB_P_SCH, nullptr},
      {snAPPEAL_SUD, &Trigger_APPEAL_SUD},
      {snADM_DIR, &Trigger_ADM_DIR},
      {"OBJECT_PERSON", nullptr},
      {snVN_PHOTO, nullptr},
      {snXML_JOBS, nullptr},
      {{}, nullptr},  // all tables
  }};
  return rows;
}

std::mutex g_slotsMutex;
// The procedures in force, row n at index n - 1; after start-up, access goes through g_slotsMutex.
std::array<core::TEventProcedure, kApplicationTriggerRows> g_procedures = [] {
  std::array<core::TEventProcedure, kApplicationTriggerRows> procedures{};
  for (std::size_t i = 0; i < procedures.size(); ++i) procedures[i] = Rows()[i].Own;
  return procedures;
}();

const char* const kParamLogin = "Dravo.Login";

// The triggers run in the session of the connection that writes: what they read of the
// configuration (the region's organ for the payment identifier, the user's personal code
// for the change stamps) is published there once, unless the session has it already.
void PublishTriggerDefaults(ui::TDravoConnection& connection) {
  // Without a session there is nowhere to publish the values.
  if (!connection.DBSession()) return;
  // The scope has to be open before CurrentConfigDefaults is asked, so that the store is the one
  // of this connection's session.
  ui::TSessionConfigScope scope(connection);
  dataschema::TConfigDefaults& store = dataschema::CurrentConfigDefaults();
  core::Variant own;
  core::Variant regionId;
  // A value the session already has wins and also spares the query. A region id of 0 counts as no
  // region.
  if (!store.TryGetOwn(kCfgRegionTerrOrgan, own) && TryGetRegionId(connection, regionId) && regionId.AsInt64() != 0) {
    bool found = false;
    const std::vector<dataschema::TFieldValue> organ =
        detail::SelectFirstRow(connection, snS_OVD, {"КодОМ"}, "СетевАдрес", regionId.AsInt64(), &found);
    // When no department matches, the key stays unset, so a later call can try again.
    if (found) store.Set(kCfgRegionTerrOrgan, organ[0].AsVariant());
  }
  const std::string login = connection.get_Param(kParamLogin);
  if (!store.TryGetOwn(kCfgUser, own) && !login.empty()) {
    bool found = false;
    const std::vector<dataschema::TFieldValue> user =
        detail::SelectFirstRow(connection, snUSERS, {"ЛичныйКод"}, "КодПольз.", core::Variant(login), &found);
    if (found) store.Set(kCfgUser, user[0].AsVariant());
  }
}

// The defaults come first so that they are in place before a registered trigger can need them.
void OnApplicationTriggersFeature(ui::TDBFeature& feature) {
  PublishTriggerDefaults(feature.Connection());
  RegisterApplicationTriggers(feature.Connection());
}

// These two registrations stand outside the numbered rows, so setting or clearing a row's
// procedure does not touch them.
void RegisterAdmTriggers(ui::ITriggerRegistry& registry) {
  registry.RegisterTableTrigger(std::string(snADM_DIR), core::ProcToEventHandler(&adm_dir::Trigger_ADM_DIR));
  registry.RegisterTableTrigger(std::string(snADM_REG), core::ProcToEventHandler(&adm_reg::Trigger_ADM_REG));
}

}  // namespace

// Replaces what the row held, including this area's own procedure; a null procedure switches the
// row off.
void SetApplicationTriggerProcedure(int row, core::TEventProcedure procedure) {
  core::Contract(row >= 1 && row <= kApplicationTriggerRows, "Номер строки триггеров вне диапазона 1..29");
  std::lock_guard lock(g_slotsMutex);
  g_procedures[row - 1] = procedure;
}

// Goes back to the start-up state, not to an empty list: rows with an own procedure, such as 14
// (SU_DOST), get it back, the others become null.
void ClearApplicationTriggerProcedures() {
  std::lock_guard lock(g_slotsMutex);
  for (std::size_t i = 0; i < g_procedures.size(); ++i) g_procedures[i] = Rows()[i].Own;
}

void RegisterApplicationTriggers(ui::TDravoConnection& connection) {
  // A connection that offers no trigger registry is passed over without an error.
  ui::ITriggerRegistry* registry = ui::Supports<ui::ITriggerRegistry>(&connection);
  if (!registry) return;
  std::array<core::TEventProcedure, kApplicationTriggerRows> procedures;
  {
    std::lock_guard lock(g_slotsMutex);
    // The copy lets the registry calls below run without holding the mutex.
    procedures = g_procedures;
  }
  for (int row = 1; row <= kApplicationTriggerRows; ++row) {
    const core::TEventProcedure procedure = procedures[row - 1];
    if (!procedure) continue;
    const core::TEventHandler handler = core::ProcToEventHandler(procedure);
    if (row == kAccObjectRow) {
      // One handler is registered once per object name, so the procedure must work for any of
      // these objects.
      for (const std::string& name : GetAccObjectDBObjectNames()) registry->RegisterTableTrigger(name, handler);
    } else if (row == kAllTablesRow) {
      registry->RegisterAllTablesTrigger(handler);
    } else {
      registry->RegisterTableTrigger(std::string(Rows()[row - 1].Table), handler);
    }
  }
}

void InstallApplicationTriggers(bool install) {
  if (install) {
    SetQelFeatureHandler(kFeatureApplicationTriggers, &OnApplicationTriggersFeature);
    SetAdmTriggersRegistration(&RegisterAdmTriggers);
  } else {
    SetQelFeatureHandler(kFeatureApplicationTriggers, nullptr);
    SetAdmTriggersRegistration(nullptr);
  }
}

}  // namespace qel
