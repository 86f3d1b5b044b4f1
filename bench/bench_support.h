#pragma once
#include "foundation/console.h"

#include <benchmark/benchmark.h>  // RatioReporter derives from benchmark::ConsoleReporter

#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

// What the benchmark programs share: after the usual table each prints ratios against baselines
// measured in the same run, so it keeps every benchmark's time while the table is printed.
namespace tarkel::bench {

/// The console table, plus each benchmark's real time per iteration in seconds, by the name it was
/// registered under (without the suffixes options add, such as "/real_time"). With repetitions it
/// is their median, which also serves when only the aggregates are reported.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // The library reports a benchmark's repetitions before their aggregates, so the
            // median, when there is one, replaces the last repetition. An aggregate's
            // accumulated time is scaled so that dividing by its iterations gives a per-iteration
            // time as well.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || run.iterations == 0 || (run.run_type != Run::RT_Iteration && !median)) continue;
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

/// Why this program's times say nothing about the targets, or none for an optimised build. The
/// sanitizers slow instrumented code (the project's templates) several times more than the
/// system libraries it is compared with, and assertions cost time in inner loops.
[[nodiscard]] constexpr const char* build_that_distorts_times() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return "sanitizers";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer) || \
    __has_feature(undefined_behavior_sanitizer)
    return "sanitizers";
#endif
#endif
#ifndef NDEBUG
    return "assertions (NDEBUG not set)";
#else
    return nullptr;
#endif
}

/// How a program's two sides (ours and a peer, or a budget's baseline) share the machine's
/// changing load. Most programs register each side as a benchmark of its own: those are repeated
/// and the repetitions of all of them shuffled together, so neither side runs in a quiet or busy
/// stretch alone and the verdicts take medians. A program that pairs the sides inside one
/// benchmark (each round runs both, the order alternating) runs each benchmark once.
enum class Rounds { interleaved, paired_inside };

/// Repetitions of each benchmark in interleaved rounds.
inline constexpr int kInterleavedRepetitions = 5;

/// Runs the registered benchmarks with the command line's options into `reporter`, then, in a
/// build whose times do not count, says so above the ratios the program prints next. False,
/// having said why, for an option the library does not know. The options `rounds` implies come
/// before the command line's, so a flag given there wins.
[[nodiscard]] inline bool run_benchmarks(int& argc, char** argv, RatioReporter& reporter,
                                         Rounds rounds = Rounds::interleaved) {
    std::vector<std::string> implied;
    if (rounds == Rounds::interleaved) {
        implied = {"--benchmark_repetitions=" + std::to_string(kInterleavedRepetitions),
                   "--benchmark_enable_random_interleaving=true", "--benchmark_display_aggregates_only=true"};
    }
    std::vector<char*> args{argv[0]};
    for (std::string& option : implied) args.push_back(option.data());
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return false;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The table went through std::cout; what follows goes straight to the descriptor.
    std::cout.flush();
    if (const char* distortion = build_that_distorts_times()) {
        foundation::write_out(std::string("\nnote: this build has ") + distortion +
                              " compiled in, so its times and the target verdicts below do not count; "
                              "measure in an optimised build with NDEBUG and no sanitizers\n");
    }
    return true;
}

/// How a printed target line ends: "target met" or "target missed".
[[nodiscard]] inline const char* verdict(bool met) { return met ? "target met" : "target missed"; }

}  // namespace tarkel::bench
