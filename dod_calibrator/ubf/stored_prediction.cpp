#include "dod_calibrator/ubf/stored_prediction.h"

#include "dod_calibrator/ubf/avx2_clone.h"
#include "foundation/index_workers.h"
#include "signal/cpu_features.h"

#include <algorithm>
#include <functional>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TARKEL_PREDICTION_AVX512 1
#endif
// The AVX2 batches are bit for bit the AVX2 clone, so they exist only where the clone does.
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__)
#define TARKEL_PREDICTION_AVX2 1
#endif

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

#if TARKEL_PREDICTION_AVX512
namespace {

// Several frames of one bin at a time: one load of a filter row feeds every frame's sums, and the
// frames' independent sums keep both multiply-add units busy where one frame's would wait on their
// latency. Each lane's sum is the clone's, term by term in the same order and fused the same way,
// so the values are bit for bit those of stored_prediction on the same processor (AVX-512
// processors take its AVX2 clone; a build with the undefined-behaviour checks keeps some of the
// clone's products and sums apart, and there they agree to rounding). H frames, Z registers of
// eight doubles (four capsules) of the row, the last of them masked to the row's end.

// One frame's sums, in named registers: GCC keeps arrays of them in memory across the loop.
struct Sums {
    __m512d a0, a1, b0, b1;
};

template <std::size_t Z>
TARKEL_AVX512 inline void add_row(Sums& s, const double* x, __m512d r0, __m512d r1) noexcept {
    const __m512d re = _mm512_set1_pd(x[0]), im = _mm512_set1_pd(x[1]);
    s.a0 = _mm512_fmadd_pd(re, r0, s.a0);
    s.b0 = _mm512_fmadd_pd(im, r0, s.b0);
    if constexpr (Z == 2) {
        s.a1 = _mm512_fmadd_pd(re, r1, s.a1);
        s.b1 = _mm512_fmadd_pd(im, r1, s.b1);
    }
}

// (a + ib)·g summed: re = a_re − b_im, im = a_im + b_re, with b's pairs swapped.
TARKEL_AVX512 inline void store_sums(double* out, __m512d a, __m512d b, __mmask8 lanes) noexcept {
    const __m512d bs = _mm512_mask_permute_pd(b, 0xff, b, 0x55);
    _mm512_mask_storeu_pd(out, lanes, _mm512_mask_blend_pd(0xaa, _mm512_sub_pd(a, bs), _mm512_add_pd(a, bs)));
}

// By value: a sum whose address is taken stays in memory, stored again every row.
template <std::size_t Z>
TARKEL_AVX512 inline void store_frame(double* out, Sums s, __mmask8 first, __mmask8 last) noexcept {
    store_sums(out, s.a0, s.b0, first);
    if constexpr (Z == 2) store_sums(out + 8, s.a1, s.b1, last);
}

template <std::size_t H, std::size_t Z>
TARKEL_AVX512 void group_avx512(const cd* const* taps, std::size_t L, std::size_t offset, std::size_t M,
                                const double* g, std::size_t width, __mmask8 last, double* out,
                                std::size_t stride) noexcept {
    static_assert(H >= 1 && H <= 4 && (Z == 1 || Z == 2));
    const __m512d zero = _mm512_setzero_pd();
    Sums s0{zero, zero, zero, zero}, s1 = s0, s2 = s0, s3 = s0;
    const __mmask8 first = Z == 2 ? __mmask8(0xff) : last;
    for (std::size_t k = 0; k < L; ++k) {
        const double* row = g + k * M * width;
        const double* x0 = reinterpret_cast<const double*>(taps[k] + offset);
        const double* x1 = H > 1 ? reinterpret_cast<const double*>(taps[L + k] + offset) : nullptr;
        const double* x2 = H > 2 ? reinterpret_cast<const double*>(taps[2 * L + k] + offset) : nullptr;
        const double* x3 = H > 3 ? reinterpret_cast<const double*>(taps[3 * L + k] + offset) : nullptr;
        for (std::size_t m = 0; m < 2 * M; m += 2, row += width) {
            const __m512d r0 = _mm512_maskz_loadu_pd(first, row);
            const __m512d r1 = Z == 2 ? _mm512_maskz_loadu_pd(last, row + 8) : zero;
            add_row<Z>(s0, x0 + m, r0, r1);
            if constexpr (H > 1) add_row<Z>(s1, x1 + m, r0, r1);
            if constexpr (H > 2) add_row<Z>(s2, x2 + m, r0, r1);
            if constexpr (H > 3) add_row<Z>(s3, x3 + m, r0, r1);
        }
    }
    store_frame<Z>(out, s0, first, last);
    if constexpr (H > 1) store_frame<Z>(out + stride, s1, first, last);
    if constexpr (H > 2) store_frame<Z>(out + 2 * stride, s2, first, last);
    if constexpr (H > 3) store_frame<Z>(out + 3 * stride, s3, first, last);
}

template <std::size_t H>
TARKEL_AVX512 void frames_avx512(const cd* const* taps, std::size_t L, std::size_t offset, std::size_t M,
                                 const double* g, double* out, std::size_t stride) noexcept {
    const std::size_t width = 2 * M;
    for (std::size_t c = 0; c < width; c += 16) {
        const std::size_t left = width - c;
        if (left > 8)
            group_avx512<H, 2>(taps, L, offset, M, g + c, width,
                               left >= 16 ? __mmask8(0xff) : __mmask8((1u << (left - 8)) - 1), out + c, stride);
        else
            group_avx512<H, 1>(taps, L, offset, M, g + c, width,
                               left == 8 ? __mmask8(0xff) : __mmask8((1u << left) - 1), out + c, stride);
    }
}

}  // namespace
#endif

#if TARKEL_PREDICTION_AVX2
namespace {

// The AVX-512 batches' scheme in sixteen ymm registers: H frames' sums of Z registers of four
// doubles (two capsules) of the row, the last of them only half used when the row ends there
// (rows are whole capsules, an even number of doubles). Three frames of two registers take twelve
// for the sums, two for the row and one or two for the broadcast tap value, and their twelve
// independent multiply-add chains cover the units' latency; a frame alone takes four registers,
// eight chains. Each lane's sum is the clone's term by term, fused the same way, so the values
// are bit for bit stored_prediction's on the processors that take its AVX2 clone.

// One frame's sums and a row's registers, in named registers, as the AVX-512 batches keep theirs.
struct SumsAvx2 {
    __m256d a0, a1, a2, a3, b0, b1, b2, b3;
};
struct RowAvx2 {
    __m256d r0, r1, r2, r3;
};

// Half a register by a 128-bit load: a masked load of the last register, whole or half, made
// the eight-capsule batches (which have no half register) slower on AMD's Zen 3.
template <bool Half>
TARKEL_AVX2 inline __m256d load_register(const double* row) noexcept {
    if constexpr (Half)
        return _mm256_zextpd128_pd256(_mm_loadu_pd(row));
    else
        return _mm256_loadu_pd(row);
}

template <std::size_t Z, bool Half>
TARKEL_AVX2 inline RowAvx2 load_row(const double* row) noexcept {
    const __m256d zero = _mm256_setzero_pd();
    RowAvx2 r{load_register < Half && Z == 1 > (row), zero, zero, zero};
    if constexpr (Z > 1) r.r1 = load_register < Half && Z == 2 > (row + 4);
    if constexpr (Z > 2) r.r2 = load_register < Half && Z == 3 > (row + 8);
    if constexpr (Z > 3) r.r3 = load_register < Half && Z == 4 > (row + 12);
    return r;
}

template <std::size_t Z>
TARKEL_AVX2 inline void add_row(SumsAvx2& s, const double* x, const RowAvx2& r) noexcept {
    const __m256d re = _mm256_broadcast_sd(x);
    s.a0 = _mm256_fmadd_pd(re, r.r0, s.a0);
    if constexpr (Z > 1) s.a1 = _mm256_fmadd_pd(re, r.r1, s.a1);
    if constexpr (Z > 2) s.a2 = _mm256_fmadd_pd(re, r.r2, s.a2);
    if constexpr (Z > 3) s.a3 = _mm256_fmadd_pd(re, r.r3, s.a3);
    const __m256d im = _mm256_broadcast_sd(x + 1);
    s.b0 = _mm256_fmadd_pd(im, r.r0, s.b0);
    if constexpr (Z > 1) s.b1 = _mm256_fmadd_pd(im, r.r1, s.b1);
    if constexpr (Z > 2) s.b2 = _mm256_fmadd_pd(im, r.r2, s.b2);
    if constexpr (Z > 3) s.b3 = _mm256_fmadd_pd(im, r.r3, s.b3);
}

// re = a_re − b_im in the even lanes, im = a_im + b_re in the odd ones, with b's pairs swapped.
template <bool Half>
TARKEL_AVX2 inline void store_sums(double* out, __m256d a, __m256d b) noexcept {
    const __m256d sums = _mm256_addsub_pd(a, _mm256_permute_pd(b, 0x5));
    if constexpr (Half)
        _mm_storeu_pd(out, _mm256_castpd256_pd128(sums));
    else
        _mm256_storeu_pd(out, sums);
}

template <std::size_t Z, bool Half>
TARKEL_AVX2 inline void store_frame(double* out, SumsAvx2 s) noexcept {
    store_sums<Half && Z == 1>(out, s.a0, s.b0);
    if constexpr (Z > 1) store_sums<Half && Z == 2>(out + 4, s.a1, s.b1);
    if constexpr (Z > 2) store_sums<Half && Z == 3>(out + 8, s.a2, s.b2);
    if constexpr (Z > 3) store_sums<Half && Z == 4>(out + 12, s.a3, s.b3);
}

template <std::size_t H, std::size_t Z, bool Half>
TARKEL_AVX2 void group_avx2(const cd* const* taps, std::size_t L, std::size_t offset, std::size_t M, const double* g,
                            std::size_t width, double* out, std::size_t stride) noexcept {
    static_assert(H >= 1 && H <= 3 && Z >= 1 && H * Z <= 6);
    const __m256d zero = _mm256_setzero_pd();
    SumsAvx2 s0{zero, zero, zero, zero, zero, zero, zero, zero}, s1 = s0, s2 = s0;
    for (std::size_t k = 0; k < L; ++k) {
        const double* row = g + k * M * width;
        const double* x0 = reinterpret_cast<const double*>(taps[k] + offset);
        const double* x1 = H > 1 ? reinterpret_cast<const double*>(taps[L + k] + offset) : nullptr;
        const double* x2 = H > 2 ? reinterpret_cast<const double*>(taps[2 * L + k] + offset) : nullptr;
        for (std::size_t m = 0; m < 2 * M; m += 2, row += width) {
            const RowAvx2 r = load_row<Z, Half>(row);
            add_row<Z>(s0, x0 + m, r);
            if constexpr (H > 1) add_row<Z>(s1, x1 + m, r);
            if constexpr (H > 2) add_row<Z>(s2, x2 + m, r);
        }
    }
    store_frame<Z, Half>(out, s0);
    if constexpr (H > 1) store_frame<Z, Half>(out + stride, s1);
    if constexpr (H > 2) store_frame<Z, Half>(out + 2 * stride, s2);
}

// The row's last `rest` doubles (an even count, at most Z registers' worth) in the group of the
// fewest registers that holds them.
template <std::size_t H, std::size_t Z>
TARKEL_AVX2 void last_group_avx2(const cd* const* taps, std::size_t L, std::size_t offset, std::size_t M,
                                 const double* g, std::size_t width, double* out, std::size_t stride,
                                 std::size_t rest) noexcept {
    if constexpr (Z > 1)
        if (rest <= 4 * (Z - 1)) return last_group_avx2<H, Z - 1>(taps, L, offset, M, g, width, out, stride, rest);
    if (rest == 4 * Z)
        group_avx2<H, Z, false>(taps, L, offset, M, g, width, out, stride);
    else
        group_avx2<H, Z, true>(taps, L, offset, M, g, width, out, stride);
}

template <std::size_t H>
TARKEL_AVX2 void frames_avx2(const cd* const* taps, std::size_t L, std::size_t offset, std::size_t M, const double* g,
                             double* out, std::size_t stride) noexcept {
    constexpr std::size_t Z = H == 1 ? 4 : 2;
    const std::size_t width = 2 * M;
    std::size_t c = 0;
    for (; c + 4 * Z <= width; c += 4 * Z) group_avx2<H, Z, false>(taps, L, offset, M, g + c, width, out + c, stride);
    if (c < width) last_group_avx2<H, Z>(taps, L, offset, M, g + c, width, out + c, stride, width - c);
}

}  // namespace
#endif

void stored_predictions(std::span<const cd* const> taps, std::size_t L, std::size_t offset, const cd* G, std::size_t M,
                        cd* out, std::size_t stride) noexcept {
    const std::size_t frames = L == 0 ? 0 : taps.size() / L;
#if TARKEL_PREDICTION_AVX512
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    if (avx512 && L > 0) {
        const auto* g = reinterpret_cast<const double*>(G);
        auto* o = reinterpret_cast<double*>(out);
        const std::size_t s = 2 * stride;
        std::size_t h = 0;
        for (; h + 4 <= frames; h += 4) frames_avx512<4>(taps.data() + h * L, L, offset, M, g, o + h * s, s);
        switch (frames - h) {
            case 3:
                frames_avx512<3>(taps.data() + h * L, L, offset, M, g, o + h * s, s);
                break;
            case 2:
                frames_avx512<2>(taps.data() + h * L, L, offset, M, g, o + h * s, s);
                break;
            case 1:
                frames_avx512<1>(taps.data() + h * L, L, offset, M, g, o + h * s, s);
                break;
            default:
                break;
        }
        return;
    }
#endif
#if TARKEL_PREDICTION_AVX2
    // The processors whose clone of stored_prediction is the AVX2 one, as its resolver decides.
    // clang has no name for the level in this builtin: AVX2 and FMA, what the clone uses, stand in.
#if defined(__clang__)
    static const bool avx2 = signal::detail::has_avx2_fma();
#else
    static const bool avx2 = __builtin_cpu_supports("x86-64-v3");
#endif
    if (avx2 && L > 0) {
        const auto* g = reinterpret_cast<const double*>(G);
        auto* o = reinterpret_cast<double*>(out);
        const std::size_t s = 2 * stride;
        std::size_t h = 0;
        // Threes, but four left go as two twos: a frame alone has half the independent sums.
        for (; frames - h >= 5 || frames - h == 3; h += 3)
            frames_avx2<3>(taps.data() + h * L, L, offset, M, g, o + h * s, s);
        for (; frames - h >= 2; h += 2) frames_avx2<2>(taps.data() + h * L, L, offset, M, g, o + h * s, s);
        if (h < frames) frames_avx2<1>(taps.data() + h * L, L, offset, M, g, o + h * s, s);
        return;
    }
#endif
    for (std::size_t h = 0; h < frames; ++h) stored_prediction(taps.subspan(h * L, L), offset, G, M, out + h * stride);
}

void stored_predictions(std::span<const cd* const> taps, std::size_t L, std::size_t F, const cd* G, std::size_t M,
                        cd* out, std::size_t stride, foundation::IndexWorkers* workers) {
    // At eight capsules a bin's filters are 10 KB and all of them more than a core's cache: the
    // single frame of a short block waits on them, so several cores pulling their share at once
    // is what shortens it.
    constexpr std::size_t RUN = 32;
    struct Job {
        std::span<const cd* const> taps;
        std::size_t L, F, M, stride;
        const cd* G;
        cd* out;
    } job{taps, L, F, M, stride, G, out};
    // The body holds nothing but the pointer, so that making the function allocates nothing.
    const std::function<void(std::size_t)> run = [j = &job](std::size_t r) {
        for (std::size_t f = r * RUN; f < std::min(j->F, (r + 1) * RUN); ++f)
            stored_predictions(j->taps, j->L, f * j->M, j->G + f * j->L * j->M * j->M, j->M, j->out + f * j->M,
                               j->stride);
    };
    const std::size_t runs = (F + RUN - 1) / RUN;
    if (workers)
        workers->for_each(runs, run);
    else
        for (std::size_t r = 0; r < runs; ++r) run(r);
}

}  // namespace tarkel::ubf
