// TarkelStudioCli over a long 16-bit recording, as a user runs it: 12 channels at 48 kHz,
// 20 and 60 minutes of noise written densely, its first channel written out through the raw "External"
// row. The run reads its input a chunk at a time and writes its output as it goes, so its peak
// resident set stays the same at either length; held whole as floats the 60 minutes alone were
// 8.6 GB. Prints each length's time and the process's peak resident set, and whether the two
// peaks lie within 50 MB of each other.
#include "bench/bench_support.h"
#include "bench/noise_recording.h"
#include "bench/quiet_process.h"
#include "foundation/console.h"
#include "foundation/text.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kChannels = 12;
constexpr int kRate = 48000;
constexpr std::uint64_t kWithinBytes = std::uint64_t{50} << 20;

const fs::path& scratch() {
    static const fs::path dir = fs::temp_directory_path() / ("tarkel_bench_cli_blocks_" + std::to_string(::getpid()));
    return dir;
}

/// Each length's peak resident set, in bytes; 0 where a run failed.
std::map<int, std::uint64_t> g_peak;

// One run of the program on `input`; its peak resident set, 0 when it failed. The run is started
// from a child of its own, whose children's peak is this run's alone.
std::uint64_t peak_of_run(const fs::path& input) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return 0;
    const pid_t helper = ::fork();
    if (helper == 0) {
        ::close(pipe_fds[0]);
        const int status = tarkel::bench::run_quietly(CLI_BLOCKS_CLI,
                                                      {"--input", input.string(), "--tarkel", "External", "--mode",
                                                       "Channel 0", "--output", (scratch() / "out.wav").string()},
                                                      {"VMR_UPDATE_CHANNEL=stable"});
        rusage usage{};
        ::getrusage(RUSAGE_CHILDREN, &usage);
        const std::uint64_t peak = status == 0 ? static_cast<std::uint64_t>(usage.ru_maxrss) * 1024 : 0;
        (void)!::write(pipe_fds[1], &peak, sizeof peak);
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::uint64_t peak = 0;
    if (helper < 0 || ::read(pipe_fds[0], &peak, sizeof peak) != sizeof peak) peak = 0;
    ::close(pipe_fds[0]);
    if (helper > 0) ::waitpid(helper, nullptr, 0);
    return peak;
}

void whole_run(benchmark::State& state, int minutes) {
    const fs::path input = scratch() / ("input_" + std::to_string(minutes) + ".wav");
    tarkel::bench::write_noise_recording(input, minutes, kChannels, kRate, tarkel::bench::NoiseSamples::pcm16, 0.5f);
    for (auto _ : state) {
        g_peak[minutes] = peak_of_run(input);
        if (g_peak[minutes] == 0) state.SkipWithError("TarkelStudioCli failed");
    }
    std::error_code ignored;
    fs::remove(input, ignored);
}

}  // namespace

int main(int argc, char** argv) {
    using tarkel::foundation::format_g;
    fs::create_directories(scratch());
    for (const int minutes : {20, 60})
        benchmark::RegisterBenchmark(("16-bit 12 ch, " + std::to_string(minutes) + " min").c_str(), whole_run, minutes)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
    tarkel::bench::RatioReporter reporter;
    if (!tarkel::bench::run_benchmarks(argc, argv, reporter, tarkel::bench::Rounds::paired_inside)) return 1;
    std::error_code ignored;
    fs::remove_all(scratch(), ignored);

    std::string summary = "\npeak resident set of TarkelStudioCli over 12 channels of 16-bit audio at 48 kHz:\n";
    for (const auto& [minutes, peak] : g_peak)
        summary +=
            "  " + std::to_string(minutes) + " min: " + format_g(static_cast<double>(peak) / 1048576.0, 4) + " MiB\n";
    if (g_peak.size() == 2 && g_peak[20] > 0 && g_peak[60] > 0) {
        const std::uint64_t lo = std::min(g_peak[20], g_peak[60]), hi = std::max(g_peak[20], g_peak[60]);
        summary += std::string("  within 50 MB of each other: ") + (hi - lo <= kWithinBytes ? "yes" : "NO") + "\n";
    }
    tarkel::foundation::write_out(summary);
    return 0;
}
