#include "signal/real_fft.h"

#include "signal/invalid_argument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace tarkel::signal {
namespace {

// The half spectrum by the definition, in long double.
std::vector<std::complex<long double>> dft(const std::vector<double>& x) {
    const std::size_t n = x.size();
    std::vector<std::complex<long double>> X(n / 2 + 1);
    for (std::size_t k = 0; k < X.size(); ++k)
        for (std::size_t j = 0; j < n; ++j) {
            const long double angle = -2.0L * std::numbers::pi_v<long double> * static_cast<long double>((j * k) % n) /
                                      static_cast<long double>(n);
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
    const auto reference = dft(x);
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

TEST(RealFft, PlansAreReusedFrameAfterFrame) {
    RealFft<double> fft(512);
    std::vector<std::complex<double>> X(257);
    std::vector<double> y(512);
    for (unsigned seed = 0; seed < 3; ++seed) {
        const std::vector<double> x = noise(512, seed);
        fft.forward(x, X);
        const auto reference = dft(x);
        EXPECT_NEAR(X[100].real(), static_cast<double>(reference[100].real()), 1e-12);
        fft.inverse(X, y);
        EXPECT_NEAR(y[511], x[511], 1e-15);
    }
}

TEST(RealFft, RefusesWrongSizes) {
    EXPECT_THROW(RealFft<double>(0), InvalidArgument);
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
