// Scoring a DoA pass against a hand-made label file as large as the reader allows: 20,000 and
// 200,000 direction labels of about a second, every other one overlapping its neighbour, over a
// pass of one hop every 0.1 s with two slots. overlap_spans() and segment_metrics() (with the
// single-talker rule, which asks overlap_spans() first) against sorting the labels' start times
// in the same run. Target: each scoring under a second (it was quadratic: 20,000 labels took 29 s).
#include "bench/bench_support.h"
#include "doa/doa_score.h"
#include "foundation/text.h"

#include <algorithm>
#include <cmath>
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
        p.labels.push_back({t, t + length, "gt" + std::to_string(i + 1), Vec3{std::sin(azimuth), 0.0, std::cos(azimuth)}});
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
    for (auto _ : state) benchmark::DoNotOptimize(segment_metrics(p.labels, p.predictions, {.single_talker_only = true}));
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

}  // namespace

int main(int argc, char** argv) {
    for (const int n : {20000, 200000}) {
        const std::string size = "/" + std::to_string(n);
        benchmark::RegisterBenchmark(("overlap_spans" + size).c_str(), run_overlaps)->Arg(n)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("segment_metrics" + size).c_str(), run_segments)->Arg(n)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("sort_starts" + size).c_str(), run_sort)->Arg(n)->Unit(benchmark::kMillisecond);
    }
    tarkel::bench::RatioReporter reporter;
    if (!tarkel::bench::run_benchmarks(argc, argv, reporter)) return 1;
    using tarkel::foundation::format_g;
    for (const int n : {20000, 200000}) {
        const std::string size = "/" + std::to_string(n);
        const auto overlaps = reporter.seconds("overlap_spans" + size);
        const auto segments = reporter.seconds("segment_metrics" + size);
        const auto sort = reporter.seconds("sort_starts" + size);
        if (!overlaps || !segments || !sort) continue;
        tarkel::foundation::write_out(
            "\n" + std::to_string(n) + " labels: overlap_spans " + format_g(*overlaps, 3) + " s (" +
            format_g(*overlaps / *sort, 3) + "x sorting their starts), segment_metrics " + format_g(*segments, 3) +
            " s (" + format_g(*segments / *sort, 3) + "x; target under 1 s each: " +
            tarkel::bench::verdict(*overlaps < 1.0 && *segments < 1.0) + ")\n");
    }
    return 0;
}
