// A device calibration from one labelled take: calibrate_product of a synthetic 40 s four-capsule
// take at 48 kHz (20 s of a talker, then noise only) at the "stream_live" preset, beside the one
// `process` run inside it (the beam measurement) on the same take, measured in the same run. After
// the usual table it prints the calibration's seconds against the calibration dialog's "a minute
// or two" (target: under 60 s) and its ratio to the beam measurement alone, which is what the front
// signature, the talker levels through the device's own stream and the noise field add.
#include "bench/bench_support.h"
#include "dod_calibrator/ubf/process.h"
#include "dod_calibrator/ubf/product/presets.h"
#include "dod_calibrator/ubf/product/product.h"
#include "foundation/console.h"
#include "foundation/text.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using tarkel::ubf::NdArray;
using tarkel::ubf::Shape;

constexpr std::int64_t RATE = 48000;
constexpr double SECONDS = 40.0, TALK_END = 20.0;
constexpr const char* PRESET = "stream_live";

struct Take {
    NdArray<double> x;
    tarkel::ubf::Spans spans;
    NdArray<double> ref;
};

// A talker (harmonics of a gliding 120-220 Hz fundamental under a 4 Hz syllable envelope) for the
// first 20 s on an omni (column 0), a gradient facing it (its high-passed copy, column 1), one
// facing away (the negated copy, column 2) and a second omni a few samples later (column 3), all
// under independent noise 30 dB down.
Take make_take() {
    const auto n = static_cast<std::size_t>(SECONDS * RATE);
    std::vector<double> talker(n, 0.0);
    double phase = 0.0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(TALK_END * RATE); ++i) {
        const double t = static_cast<double>(i) / RATE;
        phase += 2.0 * std::numbers::pi * (170.0 + 50.0 * std::sin(0.7 * t)) / RATE;
        double s = 0.0;
        for (int k = 1; k <= 12; ++k) s += std::sin(k * phase) / k;
        talker[i] = 0.05 * std::pow(std::sin(std::numbers::pi * 4.0 * t), 2.0) * s;
    }
    std::vector<double> gradient(n, 0.0);
    for (std::size_t i = 1; i + 1 < n; ++i) gradient[i] = talker[i] - (talker[i - 1] + talker[i] + talker[i + 1]) / 3.0;

    Take take{NdArray<double>(Shape{n, 4}), {}, NdArray<double>::vector(talker)};
    std::mt19937 gen(11);
    std::normal_distribution<double> noise(0.0, 0.0016);
    for (std::size_t i = 0; i < n; ++i) {
        take.x(i, 0) = talker[i] + noise(gen);
        take.x(i, 1) = gradient[i] + noise(gen);
        take.x(i, 2) = -gradient[i] + noise(gen);
        take.x(i, 3) = (i >= 4 ? 0.9 * talker[i - 4] : 0.0) + noise(gen);
    }
    take.spans.set("prefix", tarkel::ubf::Span{0.0, TALK_END});
    take.spans.set("noise", tarkel::ubf::Span{TALK_END + 0.5, SECONDS});
    return take;
}

const Take& take() {
    static const Take made = make_take();
    return made;
}

const std::vector<std::int64_t> CHANNELS = {0, 1, 2, 3};

void run_calibrate(benchmark::State& state) {
    for (auto _ : state) {
        const tarkel::ubf::CalFile cal = tarkel::ubf::product::calibrate_product(take().x, RATE, CHANNELS, take().spans,
                                                                                 take().ref, "bench", "", PRESET);
        benchmark::DoNotOptimize(cal.phi_prior);
    }
}

// The beam measurement as calibrate_product runs it.
void run_process(benchmark::State& state) {
    tarkel::ubf::PresetRecord record = tarkel::ubf::preset(PRESET);
    tarkel::ubf::lay_over(record, {{"drop_odd_channels", false}});
    const tarkel::ubf::UBFConfig cfg = tarkel::ubf::make_config(record);
    tarkel::ubf::ProcessOptions options;
    options.channels = CHANNELS;
    options.spans = take().spans;
    options.ref_sig = take().ref;
    options.return_cal = true;
    for (auto _ : state) {
        tarkel::ubf::ProcessResult run = tarkel::ubf::process(take().x, RATE, cfg, options);
        benchmark::DoNotOptimize(run.cal);
    }
}

}  // namespace

int main(int argc, char** argv) {
    (void)take();  // the take is made before anything is timed
    benchmark::RegisterBenchmark("calibrate_product_40s/4_capsules", run_calibrate)
        ->Unit(benchmark::kSecond)
        ->UseRealTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark("process_40s/4_capsules", run_process)
        ->Unit(benchmark::kSecond)
        ->UseRealTime()
        ->Iterations(1);
    tarkel::bench::RatioReporter reporter;
    return tarkel::bench::run_benchmarks(
               argc, argv, reporter, {},
               [&](tarkel::bench::Summary& out) {
                   using tarkel::bench::median_of;
                   using tarkel::foundation::format_g;
                   const std::vector<double> calibrate = reporter.rounds("calibrate_product_40s/4_capsules");
                   if (calibrate.empty()) return;
                   out.write(
                       "\ncalibrate_product, 40 s at 4 capsules, seconds (target: under 60, the dialog's \"a minute or "
                       "two\"): " +
                       format_g(median_of(calibrate), 3) + " (" +
                       out.verdict({{"calibrate_product_40s/4_capsules", calibrate, tarkel::bench::at_most(60.0)}}) +
                       ")\n");
                   out.write("calibrate_product / 60 s: " + format_g(median_of(calibrate) / 60.0, 3) + "\n");
                   const std::vector<double> over_beam =
                       reporter.ratio_rounds("calibrate_product_40s/4_capsules", "process_40s/4_capsules");
                   if (!over_beam.empty())
                       out.write("calibrate_product / its process run alone: " + format_g(median_of(over_beam), 3) +
                                 "\n");
               })
               ? 0
               : 1;
}
