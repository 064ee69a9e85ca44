// The report job's components: the process description a customer streams to the executor
// (TBkgRWFReportProcess) and the result the executor streams back (TBkgRWFReportResult).
//
// The process's work folder is made exclusively (mkdtemp) in the ordering program's private
// temporary folder and removed with its whole tree when the process object is freed; it
// holds the copy of the report container ("REPORT"). The executor reads that copy by the
// streamed path and never makes a folder of its own for it.
#pragma once

#include <cstdint>
#include <string>

#include "core/datetime.h"
#include "qel/background/bkgcomponents.h"

namespace qel {

extern const char* const SBkgRWFReportTypeName;  // "Формирование отчета"

class TBkgRWFReportProcess : public TABkgProcess {
 public:
  TBkgRWFReportProcess();
  ~TBkgRWFReportProcess() override;
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }

  // Executor: the data select rebuilt from its serial form (kept as its JSON text, "" none).
  void TurnBkgParams() override;

  // Customer: makes the work folder and writes the container into BkgRWFFileName.
  void MakeWorkFolder(const std::string& containerBytes);
  const std::string& WorkFolder() const { return workFolder_; }

  bool IsRWFByTemplate = false;
  std::string BkgRWFFileName;
  std::string BkgRWFParamsCopy;
  std::string SerialDSSelect;
  std::string SerialDSSelectParams;
  std::string AuditInfo;
  // Not streamed.
  bool IsLocalReport = false;
  std::string LocalTableTitle;

 private:
  std::string workFolder_;  // with a trailing "/"; "" when this object made none
};

class TBkgRWFReportResult : public TABkgResult {
 public:
  ~TBkgRWFReportResult() override;
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }

  // Customer, on success: announces the run ("D8N3ELRIM") with a run record made from the
  // result, deletes a template report's result file, and answers whether a show file exists
  // (it is then deleted 60 s after this object is freed).
  void AcceptBkgResult(ui::TDravoConnection& connection) override;
  bool Accepted() const { return accepted_; }
  bool ShowFileToBeDeleted() const { return deleteShowFile_; }

  double BkgResStartExecute = 0;
  double BkgResFinishExecute = 0;
  std::int32_t BkgResOpenMode = 0;
  std::string BkgResFileName;
  std::string BkgUserParamsCopy;
  bool BkgResAborted = false;
  bool BkgResNeedShow = false;
  bool BkgIsLocalReport = false;
  std::string BkgResLocalTableTitle;
  std::int64_t BkgSourceRecordCount = 0;
  std::string BkgObjectsInReportCopy;
  std::string BkgResTemplateFileExt;
  std::int64_t BkgAuditEventCode = 0;
  bool IsRWFByTemplate = false;
  std::string BkgResShowFileName;

 private:
  bool accepted_ = false;
  bool deleteShowFile_ = false;
};

// The time after which a shown result file is deleted.
inline constexpr int kRWFShowFileKeepMs = 60000;

void RegisterBkgRWFReportComponentClasses(bool install);

}  // namespace qel
