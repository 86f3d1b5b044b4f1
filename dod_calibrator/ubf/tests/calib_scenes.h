#pragma once
#include "dod_calibrator/ubf/ndarray.h"
#include "dod_calibrator/ubf/tests/fixture.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

// The seeded scenes of fixtures/calib_reference.txt, rebuilt step for step as
// make_calib_reference.py builds them (same draws, same operations in the same order), the
// comparison of a result with the fixture's numpy answer, and per-bin views for checks by the
// definitions.
namespace tarkel::ubf::testing {

inline cd crandom(SplitMix64& gen, double scale = 1.0) {
    const double re = gen.signed_uniform();
    const double im = gen.signed_uniform();
    return {re * scale, im * scale};
}

inline std::vector<std::vector<cd>> random_steering(SplitMix64& gen, std::size_t F, std::size_t M, std::size_t ref) {
    std::vector<std::vector<cd>> a(F, std::vector<cd>(M));
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t m = 0; m < M; ++m) a[f][m] = m == ref ? cd(1.0) : crandom(gen);
    return a;
}

inline std::vector<cd> draws(SplitMix64& gen, std::size_t count, double scale = 1.0) {
    std::vector<cd> c(count);
    for (cd& v : c) v = crandom(gen, scale);
    return c;
}

/// 17 bins, 120 frames, 3 channels: a talker in frames 0..59 (0..9 at 1/1000 of the level, silent
/// in bins 5 and 13), correlated noise alone in frames 60..119. Spans at 1000 Hz, hop 10:
/// speech (-0.3, 0.9), noise (0.3, 1.5).
inline NdArray<cd> scene_measured() {
    SplitMix64 gen(7100);
    const std::size_t F = 17, T = 120, M = 3;
    const auto a = random_steering(gen, F, M, 0);
    NdArray<cd> X(Shape{F, T, M});
    for (std::size_t t = 0; t < T; ++t)
        for (std::size_t f = 0; f < F; ++f) {
            const cd s = crandom(gen);
            const std::vector<cd> c = draws(gen, M);
            for (std::size_t m = 0; m < M; ++m) {
                if (t < 60) {
                    const double g = t < 10 ? 0.001 : 1.0;
                    X(f, t, m) = f % 8 == 5 ? cd(0.0) : g * s * a[f][m] + 0.001 * c[m];
                } else {
                    X(f, t, m) = c[m] + 0.7 * c[0] * static_cast<double>(f + 1) / static_cast<double>(F);
                }
            }
        }
    return X;
}

/// 8000 samples at 8 kHz: a white reference (silent over samples 1000..1499) and a capture hearing
/// it through 1 + 0.5 z^-1 - 0.3 z^-2, with loud noise from sample 5000 on.
struct SpeechSignals {
    NdArray<double> ref;
    NdArray<double> cap;
};
inline SpeechSignals speech_signals() {
    SplitMix64 gen(7200);
    const std::size_t n = 8000;
    NdArray<double> ref(Shape{n}), cap(Shape{n});
    for (std::size_t i = 0; i < n; ++i) {
        const double v = gen.signed_uniform();
        ref(i) = i >= 1000 && i < 1500 ? 0.0 : v;
    }
    for (std::size_t i = 0; i < n; ++i) {
        double y = ref(i);
        if (i >= 1) y = y + 0.5 * ref(i - 1);
        if (i >= 2) y = y - 0.3 * ref(i - 2);
        const double noise = gen.signed_uniform();
        cap(i) = i >= 5000 ? y + 10.0 * noise : y;
    }
    return {std::move(ref), std::move(cap)};
}

/// 17 bins, 600 frames, 3 channels (1000 Hz, hop 10): a talker (steering 1 on channel 1) in bursts
/// of 50 frames every 100 within frames 0..149 and 350..599, correlated noise throughout.
inline NdArray<cd> scene_blind() {
    SplitMix64 gen(7300);
    const std::size_t F = 17, T = 600, M = 3;
    const auto a = random_steering(gen, F, M, 1);
    NdArray<cd> X(Shape{F, T, M});
    for (std::size_t t = 0; t < T; ++t) {
        const bool talking = (t < 150 || t >= 350) && (t / 50) % 2 == 0;
        for (std::size_t f = 0; f < F; ++f) {
            const cd s = crandom(gen);
            const std::vector<cd> c = draws(gen, M, 0.1);
            for (std::size_t m = 0; m < M; ++m) {
                const cd v = c[m] + 0.5 * c[(m + 1) % M];
                X(f, t, m) = talking ? v + 2.0 * s * a[f][m] : v;
            }
        }
    }
    return X;
}

/// 9 bins, 600 frames, 3 channels (1000 Hz, hop 10): a talker (steering 1 on channel 0) in frames
/// t with t / 100 odd, noise of its own per channel in every frame.
inline NdArray<cd> streaming_frames() {
    SplitMix64 gen(7400);
    const std::size_t F = 9, T = 600, M = 3;
    const auto a = random_steering(gen, F, M, 0);
    NdArray<cd> X(Shape{F, T, M});
    for (std::size_t t = 0; t < T; ++t) {
        const bool talking = (t / 100) % 2 == 1;
        for (std::size_t f = 0; f < F; ++f) {
            const cd s = crandom(gen);
            const std::vector<cd> c = draws(gen, M, 0.2);
            for (std::size_t m = 0; m < M; ++m) X(f, t, m) = talking ? c[m] + 3.0 * s * a[f][m] : c[m];
        }
    }
    return X;
}

/// 33 bins (nfft 64 at 8 kHz), 330 frames (hop 256), 3 coincident capsules: the omni on channel 1,
/// pressure-gradient capsules on 0 and 2 hearing the talker through q/(1 + q), q = (f / 1 kHz)².
/// A front talker in frames 0..99 and 290..329, a side talker in 150..249 (behind gradient 0 only),
/// faint independent noise everywhere.
inline NdArray<cd> scene_fixed() {
    SplitMix64 gen(7500);
    const std::size_t F = 33, T = 330, M = 3;
    NdArray<cd> X(Shape{F, T, M});
    for (std::size_t t = 0; t < T; ++t) {
        const bool front = t < 100 || t >= 290, side = t >= 150 && t < 250;
        for (std::size_t f = 0; f < F; ++f) {
            const double q = static_cast<double>(f * f) / 64.0;
            const double h = q / (1.0 + q);
            const cd s = crandom(gen);
            const std::vector<cd> c = draws(gen, M, 0.02);
            const double g0 = front ? h : (side ? -h : 0.0);
            const double g2 = front || side ? h : 0.0;
            X(f, t, 0) = g0 * s + c[0];
            X(f, t, 1) = front || side ? s + c[1] : c[1];
            X(f, t, 2) = g2 * s + c[2];
        }
    }
    return X;
}

/// The mean outer product over `frames` of X (F, T, M) in bin f, by the definition.
inline Eigen::MatrixXcd mean_outer(const NdArray<cd>& X, std::size_t f, const std::vector<std::int64_t>& frames) {
    const auto M = static_cast<Eigen::Index>(X.dim(2));
    Eigen::MatrixXcd P = Eigen::MatrixXcd::Zero(M, M);
    for (const std::int64_t t : frames) {
        Eigen::VectorXcd x(M);
        for (Eigen::Index m = 0; m < M; ++m) x(m) = X(f, static_cast<std::size_t>(t), static_cast<std::size_t>(m));
        P += x * x.adjoint();
    }
    return P / static_cast<double>(frames.size());
}

/// Bin f of an (F, M, M) array.
inline Eigen::MatrixXcd bin(const NdArray<cd>& Phi, std::size_t f) {
    const auto M = static_cast<Eigen::Index>(Phi.dim(1));
    Eigen::MatrixXcd P(M, M);
    for (Eigen::Index i = 0; i < M; ++i)
        for (Eigen::Index j = 0; j < M; ++j) P(i, j) = Phi(f, static_cast<std::size_t>(i), static_cast<std::size_t>(j));
    return P;
}

/// Row f of an (F, M) array.
inline Eigen::VectorXcd row(const NdArray<cd>& d, std::size_t f) {
    Eigen::VectorXcd v(static_cast<Eigen::Index>(d.dim(1)));
    for (std::size_t m = 0; m < d.dim(1); ++m) v(static_cast<Eigen::Index>(m)) = d(f, m);
    return v;
}

/// Whether row f of d is exactly the unit vector of `ref`.
inline bool is_unit_vector(const NdArray<cd>& d, std::size_t f, std::size_t ref) {
    for (std::size_t m = 0; m < d.dim(1); ++m)
        if (d(f, m) != cd(m == ref ? 1.0 : 0.0)) return false;
    return true;
}

/// The fixture's case `name`.
inline FixtureCase calib_case(const std::string& name) {
    static const std::vector<FixtureCase> cases = read_fixture("calib_reference.txt");
    for (const FixtureCase& c : cases)
        if (c.name == name) return c;
    throw std::runtime_error("calib_reference.txt has no case '" + name + "'");
}

/// Expects `actual` to match the fixture's flat values within 1e-9 of their largest magnitude (the
/// eigen-solvers, FFTs and sums differ in their last bits; a wrong step differs by order 1).
template <class T>
void expect_matches(const NdArray<T>& actual, const std::vector<double>& expected, const std::string& what) {
    std::vector<double> flat;
    for (const T& v : actual.values()) {
        if constexpr (is_complex_v<T>) {
            flat.push_back(v.real());
            flat.push_back(v.imag());
        } else {
            flat.push_back(v);
        }
    }
    ASSERT_EQ(flat.size(), expected.size()) << what;
    double scale = 0.0;
    for (const double v : expected) scale = std::max(scale, std::abs(v));
    for (std::size_t i = 0; i < flat.size(); ++i)
        if (!(std::abs(flat[i] - expected[i]) <= 1e-9 * scale)) {
            ADD_FAILURE() << what << ": value " << i << " is " << flat[i] << ", numpy " << expected[i];
            return;
        }
}

/// Expects the frame numbers to equal the fixture's exactly.
inline void expect_frames(const std::vector<std::int64_t>& actual, const std::vector<double>& expected,
                          const std::string& what) {
    std::vector<double> got(actual.begin(), actual.end());
    EXPECT_EQ(got, expected) << what;
}

}  // namespace tarkel::ubf::testing
