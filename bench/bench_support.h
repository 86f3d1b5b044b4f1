#pragma once
#include <benchmark/benchmark.h>  // RatioReporter derives from benchmark::ConsoleReporter

#include <map>
#include <optional>
#include <string>
#include <vector>

// What the benchmark programs share: after the usual table each prints ratios against baselines
// measured in the same run, so it keeps every benchmark's time while the table is printed.
namespace tarkel::bench {

/// The console table, plus each benchmark's mean real time per iteration in seconds, by the name
/// it was registered under (without the suffixes options add, such as "/real_time").
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            seconds_[run.run_name.function_name] = run.real_accumulated_time / static_cast<double>(run.iterations);
        }
    }
    /// The benchmark's seconds per iteration; none when it did not run (filtered out, failed).
    [[nodiscard]] std::optional<double> seconds(const std::string& name) const {
        const auto found = seconds_.find(name);
        if (found == seconds_.end()) return std::nullopt;
        return found->second;
    }

private:
    std::map<std::string, double> seconds_;
};

/// Runs the registered benchmarks with the command line's options into `reporter`. False, having
/// said why, for an option the library does not know.
[[nodiscard]] inline bool run_benchmarks(int& argc, char** argv, RatioReporter& reporter) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return true;
}

/// How a printed target line ends: "target met" or "target missed".
[[nodiscard]] inline const char* verdict(bool met) { return met ? "target met" : "target missed"; }

}  // namespace tarkel::bench
