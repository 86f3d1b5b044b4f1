#pragma once
#include "foundation/console.h"

#include <benchmark/benchmark.h>  // RatioReporter derives from benchmark::ConsoleReporter

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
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
/// is their median, which also serves when only the aggregates are reported; over several rounds,
/// the median of the rounds' figures.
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
            round_[run.run_name.function_name] = run.real_accumulated_time / static_cast<double>(run.iterations);
        }
    }
    /// Closes a round of every benchmark: the next figures go into the next round.
    void end_round() {
        for (const auto& [name, seconds] : round_) rounds_[name].push_back(seconds);
        round_.clear();
    }
    /// The benchmark's seconds per iteration; none when it did not run (filtered out, failed).
    [[nodiscard]] std::optional<double> seconds(const std::string& name) const {
        const auto found = rounds_.find(name);
        if (found == rounds_.end()) return std::nullopt;
        std::vector<double> figures = found->second;
        std::sort(figures.begin(), figures.end());
        return figures[figures.size() / 2];
    }

private:
    std::map<std::string, double> round_;                 // this round's figure of each benchmark
    std::map<std::string, std::vector<double>> rounds_;  // every closed round's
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
/// changing load. Most programs register each side as a benchmark of its own: those run in rounds,
/// every benchmark once a round in registration order, so the sides alternate and neither runs in
/// a quiet or busy stretch alone; the verdicts take the median of the rounds. A program that pairs
/// the sides inside one benchmark (each round runs both, the order alternating) runs one round.
enum class Rounds { interleaved, paired_inside };

/// Rounds of a program whose sides are benchmarks of their own.
inline constexpr int kInterleavedRounds = 5;

/// Runs the registered benchmarks with the command line's options into `reporter`, then, in a
/// build whose times do not count, says so above the ratios the program prints next. False,
/// having said why, for an option the library does not know.
[[nodiscard]] inline bool run_benchmarks(int& argc, char** argv, RatioReporter& reporter,
                                         Rounds rounds = Rounds::interleaved) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
    const int count = rounds == Rounds::interleaved ? kInterleavedRounds : 1;
    for (int round = 0; round < count; ++round) {
        std::cout.flush();
        if (count > 1) foundation::write_out("\nround " + std::to_string(round + 1) + " of " + std::to_string(count) + "\n");
        benchmark::RunSpecifiedBenchmarks(&reporter);
        reporter.end_round();
    }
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

/// This process's peak resident set since it started or since the last reset_peak_rss, in bytes
/// (VmHWM of /proc/self/status); 0 where the system does not say.
[[nodiscard]] inline std::uint64_t peak_rss() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
    return 0;
}
/// Starts peak_rss afresh from the resident set of now.
inline void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

/// `count` samples of uniform noise in [-amplitude, amplitude): a linear congruential generator,
/// so a seed gives the same samples on every machine and in every run.
[[nodiscard]] inline std::vector<float> lcg_noise(std::size_t count, std::uint32_t seed, float amplitude) {
    std::vector<float> out(count);
    for (float& v : out) {
        seed = seed * 1664525u + 1013904223u;
        v = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return out;
}

/// How a printed target line ends: "target met" or "target missed".
[[nodiscard]] inline const char* verdict(bool met) { return met ? "target met" : "target missed"; }

}  // namespace tarkel::bench
