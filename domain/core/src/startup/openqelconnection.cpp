/*
 * Prepares a database connection as it opens, through three application event handlers that
 * InstallOpenQelConnection adds and RemoveOpenQelConnection takes out. A new link gets its
 * compound keys, a check of sequence values and its field flags; a new database feature gets the
 * triggers or settings for its code; a request for object specs loads the listed resources into
 * the registry. What other modules contribute sits in g_openSlots, filled by the Set functions and
 * copied at each event, so a slot filled after installation still counts for later events. An
 * empty slot is skipped.
 */
#include "qel/core/openqelconnection.h"

#include <mutex>

#include "context/commontables.h"
#include "context/sequenceband.h"
#include "core/events.h"
#include "dataschema/globalnames.h"
#include "dataschema/resourcestore.h"
#include "qel/core/modifyflagsinfo.h"
#include "ui/connection.h"
#include "ui/dblink.h"
#include "ui/triggers.h"

namespace qel {

// Specs are loaded and registered in this order. Keep the array size equal to the number of rows:
// a larger size still compiles and adds blank entries that OnRegisterDBObjectSpecs would try to
// load.
const std::array<TQelDBObjectSpecName, 16> kQelDBObjectSpecNames = {{
    {"object_Person", "{599AC526-5785-4578-B15E-B641B4F3A65C}"},
    {"object_Event", "{A5C7577D-184E-489C-9F0A-676CBA0E2106}"},
    {"object_Organization", "{96F5CFE7-1DC2-4479-80D9-0F3034A44405}"},
    {"object_Address", "{993DC934-D080-4C81-9EAC-6749FD4863A6}"},
    {"object_Phone", "{DB2658D6-E114-4348-84E9-A9FC0799FE25}"},
    {"object_Transport", "{35C14791-A068-43D6-AD07-4271F4DAF62A}"},
    {"object_Weapon", "{4825EFC7-FE86-4274-B0F1-1A0035C8997B}"},
    {"object_Document", "{E811E18E-1878-444E-B273-F17E149DF894}"},
    {"object_Thing", "{294F8169-68F0-4215-A92F-661FE80A6D36}"},
    {"object_Handset", "{2D6EB195-53EF-41E5-851B-F791674F4E60}"},
    {"object_IP", "{15EFAFC6-BEEB-4B34-938F-EA210833ECDF}"},
    {"object_URL", "{F70A5C86-ACE0-4AA5-AC94-21658B93DD2E}"},
    {"object_EMail", "{082BF95A-F5DB-4A69-A965-2ED651F1293C}"},
    {"OBJECT_SEARCH_PERSON", "{59D4C5B0-69D7-48FD-92EA-CF1704500308}"},
    {"OBJECT_SEARCH_TRANSPORT", "{26FDCC97-07E9-4415-8986-76057E95B67C}"},
    {"OBJECT_SEARCH_WEAPON", "{F481347F-0AB3-456A-9E0A-82F7D1836109}"},
}};

namespace {

const char* const kOpenConnectionSchemaGlobalName = "DBC";

struct TOpenQelConnectionSlots {
  std::function<void(ui::TDBLink&)> AddCompoundKeys;
  std::function<void(ui::TDBFeature&)> ApplicationTriggers;
  std::function<void(ui::TDBFeature&)> SettingsRoaming;
  std::function<void(ui::TDBFeature&)> SelectRestrictions;
  std::function<void(ui::ITriggerRegistry&)> AdmTriggers;
  std::function<void(ui::ITriggerRegistry&)> AuditTriggers;
  std::function<void(ui::TDBLink&)> AddCrimePoliceCompoundKeys;
};

std::mutex g_openSlotsMutex;
TOpenQelConnectionSlots g_openSlots;

// Returns a copy so that the callbacks run with the mutex free and may call the Set functions
// themselves.
TOpenQelConnectionSlots OpenConnectionSlots() {
  std::lock_guard lock(g_openSlotsMutex);
  return g_openSlots;
}

// "1LTFG28H9" on a link: the rest of the chain first, then the band check of a common table.
void OnSequenceValueObtained(void*, core::TComEvent& event) {
  core::PassEvent(event);
  auto* data = event.DataAs<ui::TSequenceValueObtainedData>();
  // Values of tables outside the common set are not checked. In region 5 a common table's value
  // 6000000 makes CheckSequenceValue throw, and the handler ends before Handled is set.
  if (GetCommonTables(*ui::GetDBLink(data->Connection)).FindTableName(data->TableName))
    CheckSequenceValue(*data->Connection, data->Value);
  event.Handled = true;
}

// Does not mark the event as handled: the categories handler of qelcnstr.cpp listens to the same
// event.
void OnDBLinkCreated(void*, core::TComEvent& event) {
  auto* link = event.DataAs<ui::TDBLink>();
  const TOpenQelConnectionSlots slots = OpenConnectionSlots();
  if (slots.AddCompoundKeys) slots.AddCompoundKeys(*link);
  core::InstallEventHandler(link, ui::evSequenceValueObtained, core::ProcToEventHandler(&OnSequenceValueObtained));
  GetCommonTables(*link);
  CreateFieldSpecModifyFlagsInfo(*link);
}

void OpenConnectionOnDBFeatureCreate(void*, core::TComEvent& event) {
  auto* feature = event.DataAs<ui::TDBFeature>();
  const TOpenQelConnectionSlots slots = OpenConnectionSlots();
  const std::string& code = feature->Code();
  // Codes other than these three pass without action. SetQelFeatureHandler accepts the same three,
  // so a new feature needs a branch in both.
  if (code == kFeatureApplicationTriggers) {
    if (slots.ApplicationTriggers) slots.ApplicationTriggers(*feature);
    // The two trigger registrations need a connection that offers ITriggerRegistry; without it
    // they are skipped, while the ApplicationTriggers slot above runs either way.
    if (auto* registry = ui::Supports<ui::ITriggerRegistry>(&feature->Connection())) {
      if (slots.AdmTriggers) slots.AdmTriggers(*registry);
      if (slots.AuditTriggers) slots.AuditTriggers(*registry);
    }
  } else if (code == kFeatureSettingsRoaming) {
    if (slots.SettingsRoaming) slots.SettingsRoaming(*feature);
  } else if (code == kFeatureSelectRestrictions) {
    if (slots.SelectRestrictions) slots.SelectRestrictions(*feature);
  }
}

std::string ReadStoredDBObjectSpec(const std::string& resourceName) {
  return std::string(dataschema::LoadResource(dataschema::TResourceKind::DBObject, resourceName));
}

void OnRegisterDBObjectSpecs(void*, core::TComEvent& event) {
  std::vector<std::string> names;
  for (const TQelDBObjectSpecName& spec : kQelDBObjectSpecNames) names.emplace_back(spec.ResourceName);
  LoadAndRegisterDBObjectSpecs(*event.DataAs<ui::TRegisterDBObjectSpecsData>(), names, &ReadStoredDBObjectSpec);
}

// Built on first use and kept, so installation and removal are given the same handler object.
const core::TEventHandler& DBLinkCreatedHandler() {
  static const core::TEventHandler handler = core::ProcToEventHandler(&OnDBLinkCreated);
  return handler;
}
const core::TEventHandler& OpenConnectionDBFeatureCreateHandler() {
  static const core::TEventHandler handler = core::ProcToEventHandler(&OpenConnectionOnDBFeatureCreate);
  return handler;
}
const core::TEventHandler& RegisterDBObjectSpecsHandler() {
  static const core::TEventHandler handler = core::ProcToEventHandler(&OnRegisterDBObjectSpecs);
  return handler;
}

}  // namespace

void InstallOpenQelConnection() {
  core::InstallAppEventHandler(ui::evDBLinkCreated, DBLinkCreatedHandler());
  core::InstallAppEventHandler(ui::evDBFeatureCreate, OpenConnectionDBFeatureCreateHandler());
  core::InstallAppEventHandler(ui::evRegisterDBObjectSpecs, RegisterDBObjectSpecsHandler());
}

void RemoveOpenQelConnection() {
  core::RemoveAppEventHandler(ui::evDBLinkCreated, DBLinkCreatedHandler());
  core::RemoveAppEventHandler(ui::evDBFeatureCreate, OpenConnectionDBFeatureCreateHandler());
  core::RemoveAppEventHandler(ui::evRegisterDBObjectSpecs, RegisterDBObjectSpecsHandler());
}

void SetAddCompoundKeysHandler(std::function<void(ui::TDBLink&)> handler) {
  std::lock_guard lock(g_openSlotsMutex);
  g_openSlots.AddCompoundKeys = std::move(handler);
}

void SetQelFeatureHandler(const std::string& featureCode, std::function<void(ui::TDBFeature&)> handler) {
  std::lock_guard lock(g_openSlotsMutex);
  // An unknown code counts as a programming error and is reported here, unlike at the event, where
  // it is ignored.
  if (featureCode == kFeatureApplicationTriggers)
    g_openSlots.ApplicationTriggers = std::move(handler);
  else if (featureCode == kFeatureSettingsRoaming)
    g_openSlots.SettingsRoaming = std::move(handler);
  else if (featureCode == kFeatureSelectRestrictions)
    g_openSlots.SelectRestrictions = std::move(handler);
  else
    core::ContractFailed("Библиотека не обслуживает свойство БД " + featureCode);
}

void SetAdmTriggersRegistration(std::function<void(ui::ITriggerRegistry&)> registration) {
  std::lock_guard lock(g_openSlotsMutex);
  g_openSlots.AdmTriggers = std::move(registration);
}

void SetAuditTriggersRegistration(std::function<void(ui::ITriggerRegistry&)> registration) {
  std::lock_guard lock(g_openSlotsMutex);
  g_openSlots.AuditTriggers = std::move(registration);
}

void SetAddCrimePoliceCompoundKeysHandler(std::function<void(ui::TDBLink&)> handler) {
  std::lock_guard lock(g_openSlotsMutex);
  g_openSlots.AddCrimePoliceCompoundKeys = std::move(handler);
}

// OnDBLinkCreated does not run this slot: the keys are added only where this function is called,
// and nothing happens while the slot is empty.
void AddCrimePoliceCompoundKeysByEdition(ui::TDBLink& link) {
  if (const auto add = OpenConnectionSlots().AddCrimePoliceCompoundKeys) add(link);
}

// Handlers already installed stay in place and find empty slots from then on.
void ClearOpenQelConnectionSlots() {
  std::lock_guard lock(g_openSlotsMutex);
  g_openSlots = TOpenQelConnectionSlots();
}

void LoadAndRegisterDBObjectSpecs(const ui::TRegisterDBObjectSpecsData& data,
                                  const std::vector<std::string>& resourceNames,
                                  const TDBObjectSpecTextReader& readText) {
  // "DBC" is one name for the whole process: connections opening at once on several
  // threads take turns instead of failing on a name that is taken.
  static std::mutex publishMutex;
  // Held until the last spec is registered. The mutex is not recursive, so neither readText nor
  // Register may lead back into this function on the same thread.
  std::lock_guard lock(publishMutex);
  // Stands before the try: if publishing the name fails, there is nothing to withdraw. Past this
  // point both ways out remove the name, since a leftover would block the next connection.
  dataschema::AddGlobalName(kOpenConnectionSchemaGlobalName, data.Schema);
  try {
    for (const std::string& resourceName : resourceNames)
      data.Registry->Register(ui::ReadDBObjectSpec(readText(resourceName), resourceName));
  } catch (...) {
    // Specs registered before the failure are not withdrawn here; only the name is.
    dataschema::RemoveGlobalName(kOpenConnectionSchemaGlobalName);
    throw;
  }
  dataschema::RemoveGlobalName(kOpenConnectionSchemaGlobalName);
}

}  // namespace qel
