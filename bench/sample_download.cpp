// A 64 MiB clip from the loopback HTTPS server through samples::download (hash, write, rename,
// index) against the same GET into a callback that discards the pieces, in the same run: the
// cost of verifying and storing a clip over the bare transfer.
#include "bench/bench_support.h"
#include "foundation/digest.h"
#include "foundation/file_io.h"
#include "foundation/https_request.h"
#include "foundation/tests/https_test_server.h"
#include "foundation/text.h"
#include "samples/sample_library.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace tarkel;

constexpr std::size_t CLIP_BYTES = std::size_t{64} << 20;

// The constructor fills the clip and the guard in a fixed order: the digest needs the bytes, the
// published path needs the clip, and the guard needs the server's CA file. That is why both
// members are optional. Members are destroyed in reverse, so the guard goes before the server and
// the cache folder.
struct Fixture {
    testing::HttpsTestServer server;
    bench::TempFolder cache;
    std::optional<testing::EnvGuard> trust;
    std::optional<samples::RemoteSample> clip;

    Fixture() {
        std::mt19937 random(5);
        std::string bytes(CLIP_BYTES, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        // The digest of the bytes serves twice, in the stamped file name and as the clip's token,
        // so it must be taken from exactly what is published below.
        const std::string token = foundation::sha256_hex(bytes);
        clip.emplace(samples::stamped_name("clip.wav", token), token);
        foundation::write_file_atomically(server.root() / clip->path(), bytes);
        trust.emplace(foundation::EXTRA_CA_VARIABLE, server.ca_file().string());
    }
};

// Built on the first call and shared by both benchmarks, so they fetch the same clip from the same
// server.
Fixture& fixture() {
    static Fixture made;
    return made;
}

void BM_GetDiscarded(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        std::size_t received = 0;
        foundation::https_get({.url = samples::_url_for(f.server.base_url() + "/", f.clip->path())},
                              [&](std::string_view piece) { received += piece.size(); });
        benchmark::DoNotOptimize(received);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * CLIP_BYTES));
}
// Wall time, because time spent waiting on the socket would not show in the thread's CPU time.
BENCHMARK(BM_GetDiscarded)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Download(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(samples::download(*f.clip, f.cache.path(), f.server.base_url() + "/"));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * CLIP_BYTES));
}
BENCHMARK(BM_Download)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Decimal megabytes: the clip is 67.108864 MB, so 0.5 s gives about 134.2 MB/s.
std::string megabytes_per_second(double seconds) {
    return foundation::format_g(static_cast<double>(CLIP_BYTES) / 1e6 / seconds, 4) + " MB/s";
}

}  // namespace

int main(int argc, char** argv) {
    foundation::initialise_https();
    (void)fixture();  // the server started and the clip published before any timing
    bench::RatioReporter reporter;
    return bench::run_benchmarks(
               argc, argv, reporter, {},
               [&](bench::Summary& out) {
                   const auto bare = reporter.seconds("BM_GetDiscarded");
                   const auto stored = reporter.seconds("BM_Download");
                   // Both sides move the same number of bytes, so GET time over download time is
                   // download throughput over GET throughput: 0.40 s against 0.50 s gives 0.8,
                   // just on target.
                   const std::vector<double> ratios = reporter.ratio_rounds("BM_GetDiscarded", "BM_Download");
                   // A run that left out either benchmark has no ratio to report, so the summary
                   // is skipped.
                   if (!bare || !stored || ratios.empty()) return;
                   out.write("\nGET discarded: " + megabytes_per_second(*bare) +
                             ", download: " + megabytes_per_second(*stored) +
                             "\nthroughput ratio, download / GET discarded (target: at least 0.8): " +
                             foundation::format_g(bench::median_of(ratios), 3) + " (" +
                             out.verdict({{"download / GET throughput", ratios, bench::at_least(0.8)}}) + ")\n");
               })
               ? 0
               : 1;
}
