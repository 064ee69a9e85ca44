// A job for test builds only: sleeps Steps steps of StepMs each (reporting progress), then
// returns a text result, or raises FailText when that is set. Lets the whole road of a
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
};

// The result's text: "Выполнено шагов: N".
extern const char* const SBkgTestDone;

// Registers the class and installs its handler of "175CPVI0W".
void InstallBkgTestJobs(bool install);

}  // namespace bkgexec
