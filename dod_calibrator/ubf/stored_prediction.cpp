#include "dod_calibrator/ubf/stored_prediction.h"

#include "dod_calibrator/ubf/avx2_clone.h"

namespace tarkel::ubf {

namespace {

// The sums of N doubles of every filter row (N / 2 capsules' columns), n / 2 of them written out:
// (a + ib)·g = a·g + b·(i·g), and i·g only swaps and negates each pair, which is linear and so can
// wait until the sums are done. What remains is two real multiply-add streams of fixed width whose
// sums stay in registers.
template <std::size_t N>
inline void columns(std::span<const cd* const> taps, std::size_t offset, std::size_t M, const double* g,
                    std::size_t width, std::size_t n, cd* out) noexcept {
    double a[N] = {}, b[N] = {};
    for (const cd* tap : taps)
        for (const cd* s = tap + offset; s != tap + offset + M; ++s) {
            const double re = s->real(), im = s->imag();
            for (std::size_t i = 0; i < N; ++i) {
                a[i] += re * g[i];
                b[i] += im * g[i];
            }
            g += width;
        }
    for (std::size_t j = 0; j < n / 2; ++j) out[j] = cd(a[2 * j] - b[2 * j + 1], a[2 * j + 1] + b[2 * j]);
}

}  // namespace

// The filters are the largest array the frame cycle reads (at 8 channels 513 × 80 × 8 complex
// values every hop). Taken as doubles, each filter row is read once per bin, eight capsules at a
// time while there are eight (eight vectors of running sums: with four, each multiply-add waits
// on the one before it), then four, then the rest; each sum is taken in the same order
// whatever the group, so the result differs from a complex-by-complex product by rounding alone.
// Processors with AVX2 and FMA take a clone built for them.
TARKEL_AVX2_CLONE void stored_prediction(std::span<const cd* const> taps, std::size_t offset, const cd* G,
                                         std::size_t M, cd* out) noexcept {
    const std::size_t width = 2 * M;
    const auto* g = reinterpret_cast<const double*>(G);  // a complex value is two doubles, by the standard
    std::size_t c = 0;
    for (; c + 16 <= width; c += 16) columns<16>(taps, offset, M, g + c, width, 16, out + c / 2);
    for (; c + 8 <= width; c += 8) columns<8>(taps, offset, M, g + c, width, 8, out + c / 2);
    if (c < width) {  // the last one to three capsules
        const std::size_t n = width - c;
        double a[8] = {}, b[8] = {};
        const double* row = g + c;
        for (const cd* tap : taps)
            for (const cd* s = tap + offset; s != tap + offset + M; ++s) {
                for (std::size_t i = 0; i < n; ++i) {
                    a[i] += s->real() * row[i];
                    b[i] += s->imag() * row[i];
                }
                row += width;
            }
        for (std::size_t j = 0; j < n / 2; ++j) out[c / 2 + j] = cd(a[2 * j] - b[2 * j + 1], a[2 * j + 1] + b[2 * j]);
    }
}

}  // namespace tarkel::ubf
