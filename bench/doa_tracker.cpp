// The DoA tracker block's speed: a minute of hops of a talker through the tracker block of the
// shipped kit module on the compiling back end, and natively from the same C built into this
// program by clang -O2 -march=native, on both search grids, the two sides paired a second of
// audio at a time (PairedRounds), and so again against a native build without fused multiply-adds
// (-ffp-contract=off), which WebAssembly's arithmetic cannot use; the interpreter's figure beside
// them on a shorter stretch. Then
// the whole-recording sweep (track_timeline) over five minutes of 12-channel audio on the host's
// compiling engine. Prints each real-time factor (seconds of audio tracked per second) and
// whether the targets are met: the compiler at least 13 times real time and within 1.15x of native,
// the sweep at least 13 times real time; and the sweep's slowdown against the block alone.
#include "vmblock/tarkels/doa_tracker.h"
#include "bench/bench_support.h"
#include "bench/quiet_linker.h"
#include "bench/steady_kit_code.h"
#include "doa/doa_timeline.h"
#include "foundation/console.h"
#include "foundation/file_io.h"
#include "foundation/text.h"
#include "plugin_hosts/wasm_runtime.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The same block built with -ffp-contract=off, its definitions renamed to end in _uncontracted.
extern "C" {
void* rnnoise_model_from_file_name_bin_heavy_uncontracted(const char* name);
void rnnoise_model_free_heavy_uncontracted(void* model);
int32_t vmblock_spaced_cardioids_doa_set_search_grid_uncontracted(int32_t code, int32_t points);
void* vmblock_spaced_cardioids_doa_create_v3_uncontracted(void* model);
int32_t vmblock_spaced_cardioids_doa_process_block_uncontracted(void* doa, const float* rows, void* tracks,
                                                                void* directions);
void vmblock_spaced_cardioids_doa_destroy_uncontracted(void* doa);
}

namespace {

using wasm_rt::BackendChoice;
using wasm_rt::Value;

constexpr int kHop = 128;
constexpr int kRows = 8;
constexpr double kRate = 48000.0;
constexpr double kMinuteS = 60.0;
constexpr double kInterpreterS = 2.0;  // the interpreter is slow: a shorter stretch
constexpr double kSweepS = 300.0;      // a five-minute take
constexpr int kTakeChannels = 12;      // the Quonn board's raw capture
constexpr double kTargetRealTime = 13.0;
constexpr double kTargetNativeRatio = 1.15;

struct Grid {
    const char* name;
    int code;
};
constexpr Grid kGrids[] = {{"halfsphere", 0}, {"ring", 1}};

// `seconds` of hops: syllable-like bursts of noise reaching the four cardioids 0, 2, 3 and 1
// samples apart, over a faint independent noise, so the voice gate opens and closes as on speech.
std::vector<float> make_hops(double seconds) {
    std::vector<float> rows;
    const auto n_hops = static_cast<std::size_t>(seconds * kRate / kHop);
    const std::size_t frames = n_hops * kHop + 8;
    std::uint32_t seed = 12345;
    auto noise = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    };
    std::vector<float> source(frames);
    for (std::size_t t = 0; t < frames; ++t) {
        const double in_syllable = std::fmod(static_cast<double>(t) / kRate, 0.25);
        const float envelope = in_syllable < 0.17 ? static_cast<float>(std::sin(M_PI * in_syllable / 0.17)) : 0.0f;
        source[t] = 0.3f * envelope * noise();
    }
    const int delays[4] = {0, 2, 3, 1};
    rows.reserve(n_hops * kRows * kHop);
    for (std::size_t h = 0; h < n_hops; ++h)
        for (int r = 0; r < kRows; ++r)
            for (int n = 0; n < kHop; ++n)
                rows.push_back((r % 2 ? source[h * kHop + n + 8 - delays[r / 2]] : 0.0f) + 3e-4f * noise());
    return rows;
}

// make_hops, made once for each length.
const std::vector<float>& hops(double seconds) {
    static std::map<double, std::vector<float>> made;
    auto& rows = made[seconds];
    if (rows.empty()) rows = make_hops(seconds);
    return rows;
}

std::size_t hop_count(const std::vector<float>& rows) { return rows.size() / (kRows * kHop); }

/// The gain the hops are fed at: 1, read at run time as the DoA engine reads the user's.
float feed_gain() {
    static float gain = 1.0f;
    benchmark::DoNotOptimize(gain);
    return gain;
}

/// Hop `h` of `rows` times `gain` into the block at `into`, as the DoA engine builds a block from
/// the recording's rows for either side: natively in a block of the host's, on the compiler
/// straight in the module's memory.
void put_hop(const std::vector<float>& rows, std::size_t h, float gain, std::uint8_t* into) {
    const float* hop = rows.data() + h * kRows * kHop;
    for (int s = 0; s < kRows * kHop; ++s) {
        const float value = hop[s] * gain;
        std::memcpy(into + static_cast<std::size_t>(s) * sizeof(float), &value, sizeof(float));
    }
}

// ---- natively ----

/// One native build of the block's C: its entry points.
struct NativeBuild {
    const char* name;
    void* (*model_from_file_name)(const char*);
    void (*model_free)(void*);
    int32_t (*set_search_grid)(int32_t, int32_t);
    void* (*create)(void*);
    int32_t (*process_block)(void*, const float*, void*, void*);
    void (*destroy)(void*);
    const char* against;  // how a line names the pairing with it
};
constexpr NativeBuild kNative{"native",
                              rnnoise_model_from_file_name_bin_heavy,
                              rnnoise_model_free_heavy,
                              vmblock_spaced_cardioids_doa_set_search_grid,
                              vmblock_spaced_cardioids_doa_create_v3,
                              vmblock_spaced_cardioids_doa_process_block,
                              vmblock_spaced_cardioids_doa_destroy,
                              "native"};
constexpr NativeBuild kNativeUncontracted{
    "native_uncontracted",
    rnnoise_model_from_file_name_bin_heavy_uncontracted,
    rnnoise_model_free_heavy_uncontracted,
    vmblock_spaced_cardioids_doa_set_search_grid_uncontracted,
    vmblock_spaced_cardioids_doa_create_v3_uncontracted,
    vmblock_spaced_cardioids_doa_process_block_uncontracted,
    vmblock_spaced_cardioids_doa_destroy_uncontracted,
    "native built without fused multiply-adds (-ffp-contract=off, as WebAssembly must compute)"};
constexpr const NativeBuild* kNativeBuilds[] = {&kNative, &kNativeUncontracted};

/// The tracker natively: the same block's C, fed its hops as the module is.
class NativeTracker {
public:
    NativeTracker(const NativeBuild& build, void* model) : build_(build), doa_(build.create(model)) {}
    ~NativeTracker() { build_.destroy(doa_); }
    NativeTracker(const NativeTracker&) = delete;
    NativeTracker& operator=(const NativeTracker&) = delete;
    void run(const std::vector<float>& rows, std::size_t first, std::size_t last) {
        const float gain = feed_gain();
        for (std::size_t h = first; h < last; ++h) {
            put_hop(rows, h, gain, reinterpret_cast<std::uint8_t*>(block_.data()));
            build_.process_block(doa_, block_.data(), tracks_.data(), directions_.data());
        }
        benchmark::DoNotOptimize(tracks_.data());
    }

private:
    const NativeBuild& build_;
    void* doa_;
    std::array<float, kRows * kHop> block_{};
    std::array<std::uint8_t, 60> tracks_{};
    std::array<std::uint8_t, 32> directions_{};
};

// ---- in the shipped module ----

const wasm_rt::Engine* engine(BackendChoice backend, std::string* missing) {
    static std::map<BackendChoice, std::optional<wasm_rt::Engine>> made;
    static std::map<BackendChoice, std::string> why;
    if (!made.contains(backend)) {
        try {
            wasm_rt::CodeCacheConfig no_cache;
            no_cache.enabled = false;
            made[backend].emplace(wasm_rt::EngineConfig{.backend = backend, .code_cache = no_cache});
        } catch (const wasm_rt::Error& error) {
            made[backend].reset();
            why[backend] = error.what();
        }
    }
    *missing = why[backend];
    return made[backend] ? &*made[backend] : nullptr;
}

/// One tracker in a fresh instance of the shipped module, fed through the instance's memory as
/// the DoA engine feeds it: the hop built in place, one call, one read a hop.
struct GuestTracker {
    GuestTracker(const wasm_rt::Engine& engine, const wasm_rt::Module& module, int grid)
        : store(engine),
          instance(tarkel::bench::quiet_linker(engine, module).instantiate(store, module)),
          memory(instance.memory("memory")),
          process(instance.func("vmblock_spaced_cardioids_doa_process_block")) {
        if (instance.has_export("_initialize")) instance.func("_initialize").call({});
        auto malloc = [&](std::uint32_t size) { return instance.func("vmblock_malloc").call({Value::u32(size)})[0]; };
        instance.func("vmblock_spaced_cardioids_doa_set_search_grid").call({Value::i32(grid), Value::i32(0)});
        const Value name = malloc(8);
        memory.write(name.u32(), std::vector<std::uint8_t>{'m', 'i', 'n', 'i', 0});
        const Value model = instance.func("rnnoise_model_from_file_name_bin_heavy").call({name})[0];
        doa = instance.func("vmblock_spaced_cardioids_doa_create_v3").call({model})[0];
        input = malloc(kRows * kHop * 4);
        tracks = malloc(60);
        directions = malloc(32);
    }
    void run(const std::vector<float>& rows, std::size_t first, std::size_t last) {
        std::array<std::uint8_t, 60> out{};
        const float gain = feed_gain();
        for (std::size_t h = first; h < last; ++h) {
            put_hop(rows, h, gain, memory.bytes(input.u32(), kRows * kHop * sizeof(float)).data());
            process.call({doa, input, tracks, directions});
            memory.read(tracks.u32(), out);
            benchmark::DoNotOptimize(out.data());
        }
    }

    wasm_rt::Store store;
    wasm_rt::Instance instance;
    wasm_rt::Memory memory;
    wasm_rt::Func process;
    Value doa = Value::i32(0), input = doa, tracks = doa, directions = doa;
};

/// The shipped module on `backend`'s engine; none, with the reason handed to `bench`, where this
/// machine cannot make the engine.
std::optional<wasm_rt::Module> shipped_module(benchmark::State& bench, BackendChoice backend) {
    std::string missing;
    const wasm_rt::Engine* on = engine(backend, &missing);
    if (!on) {
        bench.SkipWithError(missing.c_str());
        return std::nullopt;
    }
    const std::string bytes = tarkel::foundation::read_file(DOA_TRACKER_SHIPPED_KIT);
    return wasm_rt::Module::compile(*on, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

void tracker_interpreter(benchmark::State& bench, Grid grid) {
    const auto module = shipped_module(bench, BackendChoice::interpreter);
    if (!module) return;
    const auto& rows = hops(kInterpreterS);
    for (auto _ : bench) {
        GuestTracker tracker(module->engine(), *module, grid.code);
        tracker.run(rows, 0, hop_count(rows));
    }
    bench.counters["audio_s"] = kInterpreterS;
}

/// Hops each side runs in a round of the pairing: a second of audio.
constexpr std::size_t kRoundHops = static_cast<std::size_t>(kRate) / kHop;
constexpr double kRoundS = static_cast<double>(kRoundHops * kHop) / kRate;

/// The compiler against each native build on each grid, by "ring/native",
/// "halfsphere/native_uncontracted" and the like.
std::map<std::string, tarkel::bench::PairedRounds> g_paired;

/// The tracker on the compiling engine against its native build in paired rounds (PairedRounds):
/// both run through the minute a second at a time, and start afresh after it.
void tracker_paired(benchmark::State& bench, Grid grid, const NativeBuild* build) {
    const auto module = shipped_module(bench, BackendChoice::compiler);
    if (!module) return;
    {
        GuestTracker warm(module->engine(), *module, grid.code);
        tarkel::bench::warm_until_optimised(*module, [&] { warm.run(hops(1.0), 0, hop_count(hops(1.0))); });
    }
    const auto& rows = hops(kMinuteS);
    build->set_search_grid(grid.code, 0);
    void* model = build->model_from_file_name("mini");
    tarkel::bench::PairedRounds& rounds = g_paired[std::string(grid.name) + "/" + build->name];
    std::optional<GuestTracker> guest;
    std::optional<NativeTracker> native;
    std::size_t at = hop_count(rows);
    for (auto _ : bench) {
        if (at + kRoundHops > hop_count(rows)) {
            guest.reset();
            native.reset();
            guest.emplace(module->engine(), *module, grid.code);
            native.emplace(*build, model);
            at = 0;
        }
        const std::size_t end = at + kRoundHops;
        rounds.round(
            bench, [&] { native->run(rows, at, end); }, [&] { guest->run(rows, at, end); });
        at = end;
    }
    native.reset();
    build->model_free(model);
}

// ---- the whole-recording sweep ----

// `seconds` of the board's 12-channel capture, frames x channels: the hops' eight rows, then four
// more channels of faint noise.
std::vector<float> take(double seconds) {
    const std::vector<float> rows = make_hops(seconds);
    const std::size_t n_hops = hop_count(rows);
    std::vector<float> audio(n_hops * kHop * kTakeChannels);
    std::uint32_t seed = 99;
    for (std::size_t h = 0; h < n_hops; ++h)
        for (int n = 0; n < kHop; ++n) {
            float* frame = audio.data() + (h * kHop + static_cast<std::size_t>(n)) * kTakeChannels;
            for (int r = 0; r < kRows; ++r) frame[r] = rows[(h * kRows + static_cast<std::size_t>(r)) * kHop + n];
            for (int c = kRows; c < kTakeChannels; ++c) {
                seed = seed * 1664525u + 1013904223u;
                frame[c] = 3e-4f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
            }
        }
    return audio;
}

tarkel::doa::DoaTimeline sweep(const std::vector<float>& audio) {
    return tarkel::doa::track_timeline(
        tarkel::signal::AudioView::matrix(audio.data(), audio.size() / kTakeChannels, kTakeChannels));
}

void sweep_compiler(benchmark::State& bench) {
    // Warm the host's one compilation of the shipped module until nothing more gets optimised.
    const auto module = tarkel::bench::shipped_module_on_compiler(bench);
    if (!module) return;
    const auto warm = take(2.0);
    tarkel::bench::warm_until_optimised(*module, [&] { benchmark::DoNotOptimize(sweep(warm)); });
    const auto audio = take(kSweepS);
    for (auto _ : bench) benchmark::DoNotOptimize(sweep(audio));
    bench.counters["audio_s"] = kSweepS;
}

std::string name_of(const Grid& grid, const char* where) { return std::string("tracker/") + grid.name + "/" + where; }

}  // namespace

int main(int argc, char** argv) {
    using tarkel::foundation::format_g;
    // Every engine here compiles afresh: nothing reaches the user's code cache.
    setenv("TARKEL_WASM_CACHE", "off", 1);
    const auto rounds_a_minute = static_cast<benchmark::IterationCount>(kMinuteS / kRoundS);
    for (const Grid& grid : kGrids) {
        for (const NativeBuild* build : kNativeBuilds)
            benchmark::RegisterBenchmark(name_of(grid, build == &kNative ? "paired" : "paired_uncontracted").c_str(),
                                         tracker_paired, grid, build)
                ->UseManualTime()
                ->Iterations(rounds_a_minute)
                ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(name_of(grid, "interpreter").c_str(), tracker_interpreter, grid)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    benchmark::RegisterBenchmark("sweep/halfsphere/compiler", sweep_compiler)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    tarkel::bench::RatioReporter reporter;
    return tarkel::bench::run_benchmarks(
               argc, argv, reporter, {},
               [&](tarkel::bench::Summary& out) {
                   using tarkel::bench::at_least;
                   using tarkel::bench::at_most;
                   using tarkel::bench::median_of;
                   out.write("\n");
                   std::optional<double> block_real_time;  // the compiler's, halfsphere
                   for (const Grid& grid : kGrids) {
                       const auto found = g_paired.find(std::string(grid.name) + "/" + kNative.name);
                       const auto interpreter = reporter.seconds(name_of(grid, "interpreter"));
                       const std::string interpreter_line =
                           ", interpreter " + (interpreter && *interpreter > 0
                                                   ? format_g(kInterpreterS / *interpreter, 4) + "x real time"
                                                   : "not measured");
                       if (found == g_paired.end() || found->second.empty()) {
                           out.write(std::string("DoA tracker block, ") + grid.name +
                                     ": native and compiler not measured" + interpreter_line + "\n");
                           continue;
                       }
                       const tarkel::bench::PairedRounds& rounds = found->second;
                       const double audio_s = static_cast<double>(rounds.rounds()) * kRoundS;
                       const double native = audio_s / rounds.baseline_seconds();
                       const double compiler = audio_s / rounds.measured_seconds();
                       if (&grid == &kGrids[0]) block_real_time = compiler;
                       const std::vector<double> real_time = tarkel::bench::per_round(
                           rounds.measured_rounds(), [](double seconds) { return kRoundS / seconds; });
                       out.write(std::string("DoA tracker block, ") + grid.name + ": native " + format_g(native, 4) +
                                 "x real time, compiler " + format_g(compiler, 4) + "x real time" + interpreter_line +
                                 "\n" + "  compiler in " + std::to_string(rounds.rounds()) +
                                 " rounds alternating with native: " + rounds.spread() + "\n");
                       out.write("  target: the compiler at least " + format_g(kTargetRealTime, 3) + "x real time: " +
                                 out.verdict({{grid.name + std::string(" compiler real time"), real_time,
                                               at_least(kTargetRealTime)}}) +
                                 " (" + format_g(median_of(real_time), 3) + "x, the median round)\n");
                       out.write("  target: the compiler within " + format_g(kTargetNativeRatio, 3) + "x of native: " +
                                 out.verdict({{grid.name + std::string(" compiler / native"), rounds.ratios(),
                                               at_most(kTargetNativeRatio)}}) +
                                 " (" + format_g(rounds.ratio(0.5), 3) + "x, the median round)\n");
                       const auto uncontracted = g_paired.find(std::string(grid.name) + "/" + kNativeUncontracted.name);
                       if (uncontracted == g_paired.end() || uncontracted->second.empty()) continue;
                       const tarkel::bench::PairedRounds& against = uncontracted->second;
                       out.write("  compiler in " + std::to_string(against.rounds()) + " rounds alternating with " +
                                 kNativeUncontracted.against + ": " + against.spread() + "\n" +
                                 "  target: the compiler within " + format_g(kTargetNativeRatio, 3) + "x of " +
                                 kNativeUncontracted.against + ": " +
                                 out.verdict({{grid.name + std::string(" compiler / ") + kNativeUncontracted.name,
                                               against.ratios(), at_most(kTargetNativeRatio)}}) +
                                 " (" + format_g(against.ratio(0.5), 3) + "x, the median round)\n");
                   }
                   const std::vector<double> sweeps = tarkel::bench::per_round(
                       reporter.rounds("sweep/halfsphere/compiler"), [](double seconds) { return kSweepS / seconds; });
                   if (sweeps.empty()) return;
                   const double sweep_rt = median_of(sweeps);
                   out.write("DoA timeline sweep of a five-minute 12-channel take, halfsphere, compiler: " +
                             format_g(sweep_rt, 4) + "x real time\n  target: at least " + format_g(kTargetRealTime, 3) +
                             "x real time: " + out.verdict({{"sweep real time", sweeps, at_least(kTargetRealTime)}}) +
                             " (" + format_g(sweep_rt, 3) + "x)\n");
                   if (block_real_time)
                       out.write("  against the block alone: " + format_g(*block_real_time / sweep_rt, 3) +
                                 "x slower\n");
               })
               ? 0
               : 1;
}
