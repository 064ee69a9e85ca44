// The "csv" report runner: the job's query opened under the caller's session through the
// server's own functions (so the tree is checked and the session's rights apply as for
// any cursor), its rows written as CSV while they are fetched.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <optional>
#include <set>
#include <string_view>

#include "appserver/callargs.h"
#include "appserver/javaerrors.h"
#include "appserver/javatime.h"
#include "appserver/reports.h"
#include "appserver/server.h"
#include "core/casefold.h"
#include "core/datetime.h"
#include "core/hex.h"
#include "core/strutils.h"
#include "reports/batchfetcher.h"

namespace appserver {

namespace {

const char* const kQueryLinePrefix = "query=";
// ":NAME=value" gives the tree's parameter NAME a value, bound like a client's parameter.
const char kParamLinePrefix = ':';
// Values of parameter lines are texts; the translation converts them to the declared types.
constexpr int kJavaVarchar = 12;
const char* const kDateTypeName = "DATE";
// Batches of CSV the engine may read ahead of the compression: a wait there (a helper's
// turn, the result's file) then stops nothing, at about a MiB held.
constexpr std::size_t kBatchesAhead = 8;

void AppendDate(std::string& out, std::int64_t javaMillis) {
  const core::DateParts p = core::DecodeDateTime(JavaMillisToDateTime(javaMillis));
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour,
                              p.minute, p.second);
  out.append(buf, static_cast<std::size_t>(n));
}

// Whether a field must be quoted: it holds a comma, quote, CR or LF. One pass with a
// table, since every field of every row goes through here.
bool NeedsQuotes(std::string_view text) {
  static constexpr auto kSpecial = [] {
    std::array<bool, 256> special{};
    for (unsigned char c : {',', '"', '\r', '\n'}) special[c] = true;
    return special;
  }();
  for (const unsigned char c : text)
    if (kSpecial[c]) return true;
  return false;
}

void AppendQuoted(std::string& out, std::string_view text) {
  if (!NeedsQuotes(text)) {
    out += text;
    return;
  }
  out += '"';
  for (std::size_t from = 0;;) {
    const std::size_t quote = text.find('"', from);
    if (quote == std::string_view::npos) {
      out.append(text.substr(from));
      break;
    }
    out.append(text.substr(from, quote + 1 - from));
    out += '"';
    from = quote + 1;
  }
  out += '"';
}

// One field appended to the line being made (rows are written without a string a field).
void AppendCsvField(std::string& out, const core::Variant& value, bool isDate) {
  switch (value.Type()) {
    case core::VarType::Empty:
    case core::VarType::Null: return;
    case core::VarType::Boolean: out += value.AsBool() ? '1' : '0'; return;
    case core::VarType::Int: {
      if (isDate) return AppendDate(out, value.AsInt64());
      char buf[24];
      const auto r = std::to_chars(buf, buf + sizeof buf, value.AsInt64());
      out.append(buf, r.ptr);
      return;
    }
    case core::VarType::Double: {
      char buf[32];
      const auto r = std::to_chars(buf, buf + sizeof buf, value.AsDouble());
      out.append(buf, r.ptr);
      return;
    }
    case core::VarType::DateTime: return AppendDate(out, DateTimeToJavaMillis(value.AsDateTime()));
    case core::VarType::Bytes: return core::AppendHex(out, value.AsBytes());
    case core::VarType::String: return AppendQuoted(out, value.AsStringRef());
    default: return AppendQuoted(out, value.AsString());
  }
}

// One row's fields and the line end appended to the text being made.
void AppendCsvRow(std::string& out, const core::VariantArray& values, const std::vector<bool>& dates) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    AppendCsvField(out, values[i], i < dates.size() && dates[i]);
  }
  out += "\r\n";
}

// The CSV of the rows of one fetch.
struct TCsvBatch {
  std::string Text;
  std::size_t Rows = 0;
};

// The result's file: the report's title as a plain name, ".csv".
std::string CsvFileName(const std::string& title) {
  std::string name;
  for (const unsigned char ch : title) name += (ch == '/' || ch == '\\' || ch < 0x20 || ch == 0x7f) ? '_' : char(ch);
  name = core::Trim(name);
  if (name.empty() || name == "." || name == "..") name = "report";
  return name + ".csv";
}

class TCsvRun : public IReportRun {
 public:
  TCsvRun(const TReportRunContext& context, std::string fileName, std::string cursorId, std::vector<std::string> names,
          std::vector<bool> dates, core::Variant firstRows)
      : context_(context),
        fileName_(std::move(fileName)),
        cursorId_(std::move(cursorId)),
        names_(std::move(names)),
        dates_(std::move(dates)),
        firstRows_(std::move(firstRows)) {}

  ~TCsvRun() override {
    if (cursorId_.empty()) return;
    try {  // a run that stopped early leaves no cursor behind
      context_.Server.ProcessRequest("cursor-close", MakeCallArgs(context_.SessionId, "", {cursorId_}));
    } catch (const std::exception&) {  // the session may be gone: its cursors went with it
    }
  }

  void Write(core::TStream& out) override {
    std::string line;
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (i) line += ',';
      AppendQuoted(line, names_[i]);
    }
    line += "\r\n";
    out.WriteString(line);
    // The next batch is read, and made CSV as its rows come from the engine, on a thread
    // of its own while this one is compressed.
    std::optional<reports::TBatchFetcher<TCsvBatch>> fetcher;
    if (FullBatch(firstRows_) && !cursorId_.empty())
      fetcher.emplace(
          [this] {
            context_.CheckCancelled();
            return FetchCsv();
          },
          [this](const TCsvBatch& batch) { return FullBatch(batch.Rows); }, kBatchesAhead);
    bool more = WriteRows(firstRows_, out);
    firstRows_ = core::Variant::Null();
    while (more && fetcher) {
      TCsvBatch batch = fetcher->Next();
      context_.CheckCancelled();
      out.WriteString(batch.Text);
      more = FullBatch(batch.Rows);
      fetcher->Recycle(std::move(batch));
    }
    fetcher.reset();
    cursorId_.clear();  // a short batch closed the cursor on the server
    context_.CheckCancelled();
  }

  std::string FileName() const override { return fileName_; }

 private:
  // Whether rows is a full batch (more rows may follow).
  bool FullBatch(const core::Variant& rows) const {
    return rows.Type() == core::VarType::Array && FullBatch(rows.AsArray().size());
  }
  bool FullBatch(std::size_t rows) const { return static_cast<long long>(rows) >= context_.FetchRows; }

  // The next batch of the cursor as CSV, each row written as the engine reads it (no
  // value made for the answer of a fetch). On the fetching thread.
  TCsvBatch FetchCsv() {
    TCsvBatch batch;
    batch.Text.reserve(batchBytes_);
    batch.Rows = context_.Server.FetchCursorRows(
        MakeCallArgs(context_.SessionId, context_.RequestId, {cursorId_, context_.FetchRows}),
        [&](const core::VariantArray& values) { AppendCsvRow(batch.Text, values, dates_); });
    batchBytes_ = std::max(batchBytes_, batch.Text.size());
    return batch;
  }

  // Writes a batch; whether it was a full one.
  bool WriteRows(const core::Variant& rows, core::TStream& out) {
    if (rows.Type() != core::VarType::Array) return false;
    std::string text;
    for (const core::Variant& row : rows.AsArray()) AppendCsvRow(text, row.AsArray(), dates_);
    out.WriteString(text);
    return FullBatch(rows);
  }

  const TReportRunContext& context_;
  std::string fileName_;
  std::string cursorId_;
  std::vector<std::string> names_;
  std::vector<bool> dates_;
  core::Variant firstRows_;
  std::size_t batchBytes_ = 0;  // the longest batch's CSV fetched so far, on the fetching thread
};

}  // namespace

std::string CsvField(const core::Variant& value, bool isDate) {
  std::string text;
  AppendCsvField(text, value, isDate);
  return text;
}

TReportRunner MakeCsvReportRunner() {
  return [](const TReportRunContext& context, const TReportRequest& request) -> std::unique_ptr<IReportRun> {
    std::string query;
    core::VariantArray params;
    std::set<std::string> named;
    for (const std::string& line : request.Lines) {
      if (line.starts_with(kQueryLinePrefix)) query = line.substr(std::char_traits<char>::length(kQueryLinePrefix));
      if (!line.starts_with(kParamLinePrefix)) continue;
      const std::size_t eq = line.find('=');
      if (eq == std::string::npos)
        RaiseJava(ServiceErrorText("В строке параметра отчета нет знака \"=\": \"" + line + "\""));
      const std::string name = line.substr(1, eq - 1);
      if (!named.insert(core::UpperCaseLatin(name)).second)
        RaiseJava(ServiceErrorText("Параметр отчета \"" + name + "\" задан дважды"));
      const std::string value = line.substr(eq + 1);
      params.push_back(core::Variant(core::VariantArray{
          core::Variant(name), value.empty() ? core::Variant::Null() : core::Variant(value), kJavaVarchar}));
    }
    if (query.empty()) RaiseJava(ServiceErrorText("В задании отчета нет строки query= с деревом запроса"));
    const core::Variant opened = context.Server.ProcessRequest(
        "execute-sql-with-params", MakeCallArgs(context.SessionId, context.RequestId,
                                                {query, context.FetchRows, core::Variant(std::move(params))}));
    const core::VariantArray& description = opened.AsArray().at(0).AsArray();
    std::vector<std::string> names;
    std::vector<bool> dates;
    for (const core::Variant& column : description.at(1).AsArray()) {
      names.push_back(column.AsArray().at(0).AsString());
      dates.push_back(column.AsArray().at(3).AsString() == kDateTypeName);
    }
    return std::make_unique<TCsvRun>(context, CsvFileName(request.W1), description.at(0).AsString(), std::move(names),
                                     std::move(dates), opened.AsArray().at(1));
  };
}

}  // namespace appserver
