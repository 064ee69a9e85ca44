// The report every benchmark of the project prints: Google Benchmark's console table
// (colour only on a terminal, so a log or a pipe gets plain text), the median real time
// of each benchmark, and the closing "ratio: X.XX" line of ours against the reference.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace naxbench {

class TMedianReporter : public benchmark::ConsoleReporter {
 public:
  TMedianReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        medians_[r.run_name.function_name] = r.GetAdjustedRealTime();
  }

  // Prints "ratio: X.XX", the median of ours over the reference's, when both ran.
  void PrintRatio(const std::string& ours, const std::string& reference) const {
    const auto a = medians_.find(ours), b = medians_.find(reference);
    if (a != medians_.end() && b != medians_.end() && a->second > 0 && b->second > 0)
      std::printf("ratio: %.2f\n", a->second / b->second);
  }

 private:
  std::map<std::string, double> medians_;
};

// The body of a benchmark program's main: reads Google Benchmark's options, runs setUp,
// runs the benchmarks the command line selects and prints "ratio: X.XX" of ours over the
// reference, after the lines of report (so that the ratio is the output's last line).
// Answers the exit code (1 for options it does not know).
template <class SetUp>
int RunAndPrintRatio(int argc, char** argv, SetUp setUp, const std::string& ours, const std::string& reference,
                     const std::function<void()>& report = {}) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  setUp();
  TMedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (report) report();
  reporter.PrintRatio(ours, reference);
  return 0;
}

}  // namespace naxbench
