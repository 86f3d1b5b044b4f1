// The Pellow DoA estimators' speed: a minute of B-format audio (a talker's syllable bursts as a
// plane wave over a faint independent noise) in 480-sample hops, through PellowDoaStream and
// PellowDoaLightStream on the host's compiling engine over the shipped kit module, and natively
// through the same blocks' C built into this program by clang -O2 -march=native. Prints each
// real-time factor (seconds of audio per second) and whether the estimators stay within 3x of
// native.
#include "bench/bench_support.h"
#include "bench/steady_kit_code.h"
#include "foundation/console.h"
#include "foundation/text.h"
#include "streaming/pellow.h"
#include "streaming/pellow_doa_light.h"
#include "vmblock/tarkels/pellow_doa.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using tarkel::signal::AudioView;
using tarkel::streaming::PellowDoaLightStream;
using tarkel::streaming::PellowDoaStream;
using tarkel::streaming::PellowEstimator;

constexpr std::size_t kHop = 480;
constexpr double kRate = 48000.0;
constexpr double kMinuteS = 60.0;
constexpr double kTargetNativeRatio = 3.0;

struct BFormat {
    std::array<std::vector<float>, 4> channels;  // W, X, Y, Z
    [[nodiscard]] std::size_t hops() const { return channels[0].size() / kHop; }
    [[nodiscard]] AudioView hop(std::size_t c, std::size_t h) const {
        return AudioView::vector(std::span<const float>(channels[c].data() + h * kHop, kHop));
    }
};

// Syllables of noise (0.17 s of every 0.25 s) from azimuth 60, elevation 15, plus a faint
// independent noise on every channel.
BFormat make_audio(double seconds) {
    BFormat out;
    const auto n = static_cast<std::size_t>(seconds * kRate) / kHop * kHop;
    std::uint32_t seed = 4242;
    auto noise = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    };
    const double az = 60.0 * M_PI / 180.0, el = 15.0 * M_PI / 180.0;
    const std::array<float, 4> gains{1.0f, static_cast<float>(std::cos(az) * std::cos(el)),
                                     static_cast<float>(std::sin(az) * std::cos(el)), static_cast<float>(std::sin(el))};
    for (auto& c : out.channels) c.resize(n);
    for (std::size_t t = 0; t < n; ++t) {
        const double in_syllable = std::fmod(static_cast<double>(t) / kRate, 0.25);
        const float envelope = in_syllable < 0.17 ? static_cast<float>(std::sin(M_PI * in_syllable / 0.17)) : 0.0f;
        const float s = 0.05f * envelope * noise();
        for (std::size_t c = 0; c < 4; ++c) out.channels[c][t] = gains[c] * s + 1e-4f * noise();
    }
    return out;
}

const BFormat& audio(double seconds) {
    static std::optional<BFormat> minute, second;
    auto& slot = seconds == kMinuteS ? minute : second;
    if (!slot) slot = make_audio(seconds);
    return *slot;
}

void feed(PellowEstimator& estimator, const BFormat& a) {
    for (std::size_t h = 0; h < a.hops(); ++h)
        benchmark::DoNotOptimize(estimator.chunk(a.hop(0, h), a.hop(1, h), a.hop(2, h), a.hop(3, h)));
}

template <class Estimator>
void guest(benchmark::State& bench) {
    const auto module = tarkel::bench::shipped_module_on_compiler(bench);
    if (!module) return;
    {
        Estimator warm;
        tarkel::bench::warm_until_optimised(*module, [&] { feed(warm, audio(1.0)); });
    }
    const BFormat& a = audio(kMinuteS);
    for (auto _ : bench) {
        Estimator estimator;
        feed(estimator, a);
    }
    bench.counters["audio_s"] = kMinuteS;
}

void standard_native(benchmark::State& bench) {
    const BFormat& a = audio(kMinuteS);
    std::vector<std::uint8_t> record(vmblock_rnnoise_heavy_4ch_brastle_struct_size());
    for (auto _ : bench) {
        std::fill(record.begin(), record.end(), 0);
        void* st = record.data();
        vmblock_rnnoise_heavy_4ch_brastle_create(st, 2);
        vmblock_rnnoise_heavy_4ch_brastle_init_parameters(st);
        vmblock_tarkels_doa_configure(st, 2, 1, 1, 1, 3, 0, 1, 0);
        std::array<float, 3> reading{};
        for (std::size_t h = 0; h < a.hops(); ++h) {
            vmblock_tarkels_doa_process_batch_no_output(st, a.hop(0, h).data(), a.hop(1, h).data(), a.hop(2, h).data(),
                                                        a.hop(3, h).data(), kHop, 40.0f, 10.0f);
            vmblock_tarkels_doa_get_doa(st, &reading[0], &reading[1], &reading[2]);
            benchmark::DoNotOptimize(reading.data());
        }
        vmblock_rnnoise_heavy_4ch_brastle_destroy(st);
    }
    bench.counters["audio_s"] = kMinuteS;
}

void light_native(benchmark::State& bench) {
    const BFormat& a = audio(kMinuteS);
    std::vector<std::uint8_t> record(vmblock_tarkels_doa_light_struct_size());
    for (auto _ : bench) {
        std::fill(record.begin(), record.end(), 0);
        void* st = record.data();
        vmblock_tarkels_doa_light_create(st);
        std::array<float, 3> reading{};
        for (std::size_t h = 0; h < a.hops(); ++h) {
            vmblock_tarkels_doa_light_process_batch_no_output(st, a.hop(0, h).data(), a.hop(1, h).data(),
                                                              a.hop(2, h).data(), kHop, 10.0f);
            vmblock_tarkels_doa_light_get_doa(st, &reading[0], &reading[1], &reading[2]);
            benchmark::DoNotOptimize(reading.data());
        }
    }
    bench.counters["audio_s"] = kMinuteS;
}

}  // namespace

int main(int argc, char** argv) {
    using tarkel::foundation::format_g;
    benchmark::RegisterBenchmark("standard/native", standard_native)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("standard/compiler", guest<PellowDoaStream>)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("light/native", light_native)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("light/compiler", guest<PellowDoaLightStream>)->Unit(benchmark::kMillisecond);
    tarkel::bench::RatioReporter reporter;
    if (!tarkel::bench::run_benchmarks(argc, argv, reporter)) return 1;

    std::string summary = "\n";
    for (const char* which : {"standard", "light"}) {
        auto real_time = [&](const char* where) -> std::optional<double> {
            const auto seconds = reporter.seconds(std::string(which) + "/" + where);
            if (!seconds || *seconds <= 0) return std::nullopt;
            return kMinuteS / *seconds;
        };
        const auto native = real_time("native");
        const auto compiler = real_time("compiler");
        summary += std::string("Pellow DoA ") + which + ": native " +
                   (native ? format_g(*native, 4) + "x real time" : "not measured") + ", compiler " +
                   (compiler ? format_g(*compiler, 4) + "x real time" : "not measured") + "\n";
        if (native && compiler)
            summary += "  target: the compiler within " + format_g(kTargetNativeRatio, 2) + "x of native: " +
                       tarkel::bench::verdict(*native / *compiler <= kTargetNativeRatio) + " (" +
                       format_g(*native / *compiler, 3) + "x)\n";
    }
    tarkel::foundation::write_out(summary);
    return 0;
}
