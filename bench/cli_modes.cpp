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

struct Mode {
    const char* tarkel;
    const char* mode;
    int channels;
};

// The modes of vmblock/tarkels as tarkel_config.json binds them (the development channel shows
// them all), each with the channels its kit takes; the raw row last, as the baseline.
constexpr Mode kModes[] = {
    {"Tarkel Quad", "Passthrough", 4},
    {"Tarkel Quad", "Delay and Sum", 4},
    {"Tarkel Quad", "Beam and Omni", 4},
    {"Tarkel Quad", "All Beams", 4},
    {"Modules Tarkel (Tolkar) / VMQ2200", "Endfire Beam", 2},
    {"Modules Tarkel (Tolkar) / VMQ2200", "Omni", 2},
    {"Modules Tarkel (Tolkar) / VMQ2210", "Endfire Beam", 6},
    {"Speakerphone AEC", "Echo Cancel", 2},
    {"USB Earbuds", "Earbud Mix", 2},
    {"XYZ + Omni Tarkel (Pellow)", "B-Format", 4},
    {"Sound Tracking (Wadrel)", "Summed Cardioids", 12},
};
constexpr Mode kCopy = {"External", "Channel 0", 4};

/// This run's scratch folder: inputs, outputs and the code cache. Removed at the end.
const fs::path& scratch() {
    static const fs::path dir = fs::temp_directory_path() / ("tarkel_bench_cli_modes_" + std::to_string(::getpid()));
    return dir;
}

/// 60 s of noise at 48 kHz with `channels` channels, written once.
fs::path input(int channels) {
    const fs::path path = scratch() / ("input_" + std::to_string(channels) + ".wav");
    if (fs::exists(path)) return path;
    const auto frames = static_cast<std::size_t>(kSeconds * kRate);
    std::vector<float> samples(frames * static_cast<std::size_t>(channels));
    std::uint32_t seed = 7;
    for (float& v : samples) {
        seed = seed * 1664525u + 1013904223u;
        v = 0.25f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    tarkel::audio::write_float_sound_file(
        path, tarkel::signal::AudioView::matrix(samples.data(), frames, static_cast<std::size_t>(channels)), kRate);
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
    // Each figure is the median of five single runs: on this shared machine a whole process now
    // and then takes twice as long (fresh memory, a busy host), and one such run moved the mean.
    const auto register_mode = [](const Mode& mode) {
        benchmark::RegisterBenchmark(name_of(mode).c_str(), whole_process, &mode)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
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
