// The report job a client hands to the application server, the ways a downloaded result
// is opened, and the job's variant form, the one in which it crosses the middleware.
//
// Variant form of a job: a variant array of 13 elements, in the record's field order:
//   [0] W1 (text)  [1] W2 (text)  [2] W3 (text)  [3] T4 (text)
//   [4] LineCount (integer)       [5] ParamFileName (text)
//   [6] AuditText (text)          [7] AddToAudit (Boolean)
//   [8] T9 (text)  [9] T10 (text) [10] Mode (integer 0..255)
//   [11] B12 (Boolean)            [12] Time (date-time, or a number of days)
// `VariantToReportJob` refuses anything else with EReportJobError.
#pragma once

#include <cstdint>
#include <string>

#include "core/datetime.h"
#include "core/exceptions.h"
#include "core/variant.h"

namespace mwhost {

class EReportJobError : public core::EWException {
 public:
  using core::EWException::EWException;
  const char* ClassName() const override { return "EReportJobError"; }
};

struct TReportJob {
  std::string W1, W2, W3;
  std::string T4;
  std::int32_t LineCount = 0;  // sent as it stands, whatever the parameter file holds
  std::string ParamFileName;   // its lines up to the first empty one go with the job
  std::string AuditText;
  bool AddToAudit = false;
  std::string T9;  // the report kind
  std::string T10;
  std::uint8_t Mode = 0;  // 0, 1 or 2
  bool B12 = false;
  core::TDateTime Time = 0;
};

// How the client opens a downloaded result.
enum class TReportOpenMode : std::uint8_t {
  None = 0,         // the run failed: nothing to open
  Open = 1,         // open the result
  OpenFlagged = 2,  // the server's header asked for its second way of opening
};

constexpr int kReportJobVariantSize = 13;

core::Variant ReportJobToVariant(const TReportJob& job);
TReportJob VariantToReportJob(const core::Variant& value);

// The visual framework's limit of records in a scrollable SQL dataset, sent with every
// report run (default 1000).
int MaxRecordsInScrollableSQLDataSet();
void SetMaxRecordsInScrollableSQLDataSet(int count);

}  // namespace mwhost
