// The console report of a benchmark run, plus the wall time of each
// benchmark kept for the figures printed after it.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace orvan {

class WallTimeReporter : public benchmark::ConsoleReporter {
 public:
  // The median when a benchmark ran repeatedly, else its one run.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        wall_ms_[name] = run.GetAdjustedRealTime();
        medians_[name] = true;
      } else if (run.run_type == Run::RT_Iteration && !medians_[name]) {
        wall_ms_[name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The time of the first benchmark whose name starts with `prefix`, or 0.
  double Get(const std::string& prefix) const {
    for (const auto& [name, ms] : wall_ms_) {
      if (name.rfind(prefix, 0) == 0) return ms;
    }
    return 0;
  }

 private:
  std::map<std::string, double> wall_ms_;
  std::map<std::string, bool> medians_;
};

}  // namespace orvan
