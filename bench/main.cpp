// The benchmark program's entry: runs the benchmarks with the usual flags and
// table, then prints the ratios the targets are stated in, from this one run.
// Absolute times on a shared machine vary from run to run; ratios between
// benchmarks run side by side vary much less.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

// Google Benchmark 1.7 (Debian 12) marks a run that called SkipWithError
// with `error_occurred`; 1.8 and later (Debian 13 has 1.9) replaced it with
// `skipped`, which also tells a deliberate skip (SkipWithMessage) from an
// error. Chosen at compile time by which member the Run has, so no version
// number is trusted and neither release's header is copied. A template, so
// that the branch for the other release is never compiled.
template <typename BenchmarkRun>
bool runFailed(const BenchmarkRun& run) {
  if constexpr (requires { run.skipped; }) {
    // Named through the member's type: a name looked up in the template's
    // argument, which 1.7's headers never see.
    using Skipped = decltype(run.skipped);
    return run.skipped == Skipped::SkippedWithError;
  } else {
    return run.error_occurred;
  }
}

// Whether the run has no figures: it failed, or (1.8 and later) it was
// skipped on purpose.
template <typename BenchmarkRun>
bool runHasNoFigures(const BenchmarkRun& run) {
  if constexpr (requires { run.skipped; }) {
    using Skipped = decltype(run.skipped);
    return run.skipped != Skipped::NotSkipped;
  } else {
    return run.error_occurred;
  }
}

struct Figures {
  double cpuNanoseconds = 0;
  double allocationsPerIteration = 0;
  bool fromMedian = false;
};

// Shows the runs as the chosen display reporter does, and keeps each
// benchmark's CPU time and allocations: the median when the run was repeated,
// else the single run.
class RecordingReporter : public benchmark::BenchmarkReporter {
 public:
  explicit RecordingReporter(benchmark::BenchmarkReporter* display)
      : display_(display) {}

  bool ReportContext(const Context& context) override {
    return display_->ReportContext(context);
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    display_->ReportRuns(runs);
    for (const Run& run : runs) {
      const bool median =
          run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (runHasNoFigures(run)) {
        failed_ = failed_ || runFailed(run);
        continue;
      }
      if (run.run_type == Run::RT_Aggregate && !median) {
        continue;
      }
      Figures& figures = figures_[run.run_name.function_name];
      if (figures.fromMedian && !median) {
        continue;
      }
      figures.cpuNanoseconds =
          run.GetAdjustedCPUTime() *
          benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
          benchmark::GetTimeUnitMultiplier(run.time_unit);
      const auto allocations = run.counters.find("allocs/iter");
      figures.allocationsPerIteration =
          allocations == run.counters.end() ? 0 : allocations->second.value;
      figures.fromMedian = median;
    }
  }

  void Finalize() override { display_->Finalize(); }

  const std::map<std::string, Figures>& figures() const { return figures_; }
  // Whether a benchmark reported an error.
  bool failed() const { return failed_; }

 private:
  benchmark::BenchmarkReporter* display_;
  std::map<std::string, Figures> figures_;
  bool failed_ = false;
};

struct Target {
  const char* measured;
  const char* against;
  double maxTimeRatio;  // 0: shown, no target
  // Whether the measured may allocate no more than the other. Not so for the
  // console's goal, which also reads a line and writes one.
  bool sameAllocations = true;
};

constexpr Target kTargets[] = {
    {"BM_GoalScored", "BM_CommandFloor", 1.3},
    {"BM_MapLoaded", "BM_CommandFloor", 1.3},
    {"BM_GoalScoredDisabled", "BM_CommandFloor", 0},
    {"BM_ConsoleGoal", "BM_GoalScored", 1.6, false},
    {"BM_ConsoleGoal", "BM_HostGoal", 1.25, false},
    {"BM_HostGoal", "BM_GoalScored", 0, false},
    {"BM_Shuffle", "BM_StdShuffle", 1.1},
    {"BM_LoadUnload", "BM_DlopenDlclose", 0, false},
};

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

// Prints each target's ratios and returns whether every allocation target was
// met. Allocation counts are exact, so unlike the times they are judged: an
// allocation more per iteration than the floor is a fault in the handlers (a
// buffer no longer reserved, a text copied where it could be moved).
bool printRatios(const std::map<std::string, Figures>& figures) {
  bool header = false;
  bool allocationsMet = true;
  for (const Target& target : kTargets) {
    const auto measured = figures.find(target.measured);
    const auto against = figures.find(target.against);
    if (measured == figures.end() || against == figures.end() ||
        against->second.cpuNanoseconds <= 0) {
      continue;
    }
    if (!header) {
      std::printf("\n%-40s %6s  %-14s %11s  %s\n",
                  "ratio of CPU times, this run", "time", "target",
                  "allocs/iter", "target");
      header = true;
    }
    const Figures& m = measured->second;
    const Figures& a = against->second;
    const double ratio = m.cpuNanoseconds / a.cpuNanoseconds;
    const std::string name =
        std::string(target.measured) + " / " + target.against;
    char timeTarget[32] = "-";
    if (target.maxTimeRatio > 0) {
      std::snprintf(timeTarget, sizeof timeTarget, "<= %.2f %s",
                    target.maxTimeRatio, verdict(ratio <= target.maxTimeRatio));
    }
    // Means over many iterations: more than the other's figure by more than
    // rounding is an allocation too many somewhere.
    char allocationTarget[32] = "-";
    if (target.sameAllocations) {
      const bool met =
          m.allocationsPerIteration <= a.allocationsPerIteration + 0.001;
      allocationsMet = allocationsMet && met;
      std::snprintf(allocationTarget, sizeof allocationTarget, "<= %.3f %s",
                    a.allocationsPerIteration, verdict(met));
    }
    std::printf("%-40s %6.3f  %-14s %11.3f  %s\n", name.c_str(), ratio,
                timeTarget, m.allocationsPerIteration, allocationTarget);
  }
  std::fflush(stdout);
  return allocationsMet;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::BenchmarkReporter* display =
      benchmark::CreateDefaultDisplayReporter();
  display->SetOutputStream(&std::cout);
  display->SetErrorStream(&std::cerr);
  RecordingReporter reporter(display);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::cout.flush();
  const bool allocationsMet = printRatios(reporter.figures());
  benchmark::Shutdown();
  // Times are never judged here; an error is (the handlers no longer doing
  // what their benchmark expects, say), and so is an allocation target
  // missed, so that the test built on this program fails.
  if (!allocationsMet) {
    std::fprintf(stderr, "an allocation target was MISSED\n");
  }
  return reporter.failed() || !allocationsMet ? 1 : 0;
}
