// TarkelStudioCli over a long 16-bit recording, as a user runs it: 12 channels at 48 kHz,
// 20 and 60 minutes of noise written densely, its first channel written out through the raw "External"
// row. The run reads its input a chunk at a time and writes its output as it goes, so its peak
// resident set stays the same at either length; held whole as floats the 60 minutes alone were
// 8.6 GB. Each pass of the program runs both lengths once, a round; prints each length's time and
// the process's peak resident set, the medians of the rounds, and whether the two peaks of a round
// lie within 50 MB of each other.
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
#include <cmath>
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
    static const tarkel::bench::TempFolder dir;
    return dir.path();
}

/// Each length's peak resident set in each round, in bytes.
std::map<int, std::vector<double>> g_peaks;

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
    if (!fs::exists(input))
        tarkel::bench::write_noise_recording(input, minutes, kChannels, kRate, tarkel::bench::NoiseSamples::pcm16,
                                             0.5f);
    for (auto _ : state) {
        const std::uint64_t peak = peak_of_run(input);
        if (peak == 0) {
            state.SkipWithError("TarkelStudioCli failed");
            return;
        }
        g_peaks[minutes].push_back(static_cast<double>(peak));
    }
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
    const bool ran = tarkel::bench::run_benchmarks(argc, argv, reporter, {}, [&](tarkel::bench::Summary& out) {
        using tarkel::bench::median_of;
        out.write("\npeak resident set of TarkelStudioCli over 12 channels of 16-bit audio at 48 kHz:\n");
        for (const auto& [minutes, peaks] : g_peaks)
            out.write("  " + std::to_string(minutes) + " min: " + format_g(median_of(peaks) / 1048576.0, 4) +
                      " MiB, the median of " + std::to_string(peaks.size()) + " rounds\n");
        const std::vector<double> apart = tarkel::bench::per_round(
            g_peaks[20], g_peaks[60], [](double twenty, double sixty) { return std::abs(sixty - twenty); });
        if (!apart.empty())
            out.write("  the two peaks of a round apart by " + format_g(median_of(apart) / 1048576.0, 3) +
                      " MiB (within 50 MB of each other: " +
                      out.verdict({{"peaks apart", apart, tarkel::bench::at_most(static_cast<double>(kWithinBytes))}}) +
                      ")\n");
    });
    std::error_code ignored;
    fs::remove_all(scratch(), ignored);
    return ran ? 0 : 1;
}
