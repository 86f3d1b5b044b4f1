// Every bundled kit mode end to end: the whole TarkelStudioCli process (start, the kit module
// from a filled code cache, reading the input, processing, writing the output) over 60 s of
// 48 kHz input, against a copy of the same channels through the raw "External" rows. Prints each
// mode's real-time factor (the median of five runs) and whether it meets the target of 100x real
// time.
#include "audio/sound_file.h"
#include "bench/bench_support.h"
#include "bench/quiet_process.h"
#include "foundation/console.h"
#include "foundation/text.h"
#include "kits/tests/bundled_modes.h"
#include "signal/audio_buffer.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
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

/// This run's scratch folder: inputs, outputs and the code cache. Removed at the end.
const fs::path& scratch() {
    static const fs::path dir = fs::temp_directory_path() / ("tarkel_bench_cli_modes_" + std::to_string(::getpid()));
    return dir;
}

/// 60 s of noise at 48 kHz with `channels` channels, written once.
fs::path input(std::size_t channels) {
    const fs::path path = scratch() / ("input_" + std::to_string(channels) + ".wav");
    if (fs::exists(path)) return path;
    const auto frames = static_cast<std::size_t>(kSeconds * kRate);
    std::vector<float> samples(frames * channels);
    std::uint32_t seed = 7;
    for (float& v : samples) {
        seed = seed * 1664525u + 1013904223u;
        v = 0.25f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    tarkel::audio::write_float_sound_file(
        path, tarkel::signal::AudioView::matrix(samples.data(), frames, channels), kRate);
    return path;
}

int run(const Mode& mode) {
    return tarkel::bench::run_quietly(CLI_MODES_CLI,
                                      {"--input", input(mode.channels).string(), "--tarkel", mode.tarkel, "--mode",
                                       mode.mode, "--output", (scratch() / "out.wav").string()},
                                      {"XDG_CACHE_HOME=" + (scratch() / "cache").string(),
                                       "TARKEL_WASM_CACHE=", "TARKEL_WASM_ENGINE=", "VMR_UPDATE_CHANNEL=development"});
}

std::string name_of(const Mode& mode) { return std::string(mode.tarkel) + " / " + mode.mode; }

/// The whole process, per run; a first untimed run fills the code cache.
void whole_process(benchmark::State& state, const Mode* mode) {
    if (run(*mode) != 0) {
        state.SkipWithError("TarkelStudioCli failed");
        return;
    }
    for (auto _ : state) {
        if (run(*mode) != 0) {
            state.SkipWithError("TarkelStudioCli failed");
            break;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    using tarkel::foundation::format_g;
    fs::create_directories(scratch());
    // Each figure is the median of the rounds' single runs: on this shared machine a whole
    // process now and then takes twice as long (fresh memory, a busy host), and one such run moved
    // the mean.
    const auto register_mode = [](const Mode& mode) {
        benchmark::RegisterBenchmark(name_of(mode).c_str(), whole_process, &mode)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
    };
    for (const Mode& mode : kModes) register_mode(mode);
    register_mode(kCopy);
    tarkel::bench::RatioReporter reporter;
    if (!tarkel::bench::run_benchmarks(argc, argv, reporter)) return 1;
    std::error_code ignored;
    fs::remove_all(scratch(), ignored);

    std::string summary = "\nwhole TarkelStudioCli runs over " + format_g(kSeconds, 3) + " s of " +
                          std::to_string(kRate) + " Hz input (code cache filled):\n";
    const auto copy = reporter.seconds(name_of(kCopy));
    if (copy) {
        summary += "  " + name_of(kCopy) + " (a copy of the channels): " + format_g(*copy, 3) + " s, " +
                   format_g(kSeconds / *copy, 4) + "x real time\n";
    }
    for (const Mode& mode : kModes) {
        const auto seconds = reporter.seconds(name_of(mode));
        summary += "target: " + name_of(mode) + " at " + format_g(kTargetFactor, 3) + "x real time or more: ";
        if (!seconds || *seconds <= 0) {
            summary += "not measured\n";
            continue;
        }
        const double factor = kSeconds / *seconds;
        summary += std::string(tarkel::bench::verdict(factor >= kTargetFactor)) + " (" + format_g(factor, 4) + "x, " +
                   format_g(*seconds, 3) + " s)\n";
    }
    tarkel::foundation::write_out(summary);
    return 0;
}
