// The application triggers of addresses and of the cutting of administrative sites into
// house ranges: an address keeps its site, district, abstract-address flag and house-number
// modifiers right; a cutting row is normalised, checked against the cutting of other sites,
// and the sites it touches are marked not actual; the all-tables trigger fixes the old
// address codes, the locality of phone numbers and the department presets of new records.
//
//   qel::RegisterAddressTriggers();          // before InstallApplicationTriggers(true)
#pragma once

#include "core/events.h"

namespace qel {

// Rows of the trigger registrations these triggers fill.
inline constexpr int kAddressTriggerRow = 7;     // OBJECT_ADDRESS
inline constexpr int kCuttingModifierRow = 9;    // MDF_CUTT
inline constexpr int kCuttingTriggerRow = 17;    // RIFLING
inline constexpr int kAllTablesTriggerRow = 29;  // every table

// Fills (and empties) the four rows of the application-trigger registrations.
void RegisterAddressTriggers();
void UnregisterAddressTriggers();

// The dataset attributes these triggers read or set.
extern const char* const kAttrHouseNumberModifiers;  // "H7ORHYIIK": the record's modifier list
extern const char* const kAttrAmbiguousAdmSite;      // "6HERY3GF8": several cutting rows cover the address
extern const char* const kAttrKeepSitesActual;       // "FFMP32NR0": a modifier row leaves its sites alone

// The messages of the cutting trigger's notices and refusals.
extern const char* const
    kCuttingContradicts;  // "В базе данных обнаружены элементы нарезки, противоречащие введённому:"
extern const char* const kDepartPresetMismatch;  // "Значение поля "%s" должно быть равным "%s"."

void Trigger_OBJECT_ADDRESS(void* data, core::TComEvent& event);
void Trigger_RIFLING(void* data, core::TComEvent& event);
void Trigger_MDF_CUTT(void* data, core::TComEvent& event);
void Trigger_AllTables(void* data, core::TComEvent& event);

}  // namespace qel
