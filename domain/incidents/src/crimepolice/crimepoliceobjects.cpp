/*
 * Makes three further accounting objects known to the application: their specifications, their
 * names and the link between table and object names. The specifications are loaded from resources
 * when registration is requested, and the names are added through an application event. Installing
 * and removing that event handler also creates and drops the shared table-to-object map, under one
 * mutex.
 */
#include "qel/incidents/crimepoliceobjects.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/events.h"
#include "dataschema/resourcestore.h"
#include "qel/core/qeldbo.h"
#include "ui/dbobjectspec.h"

namespace qel {

// Name is what the names event hands out; ResourceName is the key the specification is loaded by.
// An object added here also needs its table and name in the list in
// InstallCrimePoliceDBObjectNames.
const std::array<TQelDBObjectSpecName, 3> kCrimePoliceDBObjectSpecNames = {{
    {"OBJECT_OPF", "{E6201347-C8E6-4216-BAA2-4F52A2D3271F}"},
    {"OBJECT_OPERINFO", "{6655F3DB-73A8-4857-B404-11A1B7DA3EF1}"},
    {"OBJECT_DOU", "{63052F4A-8525-4CE9-8698-4F21F642246F}"},
}};

namespace {

std::string ReadCrimePoliceDBObjectSpec(const std::string& resourceName) {
  return std::string(dataschema::LoadResource(dataschema::TResourceKind::DBObject, resourceName));
}

// The accounting objects' names: the library's first, then these three.
void OnGetCrimePoliceAccObjectNames(void*, core::TComEvent& event) {
  core::PassEvent(event);
  auto* data = event.DataAs<TEvent_GetAccObjectDBObjectNames>();
  for (const TQelDBObjectSpecName& spec : kCrimePoliceDBObjectSpecNames) data->Names.emplace_back(spec.Name);
}

const core::TEventHandler& CrimePoliceAccObjectNamesHandler() {
  static const core::TEventHandler handler = core::ProcToEventHandler(&OnGetCrimePoliceAccObjectNames);
  return handler;
}

// Guards the map and the handler's registration together, so two threads cannot leave one
// installed and the other dropped.
std::mutex g_crimeObjectsMutex;
std::unique_ptr<TDBObjectsInfo> g_crimeObjectsInfo;  // table <-> object of the three, made once

}  // namespace

void RegisterCrimePoliceDBObjectSpecs(const ui::TRegisterDBObjectSpecsData& data) {
  std::vector<std::string> names;
  for (const TQelDBObjectSpecName& spec : kCrimePoliceDBObjectSpecNames) names.emplace_back(spec.ResourceName);
  LoadAndRegisterDBObjectSpecs(data, names, &ReadCrimePoliceDBObjectSpec);
}

void InstallCrimePoliceDBObjectNames(bool install) {
  std::lock_guard lock(g_crimeObjectsMutex);
  core::SetupAppEventHandler(evGetAccObjectDBObjectNames, CrimePoliceAccObjectNamesHandler(), install);
  // Removing drops the map; installing again keeps one that already exists. The list alternates
  // table and object name, so O_OPF goes with OBJECT_OPF and a new pair must be added as two
  // neighbouring entries.
  if (!install)
    g_crimeObjectsInfo.reset();
  else if (!g_crimeObjectsInfo)
    g_crimeObjectsInfo = std::make_unique<TDBObjectsInfo>(
        std::vector<std::string>{"O_OPF", "OBJECT_OPF", "O_INFO", "OBJECT_OPERINFO", "O_DELO", "OBJECT_DOU"});
}

}  // namespace qel
