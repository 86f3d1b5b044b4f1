// The offline enhancer on a synthetic 60 s take at 48 kHz: process with every default at 4 and at 8
// capsules and with mode "offline" at 4, beside the bare STFT round trip of the same take (the
// transform of every capsule and the resynthesis of one channel), measured in the same run. After
// the usual table it prints process over real time and over the round trip, with their targets
// (single thread, defaults at 4 capsules: at most 0.25 x real time and at most 35 x the round trip),
// and how far the resident set grew during the 8-capsule run (target: at most 1 GB; the whole
// per-frame covariance history alone would take 1.5 GB). The online beamformer's refreshes, every
// 2 frames at about 3.6 ms per 513 bins, dominate the cost.
#include "bench/bench_support.h"
#include "dod_calibrator/ubf/process.h"
#include "dod_calibrator/ubf/stft.h"
#include "foundation/console.h"
#include "foundation/process_memory.h"
#include "foundation/text.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <thread>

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

// The resident set's largest growth over the runs of the 8-capsule benchmark, sampled every 5 ms.
std::optional<double> grown_bytes;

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
    if (capsules == 8 && before) grown_bytes = static_cast<double>(highest.load() - *before);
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

int main(int argc, char** argv) {
    take_of(4);  // the takes are made before anything is timed
    benchmark::RegisterBenchmark("process_60s/4_capsules", run_process, 4, "online")
        ->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
    benchmark::RegisterBenchmark("process_60s/8_capsules", run_process, 8, "online")
        ->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
    benchmark::RegisterBenchmark("process_60s/4_capsules_offline", run_process, 4, "offline")
        ->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
    benchmark::RegisterBenchmark("stft_round_trip_60s", run_round_trip)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
    tarkel::bench::RatioReporter reporter;
    if (!tarkel::bench::run_benchmarks(argc, argv, reporter)) return 1;

    using tarkel::bench::verdict;
    using tarkel::foundation::format_g;
    using tarkel::foundation::write_out;
    const auto online = reporter.seconds("process_60s/4_capsules");
    const auto trip = reporter.seconds("stft_round_trip_60s");
    if (online) {
        const double real_time = *online / SECONDS;
        write_out("\nprocess / real time, defaults at 4 capsules (target: at most 0.25): " + format_g(real_time, 3) +
                  " (" + verdict(real_time <= 0.25) + ")\n");
        if (trip) {
            const double ratio = *online / *trip;
            write_out("process / STFT round trip (target: at most 35): " + format_g(ratio, 3) + " (" +
                      verdict(ratio <= 35.0) + ")\n");
        }
    }
    for (const char* other : {"process_60s/8_capsules", "process_60s/4_capsules_offline"})
        if (const auto s = reporter.seconds(other)) write_out(std::string(other) + " / real time: " + format_g(*s / SECONDS, 3) + "\n");
    if (grown_bytes) {
        const double gb = *grown_bytes / 1e9;
        write_out("resident set growth, 8 capsules (target: at most 1 GB): " + format_g(gb, 3) + " GB (" +
                  verdict(gb <= 1.0) + ")\n");
    }
    return 0;
}
