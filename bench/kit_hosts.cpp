// The bundled kits' beam modes through both plug-in hosts: the native module (vmblock_tarkels.vmp,
// its calls watched as the batch program watches them) against the shipped WebAssembly build of
// the same kits on the host's compiler, its code in its steady state. Each run opens a stream,
// feeds it a minute of 48 kHz noise in the batch program's 10 s interleaved chunks, flushes and
// closes it; the two hosts run in paired rounds. Prints each host's real-time factor per mode (the
// median round and the slowest) and whether the native module is at least as fast as the
// WebAssembly build.
#include "bench/bench_support.h"
#include "bench/steady_kit_code.h"
#include "foundation/console.h"
#include "foundation/text.h"
#include "plugin_hosts/native_call_watch.h"
#include "plugin_hosts/plugin.h"
#include "plugin_hosts/plugin_wasm.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

namespace native = tarkel::plugin_hosts;
namespace wasm = tarkel::plugin_hosts::wasm;

constexpr double kSeconds = 60.0;
constexpr int kRate = 48000;
constexpr double kChunkSeconds = 10.0;  // the batch program's chunks
constexpr int kRounds = 11;             // a pass's; the passes' add up

struct BeamMode {
    const char* group;  // the ABI group and name the hosts report
    const char* name;
};
constexpr BeamMode kModes[] = {
    {"Tarkel Quad", "Delay and Sum"},
    {"Tarkel Quad", "Beam and Omni"},
    {"Tarkel Quad", "All Beams"},
    {"Modules Tarkel (Tolkar) \xC2\xB7 VMQ2200", "Endfire Beam"},
    {"Modules Tarkel (Tolkar) \xC2\xB7 VMQ2210", "Endfire Beam"},
};

std::string mode_label(const BeamMode& mode) { return std::string(mode.group) + " / " + mode.name; }

/// A minute of noise, `channels` interleaved, made once per channel count.
const std::vector<float>& noise(std::size_t channels) {
    static std::map<std::size_t, std::vector<float>> made;
    auto& samples = made[channels];
    if (samples.empty())
        samples = tarkel::bench::lcg_noise(static_cast<std::size_t>(kSeconds * kRate) * channels, 7, 0.25f);
    return samples;
}

template <class PluginPtr>
PluginPtr find(const std::vector<PluginPtr>& plugins, const BeamMode& mode) {
    for (const auto& p : plugins)
        if (p->category() == mode.group && p->name() == mode.name) return p;
    return nullptr;
}

/// One whole run of a stream over the minute; the output is consumed so none of it is skipped.
template <class Plugin>
void run_once(Plugin& plugin) {
    auto stream = plugin.open_stream(0, std::nullopt, kRate);
    const std::vector<float>& input = noise(static_cast<std::size_t>(plugin.n_inputs()));
    const std::size_t step =
        static_cast<std::size_t>(kChunkSeconds * kRate) * static_cast<std::size_t>(plugin.n_inputs());
    for (std::size_t at = 0; at < input.size(); at += step) {
        const std::span<const float> chunk(input.data() + at, std::min(step, input.size() - at));
        benchmark::DoNotOptimize(stream->chunk_interleaved(chunk).samples.data());
    }
    benchmark::DoNotOptimize(stream->flush().samples.data());
    stream->close();
}

double seconds_of(const std::function<void()>& run) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

/// Each mode's rounds: the native and the WebAssembly seconds of a whole run each.
struct ModeRounds {
    std::vector<double> native, wasm, speedup;  // speedup: wasm seconds over native seconds
};
std::map<std::string, ModeRounds> g_rounds;

/// Both hosts on one mode in paired rounds: each round runs the mode on one host and right after
/// (or before: the order alternates) on the other, so both halves see the same moment of this
/// shared machine, whose speed changes by more than the difference measured; the verdict takes
/// the median round.
void paired(benchmark::State& bench, const BeamMode* mode) {
    const auto module = tarkel::bench::shipped_module_on_compiler(bench);
    if (!module) return;
    static const auto native_plugins = native::load_plugins(KIT_HOSTS_NATIVE_KITS);
    static const auto wasm_plugins = wasm::load_plugins(*wasm::bundled_vmblock_wasm());
    const auto on_native = find(native_plugins, *mode);
    const auto on_wasm = find(wasm_plugins, *mode);
    if (!on_native || !on_wasm) {
        bench.SkipWithError("a module lacks the mode");
        return;
    }
    tarkel::bench::warm_until_optimised(on_wasm->_module(), [&] { run_once(*on_wasm); });
    ModeRounds& rounds = g_rounds[mode_label(*mode)];
    bool native_first = true;
    for (auto _ : bench) {
        double native_s = 0, wasm_s = 0;
        if (native_first) {
            native_s = seconds_of([&] { run_once(*on_native); });
            wasm_s = seconds_of([&] { run_once(*on_wasm); });
        } else {
            wasm_s = seconds_of([&] { run_once(*on_wasm); });
            native_s = seconds_of([&] { run_once(*on_native); });
        }
        native_first = !native_first;
        rounds.native.push_back(native_s);
        rounds.wasm.push_back(wasm_s);
        rounds.speedup.push_back(wasm_s / native_s);
        bench.SetIterationTime(native_s + wasm_s);
    }
}

}  // namespace

int main(int argc, char** argv) {
    using tarkel::foundation::format_g;
    native::watch_native_calls(native::native_call_bound());
    for (const BeamMode& mode : kModes)
        benchmark::RegisterBenchmark(mode_label(mode).c_str(), paired, &mode)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(kRounds);
    tarkel::bench::RatioReporter reporter;
    return tarkel::bench::run_benchmarks(
               argc, argv, reporter, {.least = 1},
               [&](tarkel::bench::Summary& out) {
                   using tarkel::bench::median_of;
                   out.write("\nbeam modes over " + format_g(kSeconds, 3) + " s of " + std::to_string(kRate) +
                             " Hz input in " + format_g(kChunkSeconds, 3) + " s chunks, in paired rounds:\n");
                   for (const BeamMode& mode : kModes) {
                       const std::string label = mode_label(mode);
                       const auto found = g_rounds.find(label);
                       if (found == g_rounds.end() || found->second.speedup.empty()) {
                           out.write("target: " + label + " native at least as fast as wasm: not measured\n");
                           continue;
                       }
                       const ModeRounds& r = found->second;
                       out.write(
                           label + ": native " + format_g(kSeconds / median_of(r.native), 4) + "x real time, wasm " +
                           format_g(kSeconds / median_of(r.wasm), 4) + "x; slowest round: native " +
                           format_g(kSeconds / *std::ranges::max_element(r.native), 4) + "x, wasm " +
                           format_g(kSeconds / *std::ranges::max_element(r.wasm), 4) +
                           "x\n  target: native at least as fast as wasm: " +
                           out.verdict({{label + " native speed / wasm", r.speedup, tarkel::bench::at_least(1.0)}}) +
                           " (" + format_g(median_of(r.speedup), 3) + "x its speed, the median of " +
                           std::to_string(r.speedup.size()) + " rounds)\n");
                   }
               })
               ? 0
               : 1;
}
