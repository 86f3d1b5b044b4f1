// The one real FFT (signal/real_fft.h) against FFTW's planned transforms from 256 to 2^20 points: the
// frame lengths the enhancer, the spectrogram and the cepstra use, and the long lengths of the polar
// run's convolution (2^18) and deconvolution (2^19), window lengths of factors 3 and 5 a user may
// pick, double and float, forward (against r2c) and inverse (against c2r, whose output is unscaled: ours also scales by
// 1/n). FFTW's plans are made once with FFTW_MEASURE before timing, so the baseline is the fastest
// the transforms can be. After the table it prints each of our times over FFTW's; the target is at
// most 1.3 at a power of two and 2 at any other length. Then a sweep of the lengths a table, a
// measurement or a calibration may name that are none of those: short frames, factors of 7, a
// factor 11, powers of three, odd halves, primes up to the longest below 2^20, products of large
// primes; and one long length in double whose half has a large prime factor, of the lengths a
// recording's whole-file transform takes, with the same targets.
#include "signal/real_fft.h"

#include "bench/bench_support.h"
#include "foundation/console.h"
#include "foundation/text.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <complex>
#include <random>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Powers of two and, among them, window lengths a user picks that are not: 960 and 1920 (20 and
// 40 ms at 48 kHz), 4800 (100 ms) and 3 · 2^17.
const std::size_t LENGTHS[] = {256,     512,     960,     1024,    1920,    2048,    4096,    4800,   1 << 13,
                               1 << 14, 1 << 15, 1 << 16, 1 << 17, 1 << 18, 3 << 17, 1 << 19, 1 << 20};
// Frames shorter than those (5^4 and 3^2 · 7^2 among them, the prime 997), 36² and 44.1 kHz's 20 ms
// (an odd half), 50 ms, 100 ms and second, 11 · 2^9, 2 · 3^7, 7 · 2^12, the powers of three from 3^5
// to 3^12, 11 · 13 · 29, primes, 2 times a prime.
const std::size_t SWEEP[] = {100,   243,   320,   441,   480,   625,    729,    882,    997,  1009,
                             1764,  2187,  2205,  4099,  4147,  4374,   4410,   5632,   6561, 8198,
                             19683, 28672, 44100, 59049, 65537, 177147, 531441, 1048573};
// 2 · 5^2 · 18353: a long transform of a large prime factor, as a chirp-z convolution of 2^20 points.
const std::size_t LONG_CHIRP[] = {917650};

struct Lengths {
    const char* title;
    std::span<const std::size_t> lengths;
    bool double_only;
};
const Lengths GROUPS[] = {{"the tuned lengths", LENGTHS, false},
                          {"the sweep", SWEEP, false},
                          {"a long length of a large prime factor", LONG_CHIRP, true}};

bool is_power_of_two(std::size_t n) { return (n & (n - 1)) == 0; }

// At most 1.3 times FFTW's time at a power of two, where both run the plainest of transforms, and
// twice it at any other length.
double target(std::size_t n) { return is_power_of_two(n) ? 1.3 : 2.0; }

template <class T>
std::vector<T> frame(std::size_t n) {
    std::mt19937 gen(3);
    std::uniform_real_distribution<T> dist(-1, 1);
    std::vector<T> x(n);
    for (T& v : x) v = dist(gen);
    return x;
}

template <class T>
void run_ours(benchmark::State& state, std::size_t n, bool inverse) {
    tarkel::signal::RealFft<T> fft(n);
    std::vector<T> x = frame<T>(n);
    std::vector<std::complex<T>> X(n / 2 + 1);
    fft.forward(x, X);
    for (auto _ : state) {
        if (inverse)
            fft.inverse(X, x);
        else
            fft.forward(x, X);
        benchmark::DoNotOptimize(x.data());
        benchmark::DoNotOptimize(X.data());
    }
}

// FFTW's double and single precision interfaces under one name.
template <class T>
struct Fftw;
template <>
struct Fftw<double> {
    using Plan = fftw_plan;
    using Complex = fftw_complex;
    static double* real(std::size_t n) { return fftw_alloc_real(n); }
    static Complex* complex(std::size_t n) { return fftw_alloc_complex(n); }
    static Plan r2c(int n, double* in, Complex* out) { return fftw_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE); }
    static Plan c2r(int n, Complex* in, double* out) { return fftw_plan_dft_c2r_1d(n, in, out, FFTW_MEASURE); }
    static void execute(Plan p) { fftw_execute(p); }
    static void destroy(Plan p) { fftw_destroy_plan(p); }
    static void free(void* p) { fftw_free(p); }
};
template <>
struct Fftw<float> {
    using Plan = fftwf_plan;
    using Complex = fftwf_complex;
    static float* real(std::size_t n) { return fftwf_alloc_real(n); }
    static Complex* complex(std::size_t n) { return fftwf_alloc_complex(n); }
    static Plan r2c(int n, float* in, Complex* out) { return fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE); }
    static Plan c2r(int n, Complex* in, float* out) { return fftwf_plan_dft_c2r_1d(n, in, out, FFTW_MEASURE); }
    static void execute(Plan p) { fftwf_execute(p); }
    static void destroy(Plan p) { fftwf_destroy_plan(p); }
    static void free(void* p) { fftwf_free(p); }
};

template <class T>
void run_fftw(benchmark::State& state, std::size_t n, bool inverse) {
    using F = Fftw<T>;
    T* x = F::real(n);
    typename F::Complex* X = F::complex(n / 2 + 1);
    const auto plan = inverse ? F::c2r(static_cast<int>(n), X, x) : F::r2c(static_cast<int>(n), x, X);
    const std::vector<T> samples = frame<T>(n);
    std::copy(samples.begin(), samples.end(), x);
    const auto forward = F::r2c(static_cast<int>(n), x, X);
    std::copy(samples.begin(), samples.end(), x);
    F::execute(forward);
    F::destroy(forward);
    for (auto _ : state) {
        F::execute(plan);
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(X);
    }
    F::destroy(plan);
    F::free(X);
    F::free(x);
}

std::string name(const char* precision, const char* direction, std::size_t n, const char* who) {
    return std::string("real_fft_") + precision + "_" + direction + "_" + std::to_string(n) + "/" + who;
}

template <class T>
void register_all(const char* precision) {
    for (const Lengths& group : GROUPS)
        for (const std::size_t n : group.lengths)
            if (!group.double_only || std::is_same_v<T, double>)
                for (const bool inverse : {false, true}) {
                    const char* direction = inverse ? "inverse" : "forward";
                    benchmark::RegisterBenchmark(name(precision, direction, n, "ours").c_str(), run_ours<T>, n,
                                                 inverse);
                    benchmark::RegisterBenchmark(name(precision, direction, n, "fftw").c_str(), run_fftw<T>, n,
                                                 inverse);
                }
}

}  // namespace

int main(int argc, char** argv) {
    register_all<double>("double");
    register_all<float>("float");
    tarkel::bench::RatioReporter reporter;
    return tarkel::bench::run_benchmarks(
               argc, argv, reporter, {},
               [&](tarkel::bench::Summary& out) {
                   using tarkel::bench::median_of;
                   using tarkel::foundation::format_g;
                   for (const Lengths& group : GROUPS) {
                       out.write("\ntime ratio, RealFft / FFTW, " + std::string(group.title) +
                                 " (r2c forward, c2r inverse; target: at most 1.3 at a power of two, 2 elsewhere):\n");
                       for (const char* precision : {"double", "float"})
                           for (const char* direction : {"forward", "inverse"})
                               for (const std::size_t n : group.lengths) {
                                   const std::string ours = name(precision, direction, n, "ours");
                                   const std::vector<double> ratios =
                                       reporter.ratio_rounds(ours, name(precision, direction, n, "fftw"));
                                   if (ratios.empty()) continue;
                                   out.write(
                                       "  " + std::string(precision) + " " + direction + " " + std::to_string(n) +
                                       ": " + format_g(median_of(ratios), 3) + " (" +
                                       out.verdict({{ours + " / fftw", ratios, tarkel::bench::at_most(target(n))}}) +
                                       ")\n");
                               }
                   }
               })
               ? 0
               : 1;
}
