// The command line's own run, the "full" preset found blind, on a 4-capsule recording at 16 kHz of 1,
// 10 and 60 minutes: each run in a process of its own (the ubf entry point on a WAV file written to
// the temporary folder beforehand and deleted after), in rounds, one a pass of the program, that
// alternate the order of the lengths so that every length sees the same moments of a shared
// machine. Prints, per length, the median peak resident set against its bound (1 GB at every
// length: the recording is read as the run goes) and the median seconds per minute of recording (a
// run linear in length takes the same at every length), and whether the longest length's time per
// minute stays within 1.5 times the shortest's, round by round. A length whose peak, extrapolated
// from the shorter ones, would not fit in 80% of the memory the machine has available is not run,
// and the line says so: a run past it would take the machine's memory from everything else on it.
// Each round also generates a device calibration from a 10-minute four-capsule take at 48 kHz in a
// process of its own, whose peak is held to twice the take's capsules in single precision and
// 512 MB. (An hour of eight capsules at 48 kHz is bench_ubf_memory_eight's, the hour with memory
// tight bench_ubf_memory_tight's.)
#include "bench/ubf_memory_sides.h"
#include "foundation/console.h"
#include "foundation/text.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace tarkel::bench::ubf_memory;

const std::vector<int> MINUTES{1, 10, 60};

std::map<int, Figures> figures;
Figures calibration;
std::map<int, std::string> not_run;

// The bound on a run's peak at every length: the recording streams, and its long arrays are held in
// scratch files.
constexpr double BOUND_BYTES = 1e9;

// The bound on a calibration's peak: twice the float32 size of the channels it uses, and 512 MB.
double calibration_bound_bytes() {
    return 2.0 * static_cast<double>(TAKE_MINUTES) * 60.0 * TAKE_RATE * TAKE_CAPSULES * sizeof(float) + 512e6;
}

double available() { return static_cast<double>(tarkel::bench::available_bytes()); }

// The peak of `minutes`, on the line through the two longest lengths measured so far.
double predicted_peak(int minutes) {
    std::vector<int> done;
    for (const auto& [length, seen] : figures)
        if (!seen.peak_bytes.empty()) done.push_back(length);
    if (done.size() < 2) return 0.0;
    const int a = done[done.size() - 2], b = done.back();
    const double pa = tarkel::bench::median_of(figures[a].peak_bytes);
    const double pb = tarkel::bench::median_of(figures[b].peak_bytes);
    return pb + (pb - pa) / (b - a) * (minutes - b);
}

void run_length(int minutes) {
    if (not_run.contains(minutes)) return;
    const double predicted = predicted_peak(minutes);
    if (predicted > 0.8 * available()) {
        not_run[minutes] = "not run: its predicted peak " + tarkel::foundation::format_g(predicted / 1e9, 3) +
                           " GB is more than 80% of the " + tarkel::foundation::format_g(available() / 1e9, 3) +
                           " GB the machine has available";
        return;
    }
    if (!std::filesystem::exists(wav_of(minutes))) write_take(minutes);
    run_side("--side", wav_of(minutes), figures[minutes]);
}

// One round: every length, shortest first in odd rounds and longest first in even ones (a length
// is only predicted from the shorter ones, so the first round always runs them in order), then
// the calibration.
void run_round(benchmark::State& state) {
    static bool shortest_first = true;
    if (!std::filesystem::exists(take_folder())) write_calibration_take(take_folder());
    for (auto _ : state) {
        std::vector<int> order = MINUTES;
        if (!shortest_first) std::reverse(order.begin(), order.end());
        const auto start = std::chrono::steady_clock::now();
        try {
            for (const int minutes : order) run_length(minutes);
            run_side("--calibration-side", take_folder(), calibration);
        } catch (const std::exception& failure) {
            state.SkipWithError(failure.what());
            return;
        }
        tarkel::bench::LoadRange::of_this_process().sample();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        shortest_first = !shortest_first;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto status = run_as_side(argc, argv)) return *status;
    benchmark::RegisterBenchmark("ubf_full_4_capsules_16k/1_10_60_minutes", run_round)
        ->Unit(benchmark::kSecond)
        ->UseManualTime()
        ->Iterations(1);
    tarkel::bench::RatioReporter reporter;
    const bool ran =
        tarkel::bench::run_benchmarks(argc, argv, reporter, {.least = 3}, [&](tarkel::bench::Summary& out) {
            using tarkel::bench::at_most;
            using tarkel::bench::median_of;
            using tarkel::foundation::format_g;
            out.write("\nubf full preset, 4 capsules at 16 kHz, rounds alternating the order of the lengths:\n");
            for (const int minutes : MINUTES) {
                const std::string label = "  " + std::to_string(minutes) + " min: ";
                if (const auto skipped = not_run.find(minutes); skipped != not_run.end()) {
                    out.write(label + skipped->second + "\n");
                    continue;
                }
                const Figures& seen = figures[minutes];
                if (seen.peak_bytes.empty()) continue;
                out.write(label + "peak " + format_g(median_of(seen.peak_bytes) / 1e6, 5) + " MB (" +
                          format_g(median_of(seen.peak_bytes) / 1e6 / minutes, 4) + " MB per minute; bound " +
                          format_g(BOUND_BYTES / 1e6, 5) +
                          " MB: " + out.verdict({{label + "peak", seen.peak_bytes, at_most(BOUND_BYTES)}}) + "), " +
                          format_g(median_of(seen.seconds) / minutes, 4) + " s per minute of recording, " +
                          std::to_string(seen.peak_bytes.size()) + " rounds\n");
            }
            // Time per minute of recording is the same at every length for a run linear in length: the
            // longest length run against the shortest, round by round (the rounds run every length).
            std::vector<int> ran;
            for (const int minutes : MINUTES)
                if (!figures[minutes].seconds.empty()) ran.push_back(minutes);
            if (ran.size() >= 2) {
                const int shortest = ran.front(), longest = ran.back();
                const std::vector<double> ratios = tarkel::bench::per_round(
                    figures[longest].seconds, figures[shortest].seconds,
                    [&](double long_s, double short_s) { return (long_s / longest) / (short_s / shortest); });
                const std::string label = "  time per minute, " + std::to_string(longest) + " min over " +
                                          std::to_string(shortest) + " min: ";
                out.write(label + format_g(median_of(ratios), 3) +
                          " (linear within 1.5: " + out.verdict({{label + "ratio", ratios, at_most(1.5)}}) + ")\n");
            }
            if (!calibration.peak_bytes.empty()) {
                const std::string label = "  calibration of a " + std::to_string(TAKE_MINUTES) + "-minute take, " +
                                          std::to_string(TAKE_CAPSULES) + " capsules at " +
                                          std::to_string(TAKE_RATE / 1000) + " kHz: ";
                const double bound = calibration_bound_bytes();
                out.write(label + "peak " + format_g(median_of(calibration.peak_bytes) / 1e6, 5) + " MB (bound " +
                          format_g(bound / 1e6, 5) +
                          " MB: " + out.verdict({{label + "peak", calibration.peak_bytes, at_most(bound)}}) + "), " +
                          format_g(median_of(calibration.seconds), 4) + " s\n");
            }
        });
    for (const int minutes : MINUTES) std::filesystem::remove(wav_of(minutes));
    std::filesystem::remove_all(take_folder());
    return ran ? 0 : 1;
}
