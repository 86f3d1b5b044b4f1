#include "signal/real_fft.h"

#include "foundation/thread_launcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace tarkel::signal {
namespace {

std::vector<double> noise(std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(n);
    for (double& v : x) v = u(rng);
    return x;
}

// The transform written out in long double: the outside reference for the library's result.
std::vector<std::complex<long double>> direct_dft(const std::vector<double>& x, std::size_t n) {
    std::vector<std::complex<long double>> out(n / 2 + 1);
    const long double two_pi = 2.0L * std::numbers::pi_v<long double>;
    for (std::size_t k = 0; k < out.size(); ++k) {
        std::complex<long double> sum = 0.0L;
        for (std::size_t m = 0; m < std::min(n, x.size()); ++m) {
            const long double phase = -two_pi * static_cast<long double>((k * m) % n) / static_cast<long double>(n);
            sum += static_cast<long double>(x[m]) * std::complex<long double>(std::cos(phase), std::sin(phase));
        }
        out[k] = sum;
    }
    return out;
}

TEST(RealFft, MatchesADirectTransformAtAnyLength) {
    // Against sums of about n terms of magnitude 1, 1e-10 leaves room for the library's rounding
    // (around 1e-13 here) while any wrong bin, sign or scale is off by far more.
    struct Row {
        std::size_t samples;
        std::size_t n;
    };
    for (const Row row : {Row{1, 1}, Row{9, 9}, Row{10, 10}, Row{961, 961}, Row{7, 12}, Row{20, 10}}) {
        SCOPED_TRACE("n = " + std::to_string(row.n) + " of " + std::to_string(row.samples) + " samples");
        const std::vector<double> x = noise(row.samples, static_cast<unsigned>(row.n));
        const std::vector<std::complex<double>> got = rfft(x, row.n);
        const std::vector<std::complex<long double>> want = direct_dft(x, row.n);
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
    EXPECT_THROW((void)rfft(std::vector<double>{1.0}, 0), InvalidArgument);
    EXPECT_THROW((void)irfft(dc, 0), InvalidArgument);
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

}  // namespace
}  // namespace tarkel::signal
