// The streaming enhancer's cost per block against the block's own duration, on the audio-path
// entry. Two tables:
// - stored filters: blocks of 512 and 4800 samples at 48 kHz, 1, 4 and 8 channels, through a
//   stream with stored weights, EQ, static gain, stored dereverberation filters (10 taps, delay 3)
//   and the input high-pass, and at 4 and 8 channels with live dereverberation in place of the
//   stored filters (the default 10 taps and delay 3, adapted below 8 kHz); the target at 8
//   channels is at most 0.02 of real time.
// - the shipped levels: the default configuration (the baseline of the same run), "Normal" and
//   "Normal" without live dereverberation, at 4, 6 and 8 channels, 16 and 48 kHz, 512- and
//   4800-sample blocks, over a calibration with a steering vector, null-beam scale, gate
//   threshold, front signature and wind notes. Each row gets its share of real time and its ratio
//   to "default"; then p50, p99 and the longest of 1,000 single 512-sample calls against the hop
//   budget, and the construction plus reset time (a round of the targeted rows below in every
//   pass of the program, the median of their rounds' longest calls deciding; the others once). Targets: "Normal" at 4 channels and 48 kHz at most 0.5
//   of real time for 4800-sample blocks with the longest 512-sample call inside the hop budget,
//   8 channels at most 1.0, and at 8 channels the longest call's own processor time within half the
//   hop (its wall time on a shared machine also holds other processes' turns on the core). Last,
//   the "Normal" row at 8 channels and 48 kHz again over speech-like bursts, whose hops adapt the
//   live dereverberation, with its longest call in wall time against half the hop. A
//   configuration the stream refuses is skipped with its refusal.
#include "bench/bench_support.h"
#include "dod_calibrator/ubf/product/streaming_levels.h"
#include "dod_calibrator/ubf/stream/stream.h"
#include "foundation/console.h"
#include "foundation/text.h"

#include <benchmark/benchmark.h>
#include <time.h>  // clock_gettime, the thread's processor time

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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

// The shipped levels' rows.
struct Level {
    const char* label;
    const char* tag;
    std::function<tarkel::ubf::UBFConfig()> make;
};
const Level LEVELS[] = {
    {"default", "default", [] { return tarkel::ubf::UBFConfig(); }},
    {"Normal", "normal", [] { return tarkel::ubf::product_config("Normal"); }},
    {"Normal without live_wpe", "normal_nowpe",
     [] {
         tarkel::ubf::PresetRecord without;
         tarkel::ubf::lay_over(without, {{"live_wpe", false}});
         return tarkel::ubf::product_config("Normal", without);
     }},
};
const std::size_t LEVEL_CHANNELS[] = {4, 6, 8};
const std::int64_t RATES[] = {16000, 48000};

// A calibration every stage of the levels finds its data in: the frame of 1024 samples at 48 kHz
// and 512 at 16 kHz, half-frame hops.
std::shared_ptr<const tarkel::ubf::CalFile> level_calibration(std::size_t M, std::int64_t sr) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> dist(-1, 1);
    tarkel::ubf::CalFile cal;
    cal.nfft = sr == 48000 ? 1024 : 512;
    cal.hop = cal.nfft / 2;
    cal.sr = sr;
    const auto F = static_cast<std::size_t>(cal.nfft / 2 + 1);
    NdArray<cd> w(Shape{F, M}), d(Shape{F, M});
    for (cd& v : w.values()) v = cd(dist(gen), dist(gen)) / static_cast<double>(M);
    for (cd& v : d.values()) v = cd(1.0 + 0.3 * dist(gen), 0.3 * dist(gen));
    cal.w = std::move(w);
    cal.d = std::move(d);
    cal.nb = NdArray<double>::full(Shape{F}, 1e-3);
    cal.kappa = NdArray<double>::full(Shape{F}, 0.8);
    cal.gate_thr = NdArray<double>::full(Shape{1}, 3.0);
    cal.eq = NdArray<double>::full(Shape{F}, 0.9);
    cal.gain_db = 3.0;
    using tarkel::foundation::Object;
    using tarkel::foundation::Value;
    Object front;
    front.set("omni", Value(std::int64_t{0}));
    front.set("grads", Value(Value::Array{std::int64_t{1}, std::int64_t{2}}));
    front.set("sign", Value(Value::Array{1.0, 1.0}));
    cal.meta.set("front", Value(std::move(front)));
    cal.meta.set("omni_ch", Value(std::int64_t{0}));
    cal.meta.set("wind_lf_ref", Value(20.0));
    cal.meta.set("talker_level_db", Value(-30.0));
    return std::make_shared<const tarkel::ubf::CalFile>(std::move(cal));
}

std::string level_name(const Level& level, std::size_t M, std::int64_t sr, std::size_t block) {
    return std::string("ubf_stream_") + level.tag + "_m" + std::to_string(M) + "_" + std::to_string(sr / 1000) +
           "k_block" + std::to_string(block);
}

// The stream of a row, or the stream's refusal.
struct Built {
    std::optional<tarkel::ubf::UBFStream> stream;
    std::string refusal;
};
Built build(const Level& level, std::size_t M, std::int64_t sr) {
    Built b;
    try {
        b.stream.emplace(level_calibration(M, sr), std::make_shared<tarkel::ubf::UBFConfig>(level.make()));
    } catch (const tarkel::ubf::UbfError& e) {
        b.refusal = e.what();
    }
    return b;
}

std::vector<double> noise(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-0.5, 0.5);
    std::vector<double> x(n);
    for (double& v : x) v = dist(gen);
    return x;
}

void run_level(benchmark::State& state, const Level& level, std::size_t M, std::int64_t sr, std::size_t block) {
    Built b = build(level, M, sr);
    if (!b.stream) {
        state.SkipWithError(b.refusal.c_str());
        return;
    }
    b.stream->reserve(block);
    const std::vector<double> x = noise(block * M, 9);
    std::vector<double> out(block + 2048);
    for (auto _ : state) {
        benchmark::DoNotOptimize(b.stream->process(tarkel::ubf::BlockView{x, M}, out));
        benchmark::DoNotOptimize(out.data());
    }
}

// What one row's single 512-sample calls and its construction take, measured after the table.
struct Latency {
    double p50 = 0.0, p99 = 0.0, max = 0.0, build = 0.0;
    double max_cpu = 0.0;  ///< the longest call in the thread's own processor time
};

// The calling thread's processor time: on a shared machine a call's wall time also holds the
// moments another process had the core, which the stream's own work does not cause.
double thread_cpu_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}
// With `bursts` the input is speech-like for the stream: 40 loud hops, then 10 quiet ones, so that
// most hops are no pause and live dereverberation adapts on them (steady noise soon reads as a
// pause, and its hops skip the update).
std::optional<Latency> call_latency(const Level& level, std::size_t M, std::int64_t sr, bool bursts = false) {
    using clock = std::chrono::steady_clock;
    const auto seconds = [](clock::duration d) { return std::chrono::duration<double>(d).count(); };
    std::vector<double> builds;
    for (int i = 0; i < 5; ++i) {
        const auto start = clock::now();
        Built b = build(level, M, sr);
        if (!b.stream) return std::nullopt;
        b.stream->reset();
        builds.push_back(seconds(clock::now() - start));
    }
    Built b = build(level, M, sr);
    const std::size_t block = 512, calls = 1000;  // about 10 s of 48 kHz audio
    b.stream->reserve(block);
    constexpr std::size_t CYCLE = 50, LOUD = 40;
    std::vector<std::vector<double>> inputs;
    for (std::size_t i = 0; i < (bursts ? CYCLE : 1); ++i) {
        inputs.push_back(noise(block * M, 11 + static_cast<unsigned>(i)));
        if (bursts && i >= LOUD)
            for (double& v : inputs.back()) v *= 0.01;
    }
    std::vector<double> out(block + 2048), times;
    times.reserve(calls);
    double max_cpu = 0.0;
    for (std::size_t i = 0; i < calls; ++i) {
        const std::vector<double>& x = inputs[i % inputs.size()];
        const double cpu_start = thread_cpu_seconds();
        const auto start = clock::now();
        benchmark::DoNotOptimize(b.stream->process(tarkel::ubf::BlockView{x, M}, out));
        times.push_back(seconds(clock::now() - start));
        max_cpu = std::max(max_cpu, thread_cpu_seconds() - cpu_start);
    }
    std::sort(times.begin(), times.end());
    std::sort(builds.begin(), builds.end());
    return Latency{times[calls / 2], times[calls * 99 / 100], times.back(), builds[builds.size() / 2], max_cpu};
}

// Each latency row's figures, one a round, by row: the targeted rows measure a round every pass of
// the program, the others (information only) in the first.
struct LatencyRounds {
    std::vector<double> max, max_cpu;
    std::optional<Latency> first;
    std::string refusal;
};
std::map<std::string, LatencyRounds> g_latency;

std::string latency_name(const Level& level, std::size_t M, std::int64_t sr, bool bursts = false) {
    return std::string("latency/") + level.tag + "_m" + std::to_string(M) + "_" + std::to_string(sr / 1000) + "k" +
           (bursts ? "_bursts" : "");
}

bool targeted(const Level& level, std::size_t M, std::int64_t sr) {
    return std::string(level.label) == "Normal" && sr == 48000 && (M == 4 || M == 8);
}

void run_latency(benchmark::State& state, const Level& level, std::size_t M, std::int64_t sr, bool bursts) {
    LatencyRounds& rounds = g_latency[latency_name(level, M, sr, bursts)];
    for (auto _ : state) {
        if (rounds.first && !bursts && !targeted(level, M, sr)) continue;
        const auto latency = call_latency(level, M, sr, bursts);
        if (!latency) {
            rounds.refusal = build(level, M, sr).refusal;
            state.SkipWithError(rounds.refusal.c_str());
            return;
        }
        if (!rounds.first) rounds.first = latency;
        rounds.max.push_back(latency->max);
        rounds.max_cpu.push_back(latency->max_cpu);
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (const std::size_t M : CHANNELS)
        for (const std::size_t block : BLOCKS)
            benchmark::RegisterBenchmark(name(M, block).c_str(), run_stream, M, block, false);
    for (const std::size_t M : LIVE_CHANNELS)
        benchmark::RegisterBenchmark(name(M, LIVE_BLOCK, true).c_str(), run_stream, M, LIVE_BLOCK, true);
    for (const Level& level : LEVELS)
        for (const std::size_t M : LEVEL_CHANNELS)
            for (const std::int64_t sr : RATES)
                for (const std::size_t block : BLOCKS)
                    benchmark::RegisterBenchmark(level_name(level, M, sr, block).c_str(), run_level, level, M, sr,
                                                 block);
    for (const Level& level : LEVELS)
        for (const std::size_t M : LEVEL_CHANNELS)
            for (const std::int64_t sr : RATES)
                benchmark::RegisterBenchmark(latency_name(level, M, sr).c_str(), run_latency, level, M, sr, false)
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(1);
    benchmark::RegisterBenchmark(latency_name(LEVELS[1], 8, 48000, true).c_str(), run_latency, LEVELS[1], 8, 48000,
                                 true)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    tarkel::bench::RatioReporter reporter;
    return tarkel::bench::run_benchmarks(
               argc, argv, reporter, {},
               [&](tarkel::bench::Summary& out) {
                   using tarkel::bench::at_most;
                   using tarkel::bench::median_of;
                   using tarkel::foundation::format_g;
                   // Each round's block time over the block's duration.
                   const auto shares = [&](const std::string& row, std::size_t block, double rate) {
                       return tarkel::bench::per_round(reporter.rounds(row), [&](double seconds) {
                           return seconds / (static_cast<double>(block) / rate);
                       });
                   };
                   const auto share_line = [&](std::size_t M, std::size_t block, bool live) {
                       const std::vector<double> ratio = shares(name(M, block, live), block, SR);
                       if (ratio.empty()) return;
                       std::string line = "  " + std::to_string(M) + " channels, " + std::to_string(block) +
                                          "-sample blocks: " + format_g(median_of(ratio), 3);
                       // The 0.02 target is the stored filters'; live dereverberation rows are for comparison.
                       if (M == 8 && !live)
                           line += " (" + out.verdict({{name(M, block, live), ratio, at_most(0.02)}}) + ")";
                       out.write(line + "\n");
                   };
                   out.write(
                       "\nshare of real time, block time / block duration (stored weights and filters; target at 8 "
                       "channels: at most 0.02):\n");
                   for (const std::size_t M : CHANNELS)
                       for (const std::size_t block : BLOCKS) share_line(M, block, false);
                   out.write("with live dereverberation:\n");
                   for (const std::size_t M : LIVE_CHANNELS) share_line(M, LIVE_BLOCK, true);

                   out.write(
                       "\nshipped levels, block time / block duration, and the ratio to \"default\" of the same row:\n");
                   for (const Level& level : LEVELS)
                       for (const std::size_t M : LEVEL_CHANNELS)
                           for (const std::int64_t sr : RATES)
                               for (const std::size_t block : BLOCKS) {
                                   std::string line = std::string("  ") + level.label + ", " + std::to_string(M) +
                                                      " channels, " + std::to_string(sr / 1000) + " kHz, " +
                                                      std::to_string(block) + "-sample blocks: ";
                                   const std::string row = level_name(level, M, sr, block);
                                   const std::vector<double> ratio = shares(row, block, static_cast<double>(sr));
                                   if (ratio.empty()) {
                                       const auto refused = g_latency.find(latency_name(level, M, sr));
                                       out.write(line +
                                                 (refused != g_latency.end() && !refused->second.refusal.empty()
                                                      ? "refused: " + refused->second.refusal
                                                      : std::string("not run")) +
                                                 "\n");
                                       continue;
                                   }
                                   line += format_g(median_of(ratio), 3);
                                   const std::vector<double> over_default =
                                       reporter.ratio_rounds(row, level_name(LEVELS[0], M, sr, block));
                                   if (!over_default.empty())
                                       line += ", " + format_g(median_of(over_default), 3) + " x default";
                                   if (targeted(level, M, sr) && block == 4800)
                                       line += std::string(" (target ") + (M == 4 ? "0.5: " : "1.0: ") +
                                               out.verdict({{row, ratio, at_most(M == 4 ? 0.5 : 1.0)}}) + ")";
                                   out.write(line + "\n");
                               }

                   using tarkel::bench::ms;
                   out.write(
                       "\nsingle 512-sample calls against the time until the next 512 samples arrive, and construction plus "
                       "reset (the targeted rows: the median of their rounds' longest calls):\n");
                   for (const Level& level : LEVELS)
                       for (const std::size_t M : LEVEL_CHANNELS)
                           for (const std::int64_t sr : RATES) {
                               std::string line = std::string("  ") + level.label + ", " + std::to_string(M) +
                                                  " channels, " + std::to_string(sr / 1000) + " kHz: ";
                               const std::string row = latency_name(level, M, sr);
                               const auto found = g_latency.find(row);
                               if (found == g_latency.end() || !found->second.first) {
                                   if (found != g_latency.end() && !found->second.refusal.empty())
                                       out.write(line + "refused: " + found->second.refusal + "\n");
                                   continue;
                               }
                               const LatencyRounds& rounds = found->second;
                               const Latency& first = *rounds.first;
                               const double budget =
                                   512.0 / static_cast<double>(sr);  // until the next 512 samples arrive
                               line += "p50 " + ms(first.p50) + ", p99 " + ms(first.p99) + ", max " +
                                       ms(median_of(rounds.max)) + " (processor time " + ms(median_of(rounds.max_cpu)) +
                                       ") against " + ms(budget);
                               if (targeted(level, M, sr) && M == 4)
                                   line += " (" + out.verdict({{row + " longest", rounds.max, at_most(budget)}}) + ")";
                               if (targeted(level, M, sr) && M == 8)
                                   line += " (half the hop, in processor time: " +
                                           out.verdict({{row + " longest processor time", rounds.max_cpu,
                                                         at_most(budget / 2.0)}}) +
                                           ")";
                               line += "; construction and reset " + ms(first.build);
                               out.write(line + "\n");
                           }
                   // The same row with hops that adapt, against half the hop in wall time: the stream's own
                   // threads share the update, so the caller's processor time alone would not hold it all.
                   const auto bursts = g_latency.find(latency_name(LEVELS[1], 8, 48000, true));
                   if (bursts != g_latency.end() && bursts->second.first) {
                       const LatencyRounds& rounds = bursts->second;
                       const double half = 512.0 / 48000.0 / 2.0;
                       out.write("  Normal, 8 channels, 48 kHz, speech-like bursts: p50 " + ms(rounds.first->p50) +
                                 ", p99 " + ms(rounds.first->p99) + ", max " + ms(median_of(rounds.max)) +
                                 " (processor time " + ms(median_of(rounds.max_cpu)) + ") against half the hop, " +
                                 ms(half) + " (" +
                                 out.verdict({{bursts->first + " longest", rounds.max, at_most(half)}}) + ")\n");
                   }
               })
               ? 0
               : 1;
}
