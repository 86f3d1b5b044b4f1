// The offline enhancer on a synthetic 60 s take at 48 kHz: process with every default at 4 and at 8
// capsules and with mode "offline" at 4, beside the bare STFT round trip of the same take (the
// transform of every capsule and the resynthesis of one channel), measured in the same run. After
// the usual table it prints process over real time and over the round trip, with their targets
// (single thread, defaults at 4 capsules: at most 0.25 x real time and at most 35 x the round trip),
// and how far the resident set grew during the 8-capsule run (target: at most 1 GB; the whole
// per-frame covariance history alone would take 1.5 GB). The online beamformer's refreshes, every
// 2 frames at about 3.6 ms per 513 bins, dominate the cost.
//
// Then the command line's own run, the "full" preset found blind at 8 capsules (dereverberation
// on), on one thread and on every core in rounds that alternate which goes first, so that both
// see the same moment of a shared machine: the median speed of each in multiples of real time
// (targets: at least 6 on one thread, at least 15 on every core) and the machine's load average
// while they ran.
//
// Last, the peak resident set of that run with the spectrum held in single precision (float32,
// the default) and in double, each in a process of its own that makes the take and runs once, in
// rounds alternating which goes first: the medians and their ratio (target: single below double).
//
// Each pass of the program runs every one of these once (a round of each); the passes go on while a
// verdict is unsettled and the program's time allows.
#include "bench/bench_support.h"
#include "bench/side_process.h"
#include "dod_calibrator/ubf/process.h"
#include "dod_calibrator/ubf/product/presets.h"
#include "dod_calibrator/ubf/stft.h"
#include "foundation/console.h"
#include "foundation/index_workers.h"
#include "foundation/process_memory.h"
#include "foundation/text.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using tarkel::ubf::NdArray;
using tarkel::ubf::Shape;

constexpr std::int64_t RATE = 48000;
constexpr double SECONDS = 60.0;

// A talker (harmonics of a gliding 120-220 Hz fundamental under a 4 Hz syllable envelope, pausing
// one second in four) reaching each capsule with its own delay and gain, under independent noise
// 30 dB down.
NdArray<double> take(std::size_t capsules) {
    const auto n = static_cast<std::size_t>(SECONDS * RATE);
    NdArray<double> x(Shape{n, capsules});
    std::mt19937 gen(7);
    std::normal_distribution<double> noise(0.0, 0.003);
    double phase = 0.0;
    std::vector<double> talker(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / RATE;
        phase += 2.0 * std::numbers::pi * (170.0 + 50.0 * std::sin(0.7 * t)) / RATE;
        double s = 0.0;
        for (int k = 1; k <= 12; ++k) s += std::sin(k * phase) / k;
        const double envelope = std::fmod(t, 4.0) < 3.0 ? std::pow(std::sin(std::numbers::pi * 4.0 * t), 2.0) : 0.0;
        talker[i] = 0.05 * envelope * s;
    }
    for (std::size_t m = 0; m < capsules; ++m) {
        const std::size_t delay = 3 * m;
        const double gain = 1.0 - 0.05 * static_cast<double>(m);
        for (std::size_t i = 0; i < n; ++i) x(i, m) = gain * (i >= delay ? talker[i - delay] : 0.0) + noise(gen);
    }
    return x;
}

const NdArray<double>& take_of(std::size_t capsules) {
    static const NdArray<double> four = take(4), eight = take(8);
    return capsules == 4 ? four : eight;
}

// The resident set's largest growth over each pass's run of the 8-capsule benchmark, sampled every
// 5 ms.
std::vector<double> grown_bytes;

void run_process(benchmark::State& state, std::size_t capsules, const char* mode) {
    const NdArray<double>& x = take_of(capsules);
    tarkel::ubf::UBFConfig cfg;
    cfg.mode = mode;
    const std::optional<std::uint64_t> before = tarkel::foundation::resident_set_bytes();
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> highest{before.value_or(0)};
    std::thread sampler([&] {
        while (!done) {
            if (const auto now = tarkel::foundation::resident_set_bytes(); now && *now > highest) highest = *now;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    for (auto _ : state) {
        const tarkel::ubf::ProcessResult r = tarkel::ubf::process(x, RATE, cfg);
        benchmark::DoNotOptimize(r.y.data());
    }
    done = true;
    sampler.join();
    if (capsules == 8 && before) grown_bytes.push_back(static_cast<double>(highest.load() - *before));
}

// The seconds of each side's rounds.
std::vector<double> one_thread_s, all_cores_s;

// The "full" preset as the command line runs it without spans (blind, no reference EQ), the
// spectrum in single precision or in double.
tarkel::ubf::UBFConfig full_preset(bool float32) {
    tarkel::ubf::PresetRecord record = tarkel::ubf::preset("full");
    tarkel::ubf::lay_over(record, {{"calib_blind", true}, {"ref_eq", false}, {"float32", float32}});
    return tarkel::ubf::make_config(record);
}

void run_full_paired(benchmark::State& state) {
    const NdArray<double>& x = take_of(8);
    const tarkel::ubf::UBFConfig cfg = full_preset(true);
    tarkel::ubf::ProcessOptions options;
    options.return_debug = true;
    const auto timed = [&](std::size_t threads) {
        options.threads = threads;
        const auto start = std::chrono::steady_clock::now();
        const tarkel::ubf::ProcessResult r = tarkel::ubf::process(x, RATE, cfg, options);
        benchmark::DoNotOptimize(r.y.data());
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    bool one_first = true;
    for (auto _ : state) {
        double one = 0, all = 0;
        if (one_first) {
            one = timed(1);
            all = timed(tarkel::foundation::machine_cores());
        } else {
            all = timed(tarkel::foundation::machine_cores());
            one = timed(1);
        }
        one_first = !one_first;
        one_thread_s.push_back(one);
        all_cores_s.push_back(all);
        state.SetIterationTime(one + all);
    }
}

void run_round_trip(benchmark::State& state) {
    const NdArray<double>& x = take_of(4);
    for (auto _ : state) {
        const NdArray<tarkel::ubf::cd> X = tarkel::ubf::stft(x, 1024, 512);
        const NdArray<double> y = tarkel::ubf::istft(X.channel(0), 1024, 512, x.dim(0));
        benchmark::DoNotOptimize(y.data());
    }
}

}  // namespace

// A process of its own: the 8-capsule take through the full preset, then "peak=" its peak
// resident set in bytes.
int peak_side(bool float32) {
    const NdArray<double> x = take(8);
    const tarkel::ubf::ProcessResult r = tarkel::ubf::process(x, RATE, full_preset(float32));
    benchmark::DoNotOptimize(r.y.data());
    std::printf("peak=%llu\n",
                static_cast<unsigned long long>(tarkel::foundation::peak_resident_set_bytes().value_or(0)));
    return 0;
}

std::vector<double> single_peaks, double_peaks;

double side_peak(bool float32) {
    return tarkel::bench::side_figures({"--peak-side", float32 ? "single" : "double"}, "peak", std::chrono::minutes(10))
        .at("peak");
}

void run_peak_paired(benchmark::State& state) {
    bool single_first = true;
    for (auto _ : state) {
        try {
            if (single_first) {
                single_peaks.push_back(side_peak(true));
                double_peaks.push_back(side_peak(false));
            } else {
                double_peaks.push_back(side_peak(false));
                single_peaks.push_back(side_peak(true));
            }
        } catch (const std::exception& failure) {
            state.SkipWithError(failure.what());
            return;
        }
        single_first = !single_first;
    }
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--peak-side") return peak_side(std::string(argv[2]) == "single");
    take_of(4);  // the takes are made before anything is timed
    benchmark::RegisterBenchmark("process_60s/4_capsules", run_process, 4, "online")
        ->Unit(benchmark::kSecond)
        ->UseRealTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark("process_60s/8_capsules", run_process, 8, "online")
        ->Unit(benchmark::kSecond)
        ->UseRealTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark("process_60s/4_capsules_offline", run_process, 4, "offline")
        ->Unit(benchmark::kSecond)
        ->UseRealTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark("stft_round_trip_60s", run_round_trip)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(2.0);
    benchmark::RegisterBenchmark("ubf_full_60s/8_capsules_one_thread_and_all_cores", run_full_paired)
        ->Unit(benchmark::kSecond)
        ->UseManualTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark("ubf_full_60s/8_capsules_peak_single_and_double", run_peak_paired)
        ->Unit(benchmark::kSecond)
        ->UseRealTime()
        ->Iterations(1);
    tarkel::bench::RatioReporter reporter;
    return tarkel::bench::run_benchmarks(
               argc, argv, reporter, {.least = 3},
               [&](tarkel::bench::Summary& out) {
                   using tarkel::bench::at_least;
                   using tarkel::bench::at_most;
                   using tarkel::bench::median_of;
                   using tarkel::bench::per_round;
                   using tarkel::foundation::format_g;
                   const std::vector<double> online = reporter.rounds("process_60s/4_capsules");
                   if (!online.empty()) {
                       const std::vector<double> real_time = per_round(online, [](double s) { return s / SECONDS; });
                       out.write("\nprocess / real time, defaults at 4 capsules (target: at most 0.25): " +
                                 format_g(median_of(real_time), 3) + " (" +
                                 out.verdict({{"process / real time", real_time, at_most(0.25)}}) + ")\n");
                       const std::vector<double> trip =
                           reporter.ratio_rounds("process_60s/4_capsules", "stft_round_trip_60s");
                       if (!trip.empty())
                           out.write("process / STFT round trip (target: at most 35): " + format_g(median_of(trip), 3) +
                                     " (" + out.verdict({{"process / STFT round trip", trip, at_most(35.0)}}) + ")\n");
                   }
                   for (const char* other : {"process_60s/8_capsules", "process_60s/4_capsules_offline"})
                       if (const auto s = reporter.seconds(other))
                           out.write(std::string(other) + " / real time: " + format_g(*s / SECONDS, 3) + "\n");
                   if (!grown_bytes.empty()) {
                       const std::vector<double> gb = per_round(grown_bytes, [](double bytes) { return bytes / 1e9; });
                       out.write(
                           "resident set growth, 8 capsules (target: at most 1 GB): " + format_g(median_of(gb), 3) +
                           " GB (" + out.verdict({{"resident set growth GB", gb, at_most(1.0)}}) + ")\n");
                   }
                   if (!one_thread_s.empty()) {
                       const auto speed = [](double seconds) { return SECONDS / seconds; };
                       const std::vector<double> one = per_round(one_thread_s, speed),
                                                 all = per_round(all_cores_s, speed);
                       out.write("\nubf full preset, 8 capsules, " + std::to_string(one_thread_s.size()) +
                                 " alternating rounds:\n");
                       out.write("  one thread: " + format_g(median_of(one), 3) +
                                 " x real time (target: at least 6) (" +
                                 out.verdict({{"ubf full one thread", one, at_least(6.0)}}) + ")\n");
                       out.write("  every core: " + format_g(median_of(all), 3) +
                                 " x real time (target: at least 15) (" +
                                 out.verdict({{"ubf full every core", all, at_least(15.0)}}) + ")\n");
                   }
                   const std::vector<double> ratios = per_round(
                       single_peaks, double_peaks, [](double single, double twice) { return single / twice; });
                   if (!ratios.empty())
                       out.write("\nubf full preset, 8 capsules, peak resident set over " +
                                 std::to_string(ratios.size()) + " alternating rounds: float32 " +
                                 format_g(median_of(single_peaks) / 1e6, 4) + " MB, double " +
                                 format_g(median_of(double_peaks) / 1e6, 4) + " MB, ratio " +
                                 format_g(median_of(ratios), 3) + " (target: below 1: " +
                                 out.verdict({{"peak float32 / double", ratios, at_most(1.0)}}) + ")\n");
               })
               ? 0
               : 1;
}
