#include "signal/real_fft.h"

#include "signal/invalid_argument.h"

#include "foundation/thread_launcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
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
    // Powers of two and 3, 5, 7, 9, 15 times them take av_tx; odd lengths and other factors take
    // the fallback; both must give the same transform.
    for (const std::size_t n : {1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 18, 22, 30, 34, 64, 96, 100, 226, 512, 1024, 4096}) {
        check_length<double>(n, 1e-14);
        check_length<float>(n, 2e-6);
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
