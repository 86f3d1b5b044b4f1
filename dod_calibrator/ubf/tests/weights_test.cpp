/*
 * Checks the beamformer weight functions bin by bin against properties that follow from their
 * definitions, with no stored reference values. Seeded helpers make Hermitian positive-definite
 * covariances and steering vectors for 5 bins of 3 channels, and an identity covariance reduces a
 * formula to a closed form that can be written out. Tolerances leave room for the 1e-12 guards in
 * the denominators. The last test puts one bad bin among good ones and expects an error for the
 * whole call.
 */
#include "dod_calibrator/ubf/weights.h"

#include "dod_calibrator/ubf/errors.h"
#include "dod_calibrator/ubf/tests/fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace tarkel::ubf {
namespace {

using testing::expect_error;

using testing::SplitMix64;

constexpr std::size_t F = 5, M = 3;

// Per bin a random Hermitian positive-definite matrix B Bᴴ + I.
NdArray<cd> noise_covariance(std::uint64_t seed) {
    SplitMix64 gen(seed);
    NdArray<cd> Phi(Shape{F, M, M});
    for (std::size_t f = 0; f < F; ++f) {
        cd B[M][M];
        for (auto& row : B)
            for (cd& v : row) v = cd(gen.signed_uniform(), gen.signed_uniform());
        for (std::size_t i = 0; i < M; ++i)
            for (std::size_t j = 0; j < M; ++j) {
                // Starting from the identity keeps each eigenvalue at 1 or more, so the matrix can
                // be factored and inverted even if the random B is nearly singular.
                cd s = i == j ? 1.0 : 0.0;
                for (std::size_t k = 0; k < M; ++k) s += B[i][k] * std::conj(B[j][k]);
                Phi(f, i, j) = s;
            }
    }
    return Phi;
}

NdArray<cd> steering(std::uint64_t seed) {
    SplitMix64 gen(seed);
    NdArray<cd> d(Shape{F, M});
    for (cd& v : d.values()) v = cd(gen.signed_uniform(), gen.signed_uniform());
    return d;
}

// Only the diagonal is written, so this counts on a new NdArray holding zeros.
NdArray<cd> identity() {
    NdArray<cd> I(Shape{F, M, M});
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t i = 0; i < M; ++i) I(f, i, i) = 1.0;
    return I;
}

// Conjugates the first argument, so inner(w, d, f) is wᴴd; swapping the two gives the conjugate.
cd inner(const NdArray<cd>& a, const NdArray<cd>& b, std::size_t f) {
    cd s = 0.0;
    for (std::size_t i = 0; i < a.dim(1); ++i) s += std::conj(a(f, i)) * b(f, i);
    return s;
}

TEST(Weights, LoadingAddsToTheRealDiagonal) {
    const NdArray<cd> Phi = noise_covariance(1);
    // With a loading of 0 the diagonal still gains the fixed 1e-12, and the other entries stay as
    // they were to the bit.
    const NdArray<cd> loaded = _loaded(Phi, 0.0);
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t i = 0; i < M; ++i)
            for (std::size_t j = 0; j < M; ++j)
                EXPECT_EQ(loaded(f, i, j), i == j ? Phi(f, i, j) + 1e-12 : Phi(f, i, j));
    // The relative part is the loading times the mean of the diagonal, 0.5 * trace / 3, added on
    // top of the 1e-12.
    const NdArray<cd> relative = _loaded(Phi, 0.5);
    const double trace = (Phi(2, 0, 0) + Phi(2, 1, 1) + Phi(2, 2, 2)).real();
    EXPECT_NEAR(relative(2, 1, 1).real(), Phi(2, 1, 1).real() + 0.5 * trace / 3.0 + 1e-12, 1e-14);
    EXPECT_EQ(relative(2, 1, 1).imag(), Phi(2, 1, 1).imag());
}

TEST(Weights, RelativeTransferFunctionOfRankOneSpeech) {
    const NdArray<cd> Phi_n = noise_covariance(2);
    const NdArray<cd> a = steering(3);
    // Speech as one source, 4 a aᴴ on top of the noise. The gain of 4 and the phase of a cannot be
    // recovered from such a covariance, which is why the expected vector is a divided by its
    // reference entry.
    NdArray<cd> Phi_x = Phi_n;
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t i = 0; i < M; ++i)
            for (std::size_t j = 0; j < M; ++j) Phi_x(f, i, j) += 4.0 * a(f, i) * std::conj(a(f, j));
    for (const std::size_t ref : {0u, 2u}) {
        const NdArray<cd> d = _rtf_from_cov(Phi_x, Phi_n, ref);
        for (std::size_t f = 0; f < F; ++f)
            for (std::size_t i = 0; i < M; ++i) EXPECT_NEAR(std::abs(d(f, i) - a(f, i) / a(f, ref)), 0.0, 1e-9);
    }
}

TEST(Weights, MvdrIsDistortionless) {
    const NdArray<cd> d = steering(4);
    const NdArray<cd> w = mvdr_weights(identity(), d);
    for (std::size_t f = 0; f < F; ++f) {
        const double norm2 = inner(d, d, f).real();
        for (std::size_t i = 0; i < M; ++i) EXPECT_NEAR(std::abs(w(f, i) - d(f, i) / (norm2 + 1e-12)), 0.0, 1e-15);
    }
    const NdArray<cd> w_n = mvdr_weights(noise_covariance(5), d);
    // wᴴd = denom / (denom + 1e-12): one to within the guard over a denominator of order 0.1.
    for (std::size_t f = 0; f < F; ++f) EXPECT_NEAR(std::abs(inner(w_n, d, f) - 1.0), 0.0, 1e-10);
}

TEST(Weights, GevWithWhiteNoise) {
    const NdArray<cd> Phi_x = noise_covariance(6);
    const NdArray<cd> w = gev_weights(Phi_x, identity(), 1);
    for (std::size_t f = 0; f < F; ++f) {
        // For identity noise and 3 channels the weights have length 1 / √3, about 0.577, less the
        // 1e-12 guard.
        EXPECT_NEAR(std::sqrt(inner(w, w, f).real()), 1.0 / std::sqrt(3.0) / (1.0 + 1e-12), 1e-14);
        // An eigenvector is defined only up to phase; the weights are turned so that the reference
        // channel, 1 here, is real and not negative.
        EXPECT_GE(w(f, 1).real(), 0.0);
        EXPECT_NEAR(w(f, 1).imag(), 0.0, 1e-15);
        // The principal eigenvector: Phi_x w is parallel to w.
        NdArray<cd> pw(Shape{F, M});
        for (std::size_t i = 0; i < M; ++i)
            for (std::size_t j = 0; j < M; ++j) pw(f, i) += Phi_x(f, i, j) * w(f, j);
        // The quotient wᴴ(Phi_x w) / wᴴw gives the eigenvalue whatever the length of w, so the
        // scaling checked above does not matter here.
        const cd lambda = inner(w, pw, f) / inner(w, w, f);
        for (std::size_t i = 0; i < M; ++i) EXPECT_NEAR(std::abs(pw(f, i) - lambda * w(f, i)), 0.0, 1e-12);
    }
}

TEST(Weights, BlockingMatrix) {
    const NdArray<cd> d = steering(7);
    const NdArray<cd> B = blocking_matrix(d);
    ASSERT_EQ(B.shape(), (Shape{F, M, M - 1}));
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t k = 0; k < M - 1; ++k) {
            cd bd = 0.0;
            for (std::size_t i = 0; i < M; ++i) bd += std::conj(B(f, i, k)) * d(f, i);
            // The unit steering is d / (|d| + 1e-12): orthogonal to d up to that guard.
            EXPECT_NEAR(std::abs(bd), 0.0, 1e-11);
            for (std::size_t l = 0; l < M - 1; ++l) {
                cd bb = 0.0;
                for (std::size_t i = 0; i < M; ++i) bb += std::conj(B(f, i, k)) * B(f, i, l);
                EXPECT_NEAR(std::abs(bb - cd(k == l ? 1.0 : 0.0)), 0.0, 1e-14);
            }
        }
    EXPECT_EQ(blocking_matrix(NdArray<cd>(Shape{F, 1}, std::vector<cd>(F, 1.0))).shape(), (Shape{F, 1, 0}));
    // Along channel 0 (any phase), and d = 0: the unit vectors of channels 1 .. M - 1.
    NdArray<cd> along(Shape{2, M});
    // Only row 0 is set; row 1 stays zero and is the d = 0 case.
    along(0, 0) = cd(0.0, -2.5);
    const NdArray<cd> E = blocking_matrix(along);
    for (std::size_t f = 0; f < 2; ++f)
        for (std::size_t i = 0; i < M; ++i)
            for (std::size_t k = 0; k < M - 1; ++k) EXPECT_EQ(E(f, i, k), cd(i == k + 1 ? 1.0 : 0.0)) << f << i << k;
}

TEST(Weights, FailuresPropagate) {
    NdArray<cd> singular = identity();
    // A zero in bin 3 alone: one bad bin must fail the call, with the other bins good.
    singular(3, 2, 2) = 0.0;
    expect_error<LinAlgError>([&] { (void)mvdr_weights(singular, steering(8)); }, "Singular matrix");
    NdArray<cd> indefinite = identity();
    indefinite(1, 0, 0) = -1.0;
    NdArray<cd> with_nan = identity();
    with_nan(4, 1, 1) = std::numeric_limits<double>::quiet_NaN();
    for (const NdArray<cd>& bad : {indefinite, with_nan}) {
        expect_error<LinAlgError>([&] { (void)_rtf_from_cov(identity(), bad, 0); }, "Matrix is not positive definite");
        expect_error<LinAlgError>([&] { (void)gev_weights(identity(), bad, 0); }, "Matrix is not positive definite");
    }
    try {
        (void)_rtf_from_cov(identity(), identity(), 4);
        // Without this a call that returned normally would pass the test, since the check sits in
        // the catch.
        ADD_FAILURE() << "no error";
    } catch (const UbfError& e) {
        EXPECT_STREQ(e.what(), "reference channel 4 is outside channels 0..2");
    }
}

}  // namespace
}  // namespace tarkel::ubf
