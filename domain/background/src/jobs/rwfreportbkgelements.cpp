/*
 * Defines the two components of a background report run: the process, which holds the container
 * copy, parameters and data select, and the result, which AcceptBkgResult turns back into a
 * report-executed record. Each class descriptor binds property names to fields. The process
 * removes its work folder when destroyed, while the result handles its files in two steps, at
 * acceptance and at destruction.
 */
#include "qel/background/rwfreportbkgelements.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/exceptions.h"
#include "core/files.h"
#include "core/log.h"
#include "report/paramsstorage.h"
#include "report/rwfexecutor.h"
#include "sqlmodel/statements.h"
#include "sqlmodel/store_json.h"

namespace qel {

const char* const SBkgRWFReportTypeName = "Формирование отчета";

namespace {

// The file is deleted after the delay, by a thread of its own (the viewer may still read it).
void DeleteFileLater(const std::string& path, int delayMs) {
  // The path is captured by value because the result that asks for the deletion is gone before the
  // delay ends. The thread is detached, so nobody waits for it, and if the program ends first the
  // file stays.
  std::thread([path, delayMs] {
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    ::unlink(path.c_str());
  }).detach();
}

}  // namespace

TBkgRWFReportProcess::TBkgRWFReportProcess() { BkgProcTypeName = SBkgRWFReportTypeName; }

TBkgRWFReportProcess::~TBkgRWFReportProcess() {
  // An empty workFolder_ means MakeWorkFolder made no folder, so there is nothing to remove. The
  // folder is not among the registered properties below.
  if (workFolder_.empty()) return;
  // The error_code form reports a failed removal through the variable instead of throwing out of
  // the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(workFolder_, ignored);
}

const dataschema::TComponentClass& TBkgRWFReportProcess::StaticClass() {
  // The descriptor is built once, on the first call. The inner static outlives the lambda, so the
  // returned reference stays valid; properties are added before anyone can see it.
  static const dataschema::TComponentClass& cls = []() -> const dataschema::TComponentClass& {
    static dataschema::TComponentClass c("TBkgRWFReportProcess", &TABkgProcess::StaticClass(),
                                         &dataschema::TComponentClass::Make<TBkgRWFReportProcess>);
    c.AddBoolean("IsRWFByTemplate", &TBkgRWFReportProcess::IsRWFByTemplate);
    c.AddString("BkgRWFFileName", &TBkgRWFReportProcess::BkgRWFFileName);
    c.AddString("BkgRWFParamsCopy", &TBkgRWFReportProcess::BkgRWFParamsCopy);
    c.AddString("SerialDSSelect", &TBkgRWFReportProcess::SerialDSSelect);
    c.AddString("SerialDSSelectParams", &TBkgRWFReportProcess::SerialDSSelectParams);
    c.AddString("AuditInfo", &TBkgRWFReportProcess::AuditInfo);
    return c;
  }();
  return cls;
}

void TBkgRWFReportProcess::TurnBkgParams() {
  // No select is a valid state: the order leaves it empty when the report takes no data set from
  // its caller.
  if (SerialDSSelect.empty()) return;
  // The data select must be a whole cursor (a select with its ordering), nothing less.
  std::unique_ptr<stmtree::TSqlObject> tree = stmtree::DeserializeSqlObjectFromJson(SerialDSSelect);
  core::Contract(tree && stmtree::SqlCast<stmtree::TCursorSpecification>(tree.get()) != nullptr,
                 "TBkgRWFReportProcess.TurnBkgParams");
}

// Makes a folder of its own for this run and puts the container bytes there as the file REPORT.
void TBkgRWFReportProcess::MakeWorkFolder(const std::string& containerBytes) {
  std::string pattern = core::GetPrivateTempDir() + "/RPT-XXXXXX";
  // mkdtemp replaces the six X characters in place, so from here on pattern holds the real folder
  // name.
  if (!::mkdtemp(pattern.data())) throw core::EError("Не удалось создать рабочий каталог отчета");
  // Set before the file is written, so a failed write still leaves the destructor a folder to
  // remove.
  workFolder_ = pattern + "/";
  BkgRWFFileName = workFolder_ + "REPORT";
  std::ofstream out(BkgRWFFileName, std::ios::binary | std::ios::trunc);
  out.write(containerBytes.data(), static_cast<std::streamsize>(containerBytes.size()));
  out.close();
  // The state is checked after close, because buffered bytes may reach the disk only then; a full
  // disk is caught here too.
  if (!out) throw core::EError("Не удалось записать копию отчета \"" + BkgRWFFileName + "\"");
}

TBkgRWFReportResult::~TBkgRWFReportResult() {
  // The countdown starts when the result is destroyed, not when it is accepted, so the file
  // remains available for as long as the result lives.
  if (deleteShowFile_ && !BkgResShowFileName.empty()) DeleteFileLater(BkgResShowFileName, kRWFShowFileKeepMs);
}

const dataschema::TComponentClass& TBkgRWFReportResult::StaticClass() {
  static const dataschema::TComponentClass& cls = []() -> const dataschema::TComponentClass& {
    using R = TBkgRWFReportResult;
    static dataschema::TComponentClass c("TBkgRWFReportResult", &TABkgResult::StaticClass(),
                                         &dataschema::TComponentClass::Make<R>);
    c.AddDouble("BkgResStartExecute", &R::BkgResStartExecute);
    c.AddDouble("BkgResFinishExecute", &R::BkgResFinishExecute);
    c.AddInteger("BkgResOpenMode", &R::BkgResOpenMode);
    c.AddString("BkgResFileName", &R::BkgResFileName);
    c.AddString("BkgUserParamsCopy", &R::BkgUserParamsCopy);
    c.AddBoolean("BkgResAborted", &R::BkgResAborted);
    c.AddBoolean("BkgResNeedShow", &R::BkgResNeedShow);
    c.AddBoolean("BkgIsLocalReport", &R::BkgIsLocalReport);
    c.AddString("BkgResLocalTableTitle", &R::BkgResLocalTableTitle);
    c.AddInteger("BkgSourceRecordCount", &R::BkgSourceRecordCount);
    c.AddString("BkgObjectsInReportCopy", &R::BkgObjectsInReportCopy);
    c.AddString("BkgResTemplateFileExt", &R::BkgResTemplateFileExt);
    c.AddInteger("BkgAuditEventCode", &R::BkgAuditEventCode);
    c.AddBoolean("IsRWFByTemplate", &R::IsRWFByTemplate);
    c.AddString("BkgResShowFileName", &R::BkgResShowFileName);
    return c;
  }();
  return cls;
}

// Rebuilds the record of a finished run from the result's fields and sends it. The record and the
// parameter storage are locals, so a receiver can use them only during SendRWFExecuted.
void TBkgRWFReportResult::AcceptBkgResult(ui::TDravoConnection& connection) {
  std::unique_ptr<report::TRWFExecutorResultParams> record;
  // A template run needs the derived record, which has room for the file extension; the common
  // fields are filled below for both kinds.
  if (IsRWFByTemplate) {
    auto byTemplate = std::make_unique<report::TRWFByTemplateExecutorResultParams>();
    byTemplate->TemplateFileExt = BkgResTemplateFileExt;
    record = std::move(byTemplate);
  } else {
    record = std::make_unique<report::TRWFExecutorResultParams>();
  }
  report::TRWFParamsStorage storage;
  // An empty text is not valid JSON, so an empty object is restored in its place.
  storage.RestoreFromJson(BkgUserParamsCopy.empty() ? "{}" : BkgUserParamsCopy, true);
  record->Sender = this;
  record->StartExecute = BkgResStartExecute;
  record->FinishExecute = BkgResFinishExecute;
  record->Connection = &connection;
  record->OpenMode = static_cast<report::TRWFOpenMode>(BkgResOpenMode);
  record->ResultFileName = BkgResFileName;
  record->ParamsStorage = &storage;
  record->Aborted = BkgResAborted;
  record->NeedShow = BkgResNeedShow;
  record->IsLocalReport = BkgIsLocalReport;
  record->LocalTableTitle = BkgResLocalTableTitle;
  record->SourceRecordCount = static_cast<std::uint32_t>(BkgSourceRecordCount);
  record->ObjectsInReport = BkgObjectsInReportCopy;
  record->AuditEventCode = BkgAuditEventCode;
  record->InBackground = true;
  record->OutputKind = report::kRWFOutputFile;
  report::SendRWFExecuted(*record);
  // The result file of a template run is removed once the receivers have had the record, and the
  // name is cleared so that nothing refers to a deleted file. Other reports keep their file.
  if (IsRWFByTemplate && !BkgResFileName.empty()) {
    ::unlink(BkgResFileName.c_str());
    BkgResFileName.clear();
  }
  // The show file is not deleted here: a click on the success message may still open it through
  // ShowResultHandler, so its deletion is left to the destructor.
  deleteShowFile_ = !BkgResShowFileName.empty();
  accepted_ = true;
}

// Adds or removes both classes without counting calls; InstallBkgRWFReportExecution filters out
// repeats.
void RegisterBkgRWFReportComponentClasses(bool install) {
  for (const dataschema::TComponentClass* cls : {&TBkgRWFReportProcess::StaticClass(), &TBkgRWFReportResult::StaticClass()}) {
    if (install)
      dataschema::RegisterComponentClass(*cls);
    else
      dataschema::UnregisterComponentClass(*cls);
  }
}

}  // namespace qel
