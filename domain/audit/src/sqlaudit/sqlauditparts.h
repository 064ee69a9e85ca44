// The parts of the audit event writer its installation puts together.
#pragma once

#include <string>

#include "core/events.h"
#include "core/variant.h"
#include "core/wbase.h"

namespace ui {
class TDravoConnection;
}
namespace report {
class TRWFParamsStorage;
}

namespace qel::detail {

// Joins two parts of a path with a backslash; an empty part adds nothing.
std::string JoinPathParts(const std::string& head, const std::string& tail);

// What a report run is described by: the contexts of its owner and its parameters.
class TRWFAuditInfo : public core::TWBaseClass {
 public:
  TRWFAuditInfo(ui::TDravoConnection& connection, const report::TRWFParamsStorage* parameters,
                std::string localPlace, bool local, core::TWBaseClass* owner)
      : Connection(connection), Owner(owner), Local(local), LocalPlace(std::move(localPlace)), Parameters(parameters) {}
  const char* ClassName() const override { return "TRWFAuditInfo"; }
  // The desk-menu path, else the stored report's name, else the report stream's; "" when none.
  std::string Description() const;
  // КодХран of the desk-menu item or stored report the owner was run from; false when none.
  bool TryGetStorageCode(core::Variant& code) const;
  // "Параметры отчёта:" and one "NAME = value" line per parameter holding a value; "" when none.
  std::string ParameterText() const;
  // The audit information text ("" without identification and program codes).
  std::string AuditInfoJson() const;

  ui::TDravoConnection& Connection;
  core::TWBaseClass* Owner;
  bool Local;
  std::string LocalPlace;
  const report::TRWFParamsStorage* Parameters;
};

core::TEventHandler AddAuditObjectsHandler();
core::TEventHandler DeskMenuRunHandler();
core::TEventHandler ReportRunProtocolHandler();
core::TEventHandler AuditInfoJsonHandler();
core::TEventHandler AskRequestReasonHandler();
core::TEventHandler BlobExportContextsHandler();
// Sets (true) or clears the export hooks ui::ImportPrepare and ui::ImportClose.
void SetExportHooks(bool install);

}  // namespace qel::detail
