// The export and copy protocol: every export through the framework's export machinery
// (ui/exportprotocol.h) from an owner that holds a tQelProtocolContext writes one audit event
// of kind 5 and its AU_EXPRT row (where the data came from, which event it continues, where it
// went). The context asks the handler objects attached to it to fill the two rows:
//   "3BPKVX3SU" (TFillProtocolEventData: the AUDIT_EV row in insert state, error-record flag);
//   "3OGZ23M2M" (TFillProtocolExportData: the AU_EXPRT row in insert state).
// Each handler object frees itself with its context.
//
//   auto& context = qel::tQelProtocolContext::Create(connection, owner);
//   qel::thndProtocolContextSrc::Create(context, 4, previousEvent);
//   qel::thndProtocolContextExportedDataSrc::Create(context, 1, "Гл. меню: Отчёты");
//
// A JPEG written as the event's Binary is at most kProtocolJpegLimit bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "core/events.h"
#include "core/variant.h"
#include "core/wbase.h"
#include "ui/exportprotocol.h"

namespace ui {
class TDataSet;
class TField;
}  // namespace ui

namespace qel {

extern const char* const evFillProtocolEvent;   // "3BPKVX3SU"
extern const char* const evFillProtocolExport;  // "3OGZ23M2M"
inline constexpr std::size_t kProtocolJpegLimit = 66560;

// Source kinds (ОткудКопир), destination kinds (КудаКопир) and content kinds (КодСодБинД).
inline constexpr int kCopySourceReport = 4;
inline constexpr int kCopySourceBlob = 5;
inline constexpr int kContentText = 5;
inline constexpr int kContentJpeg = 6;

struct TFillProtocolEventData {
  ui::TDataSet* Event = nullptr;
  bool ErrorRecord = false;  // set: handlers load no binary content
};
struct TFillProtocolExportData {
  ui::TDataSet* Export = nullptr;
};

class tQelProtocolContext : public ui::tAProtocolContext {
 public:
  // Made for the owner and attached to it (the owner keeps it).
  static tQelProtocolContext& Create(ui::TDravoConnection& connection, core::TWBaseClass& owner);
  tQelProtocolContext(ui::TDravoConnection& connection, core::TWBaseClass& owner)
      : ui::tAProtocolContext(connection, owner) {}
  ~tQelProtocolContext() override;
  const char* ClassName() const override { return "tQelProtocolContext"; }
  // Writes the kind-5 event and its AU_EXPRT row; nothing without an identification code.
  // An event row with an attachment the server refuses is replaced by an error record, and
  // the export fails with its text.
  void Protocol() override;
  // The exported data of the export object handed over by the close hook; false when none.
  bool FindExportedData(core::Bytes& data) const;

  bool HasBinary = false;
  const core::TWBaseClass* ExportObject = nullptr;

 private:
  std::int64_t WriteEvent(bool errorRecord, const std::string& errorText);
  void WriteExport(std::int64_t event, const std::string& name);
};

// ОткудКопир and ПредшСобыт.
class thndProtocolContextSrc : public core::TWBaseClass {
 public:
  static thndProtocolContextSrc& Create(tQelProtocolContext& context, int sourceKind, const core::Variant& previous);
  const char* ClassName() const override { return "thndProtocolContextSrc"; }

 private:
  thndProtocolContextSrc(tQelProtocolContext& context, int sourceKind, const core::Variant& previous);
  void OnFillExport(core::TComEvent& event);
  int sourceKind_;
  core::Variant previous_;
};

// Binary := the exported data (without the error flag); ОписСобАуд and КодСодБинД always.
class thndProtocolContextExportedDataSrc : public core::TWBaseClass {
 public:
  static thndProtocolContextExportedDataSrc& Create(tQelProtocolContext& context, int contentKind,
                                                    const std::string& description);
  const char* ClassName() const override { return "thndProtocolContextExportedDataSrc"; }

 private:
  thndProtocolContextExportedDataSrc(tQelProtocolContext& context, int contentKind, std::string description);
  void OnFillEvent(core::TComEvent& event);
  tQelProtocolContext& context_;
  int contentKind_;
  std::string description_;
};

// Binary loaded from a file (without the error flag); ОписСобАуд and КодСодБинД always.
class thndProtocolContextDataFromFileSrc : public core::TWBaseClass {
 public:
  static thndProtocolContextDataFromFileSrc& Create(tQelProtocolContext& context, const std::string& fileName,
                                                    const std::string& description, int contentKind);
  const char* ClassName() const override { return "thndProtocolContextDataFromFileSrc"; }

 private:
  thndProtocolContextDataFromFileSrc(tQelProtocolContext& context, std::string fileName, std::string description,
                                     int contentKind);
  void OnFillEvent(core::TComEvent& event);
  std::string fileName_;
  std::string description_;
  int contentKind_;
};

// A copied audit record: its Binary, ОписСобАуд and КодСодБинД; ОткудКопир of its own AU_EXPRT
// row (4 without one) and ПредшСобыт := its КодСобАуд. The row is read when the handler is made.
class thndProtocolContextAuditDSSrc : public core::TWBaseClass {
 public:
  static thndProtocolContextAuditDSSrc& Create(tQelProtocolContext& context, ui::TDataSet& auditEvents);
  const char* ClassName() const override { return "thndProtocolContextAuditDSSrc"; }

 private:
  thndProtocolContextAuditDSSrc(tQelProtocolContext& context, ui::TDataSet& auditEvents);
  void OnFillEvent(core::TComEvent& event);
  void OnFillExport(core::TComEvent& event);
  core::Variant eventCode_;
  core::Bytes binary_;
  core::Variant description_;
  core::Variant contentKind_;
  int origin_ = kCopySourceReport;
};

// The image or file of a card's blob field (OB_PHOTO: a JPEG of at most kProtocolJpegLimit
// bytes; OB_FILE: the record's description as text); ОткудКопир := 5.
class thndProtocolContextImageBlobDSSrc : public core::TWBaseClass {
 public:
  static thndProtocolContextImageBlobDSSrc& Create(tQelProtocolContext& context, ui::TField& blob);
  const char* ClassName() const override { return "thndProtocolContextImageBlobDSSrc"; }

 private:
  thndProtocolContextImageBlobDSSrc(tQelProtocolContext& context, ui::TField& blob);
  void OnFillEvent(core::TComEvent& event);
  void OnFillExport(core::TComEvent& event);
  tQelProtocolContext& context_;
  ui::TField& blob_;
};

// КудаКопир.
class thndProtocolContextDest : public core::TWBaseClass {
 public:
  static thndProtocolContextDest& Create(tQelProtocolContext& context, const core::Variant& destinationKind);
  const char* ClassName() const override { return "thndProtocolContextDest"; }

 private:
  thndProtocolContextDest(tQelProtocolContext& context, const core::Variant& destinationKind);
  void OnFillExport(core::TComEvent& event);
  core::Variant destinationKind_;
};

// КудаКопир of an exporter's class: 1 file, 2 clipboard, 3 printer, 4 RTF; Null for another.
core::Variant DestinationKindOf(const ui::tExporter& exporter);

}  // namespace qel
