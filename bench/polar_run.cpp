// The cost of one polar run: a sweep run over a synthetic 72-angle measurement of the Tarkel
// Quad's four capsules at 48 kHz through the shipped "Delay and Sum" mode (the default drive, as
// the Polar Pattern window runs it), and the same run's convolution and deconvolution transforms
// done by FFTW's planned r2c and c2r at the run's sizes, the fastest those transforms get. After the
// table it prints the run's wall time, the share spent inside the kit runs, the real-time factor
// (seconds of stimulus through the kit per second of wall time; target at least 20) and the ratio of
// the run's own signal work (wall time less the kit runs) to FFTW's transforms (target at most 2).
#include "polar/compute.h"
#include "polar/polar_pattern.h"
#include "polar/signals.h"
#include "polar/tests/run_fixtures.h"

#include "bench/bench_support.h"
#include "foundation/console.h"
#include "foundation/text.h"
#include "kits/kit_registry_adapters.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tarkel::polar::Measurement;
using tarkel::polar::PolarRequest;

constexpr int RATE = 48000;

const Measurement& measurement() {
    static const Measurement meas = tarkel::polar::testing::quad_plane_waves(RATE);
    return meas;
}

PolarRequest request() {
    PolarRequest req = tarkel::polar::testing::request_for({"M1", "M2", "M3", "M4"}, {0, 1, 2, 3}, RATE);
    req.iface = tarkel::polar::testing::shipped_quad("Delay and Sum");
    return req;
}

// Per iteration of the run: seconds inside the kit runs, one figure each pass, and seconds of
// stimulus through the kit.
std::vector<double> kit_seconds;
double stimulus_seconds = 0.0;

void polar_run(benchmark::State& state) {
    const PolarRequest req = request();
    const tarkel::polar::Drive kit = tarkel::polar::_default_drive(req.iface, req.cols, RATE, {});
    double in_kit = 0.0, through_kit = 0.0;
    tarkel::polar::ComputeOptions options;
    options.drive = [&](tarkel::signal::AudioView audio) {
        const auto t0 = std::chrono::steady_clock::now();
        tarkel::signal::AudioBuffer out = kit(audio);
        in_kit += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        through_kit += static_cast<double>(audio.frames()) / RATE;
        return out;
    };
    for (auto _ : state) benchmark::DoNotOptimize(tarkel::polar::compute(req, measurement(), options));
    kit_seconds.push_back(in_kit / static_cast<double>(state.iterations()));
    stimulus_seconds = through_kit / static_cast<double>(state.iterations());
}

// The transforms of the same run: the stimulus once and every input's channels forward and back at
// the convolution length (the calibration angles' and every angle's), the reference once and every
// angle's output forward and back at the deconvolution length.
void fftw_transforms(benchmark::State& state) {
    const Measurement& meas = measurement();
    const std::size_t n_stim = tarkel::polar::stimulus_signal("sweep", RATE).size();
    const std::size_t taps = meas.ir.dim(2);
    const std::size_t n_conv = tarkel::polar::prepare_convolution(std::vector<double>(n_stim), taps).nfft;
    const std::size_t n_out = n_stim + taps - 1;
    const std::size_t n_deconv = tarkel::polar::prepare_deconvolution(std::vector<double>(n_stim), n_out, RATE).length;
    const std::size_t angles = meas.angles.size();
    const std::size_t channels = meas.channels.size();
    const std::size_t calibration_inputs = 4;

    struct Size {
        std::size_t n;
        double* x;
        fftw_complex* X;
        fftw_plan forward, inverse;
    };
    std::vector<Size> sizes;
    for (const std::size_t n : {n_conv, n_deconv}) {
        Size s{n, fftw_alloc_real(n), fftw_alloc_complex(n / 2 + 1), nullptr, nullptr};
        s.forward = fftw_plan_dft_r2c_1d(static_cast<int>(n), s.x, s.X, FFTW_MEASURE);
        s.inverse = fftw_plan_dft_c2r_1d(static_cast<int>(n), s.X, s.x, FFTW_MEASURE);
        for (std::size_t i = 0; i < n; ++i) s.x[i] = static_cast<double>(i % 97) / 97.0;
        sizes.push_back(s);
    }
    const std::size_t conv_pairs = (calibration_inputs + angles) * channels;
    for (auto _ : state) {
        fftw_execute(sizes[0].forward);  // the stimulus, once
        for (std::size_t i = 0; i < conv_pairs; ++i) {
            fftw_execute(sizes[0].forward);
            fftw_execute(sizes[0].inverse);
        }
        fftw_execute(sizes[1].forward);  // the reference, once
        for (std::size_t i = 0; i < angles; ++i) {
            fftw_execute(sizes[1].forward);
            fftw_execute(sizes[1].inverse);
        }
        benchmark::DoNotOptimize(sizes[0].x);
        benchmark::DoNotOptimize(sizes[1].x);
    }
    for (Size& s : sizes) {
        fftw_destroy_plan(s.forward);
        fftw_destroy_plan(s.inverse);
        fftw_free(s.x);
        fftw_free(s.X);
    }
}

}  // namespace

BENCHMARK(polar_run)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();
BENCHMARK(fftw_transforms)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

int main(int argc, char** argv) {
    tarkel::bench::RatioReporter reporter;
    return tarkel::bench::run_benchmarks(
               argc, argv, reporter, {},
               [&](tarkel::bench::Summary& out) {
                   using tarkel::bench::median_of;
                   using tarkel::foundation::format_g;
                   const std::vector<double> walls = reporter.rounds("polar_run");
                   const std::vector<double> fftw = reporter.rounds("fftw_transforms");
                   if (walls.empty() || walls.size() != kit_seconds.size()) return;
                   const std::vector<double> realtime =
                       tarkel::bench::per_round(walls, [](double wall) { return stimulus_seconds / wall; });
                   const std::vector<double> in_kit =
                       tarkel::bench::per_round(kit_seconds, walls, [](double kit, double wall) { return kit / wall; });
                   out.write("\npolar run, 72 angles x 4 capsules at 48 kHz through Delay and Sum:\n");
                   out.write("  wall time " + format_g(median_of(walls), 3) + " s, inside the kit runs " +
                             format_g(100.0 * median_of(in_kit), 3) + " %\n");
                   out.write("  real-time factor " + format_g(median_of(realtime), 3) + " (target: at least 20; " +
                             out.verdict({{"polar run real time", realtime, tarkel::bench::at_least(20.0)}}) + ")\n");
                   if (fftw.size() != walls.size()) return;
                   std::vector<double> own;
                   for (std::size_t i = 0; i < walls.size(); ++i) own.push_back((walls[i] - kit_seconds[i]) / fftw[i]);
                   out.write("  the run's own signal work / FFTW's transforms " + format_g(median_of(own), 3) +
                             " (target: at most 2; " +
                             out.verdict({{"own signal work / fftw", own, tarkel::bench::at_most(2.0)}}) + ")\n");
               })
               ? 0
               : 1;
}
