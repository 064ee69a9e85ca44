// What the domain library does while a connection opens. Three application-event
// handlers, installed in this order by InstallOpenQelConnection and removed in the same
// order by RemoveOpenQelConnection:
//
// - "KYP01N1Y6" (a DB link was made): the link gets the compound keys (when their owner
//   registered AddCompoundKeys), a handler of "1LTFG28H9" that checks new key values of the
//   common tables against the region's sequence band, its TCommonTables and its
//   TFieldSpecModifyFlagsInfo. The event goes on to the other handlers.
// - "RGAQGC66" (a database feature was made): the handler registered for the feature's
//   code, compared exactly ("DWDLZQQHQ", "KNCII2A3I", "4RN9RUA0G"); any other code, or a
//   code whose handler is not registered, gets nothing.
// - "3XXC1HFTQ" (a connection's database objects are to be registered): the connection's
//   schema is published as "DBC" in the global name space while the sixteen stored
//   descriptions are loaded and registered in order; "DBC" is removed also when one fails
//   (those registered before it stay). Connections opening at once take turns.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "ui/dbobjectspec.h"

namespace ui {
class TDBLink;
class TDBFeature;
class ITriggerRegistry;
}  // namespace ui

namespace qel {

// The feature codes the library serves.
inline constexpr const char* kFeatureApplicationTriggers = "DWDLZQQHQ";
inline constexpr const char* kFeatureSettingsRoaming = "KNCII2A3I";
inline constexpr const char* kFeatureSelectRestrictions = "4RN9RUA0G";
// The period the "KNCII2A3I" handler installs the settings roaming with.
inline constexpr int kSettingsRoamingPeriodSeconds = 60;

// The stored descriptions of the database objects, in the order they are registered.
struct TQelDBObjectSpecName {
  std::string_view Name;
  std::string_view ResourceName;
};
extern const std::array<TQelDBObjectSpecName, 16> kQelDBObjectSpecNames;

void InstallOpenQelConnection();
void RemoveOpenQelConnection();

// Slots filled by the areas that own them (an empty function clears a slot).
// The duplicate-search compound keys of the accounting-object tables, for a new link.
void SetAddCompoundKeysHandler(std::function<void(ui::TDBLink&)> handler);
// The handler of one of the three feature codes above (any other code fails the contract).
void SetQelFeatureHandler(const std::string& featureCode, std::function<void(ui::TDBFeature&)> handler);
// The library's own triggers (ADM_DIR, then ADM_REG), registered after the "DWDLZQQHQ"
// handler through the trigger-registry interface of a connection that offers it.
void SetAdmTriggersRegistration(std::function<void(ui::ITriggerRegistry&)> registration);
// The audit's triggers (the program stamp of AUDIT_EV), registered after the library's own.
void SetAuditTriggersRegistration(std::function<void(ui::ITriggerRegistry&)> registration);
// The criminal police's compound keys, which its database edition adds to its links.
void SetAddCrimePoliceCompoundKeysHandler(std::function<void(ui::TDBLink&)> handler);
// Adds them through the slot; an empty slot adds nothing.
void AddCrimePoliceCompoundKeysByEdition(ui::TDBLink& link);
// Empties every slot above.
void ClearOpenQelConnectionSlots();

// Publishes data.Schema as "DBC", reads each resource text through readText (by resource
// name), takes its root only as a TDBObjectSpec (another root class raises
// ui::EDBObjectSpecError) and registers it in data.Registry, in order; removes "DBC" at
// the end, also when a description fails.
using TDBObjectSpecTextReader = std::function<std::string(const std::string& resourceName)>;
void LoadAndRegisterDBObjectSpecs(const ui::TRegisterDBObjectSpecsData& data,
                                  const std::vector<std::string>& resourceNames,
                                  const TDBObjectSpecTextReader& readText);

}  // namespace qel
