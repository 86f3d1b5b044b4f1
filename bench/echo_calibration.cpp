// The echo latency measurement at 48 kHz on 1, 4 and 12 microphone columns, beside the bare cost of
// the same correlation done with FFTW: per column two forward real transforms (column and sweep)
// and one inverse, 131072 points each, with plans made once before timing (FFTW_MEASURE), so the
// baseline is the fastest the transforms alone can be. Our side is timed twice: warm, as every take
// after the first one on a thread runs, with its plans and the sweep's spectrum already made (two
// transforms per column); and cold, as the first take on a thread runs, which makes them first
// (each iteration on a fresh thread, whose start and end cost microseconds against milliseconds;
// so every case is timed by the clock on the wall, not by the calling thread's processor time).
// The measurement runs once per take on the GUI thread with every microphone of a 12-channel
// board, so the 12-column figures are the ones that matter. After the usual table it prints, per
// column count, both times over FFTW's; the target is at most 3 for each.
#include "audio/echo_calibration.h"

#include "bench/bench_support.h"
#include "foundation/console.h"
#include "foundation/text.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using tarkel::audio::make_sweep;
using tarkel::audio::measure_latency;
using tarkel::audio::samples_needed;
using tarkel::signal::AudioView;

constexpr int RATE = 48000;
constexpr std::size_t MAX_COLUMNS = 12;
constexpr std::int64_t ECHO_ROW = 5000;
const std::size_t COLUMN_COUNTS[] = {1, 4, 12};

std::size_t rows() { return static_cast<std::size_t>(samples_needed(RATE)); }

// A take's first rows: every column holds the sweep's echo at its own delay under light noise.
const std::vector<float>& take() {
    static const std::vector<float> block = [] {
        const std::vector<float> sweep = make_sweep(RATE);
        std::vector<float> b(rows() * MAX_COLUMNS, 0.0f);
        std::mt19937 gen(24);
        std::normal_distribution<float> noise(0.0f, 1e-3f);
        for (std::size_t row = 0; row < rows(); ++row)
            for (std::size_t ch = 0; ch < MAX_COLUMNS; ++ch) {
                const std::size_t delay = static_cast<std::size_t>(ECHO_ROW) + 3 * ch;
                const float echo = row >= delay && row - delay < sweep.size() ? sweep[row - delay] : 0.0f;
                b[row * MAX_COLUMNS + ch] = echo + noise(gen);
            }
        return b;
    }();
    return block;
}

// The first `columns` columns of the take, as a caller would pass its microphones; `cold` measures
// each time on a thread that has measured nothing yet.
void run_ours(benchmark::State& state, std::size_t columns, bool cold) {
    std::vector<int> listed(columns);
    for (std::size_t ch = 0; ch < columns; ++ch) listed[ch] = static_cast<int>(ch);
    const AudioView view = AudioView::matrix(take().data(), rows(), MAX_COLUMNS);
    for (auto _ : state) {
        std::optional<tarkel::audio::LatencyMeasurement> m;
        if (cold) {
            std::thread([&] { m = measure_latency(view, RATE, listed); }).join();
        } else {
            m = measure_latency(view, RATE, listed);
        }
        benchmark::DoNotOptimize(m);
        if (!m->lag) {
            state.SkipWithError("no echo found");
            return;
        }
    }
}

void run_fftw(benchmark::State& state, std::size_t columns) {
    const std::vector<float> sweep = make_sweep(RATE);
    const std::size_t m = std::bit_ceil(rows() + sweep.size());
    double* time = fftw_alloc_real(m);
    fftw_complex* column_spectrum = fftw_alloc_complex(m / 2 + 1);
    fftw_complex* sweep_spectrum = fftw_alloc_complex(m / 2 + 1);
    const int n = static_cast<int>(m);
    fftw_plan forward_column = fftw_plan_dft_r2c_1d(n, time, column_spectrum, FFTW_MEASURE);
    fftw_plan forward_sweep = fftw_plan_dft_r2c_1d(n, time, sweep_spectrum, FFTW_MEASURE);
    fftw_plan inverse = fftw_plan_dft_c2r_1d(n, column_spectrum, time, FFTW_MEASURE);
    const std::vector<float>& block = take();
    for (auto _ : state) {
        for (std::size_t ch = 0; ch < columns; ++ch) {
            std::fill(time, time + m, 0.0);
            for (std::size_t row = 0; row < rows(); ++row) time[row] = block[row * MAX_COLUMNS + ch];
            fftw_execute(forward_column);
            std::fill(time, time + m, 0.0);
            std::copy(sweep.begin(), sweep.end(), time);
            fftw_execute(forward_sweep);
            fftw_execute(inverse);
            benchmark::DoNotOptimize(time[0]);
        }
    }
    fftw_destroy_plan(forward_column);
    fftw_destroy_plan(forward_sweep);
    fftw_destroy_plan(inverse);
    fftw_free(time);
    fftw_free(column_spectrum);
    fftw_free(sweep_spectrum);
}

std::string name(const char* who, std::size_t columns) {
    return std::string("measure_latency_48000_x") + std::to_string(columns) + "/" + who;
}

}  // namespace

int main(int argc, char** argv) {
    // Each long enough that a burst of other work on the machine moves the mean little.
    for (const std::size_t columns : COLUMN_COUNTS) {
        benchmark::RegisterBenchmark(name("ours_warm", columns).c_str(), run_ours, columns, false)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(2.0);
        benchmark::RegisterBenchmark(name("ours_cold", columns).c_str(), run_ours, columns, true)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(2.0);
        benchmark::RegisterBenchmark(name("fftw", columns).c_str(), run_fftw, columns)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(2.0);
    }
    tarkel::bench::RatioReporter reporter;
    return tarkel::bench::run_benchmarks(
               argc, argv, reporter, {},
               [&](tarkel::bench::Summary& out) {
                   using tarkel::bench::median_of;
                   using tarkel::foundation::format_g;
                   using tarkel::bench::ms;
                   out.write(
                       "\ntime ratio, our measurement / FFTW's three transforms per column (target: at most 3):\n");
                   for (const std::size_t columns : COLUMN_COUNTS) {
                       const std::string fftw = name("fftw", columns);
                       const std::vector<double> warm = reporter.ratio_rounds(name("ours_warm", columns), fftw);
                       const std::vector<double> cold = reporter.ratio_rounds(name("ours_cold", columns), fftw);
                       const auto other = reporter.seconds(fftw);
                       if (warm.empty() || cold.empty() || !other) continue;
                       out.write(
                           "  " + std::to_string(columns) + (columns == 1 ? " column:  " : " columns: ") + "FFTW " +
                           ms(*other) + "; warm " + ms(*reporter.seconds(name("ours_warm", columns))) + ", ratio " +
                           format_g(median_of(warm), 3) + " (" +
                           out.verdict({{name("ours_warm", columns) + " / fftw", warm, tarkel::bench::at_most(3.0)}}) +
                           "); cold " + ms(*reporter.seconds(name("ours_cold", columns))) + ", ratio " +
                           format_g(median_of(cold), 3) + " (" +
                           out.verdict({{name("ours_cold", columns) + " / fftw", cold, tarkel::bench::at_most(3.0)}}) +
                           ")\n");
                   }
               })
               ? 0
               : 1;
}
