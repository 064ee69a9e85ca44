// The criminal police's database objects: operative information (OBJECT_OPERINFO on O_INFO),
// organised criminal groups (OBJECT_OPF on O_OPF) and operative case files (OBJECT_DOU on
// O_DELO), each an accounting object with the abstract part on A_OBJEKT. Their stored
// descriptions are registered for every connection after the library's sixteen, through the
// application event "3XXC1HFTQ"; their names follow the library's accounting objects
// ("ARTMGFF33"), and a map of their own answers the table <-> object lookups:
//
//   qel::InstallCrimePoliceDBObjects(true);    // at the library's start-up
#pragma once

#include <array>
#include <string_view>

#include "qel/core/openqelconnection.h"

namespace qel {

// The stored descriptions, in the order they are registered.
extern const std::array<TQelDBObjectSpecName, 3> kCrimePoliceDBObjectSpecNames;

void InstallCrimePoliceDBObjects(bool install);

}  // namespace qel
