/*
 * Exports a blob field's bytes and lets listeners protocol the export. ExportBlobField sends an
 * event that may attach a protocol context to the owner, then RunExport calls the prepare hook,
 * the exporter and the close hook in that order. A context that appeared during the event is freed
 * when ExportBlobField is left.
 */
#include "ui/exportprotocol.h"

#include <fstream>
#include <vector>

#include "core/events.h"
#include "core/exceptions.h"
#include "ui/field.h"

namespace ui {

const char* const evAuditProtocolContexts = "30CTEJ8T6";
const char* const kJpegImageKindId = "HQ72GNHU5";
const char* const kProtocolContextId = "Q7PRTCTXT";

TImportPrepareHook ImportPrepare = nullptr;
TImportCloseHook ImportClose = nullptr;

tAProtocolContext* FindProtocolContext(core::TWBaseClass& owner) {
  return dynamic_cast<tAProtocolContext*>(FindContext(owner, kProtocolContextId));
}

bool FindExportedData(const core::TWBaseClass* exportObject, core::Bytes& data) {
  // A null object also ends here, since dynamic_cast of a null pointer gives null; data is then
  // left untouched.
  const auto* exported = dynamic_cast<const TExportObject*>(exportObject);
  if (!exported) return false;
  data = exported->Data;
  return true;
}

void tFileExport::Write(const core::Bytes& data) {
  std::ofstream out(FileName, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // One test covers both steps: a failed open leaves the stream in a failed state, and the write
  // keeps it so.
  if (!out) throw core::EError("Не удалось записать файл " + FileName);
}

void RunExport(core::TWBaseClass* owner, tExporter& exporter, const core::Bytes& data) {
  if (ImportPrepare) ImportPrepare(owner, exporter);
  exporter.Write(data);
  TExportObject exported(data);
  if (ImportClose) ImportClose(owner, exported);
}

void ExportBlobField(core::TWBaseClass* owner, TField& field, const std::string& kindId, tExporter& exporter) {
  tAProtocolContext* before = owner ? FindProtocolContext(*owner) : nullptr;
  TAuditProtocolContextsData data{&field, kindId, owner};
  core::SendEvent(nullptr, evAuditProtocolContexts, &data);
  tAProtocolContext* made = owner ? FindProtocolContext(*owner) : nullptr;
  // A context found before the event as well was not made for this export and must outlive the
  // call.
  if (made == before) made = nullptr;
  // The context made for this export protocols it alone.
  struct TFreeMade {
    core::TWBaseClass* Owner;
    tAProtocolContext* Made;
    // A destructor does the freeing so that it also happens when RunExport throws.
    ~TFreeMade() {
      if (Made) FreeContext(*Owner, Made);
    }
  } freeMade{owner, made};
  RunExport(owner, exporter, field.AsBytes());
}

}  // namespace ui
