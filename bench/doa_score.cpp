// Scoring a DoA pass against a hand-made label file as large as the reader allows: 20,000 and
// 200,000 direction labels of about a second, every other one overlapping its neighbour, over a
// pass of one hop every 0.1 s with two slots. overlap_spans() and segment_metrics() (with the
// single-talker rule, which asks overlap_spans() first) against sorting the labels' start times
// in the same run. Target: each scoring under a second (it was quadratic: 20,000 labels took 29 s).
//
// Then the whole score() of 5,000 labels nested inside one another and one label clipped at the
// recording's end, over an hour tracked at the tracker's 2.7 ms step with one slot: its time and
// how far the resident set grew (in a fresh process, whose scoring reuses no memory an earlier one
// freed), against sorting the pass's hop starts. Target: under 1 s and
// 100 MB (the grid once held a list of every bin's labels: 1,000 such labels took 2.8 GB).
#include "doa/doa_score.h"

#include "bench/bench_support.h"
#include "bench/side_process.h"
#include "foundation/process_memory.h"
#include "foundation/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace tarkel::doa;

struct Pass {
    std::vector<Label> labels;
    std::vector<DoaPrediction> predictions;
};

const Pass& pass(std::size_t n_labels) {
    static std::map<std::size_t, Pass> made;
    auto found = made.find(n_labels);
    if (found != made.end()) return found->second;
    std::mt19937 random(static_cast<unsigned>(n_labels));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Pass p;
    double t = 0.0;
    for (std::size_t i = 0; i < n_labels; ++i) {
        const double length = 0.5 + unit(random);
        const double azimuth = 6.283185307179586 * unit(random);
        p.labels.push_back(
            {t, t + length, "gt" + std::to_string(i + 1), Vec3{std::sin(azimuth), 0.0, std::cos(azimuth)}});
        t += i % 2 == 0 ? 0.7 * length : 1.2 * length;  // every other label overlaps the next
    }
    for (double start = 0.0; start < t + 1.0; start += 0.1)
        for (int slot = 0; slot < 2; ++slot) {
            const double azimuth = 6.283185307179586 * unit(random);
            p.predictions.push_back({start, start + 0.1, {std::sin(azimuth), 0.0, std::cos(azimuth)}, slot});
        }
    return made.emplace(n_labels, std::move(p)).first->second;
}

void run_overlaps(benchmark::State& state) {
    const Pass& p = pass(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(overlap_spans(p.labels));
}

void run_segments(benchmark::State& state) {
    const Pass& p = pass(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(segment_metrics(p.labels, p.predictions, {.single_talker_only = true}));
}

// The nested labels, the outermost first, cycling through five directions, and the one that ran
// past the recording as parse_labels clips it; the hour's hops straight ahead.
const Pass& nested_hour() {
    static const Pass made = [] {
        constexpr double HOUR = 3600.0;
        Pass p;
        for (int i = 0; i < 5000; ++i)
            p.labels.push_back({0.0005 * i, HOUR - 0.0005 * i, "gt" + std::to_string(i + 1),
                                Vec3{1.0, static_cast<double>(1 + i % 5), 0.0}});
        p.labels.push_back({0.0, HOUR, "gt5001", Vec3{0.0, 1.0, 0.0}});
        const double hop = 128.0 / 48000.0;
        for (std::int64_t h = 0; static_cast<double>(h) * hop < HOUR; ++h)
            p.predictions.push_back(
                {static_cast<double>(h) * hop, static_cast<double>(h + 1) * hop, {0.0, 0.0, 1.0}, 0});
        return p;
    }();
    return made;
}

void run_nested_hour(benchmark::State& state) {
    const Pass& p = nested_hour();
    for (auto _ : state) benchmark::DoNotOptimize(score(p.labels, p.predictions));
}

void run_sort_hops(benchmark::State& state) {
    const Pass& p = nested_hour();
    std::vector<double> starts;
    for (auto _ : state) {
        starts.clear();
        for (const DoaPrediction& hop : p.predictions) starts.push_back(-hop.start_s);
        std::sort(starts.begin(), starts.end());
        benchmark::DoNotOptimize(starts.data());
    }
}

void run_sort(benchmark::State& state) {
    const Pass& p = pass(static_cast<std::size_t>(state.range(0)));
    std::vector<double> starts;
    for (auto _ : state) {
        starts.clear();
        for (const Label& label : p.labels) starts.push_back(label.start);
        std::sort(starts.begin(), starts.end());
        benchmark::DoNotOptimize(starts.data());
    }
}

// A process of its own, so no earlier scoring left memory for this one to reuse: "grown=" how far
// the resident set grows over a whole score() of the nested labels, in MB.
int growth_side() {
    const Pass& nested = nested_hour();
    const std::uint64_t before = tarkel::foundation::resident_set_bytes().value_or(0);
    tarkel::foundation::reset_peak_resident_set();
    benchmark::DoNotOptimize(score(nested.labels, nested.predictions));
    const std::uint64_t peak = tarkel::foundation::peak_resident_set_bytes().value_or(0);
    std::printf("grown=%.9g\n", peak > before ? static_cast<double>(peak - before) / 1e6 : 0.0);
    return 0;
}

// The growth of each pass's side.
std::vector<double> g_grown_mb;

void run_growth(benchmark::State& state) {
    for (auto _ : state) {
        try {
            g_grown_mb.push_back(tarkel::bench::side_figures({"--growth-side"}, "grown").at("grown"));
        } catch (const std::exception& failure) {
            state.SkipWithError(failure.what());
            return;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--growth-side") return growth_side();
    for (const int n : {20000, 200000}) {
        const std::string size = "/" + std::to_string(n);
        benchmark::RegisterBenchmark(("overlap_spans" + size).c_str(), run_overlaps)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("segment_metrics" + size).c_str(), run_segments)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("sort_starts" + size).c_str(), run_sort)->Arg(n)->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("score_nested_hour", run_nested_hour)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("sort_hop_starts", run_sort_hops)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("score_nested_hour/growth_in_a_fresh_process", run_growth)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    tarkel::bench::RatioReporter reporter;
    return tarkel::bench::run_benchmarks(
               argc, argv, reporter, {},
               [&](tarkel::bench::Summary& out) {
                   using tarkel::bench::at_most;
                   using tarkel::bench::median_of;
                   using tarkel::foundation::format_g;
                   for (const int n : {20000, 200000}) {
                       const std::string size = "/" + std::to_string(n);
                       const std::vector<double> overlaps = reporter.rounds("overlap_spans" + size);
                       const std::vector<double> segments = reporter.rounds("segment_metrics" + size);
                       const auto sort = reporter.seconds("sort_starts" + size);
                       if (overlaps.empty() || segments.empty() || !sort) continue;
                       out.write("\n" + std::to_string(n) + " labels: overlap_spans " +
                                 format_g(median_of(overlaps), 3) + " s (" + format_g(median_of(overlaps) / *sort, 3) +
                                 "x sorting their starts), segment_metrics " + format_g(median_of(segments), 3) +
                                 " s (" + format_g(median_of(segments) / *sort, 3) + "x; target under 1 s each: " +
                                 out.verdict({{"overlap_spans" + size, overlaps, at_most(1.0)},
                                              {"segment_metrics" + size, segments, at_most(1.0)}}) +
                                 ")\n");
                   }
                   const std::vector<double> nested = reporter.rounds("score_nested_hour");
                   const auto sort_hops = reporter.seconds("sort_hop_starts");
                   if (nested.empty() || !sort_hops || g_grown_mb.empty()) return;
                   out.write("\n5,000 nested labels and one clipped at the end over an hour of " +
                             std::to_string(nested_hour().predictions.size()) + " hops: score " +
                             format_g(median_of(nested), 3) + " s (" + format_g(median_of(nested) / *sort_hops, 3) +
                             "x sorting the hop starts), resident set +" + format_g(median_of(g_grown_mb), 3) +
                             " MB in a fresh process (target under 1 s and 100 MB: " +
                             out.verdict({{"score_nested_hour", nested, at_most(1.0)},
                                          {"score_nested_hour growth MB", g_grown_mb, at_most(100.0)}}) +
                             ")\n");
               })
               ? 0
               : 1;
}
