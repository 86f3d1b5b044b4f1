// The streaming enhancer's cost per block against the block's own duration: blocks of 512 and
// 4800 samples at 48 kHz, 1, 4 and 8 channels, through a stream with stored weights, EQ, static
// gain, stored dereverberation filters (10 taps, delay 3) and the input high-pass, on the
// audio-path entry; and at 4 and 8 channels with live dereverberation in place of the stored
// filters (the default 10 taps and delay 3, adapted below 8 kHz). After the table it prints each
// block's time over its duration (the share of real time the stream takes); the target at 8
// channels is at most 0.02.
#include "bench/bench_support.h"
#include "dod_calibrator/ubf/stream/stream.h"
#include "foundation/console.h"
#include "foundation/text.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using tarkel::ubf::cd;
using tarkel::ubf::NdArray;
using tarkel::ubf::Shape;

constexpr double SR = 48000.0;
const std::size_t CHANNELS[] = {1, 4, 8};
const std::size_t BLOCKS[] = {512, 4800};
const std::size_t LIVE_CHANNELS[] = {4, 8};
constexpr std::size_t LIVE_BLOCK = 4800;

std::shared_ptr<const tarkel::ubf::CalFile> calibration(std::size_t M) {
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> dist(-1, 1);
    const std::size_t F = 513, L = 10;
    tarkel::ubf::CalFile cal;
    cal.nfft = 1024;
    cal.hop = 512;
    cal.sr = static_cast<std::int64_t>(SR);
    NdArray<cd> w(Shape{F, M});
    for (cd& v : w.values()) v = cd(dist(gen), dist(gen));
    cal.w = std::move(w);
    cal.nb = NdArray<double>::full(Shape{F}, 1e-4);
    cal.eq = NdArray<double>::full(Shape{F}, 0.9);
    cal.gain_db = 3.0;
    cal.wpe_taps = static_cast<std::int64_t>(L);
    cal.wpe_delay = 3;
    NdArray<cd> g(Shape{F, L * M, M});
    for (cd& v : g.values()) v = cd(dist(gen), dist(gen)) * 0.01;
    cal.g_wpe = std::move(g);
    return std::make_shared<const tarkel::ubf::CalFile>(std::move(cal));
}

void run_stream(benchmark::State& state, std::size_t M, std::size_t block, bool live) {
    auto cfg = std::make_shared<tarkel::ubf::UBFConfig>();
    cfg->live_wpe = live;
    tarkel::ubf::UBFStream stream(calibration(M), cfg);
    stream.reserve(block);
    std::mt19937 gen(9);
    std::uniform_real_distribution<double> dist(-0.5, 0.5);
    std::vector<double> x(block * M), out(block + 1024);
    for (double& v : x) v = dist(gen);
    for (auto _ : state) {
        benchmark::DoNotOptimize(stream.process(tarkel::ubf::BlockView{x, M}, out));
        benchmark::DoNotOptimize(out.data());
    }
}

std::string name(std::size_t M, std::size_t block, bool live = false) {
    return std::string(live ? "ubf_stream_live_wpe_m" : "ubf_stream_m") + std::to_string(M) + "_block" +
           std::to_string(block);
}

void write_share(const tarkel::bench::RatioReporter& reporter, std::size_t M, std::size_t block, bool live) {
    const auto seconds = reporter.seconds(name(M, block, live));
    if (!seconds) return;
    const double ratio = *seconds / (static_cast<double>(block) / SR);
    std::string line = "  " + std::to_string(M) + " channels, " + std::to_string(block) +
                       "-sample blocks: " + tarkel::foundation::format_g(ratio, 3);
    if (M == 8) line += std::string(" (") + tarkel::bench::verdict(ratio <= 0.02) + ")";
    tarkel::foundation::write_out(line + "\n");
}

}  // namespace

int main(int argc, char** argv) {
    for (const std::size_t M : CHANNELS)
        for (const std::size_t block : BLOCKS)
            benchmark::RegisterBenchmark(name(M, block).c_str(), run_stream, M, block, false);
    for (const std::size_t M : LIVE_CHANNELS)
        benchmark::RegisterBenchmark(name(M, LIVE_BLOCK, true).c_str(), run_stream, M, LIVE_BLOCK, true);
    tarkel::bench::RatioReporter reporter;
    if (!tarkel::bench::run_benchmarks(argc, argv, reporter)) return 1;

    using tarkel::foundation::write_out;
    write_out(
        "\nshare of real time, block time / block duration (stored weights and filters; target at 8 "
        "channels: at most 0.02):\n");
    for (const std::size_t M : CHANNELS)
        for (const std::size_t block : BLOCKS) write_share(reporter, M, block, false);
    write_out("with live dereverberation:\n");
    for (const std::size_t M : LIVE_CHANNELS) write_share(reporter, M, LIVE_BLOCK, true);
    return 0;
}
