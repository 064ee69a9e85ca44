/*
 * Runs a report over a client connection and leaves its result in a file: the base executor writes
 * rows as CSV or tab-separated text, the template executor fills one DOCX document. Execute is the
 * common path: it sends the event for filling parameters, passes WriteResult along with the
 * data-work event, completes the result record, announces it and passes on the opening of the
 * file. ReportQuery binds the values found in the parameter storage when it is called, so they
 * must be set before the data work. WriteResult hands its outcome back through resultFile_ and
 * recordCount_.
 */
#include "report/rwfexecutor.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "appserver/reports.h"
#include "archive/archive.h"
#include "core/clock.h"
#include "core/events.h"
#include "core/format.h"
#include "core/variant.h"
#include "core/files.h"
#include "os/opener.h"
#include "report/docxtemplate.h"
#include "sqlmodel/exprutil_params.h"
#include "sqlmodel/params.h"
#include "sqlmodel/statements.h"
#include "sqlmodel/store_json.h"
#include "ui/application.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/progress.h"

namespace report {

const char* const evRWFDataWork = "25ZOES4CT";
const char* const evRWFFillParams = "2KNVSVBH";
const char* const evRWFShowResult = "F0FS4LARW";
const char* const evRWFExecuted = "D8N3ELRIM";
const char* const evRWFGetAuditInfo = "JJEKLPTAP";
const char* const SRWFCancelledByUser = "Выполнение отменено пользователем.\r\n";
const char* const SRWFNoTemplate = "В отчете нет шаблона";

namespace {

const char* const SReportQueryNotCursor = "Запрос отчета не является выборкой";
constexpr int kProgressEveryRows = 100;

bool IsDateField(const ui::TField& field) {
  const std::string& type = field.DataType();
  return type == "DATE" || type == "TIME" || type == "DATETIME";
}

// The container's query with the storage's values bound to the parameters of its name.
std::unique_ptr<stmtree::TCursorSpecification> ReportQuery(TRWFReportWrapper& wrapper) {
  std::unique_ptr<stmtree::TSqlObject> tree;
  try {
    tree = stmtree::DeserializeSqlObjectFromJson(wrapper.Container().QueryJson());
  } catch (const std::exception& e) {
    throw EReportError(core::Format(SReportBadDescription, {std::string(e.what())}));
  }
  auto* cursor = tree ? stmtree::SqlCast<stmtree::TCursorSpecification>(tree.get()) : nullptr;
  if (!cursor) throw EReportError(SReportQueryNotCursor);
  // Has to run before TryGetParams, since it builds the parameter list that the values are bound
  // to.
  stmtree::BuildQueryParamsClause(cursor);
  stmtree::TQueryParams* params = nullptr;
  if (cursor->TryGetParams(params) && params)
    for (const TRWFParamsStorage::TParam& p : wrapper.ParamsStorage().Params()) {
      stmtree::TQueryParam* param = nullptr;
      // A declared parameter need not occur in the query; one that serves a template's text alone
      // is passed over here.
      if (!params->TryFindParam(p.Decl.Name, param)) continue;
      if (auto* valued = dynamic_cast<stmtree::TParamWithValue*>(param)) valued->set_Value(p.Value);
    }
  // Ownership moves at the very end, so an exception in the steps above still frees the statement
  // through tree. The cursor is the same object under its own type.
  tree.release();
  return std::unique_ptr<stmtree::TCursorSpecification>(cursor);
}

// Tab-separated text has no quoting, so a tab or line break inside a value would split a column or
// row. Each such character becomes one space: "a", tab, "b" comes out as "a b".
std::string TxtField(const core::Variant& value, bool isDate) {
  if (value.IsEmptyOrNull()) return {};
  std::string text = isDate ? appserver::CsvField(value, true) : value.AsString();
  for (char& c : text)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return text;
}

// A template saved without an extension ("TEMPLATE") is a DOCX.
std::string TemplateExtension(const std::string& templateFile) {
  const std::string extension = std::filesystem::path(templateFile).extension().string();
  return extension.empty() ? ".docx" : extension;
}

}  // namespace

void SendRWFExecuted(TRWFExecutorResultParams& record) { core::SendEvent(nullptr, evRWFExecuted, &record); }

TRWFReportWrapper::TRWFReportWrapper(TReportContainer container, ui::TDravoConnection& connection)
    : container_(std::move(container)), connection_(connection), storage_(container_.Parameters()) {}

// The check flag chooses how a failure is told: by an exception with the message, or by false. If
// both conditions fail, the missing template is the one reported.
bool CheckOpenedRwf(const TRWFReportWrapper& wrapper, bool check) {
  std::string failure;
  if (wrapper.Container().QueryJson().empty()) failure = SReportQueryNotCursor;
  if (wrapper.Container().Kind() == "docx" && !wrapper.Container().TemplateItem()) failure = SRWFNoTemplate;
  if (failure.empty()) return true;
  if (check) throw EReportError(failure);
  return false;
}

// Fills nothing itself: it tells whether the parameters have their values, stopping at the first
// empty one. A report without parameters gives true.
bool FillReportParamsStorage(TRWFReportWrapper& wrapper) {
  for (const TRWFParamsStorage::TParam& p : wrapper.ParamsStorage().Params())
    if (p.Value.IsEmptyOrNull()) return false;
  return true;
}

TRWFExecutor::TRWFExecutor(ui::TDravoConnection& connection, bool /*database*/, TRWFReportWrapper& wrapper,
                           std::string title, std::string fileName, stmtree::TCursorSpecification* /*layout*/,
                           ui::TProgressWindow* progress)
    : connection_(connection),
      wrapper_(wrapper),
      title_(std::move(title)),
      fileName_(std::move(fileName)),
      progress_(progress) {}

TRWFExecutor::~TRWFExecutor() = default;

// Of fileName_ only the folder counts: "/tmp/a/x.csv" puts the result into "/tmp/a", and a bare
// "x.csv" into the private temporary folder. The new name is kept in resultFile_ so that Execute
// can delete the file after a failure.
std::string TRWFExecutor::NewResultFile(const std::string& extension) {
  const std::size_t slash = fileName_.find_last_of('/');
  const std::string folder = slash == std::string::npos ? core::GetPrivateTempDir() : fileName_.substr(0, slash);
  resultFile_ = core::CreateExclusiveFileIn(folder, "RESULT", extension);
  return resultFile_;
}

// Without a progress window there is nothing to cancel. Otherwise a false Update means the user
// has cancelled, and the EAbort thrown here ends the run through Execute's clean-up.
void TRWFExecutor::CheckProgress(int position) {
  if (!progress_) return;
  progress_->SetPosition(position);
  if (!progress_->Update()) throw ui::EAbort(SRWFCancelledByUser);
}

void TRWFExecutor::WriteResult() {
  const TReportContainer& container = wrapper_.Container();
  const bool csv = container.Kind() == "csv";
  std::unique_ptr<ui::TDataSet> data = connection_.CreateDataSet();
  data->SetRequest(ReportQuery(wrapper_));
  data->Open();
  // The file is created after the query has opened, so a query that fails to open leaves no file
  // behind.
  std::ofstream out(NewResultFile(container.ResultExtension()), std::ios::binary | std::ios::trunc);
  const char* separator = csv ? "," : "\t";
  const char* lineEnd = csv ? "\r\n" : "\n";
  for (int i = 0; i < data->FieldCount(); ++i)
    out << (i ? separator : "") << (csv ? appserver::CsvField(core::Variant(data->Fields(i).FieldName()), false)
                                        : data->Fields(i).FieldName());
  out << lineEnd;
  std::vector<bool> dates;
  // The column types are looked up once here, not again for each row.
  for (int i = 0; i < data->FieldCount(); ++i) dates.push_back(IsDateField(data->Fields(i)));
  for (; !data->Eof(); data->Next()) {
    for (int i = 0; i < data->FieldCount(); ++i) {
      const core::Variant value = data->Fields(i).get_Value();
      out << (i ? separator : "") << (csv ? appserver::CsvField(value, dates[i]) : TxtField(value, dates[i]));
    }
    out << lineEnd;
    // With 250 rows the progress is updated at 100 and 200, and the call after the loop reports
    // 250. That last call also covers results shorter than 100 rows.
    if (++recordCount_ % kProgressEveryRows == 0) CheckProgress(static_cast<int>(recordCount_));
  }
  CheckProgress(static_cast<int>(recordCount_));
  // Buffered data may fail to reach the disk as late as close, so the stream is tested after it.
  out.close();
  if (!out) throw EReportError("Не удалось записать файл отчета \"" + resultFile_ + "\"");
}

std::unique_ptr<TRWFExecutorResultParams> TRWFExecutor::MakeRecord() const {
  return std::make_unique<TRWFExecutorResultParams>();
}

void TRWFExecutor::Execute(bool showResult) {
  TRWFFillParamsEvent fill{&wrapper_.ParamsStorage(), false};
  core::SendEvent(this, evRWFFillParams, &fill);
  std::unique_ptr<TRWFExecutorResultParams> record = MakeRecord();
  record->Sender = this;
  record->Connection = &connection_;
  record->StartExecute = core::Now();
  if (progress_) {
    progress_->SetText("Формирование отчета");
    progress_->Show();
  }
  try {
    TRWFDataWorkEvent work{this};
    core::SendEventEx(this, evRWFDataWork, &work, [this](core::TComEvent&) { WriteResult(); });
  } catch (...) {
    // A cancelled or failed run must not leave a half-written file. The name is empty if the
    // failure came before the file was created.
    if (!resultFile_.empty()) ::unlink(resultFile_.c_str());
    resultFile_.clear();
    throw;
  }
  record->FinishExecute = core::Now();
  // The file name and the row count are known only after the data work, so the record is completed
  // here and not where it is made.
  record->ResultFileName = resultFile_;
  record->ParamsStorage = &wrapper_.ParamsStorage();
  record->NeedShow = showResult;
  record->OpenMode = showResult ? romShow : romNone;
  record->SourceRecordCount = recordCount_;
  // Every run writes its rows into the result file.
  record->OutputKind = kRWFOutputFile;
  SendRWFExecuted(*record);
  // NeedShow is read from the record, not from showResult, so a handler of the executed event that
  // changes it decides whether the file is opened.
  core::SendEventEx(this, evRWFShowResult, record.get(), [this, &record](core::TComEvent&) {
    if (record->NeedShow && !resultFile_.empty()) os::OpenWithDesktop(resultFile_);
  });
}

TRWFByTemplateExecutor::TRWFByTemplateExecutor(ui::TDravoConnection& connection, std::string templateFile,
                                               TRWFReportWrapper& wrapper, std::string title, std::string fileName,
                                               stmtree::TCursorSpecification* layout, ui::TProgressWindow* progress)
    : TRWFExecutor(connection, true, wrapper, std::move(title), std::move(fileName), layout, progress),
      templateFile_(std::move(templateFile)) {}

void TRWFByTemplateExecutor::WriteResult() {
  // The first row's columns, then the parameters, fill the template's fields.
  std::vector<std::pair<std::string, std::string>> fields;
  std::unique_ptr<ui::TDataSet> data = Connection().CreateDataSet();
  data->SetRequest(ReportQuery(Wrapper()));
  data->Open();
  // One document is made however many rows there are: the first row is used and the rest are not
  // read. Without rows the document is still made, from the parameters alone, and recordCount_
  // stays 0.
  if (!data->Eof()) {
    for (int i = 0; i < data->FieldCount(); ++i) {
      const core::Variant value = data->Fields(i).get_Value();
      // An empty value is passed as an empty string, so that its placeholder disappears from the
      // document.
      fields.emplace_back(data->Fields(i).FieldName(), value.IsEmptyOrNull() ? std::string()
                                                       : IsDateField(data->Fields(i))
                                                           ? appserver::CsvField(value, true)
                                                           : value.AsString());
    }
    recordCount_ = 1;
  }
  // The parameters come after the columns because the fill script keeps the first value of a name:
  // a column MIN_H wins over a parameter MIN_H.
  for (const TRWFParamsStorage::TParam& p : Wrapper().ParamsStorage().Params())
    fields.emplace_back(p.Decl.Name, p.Value.IsEmptyOrNull() ? std::string() : p.Value.AsString());
  // Asked before the result file is created, so cancelling here leaves nothing to delete.
  CheckProgress(1);
  FillDocxTemplate(templateFile_, NewResultFile(TemplateExtension(templateFile_)), fields);
}

// Execute fills the common fields of this record; the template's extension is added here, where
// the template is known.
std::unique_ptr<TRWFExecutorResultParams> TRWFByTemplateExecutor::MakeRecord() const {
  auto record = std::make_unique<TRWFByTemplateExecutorResultParams>();
  record->TemplateFileExt = TemplateExtension(templateFile_);
  return record;
}

}  // namespace report
