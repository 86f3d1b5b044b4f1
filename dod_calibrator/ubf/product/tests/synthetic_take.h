#pragma once
// Synthetic measurement takes the real calibration pipeline completes in moments.
#include "dod_calibrator/ubf/product/product.h"
#include "dod_calibrator/ubf/tests/test_signals.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace tarkel::ubf::product::testing {

// Seeded white noise in [-1, 1).
inline std::vector<double> noise(std::size_t n, std::uint64_t seed) {
    std::vector<double> out(n);
    for (auto& v : out) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        v = static_cast<double>(seed >> 11) / static_cast<double>(1ULL << 52) - 1.0;
    }
    return out;
}

// A zero-phase high-pass of s: what a gradient capsule on the talker's axis picks up, weak in the
// lows (so capsule_roles calls it directional) and in phase with the omni.
inline std::vector<double> gradient_of(const std::vector<double>& s) {
    std::vector<double> g(s.size(), 0.0);
    for (std::size_t i = 1; i + 1 < s.size(); ++i) g[i] = s[i] - (s[i - 1] + s[i] + s[i + 1]) / 3.0;
    return g;
}

// A talker with a syllable rhythm (loud and quiet frames), on an omni and two gradients, the talker
// on column 1's positive lobe and column 2's negative one.
inline NdArray<double> talker_take(std::size_t n, double sr) {
    std::vector<double> s = noise(n, 7);
    for (std::size_t i = 0; i < n; ++i) s[i] *= 1.0 + 0.9 * std::sin(2.0 * M_PI * 3.0 * static_cast<double>(i) / sr);
    std::vector<double> g = gradient_of(s), minus_g(g.size());
    for (std::size_t i = 0; i < g.size(); ++i) minus_g[i] = -g[i];
    return ubf::testing::columns({s, g, minus_g});
}

// A take the real pipeline calibrates in moments: eight columns, the talker on the omni in column
// 3 and gradients in columns 1, 5 and 6, then noise only.
struct Take {
    NdArray<double> x;
    Spans spans;
    NdArray<double> ref;
};

inline Take synthetic_take() {
    constexpr std::size_t half = 24000;
    constexpr double sr = 16000;
    const NdArray<double> talker = talker_take(half, sr);
    Take take{NdArray<double>(Shape{2 * half, 8}), {}, NdArray<double>::vector(std::vector<double>(2 * half))};
    const std::size_t map[3] = {3, 1, 5};
    for (std::size_t i = 0; i < 2 * half; ++i) {
        for (std::size_t c = 0; c < 8; ++c) take.x(i, c) = 1e-3 * noise(1, i * 8 + c + 11)[0];
        if (i < half) {
            for (std::size_t k = 0; k < 3; ++k) take.x(i, map[k]) += talker(i, k);
            take.x(i, 6) += 0.5 * talker(i, 1);
            take.ref(i) = talker(i, 0);
        }
    }
    take.spans.set("prefix", Span{0.0, 1.5});
    take.spans.set("noise", Span{1.6, 3.0});
    return take;
}

}  // namespace tarkel::ubf::product::testing
