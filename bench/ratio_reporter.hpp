#pragma once

// Runs the registered benchmarks and prints, after Google Benchmark's own table, the ratio of
// two of them measured in the same run, with the goal it is held to.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace orvale::bench {

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  // Real time per iteration in the benchmark's own unit; negative when it did not run.
  double time(const std::string& name) const {
    auto it = seconds_.find(name);
    return it == seconds_.end() ? -1 : it->second;
  }

 private:
  std::map<std::string, double> seconds_;
};

struct Ratio {
  std::string label;
  std::string numerator;
  std::string denominator;
  std::string goal;  // e.g. "<= 2.0"
};

inline int runAndPrintRatios(int argc, char** argv, const std::vector<Ratio>& ratios) {
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& r : ratios) {
    double a = reporter.time(r.numerator), b = reporter.time(r.denominator);
    if (a < 0 || b <= 0) continue;
    std::printf("ratio %s: %.2f (goal %s)\n", r.label.c_str(), a / b, r.goal.c_str());
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace orvale::bench
