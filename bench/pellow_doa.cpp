// The Pellow DoA estimators' speed: a minute of B-format audio (a talker's syllable bursts as a
// plane wave over a faint independent noise) in 480-sample hops, through PellowDoaStream and
// PellowDoaLightStream on the host's compiling engine over the shipped kit module, and natively
// through the same blocks' C built into this program by clang -O2 -march=native, the two sides
// paired a second of audio at a time (PairedRounds); and so again against a native build without
// fused multiply-adds (-ffp-contract=off), which WebAssembly's arithmetic cannot use. Prints each
// real-time factor (seconds of audio per second), the median round's ratio with its spread, and
// whether the estimators stay within 1.15x of each native build.
#include "vmblock/tarkels/pellow_doa.h"
#include "bench/bench_support.h"
#include "bench/steady_kit_code.h"
#include "foundation/console.h"
#include "foundation/text.h"
#include "streaming/pellow.h"
#include "streaming/pellow_doa_light.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The same blocks built with -ffp-contract=off, their definitions renamed to end in _uncontracted.
extern "C" {
uint32_t vmblock_rnnoise_heavy_4ch_brastle_struct_size_uncontracted(void);
int32_t vmblock_rnnoise_heavy_4ch_brastle_create_uncontracted(void* st, int32_t filter_choice);
void vmblock_rnnoise_heavy_4ch_brastle_init_parameters_uncontracted(void* st);
void vmblock_rnnoise_heavy_4ch_brastle_destroy_uncontracted(void* st);
void vmblock_tarkels_doa_configure_uncontracted(void* st, int32_t filter_choice, int32_t auto_mode, int32_t doa_on,
                                                int32_t elevation, int32_t channels, int32_t reserved_a,
                                                int32_t speech_only, int32_t reserved_b);
void vmblock_tarkels_doa_process_batch_no_output_uncontracted(void* st, const float* w, const float* x, const float* y,
                                                              const float* z, uint32_t n, float w_gain, float xyz_gain);
void vmblock_tarkels_doa_get_doa_uncontracted(const void* st, float* azimuth, float* elevation, float* intensity);
uint32_t vmblock_tarkels_doa_light_struct_size_uncontracted(void);
int32_t vmblock_tarkels_doa_light_create_uncontracted(void* st);
void vmblock_tarkels_doa_light_process_batch_no_output_uncontracted(void* st, const float* w, const float* x,
                                                                    const float* y, uint32_t n, float gain);
void vmblock_tarkels_doa_light_get_doa_uncontracted(const void* st, float* azimuth, float* elevation,
                                                    float* voice_activity);
}

namespace {

using tarkel::signal::AudioView;
using tarkel::streaming::PellowDoaLightStream;
using tarkel::streaming::PellowDoaStream;
using tarkel::streaming::PellowEstimator;

constexpr std::size_t kHop = 480;
constexpr double kRate = 48000.0;
constexpr double kMinuteS = 60.0;
constexpr double kTargetNativeRatio = 1.15;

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

/// Hops of audio each side runs in a round of the pairing: a second.
constexpr std::size_t kRoundHops = 100;
constexpr double kRoundS = static_cast<double>(kRoundHops * kHop) / kRate;

/// One native build of the blocks' C: its entry points.
struct NativeBuild {
    const char* name;
    uint32_t (*struct_size)();
    int32_t (*create)(void*, int32_t);
    void (*init_parameters)(void*);
    void (*destroy)(void*);
    void (*configure)(void*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
    void (*process_batch)(void*, const float*, const float*, const float*, const float*, uint32_t, float, float);
    void (*get_doa)(const void*, float*, float*, float*);
    uint32_t (*light_struct_size)();
    int32_t (*light_create)(void*);
    void (*light_process_batch)(void*, const float*, const float*, const float*, uint32_t, float);
    void (*light_get_doa)(const void*, float*, float*, float*);
    const char* against;  // how a line names the pairing with it
};
constexpr NativeBuild kNative{"native",
                              vmblock_rnnoise_heavy_4ch_brastle_struct_size,
                              vmblock_rnnoise_heavy_4ch_brastle_create,
                              vmblock_rnnoise_heavy_4ch_brastle_init_parameters,
                              vmblock_rnnoise_heavy_4ch_brastle_destroy,
                              vmblock_tarkels_doa_configure,
                              vmblock_tarkels_doa_process_batch_no_output,
                              vmblock_tarkels_doa_get_doa,
                              vmblock_tarkels_doa_light_struct_size,
                              vmblock_tarkels_doa_light_create,
                              vmblock_tarkels_doa_light_process_batch_no_output,
                              vmblock_tarkels_doa_light_get_doa,
                              "native"};
constexpr NativeBuild kNativeUncontracted{
    "native_uncontracted",
    vmblock_rnnoise_heavy_4ch_brastle_struct_size_uncontracted,
    vmblock_rnnoise_heavy_4ch_brastle_create_uncontracted,
    vmblock_rnnoise_heavy_4ch_brastle_init_parameters_uncontracted,
    vmblock_rnnoise_heavy_4ch_brastle_destroy_uncontracted,
    vmblock_tarkels_doa_configure_uncontracted,
    vmblock_tarkels_doa_process_batch_no_output_uncontracted,
    vmblock_tarkels_doa_get_doa_uncontracted,
    vmblock_tarkels_doa_light_struct_size_uncontracted,
    vmblock_tarkels_doa_light_create_uncontracted,
    vmblock_tarkels_doa_light_process_batch_no_output_uncontracted,
    vmblock_tarkels_doa_light_get_doa_uncontracted,
    "native built without fused multiply-adds (-ffp-contract=off, as WebAssembly must compute)"};
constexpr const NativeBuild* kNativeBuilds[] = {&kNative, &kNativeUncontracted};

/// The compiler against each native build on each estimator, by "standard/native",
/// "light/native_uncontracted" and the like.
std::map<std::string, tarkel::bench::PairedRounds> g_paired;

void feed(PellowEstimator& estimator, const BFormat& a, std::size_t first, std::size_t last) {
    for (std::size_t h = first; h < last; ++h)
        benchmark::DoNotOptimize(estimator.chunk(a.hop(0, h), a.hop(1, h), a.hop(2, h), a.hop(3, h)));
}

/// The standard estimator natively, set up as PellowDoaStream sets up the module's.
class NativeStandard {
public:
    explicit NativeStandard(const NativeBuild& build) : build_(build), record_(build.struct_size()) {
        build_.create(record_.data(), 2);
        build_.init_parameters(record_.data());
        build_.configure(record_.data(), 2, 1, 1, 1, 3, 0, 1, 0);
    }
    ~NativeStandard() { build_.destroy(record_.data()); }
    NativeStandard(const NativeStandard&) = delete;
    NativeStandard& operator=(const NativeStandard&) = delete;
    void feed(const BFormat& a, std::size_t first, std::size_t last) {
        std::array<float, 3> reading{};
        for (std::size_t h = first; h < last; ++h) {
            build_.process_batch(record_.data(), a.hop(0, h).data(), a.hop(1, h).data(), a.hop(2, h).data(),
                                 a.hop(3, h).data(), kHop, 40.0f, 10.0f);
            build_.get_doa(record_.data(), &reading[0], &reading[1], &reading[2]);
            benchmark::DoNotOptimize(reading.data());
        }
    }

private:
    const NativeBuild& build_;
    std::vector<std::uint8_t> record_;  // zeroed, as the module's allocator hands it over
};

/// The light estimator natively, set up as PellowDoaLightStream sets up the module's.
class NativeLight {
public:
    explicit NativeLight(const NativeBuild& build) : build_(build), record_(build.light_struct_size()) {
        build_.light_create(record_.data());
    }
    void feed(const BFormat& a, std::size_t first, std::size_t last) {
        std::array<float, 3> reading{};
        for (std::size_t h = first; h < last; ++h) {
            build_.light_process_batch(record_.data(), a.hop(0, h).data(), a.hop(1, h).data(), a.hop(2, h).data(), kHop,
                                       10.0f);
            build_.light_get_doa(record_.data(), &reading[0], &reading[1], &reading[2]);
            benchmark::DoNotOptimize(reading.data());
        }
    }

private:
    const NativeBuild& build_;
    std::vector<std::uint8_t> record_;
};

/// The estimator on the host's compiling engine against its native build in paired rounds
/// (PairedRounds): both run through the minute a second at a time, and start afresh after it.
template <class Estimator, class Native>
void paired(benchmark::State& bench, const char* which, const NativeBuild* build) {
    const auto module = tarkel::bench::shipped_module_on_compiler(bench);
    if (!module) return;
    {
        Estimator warm;
        tarkel::bench::warm_until_optimised(*module, [&] { feed(warm, audio(1.0), 0, audio(1.0).hops()); });
    }
    const BFormat& a = audio(kMinuteS);
    tarkel::bench::PairedRounds& rounds = g_paired[std::string(which) + "/" + build->name];
    std::optional<Estimator> guest;
    std::optional<Native> native;
    std::size_t at = a.hops();
    for (auto _ : bench) {
        if (at == a.hops()) {
            guest.emplace();
            native.emplace(*build);
            at = 0;
        }
        const std::size_t end = std::min(at + kRoundHops, a.hops());
        rounds.round(
            bench, [&] { native->feed(a, at, end); }, [&] { feed(*guest, a, at, end); });
        at = end;
    }
}

}  // namespace

int main(int argc, char** argv) {
    using tarkel::foundation::format_g;
    const auto rounds_a_minute = static_cast<benchmark::IterationCount>(kMinuteS / kRoundS);
    for (const NativeBuild* build : kNativeBuilds) {
        const std::string suffix = build == &kNative ? "" : "_uncontracted";
        benchmark::RegisterBenchmark(("standard/paired" + suffix).c_str(), paired<PellowDoaStream, NativeStandard>,
                                     "standard", build)
            ->UseManualTime()
            ->Iterations(rounds_a_minute)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("light/paired" + suffix).c_str(), paired<PellowDoaLightStream, NativeLight>,
                                     "light", build)
            ->UseManualTime()
            ->Iterations(rounds_a_minute)
            ->Unit(benchmark::kMillisecond);
    }
    tarkel::bench::RatioReporter reporter;
    return tarkel::bench::run_benchmarks(
               argc, argv, reporter, {},
               [&](tarkel::bench::Summary& out) {
                   out.write("\n");
                   for (const char* which : {"standard", "light"}) {
                       for (const NativeBuild* build : kNativeBuilds) {
                           const auto found = g_paired.find(std::string(which) + "/" + build->name);
                           if (found == g_paired.end() || found->second.empty()) {
                               const std::string benchmark =
                                   std::string(which) + "/paired" + (build == &kNative ? "" : "_uncontracted");
                               out.write(std::string("Pellow DoA ") + which + " against " + build->against + ": " +
                                         out.not_measured(benchmark) + "\n");
                               continue;
                           }
                           const tarkel::bench::PairedRounds& rounds = found->second;
                           const double audio_s = static_cast<double>(rounds.rounds()) * kRoundS;
                           out.write(std::string("Pellow DoA ") + which + ": " + build->name + " " +
                                     format_g(audio_s / rounds.baseline_seconds(), 4) + "x real time, compiler " +
                                     format_g(audio_s / rounds.measured_seconds(), 4) + "x real time\n" +
                                     "  compiler in " + std::to_string(rounds.rounds()) + " rounds alternating with " +
                                     build->against + ": " + rounds.spread() + "\n" + "  target: the compiler within " +
                                     format_g(kTargetNativeRatio, 3) + "x of " + build->against + ": " +
                                     out.verdict({{std::string(which) + " compiler / " + build->name, rounds.ratios(),
                                                   tarkel::bench::at_most(kTargetNativeRatio)}}) +
                                     " (" + format_g(rounds.ratio(0.5), 3) + "x, the median round)\n");
                       }
                   }
               })
               ? 0
               : 1;
}
