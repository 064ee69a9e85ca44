// The criminal police's database objects: operative information (OBJECT_OPERINFO on O_INFO),
// organised criminal groups (OBJECT_OPF on O_OPF) and operative case files (OBJECT_DOU on
// O_DELO), each an accounting object with the abstract part on A_OBJEKT. The criminal-police
// edition (criminalpoliceedition.h) registers their stored descriptions for its connections
// and, while it lives, appends their names to the accounting objects' ("ARTMGFF33") with a
// map of their own for the table <-> object lookups:
//
//   qel::RegisterCrimePoliceDBObjectSpecs(data);   // the library's descriptions registered before
//   qel::InstallCrimePoliceDBObjectNames(true);
#pragma once

#include <array>
#include <string_view>

#include "qel/core/openqelconnection.h"

namespace qel {

// The stored descriptions, in the order they are registered.
extern const std::array<TQelDBObjectSpecName, 3> kCrimePoliceDBObjectSpecNames;

// Registers the three descriptions in data.Registry ("DBC" published meanwhile).
void RegisterCrimePoliceDBObjectSpecs(const ui::TRegisterDBObjectSpecsData& data);
// The names after the library's on "ARTMGFF33", and the map of the three pairs (made once,
// freed on removal).
void InstallCrimePoliceDBObjectNames(bool install);

}  // namespace qel
