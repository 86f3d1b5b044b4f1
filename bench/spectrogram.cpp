// The spectrogram's cost on the two cases that matter: 100 s at 48 kHz (4096 frames of 4096, the
// most a spectrogram takes) and 10 s at 16 kHz (622 frames of 1024). For each, the real FFT over
// the frames on one thread through signal's RealFft (what the spectrogram uses), through kissfft's
// kiss_fftr (a plain real FFT, the baseline) and through FFTW's planned single-precision r2c (the
// fastest common FFT, for reference); then the whole computation on one
// worker and with the default split. After the table it prints the ratios and whether each
// target is met.
#include "plot/spectrogram.h"

#include "bench/bench_support.h"
#include "foundation/console.h"
#include "foundation/text.h"
#include "signal/real_fft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <kiss_fftr.h>

#include <algorithm>
#include <complex>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using tarkel::plot::_compute_spectrogram;
using tarkel::plot::spectrogram_segment_length;

// The name keys the cached signal and forms part of the benchmark names, so it must differ between
// cases.
struct Case {
    const char* name;
    int rate;
    int seconds;
};
const Case CASES[] = {{"100s_48kHz", 48000, 100}, {"10s_16kHz", 16000, 10}};

// Noise from a fixed seed, made once per case name. A std::map does not move its values when it
// grows, so the references and pointers the runs hold stay valid. The runs call this before their
// timed loops, which keeps the generation out of the figures.
const std::vector<float>& input(const Case& c) {
    static std::map<std::string, std::vector<float>> signals;
    auto& samples = signals[c.name];
    if (samples.empty()) {
        std::mt19937 gen(5);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        samples.resize(static_cast<std::size_t>(c.rate) * static_cast<std::size_t>(c.seconds));
        for (float& s : samples) s = dist(gen);
    }
    return samples;
}

// The frames the spectrogram takes of a signal: segment length, hop and count by its rules.
struct Frames {
    std::size_t n;
    std::size_t hop;
    std::size_t count;
};

// The hop is a quarter segment unless that would give more than 4096 frames; then it is the number
// of possible starts divided by 4096, rounded up. At 48 kHz, 4,800,000 samples with n = 4096 give
// max(1024, 1171) = 1171 and 4096 frames; at 16 kHz, 160,000 samples with n = 1024 give max(256,
// 39) = 256 and 622 frames. The signal must hold at least n samples, as the subtraction is
// unsigned.
Frames frames_of(const Case& c) {
    const auto n = static_cast<std::size_t>(spectrogram_segment_length(c.rate));
    const std::size_t length = input(c).size();
    const std::size_t hop = std::max(n / 4, (length - n + 1 + 4095) / 4096);
    return {n, hop, (length - n) / hop + 1};
}

// An item is one frame, so the reported rate reads as frames per second and can be compared
// between the FFT runs and the whole computation.
void finish(benchmark::State& state, const Frames& f) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * f.count));
}

void run_real_fft(benchmark::State& state, const Case& c) {
    const Frames f = frames_of(c);
    const float* x = input(c).data();
    tarkel::signal::RealFft<float> fft(f.n);
    std::vector<float> frame(f.n);
    // A real input of n samples has n / 2 + 1 distinct bins: 2049 for 4096.
    std::vector<std::complex<float>> spectrum(f.n / 2 + 1);
    for (auto _ : state) {
        for (std::size_t j = 0; j < f.count; ++j) {
            // The copy is timed here and in the other two FFT runs alike, so it weighs on each
            // side of their ratios. The last frame stays inside the signal: 4095 * 1171 + 4096 =
            // 4,799,341 of 4,800,000 samples.
            std::copy_n(x + j * f.hop, f.n, frame.data());
            fft.forward(frame, spectrum);
            benchmark::DoNotOptimize(spectrum.data());
        }
    }
    finish(state, f);
}

void run_kissfft(benchmark::State& state, const Case& c) {
    const Frames f = frames_of(c);
    const float* x = input(c).data();
    // The 0 asks for the forward transform, and the null buffer makes kissfft allocate the state
    // itself, which is released after the loop. kiss_fftr takes even lengths only.
    kiss_fftr_cfg cfg = kiss_fftr_alloc(static_cast<int>(f.n), 0, nullptr, nullptr);
    std::vector<float> frame(f.n);
    std::vector<kiss_fft_cpx> spectrum(f.n / 2 + 1);
    for (auto _ : state) {
        for (std::size_t j = 0; j < f.count; ++j) {
            std::copy_n(x + j * f.hop, f.n, frame.data());
            kiss_fftr(cfg, frame.data(), spectrum.data());
            benchmark::DoNotOptimize(spectrum.data());
        }
    }
    kiss_fftr_free(cfg);
    finish(state, f);
}

void run_fftw(benchmark::State& state, const Case& c) {
    const Frames f = frames_of(c);
    const float* x = input(c).data();
    // FFTW's own allocator aligns the buffers for its SIMD code; they must go back through
    // fftwf_free.
    float* frame = fftwf_alloc_real(f.n);
    fftwf_complex* spectrum = fftwf_alloc_complex(f.n / 2 + 1);
    // FFTW_MEASURE times trial transforms and overwrites both arrays, so planning comes before any
    // frame is copied in and stays outside the timed loop.
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(static_cast<int>(f.n), frame, spectrum, FFTW_MEASURE);
    for (auto _ : state) {
        for (std::size_t j = 0; j < f.count; ++j) {
            std::copy_n(x + j * f.hop, f.n, frame);
            // The plan is bound to the two buffers it was made with, which is why each frame is
            // copied into that same array.
            fftwf_execute(plan);
            benchmark::DoNotOptimize(spectrum);
        }
    }
    fftwf_destroy_plan(plan);
    fftwf_free(spectrum);
    fftwf_free(frame);
    finish(state, f);
}

// An empty `workers` leaves the split to the spectrogram's default.
void run_whole(benchmark::State& state, const Case& c, std::optional<unsigned> workers) {
    const std::vector<float>& x = input(c);
    for (auto _ : state) {
        // The result is created and destroyed inside the iteration, so its allocation and release
        // count towards the time.
        const auto spec = _compute_spectrogram(x, c.rate, workers);
        benchmark::DoNotOptimize(spec.Sxx_log->data());
    }
    finish(state, frames_of(c));
}

// Registration and the ratio lookups both build their names here, as in
// "spectrogram_10s_16kHz/real_fft"; a label changed in only one place would find no rounds.
std::string name(const Case& c, const char* who) { return std::string("spectrogram_") + c.name + "/" + who; }

}  // namespace

int main(int argc, char** argv) {
    for (const Case& c : CASES) {
        benchmark::RegisterBenchmark(name(c, "real_fft").c_str(), run_real_fft, c)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(name(c, "kiss_fftr").c_str(), run_kissfft, c)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(name(c, "fftw_r2c").c_str(), run_fftw, c)->Unit(benchmark::kMillisecond);
        // Wall time for both whole runs: the main thread's CPU time would miss work done on other
        // threads and flatter the default split.
        benchmark::RegisterBenchmark(name(c, "whole_1_worker").c_str(), run_whole, c, std::optional<unsigned>(1u))
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(name(c, "whole_default").c_str(), run_whole, c, std::optional<unsigned>())
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    tarkel::bench::RatioReporter reporter;
    return tarkel::bench::run_benchmarks(
               argc, argv, reporter, {},
               [&](tarkel::bench::Summary& out) {
                   using tarkel::bench::at_least;
                   using tarkel::bench::at_most;
                   using tarkel::bench::median_of;
                   using tarkel::foundation::format_g;
                   // May be 0 when the count is unknown, which then falls under the branch without
                   // a target.
                   const unsigned hardware = std::thread::hardware_concurrency();
                   out.write("\nratios (real time of the first over the second):\n");
                   for (const Case& c : CASES) {
                       // A time ratio, so lower is better: 30 ms against 20 ms is 1.5 and meets
                       // the 2x limit.
                       const std::vector<double> kiss =
                           reporter.ratio_rounds(name(c, "real_fft"), name(c, "kiss_fftr"));
                       const std::vector<double> fftw = reporter.ratio_rounds(name(c, "real_fft"), name(c, "fftw_r2c"));
                       // What the computation adds around its FFTs: 1.4 means 40% on top of the
                       // bare transforms.
                       const std::vector<double> one =
                           reporter.ratio_rounds(name(c, "whole_1_worker"), name(c, "real_fft"));
                       // Here higher is better: 100 ms on one worker against 40 ms split gives
                       // 2.5.
                       const std::vector<double> split =
                           reporter.ratio_rounds(name(c, "whole_1_worker"), name(c, "whole_default"));
                       // A case is reported only when all four ratios have rounds, so a filtered
                       // run prints nothing for a case it measured in part.
                       if (kiss.empty() || fftw.empty() || one.empty() || split.empty()) continue;
                       const std::string label = std::string("  ") + c.name + ": ";
                       out.write(label + "RealFft / kiss_fftr " + format_g(median_of(kiss), 3) + " (within 2x: " +
                                 out.verdict({{name(c, "RealFft / kiss_fftr"), kiss, at_most(2.0)}}) + ")\n");
                       out.write(label + "RealFft / FFTW r2c " + format_g(median_of(fftw), 3) + " (for reference)\n");
                       out.write(label + "whole on 1 worker / RealFft " + format_g(median_of(one), 3) +
                                 " (within 1.5x: " +
                                 out.verdict({{name(c, "whole on 1 worker / RealFft"), one, at_most(1.5)}}) + ")\n");
                       if (hardware >= 4) {
                           out.write(label + "1 worker / default split " + format_g(median_of(split), 3) +
                                     " (at least 2.5x faster: " +
                                     out.verdict({{name(c, "1 worker / default split"), split, at_least(2.5)}}) +
                                     ")\n");
                       } else {
                           out.write(label + "1 worker / default split " + format_g(median_of(split), 3) +
                                     " (fewer than 4 hardware threads: no target)\n");
                       }
                   }
               })
               ? 0
               : 1;
}
