// The schema-level row-command question "5VCE982OB" for the plot texts of objects
// (OB_D_FAB): they change only as a card section's rows or as a detail whose master-detail
// handler follows its master's post (mode bit 4); other tables, and viewing, are left to
// the next handler.
//
//   qel::InstallRowCommandDBSchemaAccessChecker_CheckAccessHandler(true);   // at start-up
#pragma once

namespace qel {

void InstallRowCommandDBSchemaAccessChecker_CheckAccessHandler(bool install);

}  // namespace qel
