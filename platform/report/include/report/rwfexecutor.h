// Report runs: the wrapper of an opened container for a connection, the executors that write
// its result file, their run records and events.
//
//   report::TRWFReportWrapper wrapper(report::TReportContainer::FromBytes(bytes), connection);
//   report::TRWFExecutor run(connection, true, wrapper, "Лица", folder + "REPORT", nullptr, progress);
//   run.Execute(true);               // the result file lies in the folder of the file name
//
// A run, in order: "2KNVSVBH" on the executor (TRWFFillParamsEvent: a handler fills the
// storage and sets Filled; unanswered, the storage keeps its values), "25ZOES4CT" on the
// executor (TRWFDataWorkEvent) whose default procedure is the data work (the query of the
// container with the storage's values bound to its parameters, the rows written), the run
// record announced as the application event "D8N3ELRIM" (TRWFExecutorResultParams*), and
// "F0FS4LARW" on the executor (same payload) whose default procedure shows the result file
// through the opener (os/opener.h) when the run asks for it. "JJEKLPTAP" (TRWFAuditInfoEvent)
// asks the audit information of the running report. The progress is polled every 100 rows;
// a cancel raises ui::EAbort with "Выполнение отменено пользователем.\r\n", and no result file
// stays.
//
// What is written: "csv" (UTF-8, comma, CRLF, a header row of the column names, quoting as
// the server's CSV runner), "txt" (UTF-8, tab-separated, a header row), and for a template
// report a DOCX made from the TEMPLATE item by python-docx in the process's interpreter
// (every "{{NAME}}" of its paragraphs and table cells becomes the first row's column NAME,
// else the parameter NAME).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "core/wbase.h"
#include "report/paramsstorage.h"
#include "report/reportcontainer.h"

namespace ui {
class TDravoConnection;
class TProgressWindow;
}  // namespace ui
namespace stmtree {
class TCursorSpecification;
}

namespace report {

extern const char* const evRWFDataWork;        // "25ZOES4CT" (object event on the executor)
extern const char* const evRWFFillParams;      // "2KNVSVBH" (object event on the executor)
extern const char* const evRWFShowResult;      // "F0FS4LARW" (object event on the executor)
extern const char* const evRWFExecuted;        // "D8N3ELRIM" (application event)
extern const char* const evRWFGetAuditInfo;    // "JJEKLPTAP" (application event)
extern const char* const SRWFCancelledByUser;  // "Выполнение отменено пользователем.\r\n"
extern const char* const SRWFNoTemplate;       // "В отчете нет шаблона"

// How the result file is to be opened.
enum TRWFOpenMode : std::uint8_t { romNone = 0, romShow = 1 };

class TRWFReportWrapper {
 public:
  TRWFReportWrapper(TReportContainer container, ui::TDravoConnection& connection);
  const TReportContainer& Container() const { return container_; }
  ui::TDravoConnection& Connection() const { return connection_; }
  TRWFParamsStorage& ParamsStorage() { return storage_; }
  // The report runs on its own query; it never asks for the calling data set.
  bool WantsDataSet() const { return false; }

 private:
  TReportContainer container_;
  ui::TDravoConnection& connection_;
  TRWFParamsStorage storage_;
};

// The check of an opened report before it is ordered: the container has a query (and a
// template item for the "docx" kind). With check set a failure raises EReportError; without,
// it answers false.
bool CheckOpenedRwf(const TRWFReportWrapper& wrapper, bool check);
// Fills the storage for the ordering program: the declared defaults stay (no dialog is
// shown); answers false when a parameter without a default is left unset.
bool FillReportParamsStorage(TRWFReportWrapper& wrapper);

// The output kind of a run whose rows went into its result file.
inline constexpr std::uint8_t kRWFOutputFile = 1;

struct TRWFExecutorResultParams {
  virtual ~TRWFExecutorResultParams() = default;
  core::TWBaseClass* Sender = nullptr;
  core::TDateTime StartExecute = 0;
  core::TDateTime FinishExecute = 0;
  ui::TDravoConnection* Connection = nullptr;
  TRWFOpenMode OpenMode = romShow;
  std::string ResultFileName;
  const TRWFParamsStorage* ParamsStorage = nullptr;
  bool Aborted = false;
  bool NeedShow = true;
  bool IsLocalReport = false;
  std::string LocalTableTitle;
  std::uint32_t SourceRecordCount = 0;
  std::string ObjectsInReport;  // serialised protocol of the objects in the report
  std::int64_t AuditEventCode = 0;
  // Read by the run's audit: the object whose contexts describe the run (Sender when null);
  // the output kind (1 and 2 are written to a file at once); whether the run is protocolled;
  // whether it was executed by the background executor; the database objects it showed
  // (table name to object codes), when it kept them.
  core::TWBaseClass* Owner = nullptr;
  std::uint8_t OutputKind = 0;
  bool ProtocolRun = true;
  bool InBackground = false;
  bool HasShownObjects = false;
  std::map<std::string, std::vector<core::Variant>> ShownObjects;
};
struct TRWFByTemplateExecutorResultParams : TRWFExecutorResultParams {
  std::string TemplateFileExt;
};

struct TRWFFillParamsEvent {
  TRWFParamsStorage* Storage = nullptr;
  bool Filled = false;
};
class TRWFExecutor;
struct TRWFDataWorkEvent {
  TRWFExecutor* Executor = nullptr;
};
struct TRWFAuditInfoEvent {
  std::string AuditInfo;  // out
  // The run it is asked for (any may be unset).
  ui::TDravoConnection* Connection = nullptr;
  core::TWBaseClass* Owner = nullptr;
  bool IsLocalReport = false;
  std::string LocalTableTitle;
  const TRWFParamsStorage* ParamsStorage = nullptr;
};

// Announces a run record as executed ("D8N3ELRIM").
void SendRWFExecuted(TRWFExecutorResultParams& record);

class TRWFExecutor : public core::TWBaseClass {
 public:
  // fileName: its folder takes the result file; layout (may be null) is the calling data
  // set's select, which the report does not use (WantsDataSet is false).
  TRWFExecutor(ui::TDravoConnection& connection, bool database, TRWFReportWrapper& wrapper, std::string title,
               std::string fileName, stmtree::TCursorSpecification* layout, ui::TProgressWindow* progress);
  ~TRWFExecutor() override;
  const char* ClassName() const override { return "TRWFExecutor"; }

  // Runs the report (see above); raises what the run raises, after removing a half-written
  // result file.
  void Execute(bool showResult);

  const std::string& ResultFileName() const { return resultFile_; }
  std::uint32_t RecordCount() const { return recordCount_; }
  const std::string& Title() const { return title_; }
  TRWFReportWrapper& Wrapper() { return wrapper_; }
  ui::TDravoConnection& Connection() { return connection_; }

 protected:
  // The data work: the rows into the result file.
  virtual void WriteResult();
  virtual std::unique_ptr<TRWFExecutorResultParams> MakeRecord() const;
  // Polls the progress; raises the cancel.
  void CheckProgress(int position);
  std::string NewResultFile(const std::string& extension);

  std::string resultFile_;
  std::uint32_t recordCount_ = 0;

 private:
  ui::TDravoConnection& connection_;
  TRWFReportWrapper& wrapper_;
  std::string title_;
  std::string fileName_;
  ui::TProgressWindow* progress_;
};

class TRWFByTemplateExecutor : public TRWFExecutor {
 public:
  // templateFile: the template saved on disk (its extension is the result's).
  TRWFByTemplateExecutor(ui::TDravoConnection& connection, std::string templateFile, TRWFReportWrapper& wrapper,
                         std::string title, std::string fileName, stmtree::TCursorSpecification* layout,
                         ui::TProgressWindow* progress);
  const char* ClassName() const override { return "TRWFByTemplateExecutor"; }
  const std::string& TemplateFile() const { return templateFile_; }

 protected:
  void WriteResult() override;
  std::unique_ptr<TRWFExecutorResultParams> MakeRecord() const override;

 private:
  std::string templateFile_;
};

}  // namespace report
