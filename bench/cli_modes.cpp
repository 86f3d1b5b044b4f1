// Every bundled kit mode end to end: the whole TarkelStudioCli process (start, the kit module
// from a filled code cache, reading the input, processing, writing the output) over 60 s of
// 48 kHz input, against a copy of the same channels through the raw "External" rows. Prints each
// mode's real-time factor (the median of the runs, one a pass of the program) and whether it meets
// the target of 100x real time; then the beam modes through the native build of the same kits (--plugin) in pairs of runs
// with their WebAssembly rows, and whether each is at least as fast as the WebAssembly build.
#include "audio/sound_file.h"
#include "bench/bench_support.h"
#include "bench/quiet_process.h"
#include "foundation/console.h"
#include "foundation/text.h"
#include "kits/tests/bundled_modes.h"
#include "signal/audio_buffer.h"
#include "vmblock/tarkels/tarkel_dsp.h"  // TARKEL_KITS_VERSION, in the native rows' labels

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double kSeconds = 60.0;
constexpr int kRate = 48000;
constexpr double kTargetFactor = 100.0;  // x real time

using Mode = tarkel::kits::testing::BundledMode;

// Every bundled mode, then the raw row as the baseline.
constexpr auto& kModes = tarkel::kits::testing::BUNDLED_MODES;
constexpr Mode kCopy = {"External", "Channel 0", 4};

// The beam modes as rows of the native module: a plug-in's rows go by its ABI group and version.
struct NativeMode {
    const Mode* wasm;   // the same mode in the shipped WebAssembly module
    const char* group;  // its ABI group
};
constexpr NativeMode kNativeBeams[] = {
    {&kModes[1], "Tarkel Quad"},
    {&kModes[2], "Tarkel Quad"},
    {&kModes[3], "Tarkel Quad"},
    {&kModes[4], "Modules Tarkel (Tolkar) \xC2\xB7 VMQ2200"},
    {&kModes[6], "Modules Tarkel (Tolkar) \xC2\xB7 VMQ2210"},
};

/// This run's scratch folder: inputs, outputs and the code cache. Removed at the end.
const fs::path& scratch() {
    static const tarkel::bench::TempFolder dir;
    return dir.path();
}

/// 60 s of noise at 48 kHz with `channels` channels, written once.
fs::path input(std::size_t channels) {
    const fs::path path = scratch() / ("input_" + std::to_string(channels) + ".wav");
    if (fs::exists(path)) return path;
    const auto frames = static_cast<std::size_t>(kSeconds * kRate);
    const std::vector<float> samples = tarkel::bench::lcg_noise(frames * channels, 7, 0.25f);
    tarkel::audio::write_float_sound_file(path, tarkel::signal::AudioView::matrix(samples.data(), frames, channels),
                                          kRate);
    return path;
}

/// One TarkelStudioCli run of `mode`; with `plugin`, its row of that kit module.
int run(const Mode& mode, const char* plugin = nullptr) {
    std::vector<std::string> args{
        "--input",  input(mode.channels).string(),   "--tarkel", mode.tarkel, "--mode", mode.mode,
        "--output", (scratch() / "out.wav").string()};
    if (plugin) args.insert(args.begin(), {"--plugin", plugin});
    return tarkel::bench::run_quietly(CLI_MODES_CLI, args,
                                      {"XDG_CACHE_HOME=" + (scratch() / "cache").string(),
                                       "TARKEL_WASM_CACHE=", "TARKEL_WASM_ENGINE=", "VMR_UPDATE_CHANNEL=development"});
}

std::string name_of(const Mode& mode) { return std::string(mode.tarkel) + " / " + mode.mode; }
std::string native_name_of(const NativeMode& mode) { return "native vs wasm " + name_of(*mode.wasm); }

/// The whole process, per run; a first untimed run, in the first pass, fills the code cache.
void whole_process(benchmark::State& state, const Mode* mode, const char* plugin) {
    static std::set<const Mode*> warmed;
    if (warmed.insert(mode).second && run(*mode, plugin) != 0) {
        state.SkipWithError("TarkelStudioCli failed");
        return;
    }
    for (auto _ : state) {
        if (run(*mode, plugin) != 0) {
            state.SkipWithError("TarkelStudioCli failed");
            break;
        }
    }
}

/// Per beam mode, the native runs against the WebAssembly runs, a pair of runs a round.
std::map<std::string, tarkel::bench::PairedRounds> g_native_pairs;

/// The mode's native row against its WebAssembly row in pairs of runs, one right after the other
/// in alternating order (PairedRounds): both see the same moment of this shared machine, whose
/// speed changes by more than the difference measured between rounds that lie apart.
void native_against_wasm(benchmark::State& state, const NativeMode* mode, const Mode* native_row) {
    static std::set<const Mode*> warmed;
    bool failed = warmed.insert(native_row).second && run(*native_row, CLI_MODES_NATIVE_KITS) != 0;
    tarkel::bench::PairedRounds& pairs = g_native_pairs[native_name_of(*mode)];
    for (auto _ : state)
        pairs.round(
            state, [&] { failed = run(*native_row, CLI_MODES_NATIVE_KITS) != 0 || failed; },
            [&] { failed = run(*mode->wasm, nullptr) != 0 || failed; });
    if (failed) {
        g_native_pairs.erase(native_name_of(*mode));
        state.SkipWithError("TarkelStudioCli failed");
    }
}

}  // namespace

int main(int argc, char** argv) {
    using tarkel::foundation::format_g;
    fs::create_directories(scratch());
    // Each figure is the median of the rounds' single runs: on this shared machine a whole
    // process now and then takes twice as long (fresh memory, a busy host), and one such run moved
    // the mean.
    const auto register_run = [](const std::string& name, const Mode* mode, const char* plugin) {
        benchmark::RegisterBenchmark(name.c_str(), whole_process, mode, plugin)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
    };
    for (const Mode& mode : kModes) register_run(name_of(mode), &mode, nullptr);
    register_run(name_of(kCopy), &kCopy, nullptr);
    // Rows of the native module are named by group and version; the rest of the mode is the same.
    static std::vector<Mode> native_rows;
    static std::vector<std::string> native_labels;
    native_labels.reserve(std::size(kNativeBeams));
    for (const NativeMode& mode : kNativeBeams) {
        native_labels.push_back(std::string(mode.group) + " (" TARKEL_KITS_VERSION ")");
        native_rows.push_back({native_labels.back().c_str(), mode.wasm->mode, mode.wasm->channels});
    }
    for (std::size_t i = 0; i < native_rows.size(); ++i)
        benchmark::RegisterBenchmark(native_name_of(kNativeBeams[i]).c_str(), native_against_wasm, &kNativeBeams[i],
                                     &native_rows[i])
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(2);
    tarkel::bench::RatioReporter reporter;
    const bool ran = tarkel::bench::run_benchmarks(argc, argv, reporter, {}, [&](tarkel::bench::Summary& out) {
        using tarkel::bench::median_of;
        out.write("\nwhole TarkelStudioCli runs over " + format_g(kSeconds, 3) + " s of " + std::to_string(kRate) +
                  " Hz input (code cache filled):\n");
        if (const auto copy = reporter.seconds(name_of(kCopy)))
            out.write("  " + name_of(kCopy) + " (a copy of the channels): " + format_g(*copy, 3) + " s, " +
                      format_g(kSeconds / *copy, 4) + "x real time\n");
        for (const Mode& mode : kModes) {
            const std::vector<double> seconds = reporter.rounds(name_of(mode));
            out.write("target: " + name_of(mode) + " at " + format_g(kTargetFactor, 3) + "x real time or more: ");
            if (seconds.empty()) {
                out.write("not measured\n");
                continue;
            }
            const std::vector<double> factors =
                tarkel::bench::per_round(seconds, [](double s) { return kSeconds / s; });
            out.write(out.verdict({{name_of(mode) + " real time", factors, tarkel::bench::at_least(kTargetFactor)}}) +
                      " (" + format_g(median_of(factors), 4) + "x, " + format_g(median_of(seconds), 3) + " s)\n");
        }
        for (const NativeMode& mode : kNativeBeams) {
            const auto found = g_native_pairs.find(native_name_of(mode));
            out.write("target: " + name_of(*mode.wasm) +
                      " on the native module at least as fast as on the WebAssembly build: ");
            if (found == g_native_pairs.end() || found->second.empty()) {
                out.write("not measured\n");
                continue;
            }
            // The native row's speed over the WebAssembly row's: the WebAssembly run's time over the
            // native run's.
            const tarkel::bench::PairedRounds& pairs = found->second;
            const std::vector<double> speedups = pairs.ratios();
            out.write(out.verdict({{native_name_of(mode) + " speed", speedups, tarkel::bench::at_least(1.0)}}) + " (" +
                      format_g(median_of(speedups), 3) + "x its speed, the median of " +
                      std::to_string(pairs.rounds()) + " pairs of runs)\n");
        }
    });
    std::error_code ignored;
    fs::remove_all(scratch(), ignored);
    return ran ? 0 : 1;
}
