#pragma once
#include "foundation/console.h"
#include "foundation/text.h"

#include <benchmark/benchmark.h>  // RatioReporter derives from benchmark::ConsoleReporter

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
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

/// Two sides timed inside one benchmark, a round per iteration: each round times a stretch of the
/// baseline and the same stretch of the measured side right after (or before: the order
/// alternates), and keeps the ratio of the two. The speed of this machine's processors changes
/// between runs and within one (a virtual processor shares its core with other work on the host:
/// the same native code runs 1.8x slower at times, for seconds), so sides benchmarked one after
/// the other can compare a fast moment with a slow one; a round's two halves see the same moment.
/// Verdicts take the median round. Rounds add up over the program's runs of the benchmark.
/// Register the benchmark with UseManualTime: a round's iteration time is both halves together.
class PairedRounds {
public:
    /// Times one round of `baseline` and `measured`.
    void round(benchmark::State& bench, const std::function<void()>& baseline, const std::function<void()>& measured) {
        double baseline_s = 0, measured_s = 0;
        if (baseline_first_) {
            baseline_s = seconds_of(baseline);
            measured_s = seconds_of(measured);
        } else {
            measured_s = seconds_of(measured);
            baseline_s = seconds_of(baseline);
        }
        baseline_first_ = !baseline_first_;
        ratios_.push_back(measured_s / baseline_s);
        baseline_seconds_ += baseline_s;
        measured_seconds_ += measured_s;
        bench.SetIterationTime(baseline_s + measured_s);
    }
    [[nodiscard]] bool empty() const { return ratios_.empty(); }
    [[nodiscard]] std::size_t rounds() const { return ratios_.size(); }
    /// The measured side's time over the baseline's below which `fraction` of the rounds lie.
    [[nodiscard]] double ratio(double fraction) const {
        std::vector<double> sorted = ratios_;
        std::sort(sorted.begin(), sorted.end());
        return sorted[static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5)];
    }
    /// The median round's ratio with the spread around it: "1.23x slower (median; 10% of rounds
    /// below 1.1x, 10% above 1.4x)".
    [[nodiscard]] std::string spread() const {
        using foundation::format_g;
        return format_g(ratio(0.5), 4) + "x slower (median; 10% of rounds below " + format_g(ratio(0.1), 4) +
               "x, 10% above " + format_g(ratio(0.9), 4) + "x)";
    }
    /// Each side's seconds summed over every round.
    [[nodiscard]] double baseline_seconds() const { return baseline_seconds_; }
    [[nodiscard]] double measured_seconds() const { return measured_seconds_; }

private:
    static double seconds_of(const std::function<void()>& side) {
        const auto t0 = std::chrono::steady_clock::now();
        side();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    std::vector<double> ratios_;
    double baseline_seconds_ = 0, measured_seconds_ = 0;
    bool baseline_first_ = true;
};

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
