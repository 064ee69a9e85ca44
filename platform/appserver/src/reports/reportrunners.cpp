// The registry of report runners by kind, the run context, and the client's job in its
// variant form read as a request.
#include <map>
#include <mutex>

#include "appserver/javaerrors.h"
#include "appserver/javatime.h"
#include "appserver/reports.h"
#include "core/files.h"
#include "core/format.h"

namespace appserver {

namespace {

// Made on first use, so a runner registered from another file's static initialiser finds the mutex
// already built; Runners() relies on the same.
std::mutex& RunnersMutex() {
  static std::mutex mutex;
  return mutex;
}

// The map is handed out bare: a caller holds RunnersMutex() for as long as it uses the reference
// or an iterator.
std::map<std::string, TReportRunner>& Runners() {
  static std::map<std::string, TReportRunner> runners;
  return runners;
}

constexpr std::size_t kJobVariantSize = 13;

[[noreturn]] void RefuseJobElement(int index, const char* expected) {
  RaiseJava(
      ServiceErrorText(core::Format("Неверное описание задания отчета: элемент %d должен быть %s", {index, expected})));
}

// The index is not checked here; ReportRequestFromVariant fixes the array's size before the first
// call.
std::string JobText(const core::VariantArray& a, int i) {
  if (a[i].Type() != core::VarType::String) RefuseJobElement(i, "текстом");
  return a[i].AsString();
}

bool JobBoolean(const core::VariantArray& a, int i) {
  if (a[i].Type() != core::VarType::Boolean) RefuseJobElement(i, "логическим значением");
  return a[i].AsBool();
}

// Both bounds are allowed values. The type is tested first, so a Double is refused even when it is
// whole.
std::int64_t JobInteger(const core::VariantArray& a, int i, std::int64_t low, std::int64_t high) {
  if (a[i].Type() != core::VarType::Int || a[i].AsInt64() < low || a[i].AsInt64() > high)
    RefuseJobElement(i, "целым числом");
  return a[i].AsInt64();
}

}  // namespace

// Raises instead of returning a flag, so a run calling it between batches unwinds from wherever it
// stands.
void TReportRunContext::CheckCancelled() const {
  if (Cancelled) RaiseJava(CancelledText());
}

// A kind registered again gets the new runner; an empty runner removes the kind.
void RegisterReportRunner(const std::string& kind, TReportRunner runner) {
  std::lock_guard lock(RunnersMutex());
  if (runner)
    Runners()[kind] = std::move(runner);
  else
    Runners().erase(kind);
}

// Returns a copy, so the runner is called without the lock and survives a later replacement. An
// unknown kind gives an empty function, which the caller must test.
TReportRunner FindReportRunner(const std::string& kind) {
  std::lock_guard lock(RunnersMutex());
  auto it = Runners().find(kind);
  return it == Runners().end() ? TReportRunner() : it->second;
}

TReportRequest ReportRequestFromVariant(const core::Variant& job, const std::string& requestId) {
  if (job.Type() != core::VarType::Array || job.AsArray().size() != kJobVariantSize)
    RaiseJava(ServiceErrorText(core::Format("Неверное описание задания отчета: ожидается массив из %d элементов",
                                            {static_cast<int>(kJobVariantSize)})));
  const core::VariantArray& a = job.AsArray();
  TReportRequest r;
  r.RequestId = requestId;
  r.W1 = JobText(a, 0);
  r.W2 = JobText(a, 1);
  r.W3 = JobText(a, 2);
  r.T4 = JobText(a, 3);
  r.LineCount = JobInteger(a, 4, INT32_MIN, INT32_MAX);
  const std::string paramFile = JobText(a, 5);
  const bool addToAudit = JobBoolean(a, 7);
  const std::string auditText = JobText(a, 6);
  // With the flag set, an empty text gives {"add_to_audit":1, "audit": {}}; without it the text is
  // dropped, though its type was still checked.
  r.AuditOptions =
      addToAudit ? std::string(R"({"add_to_audit":1, "audit": )") + (auditText.empty() ? "{}" : auditText) + "}" : "{}";
  r.Kind = JobText(a, 8);
  r.T10 = JobText(a, 9);
  // 0 leaves both flags false, 2 sets both, and any other value sets ModeSet alone.
  const std::int64_t mode = JobInteger(a, 10, 0, 255);
  r.ModeSet = mode != 0;
  r.Mode2 = mode == 2;
  r.B12 = JobBoolean(a, 11);
  if (a[12].Type() != core::VarType::DateTime && !a[12].IsNumeric()) RefuseJobElement(12, "датой и временем");
  r.TimeJavaMs = DateTimeToJavaMillis(a[12].AsDateTime());
  try {
    auto file = core::CreateFileStream(paramFile, core::FileMode::OpenRead);
    // Reading ends at the first empty line, so whatever follows it in the file is ignored.
    std::string line;
    while (core::ReadLine(*file, line) && !line.empty()) r.Lines.push_back(line);
  } catch (const core::EStreamError& e) {
    RaiseJava(ServiceErrorText(e.what()));
  }
  return r;
}

}  // namespace appserver
