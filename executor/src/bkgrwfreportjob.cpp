/*
 * Runs a report job and turns its outcome into a result for the customer. The handler of the
 * perform event picks out report processes and calls RunBkgRWFReport, which prepares a tuner,
 * executes it and takes the result. The report executor does not return that result: it is
 * assembled in the handler of the evRWFExecuted event, so the tuner's handlers must be in place
 * for the whole run.
 */
#include "bkgexecutor/bkgrwfreportjob.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "archive/archive.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "core/files.h"
#include "core/log.h"
#include "qel/background/bkgexecutorsupport.h"
#include "qel/background/rwfreportbkgelements.h"
#include "report/rwfexecutor.h"
#include "sqlmodel/statements.h"
#include "ui/connection.h"

namespace bkgexec {

namespace {

// Binary mode keeps the bytes unchanged. An empty file gives an empty string, and only a file that
// cannot be opened throws.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw core::EError("Не удалось прочитать копию отчета \"" + path + "\"");
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void RunTransactionCommand(ui::TDravoConnection& connection, stmtree::TTransactionCommand command,
                           const std::string& text) {
  std::unique_ptr<ui::ISQLCommand> sql = connection.CreateSQLCommand();
  sql->SetCommand(stmtree::CreateTransactionCommand(command, text));
  sql->Execute();
}

// The tuner of one run: the handlers on the executor object and, for its lifetime, the two
// application events; the result being built.
class TBkgRWFExecutorTuner {
 public:
  TBkgRWFExecutorTuner(ui::TDravoConnection& connection, qel::TBkgRWFReportProcess& process, qel::TBkgParams& params,
                       ui::TProgressWindow* progress)
      : connection_(connection), process_(process), params_(params), progress_(progress) {
    // Both handlers are set by their member initializers, so they are ready before this body runs.
    // They capture this, so the tuner has to stay at one address, and the destructor takes them
    // off before the members go.
    core::InstallAppEventHandler(report::evRWFGetAuditInfo, auditInfo_);
    core::InstallAppEventHandler(report::evRWFExecuted, executed_);
  }
  ~TBkgRWFExecutorTuner() {
    core::RemoveAppEventHandler(report::evRWFExecuted, executed_);
    core::RemoveAppEventHandler(report::evRWFGetAuditInfo, auditInfo_);
  }

  void Prepare() {
    wrapper_ = std::make_unique<report::TRWFReportWrapper>(
        report::TReportContainer::FromBytes(ReadWholeFile(process_.BkgRWFFileName)), connection_);
    // A template is unpacked beside the report copy, in the same folder.
    const std::string folder = std::filesystem::path(process_.BkgRWFFileName).parent_path().string();
    if (process_.IsRWFByTemplate) {
      const archives::TArchiveMember* item = wrapper_->Container().TemplateItem();
      // A report flagged as made by template must contain one; this is checked before item is
      // dereferenced.
      core::Contract(item != nullptr, report::SRWFNoTemplate);
      const std::string templateFile = archives::ExtractMemberTo(*item, folder);
      executor_ = std::make_unique<report::TRWFByTemplateExecutor>(connection_, templateFile, *wrapper_,
                                                                   process_.BkgProcTitle, process_.BkgRWFFileName,
                                                                   nullptr, progress_);
    } else {
      executor_ = std::make_unique<report::TRWFExecutor>(connection_, true, *wrapper_, process_.BkgProcTitle,
                                                         process_.BkgRWFFileName, nullptr, progress_);
    }
    // The three handlers on the executor must be installed before Execute, because its data work,
    // parameters and display are decided through them.
    core::InstallEventHandler(executor_.get(), report::evRWFDataWork, core::TEventHandler([this](core::TComEvent& e) {
                                DataWork(e);
                              }));
    core::InstallEventHandler(executor_.get(), report::evRWFFillParams,
                              core::TEventHandler([this](core::TComEvent& e) { FillParams(e); }));
    // Marking the event handled shows nothing in this process; the customer gets BkgResNeedShow
    // and the file to show in the result instead.
    core::InstallEventHandler(executor_.get(), report::evRWFShowResult,
                              core::TEventHandler([](core::TComEvent& e) { e.Handled = true; }));
  }

  void Execute() { executor_->Execute(true); }
  // Moves the result out, so a second call gives null, as does a run that raised no evRWFExecuted.
  std::unique_ptr<qel::TBkgRWFReportResult> TakeResult() { return std::move(result_); }

 private:
  // The data work runs inside a read-only transaction, committed also when the work failed.
  void DataWork(core::TComEvent& event) {
    // Comes before the event is passed on, because the statements of the work must fall inside the
    // transaction it describes.
    RunTransactionCommand(connection_, stmtree::tcSetTransaction, "READ ONLY");
    try {
      // Passing the event on lets the actual data work run between the two transaction commands.
      core::PassEvent(event);
    } catch (...) {
      try {
        // A commit that fails here is only logged, so the throw below still carries the original
        // error of the work.
        RunTransactionCommand(connection_, stmtree::tcCommit, "");
      } catch (const std::exception& e) {
        core::LogException(e);
      }
      throw;
    }
    RunTransactionCommand(connection_, stmtree::tcCommit, "");
  }

  void FillParams(core::TComEvent& event) {
    auto* fill = event.DataAs<report::TRWFFillParamsEvent>();
    event.Handled = true;
    if (!process_.BkgRWFParamsCopy.empty()) fill->Storage->RestoreFromJson(process_.BkgRWFParamsCopy, false);
    // The parameters count as filled even when no copy came with the process; the storage then
    // keeps what it had.
    fill->Filled = true;
  }

  void AuditInfo(core::TComEvent& event) {
    event.DataAs<report::TRWFAuditInfoEvent>()->AuditInfo = process_.AuditInfo;
    event.Handled = true;
  }

  void Executed(core::TComEvent& event) {
    auto* record = event.DataAs<report::TRWFExecutorResultParams>();
    core::Contract(record != nullptr, "TBkgRWFExecutorTuner.Executed");
    // An earlier result is dropped first and the new one is stored only at the end, so a failure
    // in between leaves no result rather than a stale or half-filled one.
    result_.reset();
    auto result = std::make_unique<qel::TBkgRWFReportResult>();
    result->BkgResultTextInfo = "Выполнен \"" + process_.BkgProcTitle + "\".";
    result->BkgResStartExecute = record->StartExecute;
    result->BkgResFinishExecute = record->FinishExecute;
    result->BkgResOpenMode = record->OpenMode;
    result->BkgResFileName = record->ResultFileName;
    result->BkgUserParamsCopy = record->ParamsStorage ? record->ParamsStorage->ToJson() : "";
    result->BkgResAborted = record->Aborted;
    result->BkgResNeedShow = record->NeedShow;
    result->BkgIsLocalReport = record->IsLocalReport;
    result->BkgResLocalTableTitle = record->LocalTableTitle;
    result->BkgSourceRecordCount = record->SourceRecordCount;
    result->BkgAuditEventCode = record->AuditEventCode;
    result->BkgObjectsInReportCopy = record->ObjectsInReport;
    result->IsRWFByTemplate = process_.IsRWFByTemplate;
    if (process_.IsRWFByTemplate)
      result->BkgResTemplateFileExt = static_cast<report::TRWFByTemplateExecutorResultParams*>(record)->TemplateFileExt;
    const std::string source = record->ResultFileName;
    if (!source.empty()) {
      // Made exclusively with the source's extension: no name is ever predicted or renamed.
      const std::string extension = std::filesystem::path(source).extension().string();
      // The customer is given a copy in its temporary folder: a result "out.xls" leads to a new
      // file ending in ".xls". With no result file this step is skipped and no show name is set.
      const std::string show = core::CreateExclusiveFileIn(params_.BkgTempDir, "", extension);
      std::error_code error;
      // Overwriting is needed because the target was just created empty; without it copy_file
      // would fail on the existing file.
      std::filesystem::copy_file(source, show, std::filesystem::copy_options::overwrite_existing, error);
      if (error) {
        std::filesystem::remove(show, error);
        throw core::EError("Не удалось скопировать результат отчета: " + error.message());
      }
      result->BkgResShowFileName = show;
    }
    result_ = std::move(result);
    // The run is answered here: the ordering program protocols it when it takes the result,
    // so the audit of this process writes no second report run.
    event.Handled = true;
  }

  ui::TDravoConnection& connection_;
  qel::TBkgRWFReportProcess& process_;
  qel::TBkgParams& params_;
  ui::TProgressWindow* progress_;
  // Declared before executor_, and so destroyed after it, because the executor is built on this
  // wrapper.
  std::unique_ptr<report::TRWFReportWrapper> wrapper_;
  std::unique_ptr<report::TRWFExecutor> executor_;
  std::unique_ptr<qel::TBkgRWFReportResult> result_;
  core::TEventHandler auditInfo_{[this](core::TComEvent& e) { AuditInfo(e); }};
  // The event is passed on only after the result is stored; if Executed throws, it goes no
  // further.
  core::TEventHandler executed_{[this](core::TComEvent& e) {
    Executed(e);
    core::PassEvent(e);
  }};
};

void RunReportJob(core::TComEvent& event) {
  auto* data = event.DataAs<qel::TBkgProcessEventData>();
  // The class must match exactly, so a process of a derived class is passed on to other handlers,
  // as is an event without a process.
  if (!data->Process || &data->Process->ClassInfo() != &qel::TBkgRWFReportProcess::StaticClass())
    return core::PassEvent(event);
  // Both pointers are dereferenced below. Progress is handed on as a pointer and may be null here.
  if (!data->Connection || !data->Params) throw core::EError("Отчет выполняется только с соединением с базой данных");
  data->Result = RunBkgRWFReport(*data->Connection, data->Progress, *data->Params,
                                 *static_cast<qel::TBkgRWFReportProcess*>(data->Process));
  // Set only after success; an exception leaves the event unmarked and goes to its sender.
  event.Handled = true;
}

const core::TEventHandler& ReportJobHandler() {
  // One static object serves both installing and removing, so the removal names the same handler
  // that was installed.
  static const core::TEventHandler handler(RunReportJob);
  return handler;
}

}  // namespace

std::unique_ptr<qel::TBkgRWFReportResult> RunBkgRWFReport(ui::TDravoConnection& connection,
                                                         ui::TProgressWindow* progress, qel::TBkgParams& params,
                                                         qel::TBkgRWFReportProcess& process) {
  // As a local object the tuner removes its application handlers on every way out, also when
  // preparing or executing throws.
  TBkgRWFExecutorTuner tuner(connection, process, params, progress);
  tuner.Prepare();
  tuner.Execute();
  return tuner.TakeResult();
}

void InstallBkgRWFReportJob(bool install) {
  core::SetupAppEventHandler(qel::evPerformBkgProcess, ReportJobHandler(), install);
}

}  // namespace bkgexec
