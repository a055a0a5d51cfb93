// The benchmark program's entry: runs the benchmarks with the usual flags and
// table, then prints the ratios between benchmarks of this one run.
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

// How a benchmark's allocations per iteration must compare with the other's.
// Counts are exact, so unlike times they are judged.
enum class Allocations {
  Unjudged,  // shown only
  Equal,     // a handler makes exactly the allocations of its floor
  AtMost,    // no more than the other
};

struct Comparison {
  const char* measured;
  const char* against;
  // A time ratio above this is printed as an alarm; 0 prints none. Times on a
  // shared machine move by a third from run to run, so an alarm asks for a
  // second look (a pinned run, or instructions under callgrind), and fails
  // nothing.
  double alarmAbove;
  Allocations allocations;
};

// What the module costs the host it runs in: its handlers against the host
// calls they cannot avoid (they build each command at call time, so they
// stand above that floor; well above 1.6 is a fault), and its shuffle against
// the standard one. Below them, for information, what a goal costs through
// korrin's host and console: about three times the handler, with an alarm
// at twice that, where something has gone wrong (records that grow with the
// run once made it nine).
constexpr Comparison kComparisons[] = {
    {"BM_GoalScored", "BM_CommandFloor", 1.6, Allocations::Equal},
    {"BM_MapLoaded", "BM_CommandFloor", 1.6, Allocations::Equal},
    {"BM_GoalScoredDisabled", "BM_CommandFloor", 0, Allocations::AtMost},
    {"BM_Shuffle", "BM_StdShuffle", 1.1, Allocations::Equal},
    {"BM_HostGoal", "BM_GoalScored", 0, Allocations::Unjudged},
    {"BM_ConsoleGoal", "BM_GoalScored", 6, Allocations::Unjudged},
    {"BM_ConsoleGoal", "BM_HostGoal", 0, Allocations::Unjudged},
    {"BM_LoadUnload", "BM_DlopenDlclose", 0, Allocations::Unjudged},
};

// Prints each comparison's ratios and returns whether every allocation
// comparison held: an allocation more per iteration than the floor is a fault
// in the handlers (a buffer no longer reserved, a text copied where it could
// be moved), and so is one fewer (a command the floor hands over that the
// handler no longer does).
bool printRatios(const std::map<std::string, Figures>& figures) {
  bool header = false;
  bool allocationsHeld = true;
  for (const Comparison& comparison : kComparisons) {
    const auto measured = figures.find(comparison.measured);
    const auto against = figures.find(comparison.against);
    if (measured == figures.end() || against == figures.end() ||
        against->second.cpuNanoseconds <= 0) {
      continue;
    }
    if (!header) {
      std::printf("\n%-40s %6s  %-14s %11s  %s\n",
                  "ratio of CPU times, this run", "time", "alarm",
                  "allocs/iter", "must be");
      header = true;
    }
    const Figures& m = measured->second;
    const Figures& a = against->second;
    const double ratio = m.cpuNanoseconds / a.cpuNanoseconds;
    const std::string name =
        std::string(comparison.measured) + " / " + comparison.against;
    char alarm[32] = "-";
    if (comparison.alarmAbove > 0) {
      std::snprintf(alarm, sizeof alarm, "> %.2f%s", comparison.alarmAbove,
                    ratio > comparison.alarmAbove ? " ALARM" : "");
    }
    // Means over many iterations: a difference beyond rounding is an
    // allocation more or fewer somewhere.
    constexpr double kRounding = 0.001;
    const double more = m.allocationsPerIteration - a.allocationsPerIteration;
    char allocationRule[32] = "-";
    bool held = true;
    if (comparison.allocations == Allocations::Equal) {
      held = more <= kRounding && more >= -kRounding;
      std::snprintf(allocationRule, sizeof allocationRule, "== %.3f %s",
                    a.allocationsPerIteration, held ? "held" : "BROKEN");
    } else if (comparison.allocations == Allocations::AtMost) {
      held = more <= kRounding;
      std::snprintf(allocationRule, sizeof allocationRule, "<= %.3f %s",
                    a.allocationsPerIteration, held ? "held" : "BROKEN");
    }
    allocationsHeld = allocationsHeld && held;
    std::printf("%-40s %6.3f  %-14s %11.3f  %s\n", name.c_str(), ratio, alarm,
                m.allocationsPerIteration, allocationRule);
  }
  std::fflush(stdout);
  return allocationsHeld;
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
  const bool allocationsHeld = printRatios(reporter.figures());
  benchmark::Shutdown();
  // Times are never judged here; an error is (the handlers no longer doing
  // what their benchmark expects, say), and so is an allocation comparison
  // broken, so that the test built on this program fails.
  if (!allocationsHeld) {
    std::fprintf(stderr, "an allocation comparison was BROKEN\n");
  }
  return reporter.failed() || !allocationsHeld ? 1 : 0;
}
