// A job for test builds only: sleeps Steps steps of StepMs each (reporting progress), then
// returns a text result, or raises FailText when that is set; it may ask a question first. Lets the whole road of a
// background job run before any real job exists.
#pragma once

#include <cstdint>
#include <string>

#include "qel/background/bkgcomponents.h"

namespace bkgexec {

class TBkgTestSleepProcess : public qel::TABkgProcess {
 public:
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }

  std::int32_t Steps = 0;
  std::int32_t StepMs = 10;
  std::string FailText;
  // Asked as a yes/no question before the first step; the answer goes into the result.
  std::string Question;
  // The result's message title ("" : none, the customer makes its own).
  std::string ResultTitle;
  // The result's text also tells the job's clock (core::Now, storage form).
  bool ReportClock = false;
  // When set, the limit question (this count found, Limit set) is asked after the steps.
  std::int32_t LimitCount = 0;
  std::int32_t Limit = 0;
};

// The result's text: "Выполнено шагов: N", then "; ответ: <modal result>" after a
// question, "; ограничение: <answer>" after the limit question, and "; время: <date-time>"
// with ReportClock.
extern const char* const SBkgTestDone;

// Registers the class and installs its handler of "175CPVI0W".
void InstallBkgTestJobs(bool install);

}  // namespace bkgexec
