// The export machinery's protocol: data leaving the system through an exporter (a file, the
// clipboard, a printer, an RTF file) may be protocolled by a protocol context attached to the
// exporting owner. Two hooks, which the audit sets, are called around every export:
//
//   ImportPrepare(owner, exporter)      before the exporter writes;
//   ImportClose(owner, exportObject)    after it wrote; the export object holds the bytes.
//
// A failure of ImportClose fails the export (the caller sees its exception). A blob field
// exported by ExportBlobField first sends the application event "30CTEJ8T6"
// (TAuditProtocolContextsData: the field, its kind id, the owner), so that handlers attach a
// protocol context to the owner for that export; the contexts attached then are freed when
// the export ends.
//
//   ui::tWinClipExport clipboard;
//   ui::RunExport(owner, clipboard, bytes);
#pragma once

#include <string>

#include "core/streams.h"
#include "core/wbase.h"
#include "ui/objectcontext.h"

namespace ui {

class TDravoConnection;
class TField;

extern const char* const evAuditProtocolContexts;  // "30CTEJ8T6"
extern const char* const kJpegImageKindId;         // "HQ72GNHU5": the kind id of a JPEG image field
extern const char* const kProtocolContextId;       // "Q7PRTCTXT"

// The base of the protocol contexts; found again by owner with FindProtocolContext.
class tAProtocolContext : public TContext {
 public:
  tAProtocolContext(TDravoConnection& connection, core::TWBaseClass& owner)
      : TContext(kProtocolContextId), Connection(connection), Owner(owner) {}
  const char* ClassName() const override { return "tAProtocolContext"; }
  // Writes the protocol of the export just made.
  virtual void Protocol() = 0;
  TDravoConnection& Connection;
  core::TWBaseClass& Owner;
};
tAProtocolContext* FindProtocolContext(core::TWBaseClass& owner);

// What an export handed over: the bytes written.
class TExportObject : public core::TWBaseClass {
 public:
  explicit TExportObject(core::Bytes data) : Data(std::move(data)) {}
  const char* ClassName() const override { return "TExportObject"; }
  core::Bytes Data;
};
// The exported data of an export object; false when there is none.
bool FindExportedData(const core::TWBaseClass* exportObject, core::Bytes& data);

class tExporter : public core::TWBaseClass {
 public:
  const char* ClassName() const override { return "tExporter"; }
  virtual void Write(const core::Bytes& data) = 0;
};
// Writes a file (created or replaced).
class tFileExport : public tExporter {
 public:
  explicit tFileExport(std::string fileName) : FileName(std::move(fileName)) {}
  const char* ClassName() const override { return "tFileExport"; }
  void Write(const core::Bytes& data) override;
  std::string FileName;
};
class tSimpleFileExport : public tFileExport {
 public:
  using tFileExport::tFileExport;
  const char* ClassName() const override { return "tSimpleFileExport"; }
};
class tRTFExport : public tFileExport {
 public:
  using tFileExport::tFileExport;
  const char* ClassName() const override { return "tRTFExport"; }
};
// The clipboard and the printer of a headless program keep the bytes they were given.
class tWinClipExport : public tExporter {
 public:
  const char* ClassName() const override { return "tWinClipExport"; }
  void Write(const core::Bytes& data) override { Kept = data; }
  core::Bytes Kept;
};
class tAPrinterExport : public tExporter {
 public:
  const char* ClassName() const override { return "tAPrinterExport"; }
  void Write(const core::Bytes& data) override { Kept = data; }
  core::Bytes Kept;
};
class tSimplePrinterExport : public tAPrinterExport {
 public:
  const char* ClassName() const override { return "tSimplePrinterExport"; }
};

using TImportPrepareHook = bool (*)(core::TWBaseClass* owner, tExporter& exporter);
using TImportCloseHook = bool (*)(core::TWBaseClass* owner, core::TWBaseClass& exportObject);
// The two hooks (null: none).
extern TImportPrepareHook ImportPrepare;
extern TImportCloseHook ImportClose;

// Exports the bytes through the exporter for the owner (null: no protocol), with the hooks.
void RunExport(core::TWBaseClass* owner, tExporter& exporter, const core::Bytes& data);

struct TAuditProtocolContextsData {
  TField* Field = nullptr;
  std::string KindId;  // the kind of the field's content (kJpegImageKindId for an image); may be empty
  core::TWBaseClass* Owner = nullptr;
};
// Exports the blob field's content through the exporter for the owner (see above).
void ExportBlobField(core::TWBaseClass* owner, TField& field, const std::string& kindId, tExporter& exporter);

}  // namespace ui
