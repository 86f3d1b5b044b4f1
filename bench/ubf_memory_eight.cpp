// The command line's own run, the "full" preset found blind, on an hour of eight capsules at 48 kHz,
// dense noise in 16-bit samples (bench/noise_recording.h) written to the temporary folder beforehand
// and deleted after: each run in a process of its own, one a pass of the program. Prints the median
// peak resident set against its bound, 1.5 GB (the recording is read as the run goes, its long
// arrays held in scratch files), with the time and the scratch files made.
#include "bench/noise_recording.h"
#include "bench/ubf_memory_sides.h"
#include "foundation/console.h"
#include "foundation/text.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace {

using namespace tarkel::bench::ubf_memory;

constexpr int EIGHT_MINUTES = 60, EIGHT_RATE = 48000, EIGHT_CAPSULES = 8;
constexpr double EIGHT_BOUND_BYTES = 1.5e9;

std::filesystem::path eight_wav() { return scratch() / "bench_ubf_memory_8_capsules_60min.wav"; }

Figures eight;

void run_eight(benchmark::State& state) {
    if (!std::filesystem::exists(eight_wav()))
        tarkel::bench::write_noise_recording(eight_wav(), EIGHT_MINUTES, EIGHT_CAPSULES, EIGHT_RATE,
                                             tarkel::bench::NoiseSamples::pcm16, 0.1f);
    for (auto _ : state) {
        try {
            run_side("--side", eight_wav(), eight);
        } catch (const std::exception& failure) {
            state.SkipWithError(failure.what());
            return;
        }
        state.SetIterationTime(eight.seconds.back());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto status = run_as_side(argc, argv)) return *status;
    benchmark::RegisterBenchmark("ubf_full_8_capsules_48k/60_minutes", run_eight)
        ->Unit(benchmark::kSecond)
        ->UseManualTime()
        ->Iterations(1);
    tarkel::bench::RatioReporter reporter;
    const bool ran =
        tarkel::bench::run_benchmarks(argc, argv, reporter, {.least = 3}, [&](tarkel::bench::Summary& out) {
            using tarkel::bench::median_of;
            using tarkel::foundation::format_g;
            if (eight.peak_bytes.empty()) return;
            const std::string label = "  " + std::to_string(EIGHT_MINUTES) + " min of " +
                                      std::to_string(EIGHT_CAPSULES) + " capsules at " +
                                      std::to_string(EIGHT_RATE / 1000) + " kHz: ";
            out.write("\nubf full preset:\n" + label + "peak " + format_g(median_of(eight.peak_bytes) / 1e6, 5) +
                      " MB (bound " + format_g(EIGHT_BOUND_BYTES / 1e6, 5) + " MB: " +
                      out.verdict({{label + "peak", eight.peak_bytes, tarkel::bench::at_most(EIGHT_BOUND_BYTES)}}) +
                      "), " + format_g(median_of(eight.seconds), 4) + " s, " +
                      format_g(median_of(eight.scratch_bytes) / 1e9, 4) + " GB of scratch files made, " +
                      std::to_string(eight.peak_bytes.size()) + " rounds\n");
        });
    std::filesystem::remove(eight_wav());
    return ran ? 0 : 1;
}
