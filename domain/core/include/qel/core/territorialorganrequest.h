// The stored request of the departments that are territorial organs themselves: S_OVD rows
// whose "КодОМ" equals their "Терр.орган".
//
//   qel::RegisterTerritorialOrganRequest(true);  // at the library's start-up
//   auto request = qel::GetRequest_S_OVD_DepartCodeEqualTerritorialDepartCode(connection);
//   dataSet->SetRequest(request->TakeQuery());
#pragma once

#include <memory>

#include "ui/storedrequests.h"

namespace qel {

extern const char* const kRequestTerritorialOrgans;  // "{9DA83CF4-DF1B-4B1B-A668-79407034589F}"

// Registers (true) or removes (false) the stored request; installs are counted.
void RegisterTerritorialOrganRequest(bool install);

// A new request for the connection, owned by the caller.
std::unique_ptr<ui::TStoredRequest> GetRequest_S_OVD_DepartCodeEqualTerritorialDepartCode(
    ui::TDravoConnection& connection);

}  // namespace qel
