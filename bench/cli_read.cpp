// TarkelStudioCli reading a long float recording, as a user runs it: the whole process (start,
// the input read where it lies, its first channel copied out through the raw "External" row, no
// file written: --profile) against a program of libsndfile alone that streams the same file in
// 64 Ki-frame blocks through one reused buffer (its documentation's way; a 10 s buffer of 23 MB
// at 12 channels alone made it 1.37 times slower), each in a fresh process, in paired rounds whose
// order alternates. Each round notes the memory the system had available; the verdict names the
// load.
//
// Twice: on the machine as it is, and with memory tight, a balloon process holding all but
// TARKEL_BENCH_LEFT_MB (2560 by default, never under 2048) of the available memory. The balloon
// follows the others' needs: it gives memory back as soon as less than that is left, and it is the
// first the kernel kills when memory runs out. With memory tight each side starts with none of the
// file in the page cache: what of it the last side left there depended on which pages the
// kernel's reclaim had kept, and moved either side's time by more than the other side's between
// stretches of rounds.
//
// The recording: 12 channels of 32-bit float at 48 kHz, TARKEL_BENCH_MINUTES long (20 by
// default), noise in every sample, written densely to the disk. A pass of the program runs 8 rounds
// with memory as it is and 8 with memory tight (the passes go on while a verdict is unsettled and
// the time allows); each side of a tight round starts once the balloon
// has held still and the memory the file's cache held has gone back to the host, where the machine
// is a virtual one that hands free memory back. Target: the CLI within 1.3 times libsndfile, with
// memory as it is and with memory tight.
#include "bench/bench_support.h"
#include "bench/noise_recording.h"
#include "bench/quiet_process.h"
#include "foundation/console.h"
#include "foundation/text.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tarkel::foundation::format_g;

constexpr int RATE = 48000;
constexpr int CHANNELS = 12;
constexpr std::size_t BLOCK_FRAMES = 64 * 1024;  // libsndfile's reads
constexpr double TARGET = 1.3;
constexpr std::uint64_t MIB = std::uint64_t{1} << 20;
constexpr std::uint64_t LEAST_LEFT_MB = 2048;  // what the balloon never takes from other work

// A pass's. A tight round takes about 40 s with its waits for the balloon and the host, so that
// 16 of them made one pass of the program 11.6 minutes long.
constexpr int ROUNDS = 8, TIGHT_ROUNDS = 8;
int minutes() { return tarkel::bench::env_count("TARKEL_BENCH_MINUTES", 20); }
std::uint64_t left_mb() {
    const int asked = tarkel::bench::env_count("TARKEL_BENCH_LEFT_MB", 2560);
    return std::max<std::uint64_t>(LEAST_LEFT_MB, static_cast<std::uint64_t>(asked));
}

/// This run's scratch folder, removed at the end.
const fs::path& scratch() {
    static const tarkel::bench::TempFolder dir;
    return dir.path();
}

// The float recording, written once.
fs::path recording() {
    const fs::path wav = scratch() / ("long_" + std::to_string(minutes()) + "min_12ch_float.wav");
    if (!fs::exists(wav))
        tarkel::bench::write_noise_recording(wav, minutes(), CHANNELS, RATE, tarkel::bench::NoiseSamples::float32,
                                             0.5f);
    return wav;
}

// ---- the sides and the balloon, each in a process of its own ----

// libsndfile alone streams `wav` whole in 64 Ki-frame blocks through one reused buffer.
int libsndfile_side(const char* wav) {
    SF_INFO info{};
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(sf_open(wav, SFM_READ, &info), &sf_close);
    if (!file) {
        std::fprintf(stderr, "%s: %s\n", wav, sf_strerror(nullptr));
        return 1;
    }
    std::vector<float> block(BLOCK_FRAMES * static_cast<std::size_t>(info.channels));
    while (sf_readf_float(file.get(), block.data(), static_cast<sf_count_t>(BLOCK_FRAMES)) > 0)
        benchmark::ClobberMemory();
    return 0;
}

// Drops the file's pages from the page cache (those no process maps).
void drop_cached(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + file.string());
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// KiB of free memory this virtual machine's kernel has handed back to the host so far; none where
// it hands back none.
std::optional<std::uint64_t> reported_kib() {
    std::uint64_t kib = 0;
    if (std::ifstream file("/sys/module/page_reporting/parameters/reported_kib"); file >> kib) return kib;
    return std::nullopt;
}

// Waits until the kernel has handed the memory freed just now back to the host (at most ten
// seconds): it does so once the memory has stayed free for its reporting delay, and the pages then
// come back at a host fault each. A side started within that delay of the last side's cache
// being dropped took those pages as they were, one started past it after they had gone to the
// host, and which it was fell by how long the balloon took to settle: either side's time moved by
// more than the sides differ. Past the delay every side finds its free memory in the same state.
void await_freed_memory_reported() {
    using std::chrono::steady_clock;
    std::optional<std::uint64_t> seen = reported_kib();
    if (!seen) return;
    long long delay_ms = 2000;
    std::ifstream("/sys/module/page_reporting/parameters/page_reporting_delay_ms") >> delay_ms;
    const auto start = steady_clock::now();
    const auto earliest = start + std::chrono::milliseconds(std::clamp(delay_ms, 0LL, 5000LL) + 500);
    // The other builds on the machine free memory all the while, handed back a few tens of MiB at
    // a time: that much in a second counts as done.
    constexpr std::uint64_t STILL_KIB = 32 * 1024;
    auto since = start;
    while (steady_clock::now() - start < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto now = steady_clock::now();
        if (now - since < std::chrono::seconds(1)) continue;
        const std::uint64_t reported = reported_kib().value_or(*seen);
        const bool still = reported - *seen <= STILL_KIB;
        seen = reported;
        since = now;
        if (still && now >= earliest) return;
    }
}

// ---- paired rounds ----

struct Kept {
    tarkel::bench::PairedRounds rounds;
    std::vector<double> available_mb;
};
Kept g_as_is, g_tight;

void run_or_throw(const std::string& program, const std::vector<std::string>& args) {
    if (tarkel::bench::run_quietly(program, args) != 0) throw std::runtime_error(program + " failed");
}

void paired_read(benchmark::State& state, Kept* kept, bool tight) {
    const fs::path wav = recording();
    const std::string self = fs::canonical("/proc/self/exe").string();
    const std::vector<std::string> cli_args{"--input", wav.string(), "--tarkel", "External",
                                            "--mode",  "Channel 0",  "--profile"};
    const auto libsndfile = [&] { run_or_throw(self, {"--libsndfile-side", wav.string()}); };
    const auto cli = [&] { run_or_throw(CLI_READ_CLI, cli_args); };
    std::unique_ptr<tarkel::bench::Balloon> balloon;
    // The balloon refills what the last side's process gave back before the next starts, and the
    // next finds none of the file cached and the memory its cache held handed to the host.
    // While the balloon refilled after another build let go of some GiB, a side found 5 to 8 GiB
    // available, no memory tight, and ran in half the time or twice it: the wait starts again
    // (at most a few times) when the balloon moved during it or has more to take.
    const auto prepare = [&] {
        if (!balloon) return;
        for (int attempt = 0; attempt < 3; ++attempt) {
            balloon->settle();
            const std::uint64_t before = balloon->changes();
            drop_cached(wav);
            await_freed_memory_reported();
            if (balloon->changes() == before && tarkel::bench::available_bytes() <= (left_mb() + 512) * MIB) return;
        }
    };
    try {
        if (tight) balloon = std::make_unique<tarkel::bench::Balloon>(left_mb() * MIB);
        // The first processes after the balloon filled ran while the kernel still reclaimed
        // behind it, both sides up to twice as slow as in later rounds; with memory as it is, the
        // first of the CLI found its program's files not yet cached and took 1.4 times its later
        // rounds. One of each side runs untimed.
        prepare();
        libsndfile();
        prepare();
        cli();
        for (auto _ : state) {
            kept->available_mb.push_back(static_cast<double>(tarkel::bench::available_bytes()) /
                                         static_cast<double>(MIB));
            kept->rounds.round(state, libsndfile, cli, prepare);
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--libsndfile-side") return libsndfile_side(argv[2]);
    fs::create_directories(scratch());
    benchmark::RegisterBenchmark("cli_float_read/as_is/paired_round", paired_read, &g_as_is, false)
        ->UseManualTime()
        ->Iterations(ROUNDS)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("cli_float_read/memory_tight/paired_round", paired_read, &g_tight, true)
        ->UseManualTime()
        ->Iterations(TIGHT_ROUNDS)
        ->Unit(benchmark::kMillisecond);
    tarkel::bench::RatioReporter reporter;
    const bool ran =
        tarkel::bench::run_benchmarks(argc, argv, reporter, {.least = 1}, [&](tarkel::bench::Summary& out) {
            out.write("\nTarkelStudioCli reading " + std::to_string(minutes()) +
                      " min of 12-channel float at 48 kHz (External / Channel 0, --profile) against libsndfile "
                      "streaming it in 64 Ki-frame blocks, whole processes in paired rounds:\n");
            const auto line = [&](const std::string& label, const std::string& side, const Kept& kept) {
                if (kept.rounds.empty()) return;
                out.write("  " + label + ": " + kept.rounds.spread() + " over " + std::to_string(kept.rounds.rounds()) +
                          " rounds (at most " + format_g(TARGET, 3) + "x: " +
                          out.verdict({{"TarkelStudioCli / libsndfile " + side, kept.rounds.ratios(),
                                        tarkel::bench::at_most(TARGET)}}) +
                          "); " + std::to_string(std::lround(tarkel::bench::median_of(kept.available_mb))) +
                          " MiB available\n");
            };
            line("memory as it is", "as is", g_as_is);
            line("memory tight (balloon leaving " + std::to_string(left_mb()) + " MiB)", "tight", g_tight);
        });
    std::error_code ignored;
    fs::remove_all(scratch(), ignored);
    return ran ? 0 : 1;
}
