#include <memory>

#include "qel/audit/exportprotocol.h"
#include "sqlaudit/sqlauditparts.h"

namespace qel {

namespace {

// One destination is pending at a time, between the two hooks of one export.
// It goes with its context too, so it is watched before it is freed.
core::TWBaseClass* g_pendingDestination = nullptr;
std::weak_ptr<void> g_pendingAlive;

void FreePendingDestination() {
  if (g_pendingDestination && !g_pendingAlive.expired()) delete g_pendingDestination;
  g_pendingDestination = nullptr;
  g_pendingAlive.reset();
}

bool OnImportPrepare(core::TWBaseClass* owner, ui::tExporter& exporter) {
  if (!owner) return true;
  if (auto* context = dynamic_cast<tQelProtocolContext*>(ui::FindProtocolContext(*owner))) {
    FreePendingDestination();
    g_pendingDestination = &thndProtocolContextDest::Create(*context, DestinationKindOf(exporter));
    g_pendingAlive = g_pendingDestination->AliveToken();
  }
  return true;
}

bool OnImportClose(core::TWBaseClass* owner, core::TWBaseClass& exportObject) {
  if (!owner) return true;
  auto* context = dynamic_cast<tQelProtocolContext*>(ui::FindProtocolContext(*owner));
  if (!context) return true;
  struct TFreeOnLeave {
    tQelProtocolContext* Context;
    ~TFreeOnLeave() {
      Context->ExportObject = nullptr;
      FreePendingDestination();
    }
  } freeOnLeave{context};
  context->ExportObject = &exportObject;
  context->Protocol();
  return true;
}

}  // namespace

namespace detail {

void SetExportHooks(bool install) {
  ui::ImportPrepare = install ? &OnImportPrepare : nullptr;
  ui::ImportClose = install ? &OnImportClose : nullptr;
  if (!install) FreePendingDestination();
}

}  // namespace detail

}  // namespace qel
