#pragma once

// Runs the registered benchmarks and prints, after Google Benchmark's own table, the ratio of
// two of them measured in the same run, with the goal it is held to, if any. With
// --benchmark_repetitions, each benchmark's time is the median of its repetitions (add
// --benchmark_enable_random_interleaving so that a slow spell of the machine does not fall on
// one benchmark only).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "arguments.hpp"

namespace orvale::bench {

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      // With --benchmark_report_aggregates_only the repetitions themselves are not reported.
      if (run.run_type == Run::RT_Iteration)
        times_[run.benchmark_name()].push_back(run.GetAdjustedRealTime());
      else if (run.aggregate_name == "median")
        medians_[run.run_name.str()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Real time per iteration in the benchmark's own unit, the median of its repetitions;
  // negative when it did not run.
  double time(const std::string& name) const {
    auto it = times_.find(name);
    if (it == times_.end()) {
      auto median = medians_.find(name);
      return median == medians_.end() ? -1 : median->second;
    }
    std::vector<double> times = it->second;
    const auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
    std::nth_element(times.begin(), middle, times.end());
    return *middle;
  }

 private:
  std::map<std::string, std::vector<double>> times_;
  std::map<std::string, double> medians_;
};

struct Ratio {
  std::string label;
  std::string numerator;
  std::string denominator;
  std::string goal;  // e.g. "<= 2.0"; none for a ratio printed for reference
};

// For a program that called initializeBenchmarks itself, before its own preparation.
inline int runAndPrintRatios(const std::vector<Ratio>& ratios) {
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& r : ratios) {
    double a = reporter.time(r.numerator), b = reporter.time(r.denominator);
    if (a < 0 || b <= 0) continue;
    if (r.goal.empty())
      std::printf("ratio %s: %.2f\n", r.label.c_str(), a / b);
    else
      std::printf("ratio %s: %.2f (goal %s)\n", r.label.c_str(), a / b, r.goal.c_str());
  }
  benchmark::Shutdown();
  return 0;
}

inline int runAndPrintRatios(int argc, char** argv, const std::vector<Ratio>& ratios) {
  initializeBenchmarks(argc, argv);
  return runAndPrintRatios(ratios);
}

}  // namespace orvale::bench
