/*
 * Packs a report job into a variant array and unpacks it again; the position of each element is
 * the whole contract between the two directions. Unpacking checks the array and then its elements,
 * so a description that fails a check ends in EReportJobError and no job is returned. A
 * process-wide record limit, independent of the jobs, is kept here too.
 */
#include "mwhost/reportjob.h"

#include <atomic>

#include "core/format.h"

namespace mwhost {

namespace {

std::atomic<int> g_maxRecordsInScrollableSQLDataSet{1000};

[[noreturn]] void Refuse(int index, const char* expected) {
  throw EReportJobError(core::Format("Неверное описание задания отчета: элемент %d должен быть %s", {index, expected}));
}

std::string TextAt(const core::VariantArray& a, int i) {
  if (a[i].Type() != core::VarType::String) Refuse(i, "текстом");
  return a[i].AsString();
}

// Both bounds are inclusive: with 0 and 255, 255 passes and 256 is refused. The type is tested
// first, so AsInt64 runs only on an Int.
std::int64_t IntegerAt(const core::VariantArray& a, int i, std::int64_t low, std::int64_t high) {
  if (a[i].Type() != core::VarType::Int || a[i].AsInt64() < low || a[i].AsInt64() > high) Refuse(i, "целым числом");
  return a[i].AsInt64();
}

bool BooleanAt(const core::VariantArray& a, int i) {
  if (a[i].Type() != core::VarType::Boolean) Refuse(i, "логическим значением");
  return a[i].AsBool();
}

}  // namespace

core::Variant ReportJobToVariant(const TReportJob& job) {
  return core::Variant(
      core::VariantArray{core::Variant(job.W1), core::Variant(job.W2), core::Variant(job.W3), core::Variant(job.T4),
                         core::Variant(job.LineCount), core::Variant(job.ParamFileName), core::Variant(job.AuditText),
                         core::Variant(job.AddToAudit), core::Variant(job.T9), core::Variant(job.T10),
                         core::Variant(int{job.Mode}), core::Variant(job.B12), core::Variant::FromDateTime(job.Time)});
}

TReportJob VariantToReportJob(const core::Variant& value) {
  // The helpers below index the array without a bounds check of their own, so the size has to be
  // settled here.
  if (value.Type() != core::VarType::Array || value.AsArray().size() != kReportJobVariantSize)
    throw EReportJobError(
        core::Format("Неверное описание задания отчета: ожидается массив из %d элементов", {kReportJobVariantSize}));
  const core::VariantArray& a = value.AsArray();
  TReportJob job;
  job.W1 = TextAt(a, 0);
  job.W2 = TextAt(a, 1);
  job.W3 = TextAt(a, 2);
  job.T4 = TextAt(a, 3);
  job.LineCount = static_cast<std::int32_t>(IntegerAt(a, 4, INT32_MIN, INT32_MAX));
  job.ParamFileName = TextAt(a, 5);
  job.AuditText = TextAt(a, 6);
  job.AddToAudit = BooleanAt(a, 7);
  job.T9 = TextAt(a, 8);
  job.T10 = TextAt(a, 9);
  job.Mode = static_cast<std::uint8_t>(IntegerAt(a, 10, 0, 255));
  job.B12 = BooleanAt(a, 11);
  // A plain number is accepted as well as a DateTime.
  if (a[12].Type() != core::VarType::DateTime && !a[12].IsNumeric()) Refuse(12, "датой и временем");
  job.Time = a[12].AsDateTime();
  return job;
}

// The limit is atomic, so threads may read and set it without a lock.
int MaxRecordsInScrollableSQLDataSet() { return g_maxRecordsInScrollableSQLDataSet; }
void SetMaxRecordsInScrollableSQLDataSet(int count) { g_maxRecordsInScrollableSQLDataSet = count; }

}  // namespace mwhost
