#include "signal/real_fft.h"

#include "foundation/file_io.h"
#include "foundation/json_value.h"
#include "foundation/thread_launcher.h"
#include "signal/invalid_argument.h"
#include "tarkel_test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace tarkel::signal {
namespace {

// The half spectrum of `x` zero-padded or cut to n, by the definition in long double: the outside
// reference for every transform below.
std::vector<std::complex<long double>> dft(const std::vector<double>& x, std::size_t n) {
    std::vector<std::complex<long double>> X(n / 2 + 1);
    const long double two_pi = 2.0L * std::numbers::pi_v<long double>;
    for (std::size_t k = 0; k < X.size(); ++k)
        for (std::size_t j = 0; j < std::min(n, x.size()); ++j) {
            const long double angle = -two_pi * static_cast<long double>((j * k) % n) / static_cast<long double>(n);
            X[k] += static_cast<long double>(x[j]) * std::complex<long double>(std::cos(angle), std::sin(angle));
        }
    return X;
}

std::vector<double> noise(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> x(n);
    for (double& v : x) v = dist(gen);
    return x;
}

template <class T>
void check_length(std::size_t n, double tolerance) {
    SCOPED_TRACE("n = " + std::to_string(n));
    const std::vector<double> x = noise(n, static_cast<unsigned>(n));
    const auto reference = dft(x, n);
    long double scale = 0;
    for (const auto& v : reference) scale = std::max(scale, std::abs(v));
    const std::vector<T> xt(x.begin(), x.end());

    RealFft<T> fft(n);
    ASSERT_EQ(fft.size(), n);
    ASSERT_EQ(fft.bins(), n / 2 + 1);
    std::vector<std::complex<T>> X(fft.bins());
    fft.forward(xt, X);
    double worst = 0;
    for (std::size_t k = 0; k < X.size(); ++k) {
        const std::complex<long double> ours(X[k].real(), X[k].imag());
        worst = std::max(worst, static_cast<double>(std::abs(ours - reference[k]) / scale));
    }
    EXPECT_LE(worst, tolerance) << "largest deviation from the definition, relative to max |X|";

    // Inverse: back to x; imaginary parts put into bin 0 and bin n/2 change nothing.
    X.front() += std::complex<T>(0, 3);
    if (n % 2 == 0) X.back() += std::complex<T>(0, -5);
    std::vector<T> back(n);
    fft.inverse(X, back);
    for (std::size_t j = 0; j < n; ++j) EXPECT_NEAR(back[j], xt[j], tolerance * 4) << "sample " << j;
}

TEST(RealFft, MatchesTheDefinitionAtEveryKindOfLength) {
    // Powers of two and the halves of 2^a 3^b 5^c 7^d points take our own code (single precision's
    // powers of two av_tx where the processor lacks AVX2 and FMA), its radix-3, -5, -7 and -9 stages
    // in registers where the power of two fills them (240, 960, 1800, 1792), where it does not with
    // the last register of a row over part of the one before (250, 486, 98 and 882, of odd halves)
    // and in scalars where a stride is shorter than a register (60, whose lone radix-2 stage comes
    // first in double precision and last in single); odd lengths of a factor three from 27 on in
    // thirds (27, 81, 243; 441, whose third 147 splits again and 49 does not; 633, whose thirds 211
    // take the chirp-z convolution), other odd lengths of those factors a complex transform of their
    // own length (3, 15, 25); any other factor the chirp-z convolution (22, 34, 226, the primes 211
    // and 1031, 2 * 1031); all must give the same transform.
    for (const std::size_t n :
         {1,  2,  3,  4,   5,   6,   7,   8,   10,  12,  14,  15,  16,  18,  22,  25,   27,   30,   34,   60,   64,
          81, 96, 98, 100, 211, 226, 240, 243, 250, 441, 486, 512, 633, 882, 960, 1024, 1031, 1792, 1800, 2062, 4096}) {
        check_length<double>(n, 1e-14);
        check_length<float>(n, 2e-6);
    }
}

// The fixtures' sample pattern: values on a grid of 2^-15 in [-1, 1), exact in float and double,
// so both precisions transform the very input numpy did.
std::vector<double> pattern(std::size_t count, std::uint64_t salt) {
    std::vector<double> v(count);
    for (std::size_t j = 0; j < count; ++j)
        v[j] = static_cast<double>((j * std::uint64_t{2654435761} + salt) % 65536) / 32768.0 - 1.0;
    return v;
}

// Against numpy: every length up to 64, the powers of two up to 2^20, lengths past the short
// transforms' reach, window lengths of factors 3, 5 and 7 (960, 1920, 4800, 44100 among them) and
// of larger primes (2205, 11 * 2^9, the primes 4099 and 65537), forward and inverse, both
// precisions. Deviations
// are relative to the size of a typical value of the result (sqrt(n) times the pattern's RMS for a
// bin, 1/sqrt(n) for a sample of the inverse), which the rounding of any FFT is proportional to; a
// wrong bin, sign, scale or split pass is off by far more.
template <class T>
void check_against_numpy(const foundation::Value& row, double tolerance) {
    const auto n = static_cast<std::size_t>(row.get("n")->as_int());
    SCOPED_TRACE(std::string(sizeof(T) == 8 ? "double" : "float") + ", n = " + std::to_string(n));
    const std::vector<double> x = pattern(n, 12345);
    const std::vector<T> xt(x.begin(), x.end());
    RealFft<T> fft(n);
    std::vector<std::complex<T>> X(fft.bins());
    fft.forward(xt, X);
    const double spectrum_scale = std::sqrt(static_cast<double>(n) / 3.0);
    const auto& bins = row.get("bins")->as_array();
    const auto& want = row.get("spectrum")->as_array();
    double worst = 0;
    for (std::size_t i = 0; i < bins.size(); ++i) {
        const auto k = static_cast<std::size_t>(bins[i].as_int());
        const std::complex<double> expected(want[i].as_array()[0].as_real(), want[i].as_array()[1].as_real());
        worst = std::max(worst, std::abs(std::complex<double>(X[k].real(), X[k].imag()) - expected));
    }
    EXPECT_LE(worst / spectrum_scale, tolerance) << "forward";

    const std::vector<double> re = pattern(n / 2 + 1, 777), im = pattern(n / 2 + 1, 999);
    std::vector<std::complex<T>> given(n / 2 + 1);
    for (std::size_t k = 0; k < given.size(); ++k) given[k] = {static_cast<T>(re[k]), static_cast<T>(im[k])};
    std::vector<T> y(n);
    fft.inverse(given, y);
    // Bins of about unit size make samples of about sqrt(n)/n after the 1/n scale.
    const double sample_scale = 1.0 / std::sqrt(static_cast<double>(n));
    const auto& samples = row.get("samples")->as_array();
    const auto& expected = row.get("inverse")->as_array();
    worst = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto j = static_cast<std::size_t>(samples[i].as_int());
        worst = std::max(worst, std::abs(static_cast<double>(y[j]) - expected[i].as_real()));
    }
    EXPECT_LE(worst / sample_scale, tolerance) << "inverse";
}

TEST(RealFft, MatchesNumpyAtEveryLengthAndBothPrecisions) {
    const foundation::Value fixtures = foundation::parse_json(
        foundation::read_file(TARKEL_TEST_SOURCE_DIR "/signal/tests/fixtures/real_fft_fixtures.json"));
    for (const foundation::Value& row : fixtures.get("lengths")->as_array()) {
        check_against_numpy<double>(row, 1e-14);
        check_against_numpy<float>(row, 4e-6);
    }
}

TEST(RealFft, OneOffFormsPadOrCutTheInputToTheLength) {
    // Against sums of about n terms of magnitude 1, 1e-10 leaves room for the library's rounding
    // (around 1e-13 here) while any wrong bin, sign or scale is off by far more.
    struct Row {
        std::size_t samples;
        std::size_t n;
    };
    const Row rows[] = {{1, 1}, {9, 9}, {10, 10}, {961, 961}, {7, 12}, {20, 10}, {100, 1024}, {3000, 2048}};
    // Twice round, so that the second pass finds some plans kept and makes the others again.
    for (int pass = 0; pass < 2; ++pass)
        for (const Row row : rows) {
            SCOPED_TRACE("n = " + std::to_string(row.n) + " of " + std::to_string(row.samples) + " samples");
            const std::vector<double> x = noise(row.samples, static_cast<unsigned>(row.n));
            const std::vector<std::complex<double>> got = rfft(x, row.n);
            const std::vector<std::complex<long double>> want = dft(x, row.n);
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t k = 0; k < got.size(); ++k) {
                EXPECT_NEAR(got[k].real(), static_cast<double>(want[k].real()), 1e-10) << "bin " << k;
                EXPECT_NEAR(got[k].imag(), static_cast<double>(want[k].imag()), 1e-10) << "bin " << k;
            }
            // The inverse brings back the padded or cut input.
            const std::vector<double> back = irfft(got, row.n);
            for (std::size_t m = 0; m < row.n; ++m)
                EXPECT_NEAR(back[m], m < x.size() ? x[m] : 0.0, 1e-12) << "sample " << m;
        }
}

TEST(RealFft, InverseIgnoresTheImaginaryDcAndNyquistAndTakesAnyBinCount) {
    for (std::size_t n : {1u, 2u, 6u, 8u, 9u}) {
        SCOPED_TRACE(n);
        const std::vector<double> x = noise(n, 3);
        std::vector<std::complex<double>> bins = rfft(x, n);
        const std::vector<double> plain = irfft(bins, n);
        bins[0].imag(5.0);
        if (n % 2 == 0) bins[n / 2].imag(-3.0);
        const std::vector<double> ignored = irfft(bins, n);
        for (std::size_t m = 0; m < n; ++m) EXPECT_NEAR(ignored[m], plain[m], 1e-15);
        bins.push_back({9.0, 9.0});
        EXPECT_EQ(irfft(bins, n), ignored) << "bins past n/2 are ignored";
    }
    // Missing bins are zeros: bin 0 alone gives a constant of X0 / n.
    const std::vector<std::complex<double>> dc = {{8.0, 0.0}};
    EXPECT_EQ(irfft(dc, 4), (std::vector<double>{2.0, 2.0, 2.0, 2.0}));
}

TEST(RealFft, PlansAreReusedFrameAfterFrame) {
    RealFft<double> fft(512);
    std::vector<std::complex<double>> X(257);
    std::vector<double> y(512);
    for (unsigned seed = 0; seed < 3; ++seed) {
        const std::vector<double> x = noise(512, seed);
        fft.forward(x, X);
        const auto reference = dft(x, 512);
        EXPECT_NEAR(X[100].real(), static_cast<double>(reference[100].real()), 1e-12);
        fft.inverse(X, y);
        EXPECT_NEAR(y[511], x[511], 1e-15);
    }
}

TEST(RealFft, RoundTripsALongSignal) {
    const std::size_t n = std::size_t{1} << 20;
    const std::vector<double> x = noise(n, 7);
    const std::vector<double> back = irfft(rfft(x, n), n);
    double worst = 0.0;
    for (std::size_t m = 0; m < n; ++m) worst = std::max(worst, std::abs(back[m] - x[m]));
    EXPECT_LT(worst, 1e-12);
}

// Long transforms in every bin: our own radix-8 passes over a long power of two whole (2^19, 2^20
// and 2^22 in single precision), with a radix-7 or radix-3 stage (7 · 2^19 in double, 3 · 2^21 in
// both), and the chirp-z convolution of a long prime in four steps (180001, whose 3 · 2^17 points
// split into 16 rows in single precision, of an even count of passes each, and 32 in double, of an
// odd count). Against the closed form of a cosine of amplitude 2^-10 on bin f plus an impulse at
// sample j0: X[k] = n/2^11 at k = f, plus e^(-2πi k j0/n) at every bin; and back again. The small
// tone keeps its rounding's spread over the other bins well below the impulse's unit size.
template <class T>
void check_closed_form(std::size_t n, double tone_tolerance, double bin_tolerance) {
    SCOPED_TRACE(std::string(sizeof(T) == 8 ? "double" : "float") + ", n = " + std::to_string(n));
    const std::size_t f = n / 3 + 1, j0 = 12345;
    const long double two_pi = 2.0L * std::numbers::pi_v<long double>;
    std::vector<T> x(n);
    for (std::size_t j = 0; j < n; ++j)
        x[j] = static_cast<T>(
            std::ldexp(std::cos(two_pi * static_cast<long double>((f * j) % n) / static_cast<long double>(n)), -10));
    x[j0] += 1;
    RealFft<T> fft(n);
    std::vector<std::complex<T>> X(fft.bins());
    fft.forward(x, X);
    // The tone's bin relative to its size, every other bin against the impulse's unit size: a wrong
    // twiddle in any row of the split would be off by about 1 there.
    double tone = 0, others = 0;
    for (std::size_t k = 0; k < X.size(); ++k) {
        const long double angle = -two_pi * static_cast<long double>((k * j0) % n) / static_cast<long double>(n);
        std::complex<long double> want(std::cos(angle), std::sin(angle));
        if (k == f) want += std::ldexp(static_cast<long double>(n), -11);
        const auto off = static_cast<double>(std::abs(std::complex<long double>(X[k].real(), X[k].imag()) - want));
        if (k == f)
            tone = off / std::ldexp(static_cast<double>(n), -11);
        else
            others = std::max(others, off);
    }
    EXPECT_LE(tone, tone_tolerance) << "the tone's bin";
    EXPECT_LE(others, bin_tolerance) << "the other bins";
    std::vector<T> back(n);
    fft.inverse(X, back);
    double worst_back = 0;
    for (std::size_t j = 0; j < n; ++j) worst_back = std::max(worst_back, std::abs(double(back[j]) - double(x[j])));
    EXPECT_LE(worst_back, bin_tolerance) << "inverse";
}

TEST(RealFft, LongTransformsMatchTheClosedForm) {
    check_closed_form<double>(7 * (std::size_t{1} << 19), 1e-14, 1e-11);
    check_closed_form<double>(3 * (std::size_t{1} << 21), 1e-14, 1e-11);
    check_closed_form<double>(180001, 1e-14, 1e-11);
    check_closed_form<float>(3 * (std::size_t{1} << 21), 1e-6, 1e-3);
    check_closed_form<float>(180001, 1e-6, 1e-3);
    for (const int bits : {19, 20, 22}) check_closed_form<float>(std::size_t{1} << bits, 1e-6, 1e-3);
}

TEST(RealFft, ThreadsTransformAtOnceAsOneThreadAlone) {
    const std::vector<double> a = noise(4096, 1);
    const std::vector<double> b = noise(3000, 2);
    const std::vector<std::complex<double>> want_a = rfft(a, 4096);
    const std::vector<std::complex<double>> want_b = rfft(b, 3000);
    std::vector<std::complex<double>> got_a, got_b;
    {
        foundation::WorkerThread first = foundation::start_thread("fft-a", [&] {
            for (int i = 0; i < 50; ++i) got_a = rfft(a, 4096);
        });
        foundation::WorkerThread second = foundation::start_thread("fft-b", [&] {
            for (int i = 0; i < 50; ++i) got_b = rfft(b, 3000);
        });
    }
    EXPECT_EQ(got_a, want_a);
    EXPECT_EQ(got_b, want_b);
}

// The plans come from one cache shared by all threads: threads making plans of the same lengths at
// the same moment, going both ways, get what one thread alone gets, to the bit, at a short length,
// a long one on our own code, one split in thirds (whose real transform of a third is a plan of its
// own) and a long prime, whose convolution runs in four steps.
TEST(RealFft, PlansSharedAcrossThreadsGiveOneThreadsResults) {
    const std::size_t lengths[] = {1024, 3000, std::size_t{1} << 19, 177147, 180001};
    std::vector<std::vector<double>> inputs, wanted_back;
    std::vector<std::vector<std::complex<double>>> wanted;
    for (const std::size_t n : lengths) {
        inputs.push_back(noise(n, static_cast<unsigned>(n)));
        RealFft<double> fft(n);
        wanted.emplace_back(fft.bins());
        fft.forward(inputs.back(), wanted.back());
        wanted_back.emplace_back(n);
        fft.inverse(wanted.back(), wanted_back.back());
    }
    constexpr int THREADS = 4;
    std::vector<int> mismatches(THREADS, 0);
    {
        std::vector<foundation::WorkerThread> threads;
        for (int t = 0; t < THREADS; ++t)
            threads.push_back(foundation::start_thread("fft-" + std::to_string(t), [&, t] {
                for (int round = 0; round < 3; ++round)
                    for (std::size_t i = 0; i < std::size(lengths); ++i) {
                        // Each thread its own order of lengths, so plans are made and found at once.
                        const std::size_t at = (i + static_cast<std::size_t>(t)) % std::size(lengths);
                        RealFft<double> fft(lengths[at]);
                        std::vector<std::complex<double>> X(fft.bins());
                        fft.forward(inputs[at], X);
                        std::vector<double> back(lengths[at]);
                        fft.inverse(X, back);
                        if (X != wanted[at] || back != wanted_back[at]) ++mismatches[static_cast<std::size_t>(t)];
                    }
            }));
    }
    EXPECT_EQ(mismatches, std::vector<int>(THREADS, 0));
}

TEST(RealFft, RefusesWrongSizes) {
    EXPECT_THROW(RealFft<double>(0), InvalidArgument);
    EXPECT_THROW(RealFft<float>(static_cast<std::size_t>(std::numeric_limits<int>::max()) + 1), InvalidArgument);
    EXPECT_THROW((void)rfft(std::vector<double>{1.0}, 0), InvalidArgument);
    EXPECT_THROW((void)irfft(std::vector<std::complex<double>>{{8.0, 0.0}}, 0), InvalidArgument);
    RealFft<double> fft(8);
    std::vector<double> x(8), short_x(7);
    std::vector<std::complex<double>> X(5), short_X(4);
    EXPECT_THROW(fft.forward(short_x, X), InvalidArgument);
    EXPECT_THROW(fft.forward(x, short_X), InvalidArgument);
    EXPECT_THROW(fft.inverse(short_X, x), InvalidArgument);
    EXPECT_THROW(fft.inverse(X, short_x), InvalidArgument);
}

}  // namespace
}  // namespace tarkel::signal
