#include "signal/resampler.h"

#include "foundation/text.h"
#include "signal/cpu_features.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <numeric>
#include <string>

namespace tarkel::signal {
namespace {

constexpr double STOPBAND_DB = 80.0;
constexpr double PASSBAND_FRAC = 0.42;  // of the lower rate, in Hz (not of its Nyquist frequency)
constexpr double STOPBAND_FRAC = 0.5;   // of the lower rate: its Nyquist frequency

// Rates above this would let the exact frame bookkeeping outgrow its integers.
constexpr double MAX_RATE = 2147483647.0;

using Wide = __int128;

// A rate as the message shows it: the integer after truncation, or the raw value when there is
// no integer to show (nan, inf, out of range).
std::string rate_text(double rate) {
    const double t = std::trunc(rate);
    if (std::isfinite(t) && std::fabs(t) < 9.0e18) return std::to_string(static_cast<std::int64_t>(t));
    return foundation::format_g(rate);
}

bool valid_rate(double rate) {
    const double t = std::trunc(rate);
    return std::isfinite(t) && t >= 1.0 && t <= MAX_RATE;
}

// The prototype's tap count below before its rounding up to a multiple of L, as a double so that
// any pair of rates has one: it grows as the virtual rate in_rate * L over the lower rate, some
// 63 taps per Hz of an input rate with nothing in common with the output rate.
double raw_prototype_taps(std::int64_t in_rate, std::int64_t out_rate, std::int64_t L) {
    const double f_up = static_cast<double>(in_rate) * static_cast<double>(L);
    const double f_lo = static_cast<double>(std::min(in_rate, out_rate));
    const double pass_hz = PASSBAND_FRAC * f_lo;
    const double stop_hz = STOPBAND_FRAC * f_lo;
    const double delta_w = 2.0 * std::numbers::pi * (stop_hz - pass_hz) / f_up;
    return std::ceil((STOPBAND_DB - 7.95) / (2.285 * delta_w));
}

// The prototype low-pass at the virtual rate in_rate * L, in double precision: Kaiser-windowed
// sinc, tap count rounded up to a multiple of L so every phase gets the same number, taps scaled
// to sum to L to make up for the zero stuffing.
std::vector<double> design_lowpass(std::int64_t in_rate, std::int64_t out_rate, std::int64_t L) {
    const double f_up = static_cast<double>(in_rate) * static_cast<double>(L);
    const double f_lo = static_cast<double>(std::min(in_rate, out_rate));
    const double pass_hz = PASSBAND_FRAC * f_lo;
    const double stop_hz = STOPBAND_FRAC * f_lo;
    auto n_taps = static_cast<std::int64_t>(raw_prototype_taps(in_rate, out_rate, L));
    const double beta = 0.1102 * (STOPBAND_DB - 8.7);
    n_taps = (n_taps + L - 1) / L * L;
    const double cutoff = 0.5 * (pass_hz + stop_hz) / f_up;

    std::vector<double> h(static_cast<std::size_t>(n_taps));
    const double centre = static_cast<double>(n_taps - 1) / 2.0;
    const double i0_beta = std::cyl_bessel_i(0.0, beta);
    double sum = 0.0;
    // The first half computed and mirrored: the taps are symmetric to the bit, which a folded sum
    // (each tap times the sum of its two frames) relies on.
    for (std::int64_t i = 0; i < n_taps; ++i) {
        const std::int64_t from = std::min(i, n_taps - 1 - i);
        if (from < i) {
            h[static_cast<std::size_t>(i)] = h[static_cast<std::size_t>(from)];
        } else {
            const double u = 2.0 * cutoff * (static_cast<double>(i) - centre);
            const double sinc = u == 0.0 ? 1.0 : std::sin(std::numbers::pi * u) / (std::numbers::pi * u);
            const double w = 2.0 * static_cast<double>(i) / static_cast<double>(n_taps - 1) - 1.0;
            const double window = std::cyl_bessel_i(0.0, beta * std::sqrt(std::max(0.0, 1.0 - w * w))) / i0_beta;
            h[static_cast<std::size_t>(i)] = 2.0 * cutoff * sinc * window;
        }
        sum += h[static_cast<std::size_t>(i)];
    }
    const double scale = static_cast<double>(L) / sum;
    for (double& tap : h) tap *= scale;
    return h;
}

typedef float Float4 __attribute__((vector_size(16)));

inline Float4 load4(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// One output sample: the n-term dot product of x with h in a fixed order (eight running lanes,
// combined pairwise, then the last few terms in sequence). The order depends on n alone, never on
// where the window lies in a chunk, which is what keeps every chunking bit-identical.
inline float finish(Float4 a0, Float4 a1, const float* x, const float* h, std::size_t k, std::size_t n) {
    const Float4 s = a0 + a1;
    float r = (s[0] + s[1]) + (s[2] + s[3]);
    for (; k < n; ++k) r += x[k] * h[k];
    return r;
}

inline float dot(const float* x, const float* h, std::size_t n) {
    Float4 a0{}, a1{};
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        a0 += load4(x + k) * load4(h + k);
        a1 += load4(x + k + 4) * load4(h + k + 4);
    }
    if (k + 4 <= n) {
        a0 += load4(x + k) * load4(h + k);
        k += 4;
    }
    return finish(a0, a1, x, h, k, n);
}

// dot() for four channels of one output, which share the taps: each sum in exactly dot()'s order,
// the taps loaded once for all four.
inline void dot_x4(const float* x, std::size_t stride, const float* h, std::size_t n, float* out) {
    const float *x0 = x, *x1 = x + stride, *x2 = x + 2 * stride, *x3 = x + 3 * stride;
    Float4 a00{}, a01{}, a10{}, a11{}, a20{}, a21{}, a30{}, a31{};
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const Float4 h0 = load4(h + k), h1 = load4(h + k + 4);
        a00 += load4(x0 + k) * h0;
        a10 += load4(x1 + k) * h0;
        a20 += load4(x2 + k) * h0;
        a30 += load4(x3 + k) * h0;
        a01 += load4(x0 + k + 4) * h1;
        a11 += load4(x1 + k + 4) * h1;
        a21 += load4(x2 + k + 4) * h1;
        a31 += load4(x3 + k + 4) * h1;
    }
    if (k + 4 <= n) {
        const Float4 h0 = load4(h + k);
        a00 += load4(x0 + k) * h0;
        a10 += load4(x1 + k) * h0;
        a20 += load4(x2 + k) * h0;
        a30 += load4(x3 + k) * h0;
        k += 4;
    }
    out[0] = finish(a00, a01, x0, h, k, n);
    out[1] = finish(a10, a11, x1, h, k, n);
    out[2] = finish(a20, a21, x2, h, k, n);
    out[3] = finish(a30, a31, x3, h, k, n);
}

// The same two sums on processors with AVX2 and FMA: sixteen running lanes in two registers of
// eight, each tap a fused multiply-add, the last n mod 8 taps as one masked step (masked lanes read
// nothing and add zero), so no term is summed one at a time. Again the order depends on n alone.

// The lanes of the masked step: the first n mod 8 of eight.
TARKEL_AVX2 inline __m256i tail_mask(std::size_t n) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(n % 8)), lane);
}

TARKEL_AVX2 inline float sum8(__m256 s8) {
    const __m128 s4 = _mm_add_ps(_mm256_castps256_ps128(s8), _mm256_extractf128_ps(s8, 1));
    const __m128 s2 = _mm_add_ps(s4, _mm_movehl_ps(s4, s4));
    return _mm_cvtss_f32(_mm_add_ss(s2, _mm_shuffle_ps(s2, s2, 1)));
}

// Terms k ... k + 7 of a window: its frames, or for a folded design each frame plus its mirror
// image, the frame as far from the window's far end (a sum in one rounding; the masked form reads
// nothing in the masked lanes and gives zeros there).
template <bool FOLD>
TARKEL_AVX2 inline __m256 terms(const float* x, const float* mirror, std::size_t k) {
    if constexpr (FOLD) return _mm256_add_ps(_mm256_loadu_ps(x + k), _mm256_loadu_ps(mirror + k));
    return _mm256_loadu_ps(x + k);
}

template <bool FOLD>
TARKEL_AVX2 inline __m256 terms(const float* x, const float* mirror, std::size_t k, __m256i mask) {
    if constexpr (FOLD) return _mm256_add_ps(_mm256_maskload_ps(x + k, mask), _mm256_maskload_ps(mirror + k, mask));
    return _mm256_maskload_ps(x + k, mask);
}

template <bool FOLD>
TARKEL_AVX2 inline float dot_avx2(const float* x, const float* mirror, const float* h, std::size_t n) {
    __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps();
    std::size_t k = 0;
    for (; k + 16 <= n; k += 16) {
        a0 = _mm256_fmadd_ps(terms<FOLD>(x, mirror, k), _mm256_loadu_ps(h + k), a0);
        a1 = _mm256_fmadd_ps(terms<FOLD>(x, mirror, k + 8), _mm256_loadu_ps(h + k + 8), a1);
    }
    if (k + 8 <= n) {
        a0 = _mm256_fmadd_ps(terms<FOLD>(x, mirror, k), _mm256_loadu_ps(h + k), a0);
        k += 8;
    }
    if (k < n) {
        const __m256i mask = tail_mask(n);
        a1 = _mm256_fmadd_ps(terms<FOLD>(x, mirror, k, mask), _mm256_maskload_ps(h + k, mask), a1);
    }
    return sum8(_mm256_add_ps(a0, a1));
}

// Four channels, `stride` apart in the window and in its mirror.
template <bool FOLD>
TARKEL_AVX2 void dot_x4_avx2(const float* x, const float* mirror, std::size_t stride, const float* h, std::size_t n,
                             float* out) {
    const float *x0 = x, *x1 = x + stride, *x2 = x + 2 * stride, *x3 = x + 3 * stride;
    const float *r0 = mirror, *r1 = mirror + stride, *r2 = mirror + 2 * stride, *r3 = mirror + 3 * stride;
    __m256 a00 = _mm256_setzero_ps(), a01 = a00, a10 = a00, a11 = a00, a20 = a00, a21 = a00, a30 = a00, a31 = a00;
    std::size_t k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m256 h0 = _mm256_loadu_ps(h + k), h1 = _mm256_loadu_ps(h + k + 8);
        a00 = _mm256_fmadd_ps(terms<FOLD>(x0, r0, k), h0, a00);
        a10 = _mm256_fmadd_ps(terms<FOLD>(x1, r1, k), h0, a10);
        a20 = _mm256_fmadd_ps(terms<FOLD>(x2, r2, k), h0, a20);
        a30 = _mm256_fmadd_ps(terms<FOLD>(x3, r3, k), h0, a30);
        a01 = _mm256_fmadd_ps(terms<FOLD>(x0, r0, k + 8), h1, a01);
        a11 = _mm256_fmadd_ps(terms<FOLD>(x1, r1, k + 8), h1, a11);
        a21 = _mm256_fmadd_ps(terms<FOLD>(x2, r2, k + 8), h1, a21);
        a31 = _mm256_fmadd_ps(terms<FOLD>(x3, r3, k + 8), h1, a31);
    }
    if (k + 8 <= n) {
        const __m256 h0 = _mm256_loadu_ps(h + k);
        a00 = _mm256_fmadd_ps(terms<FOLD>(x0, r0, k), h0, a00);
        a10 = _mm256_fmadd_ps(terms<FOLD>(x1, r1, k), h0, a10);
        a20 = _mm256_fmadd_ps(terms<FOLD>(x2, r2, k), h0, a20);
        a30 = _mm256_fmadd_ps(terms<FOLD>(x3, r3, k), h0, a30);
        k += 8;
    }
    if (k < n) {
        const __m256i mask = tail_mask(n);
        const __m256 h0 = _mm256_maskload_ps(h + k, mask);
        a01 = _mm256_fmadd_ps(terms<FOLD>(x0, r0, k, mask), h0, a01);
        a11 = _mm256_fmadd_ps(terms<FOLD>(x1, r1, k, mask), h0, a11);
        a21 = _mm256_fmadd_ps(terms<FOLD>(x2, r2, k, mask), h0, a21);
        a31 = _mm256_fmadd_ps(terms<FOLD>(x3, r3, k, mask), h0, a31);
    }
    // The four sums reduced side by side, each in one fixed order.
    const __m256 s0 = _mm256_add_ps(a00, a01), s1 = _mm256_add_ps(a10, a11);
    const __m256 s2 = _mm256_add_ps(a20, a21), s3 = _mm256_add_ps(a30, a31);
    const __m256 h01 = _mm256_hadd_ps(s0, s1), h23 = _mm256_hadd_ps(s2, s3);
    const __m256 h0123 = _mm256_hadd_ps(h01, h23);
    _mm_storeu_ps(out, _mm_add_ps(_mm256_castps256_ps128(h0123), _mm256_extractf128_ps(h0123, 1)));
}

// The outputs of one block in a loop of their own per instruction set, so that the check for
// AVX2 is made once per block and the sums inline.
struct Walk {
    const float* xcat;
    const float* mirror;  // a folded design's: each row of xcat reversed
    std::size_t stride;
    std::size_t channels;
    const float* hrev;
    std::size_t K;
    std::size_t terms;  // per output: K, or a folded design's ceil(K / 2) pairs
    std::int64_t n_in, m, p, dm, dp, L, count;
};

template <bool FOLD, class Dot, class Dot4>
__attribute__((always_inline)) inline void walk(const Walk& w, float* out, Dot dot_one, Dot4 dot_four) {
    std::int64_t m = w.m, p = w.p;
    for (std::int64_t j = 0; j < w.count; ++j) {
        // Window r = m - n_in covers xcat frames r ... r + K - 1, i.e. global input frames m - K + 1 ... m;
        // read backwards from its last frame it starts at `back` in the reversed rows.
        const auto r = static_cast<std::size_t>(m - w.n_in);
        const std::size_t back = w.stride - w.K - r;
        const float* taps = w.hrev + static_cast<std::size_t>(p) * w.terms;
        std::size_t c = 0;
        for (; c + 4 <= w.channels; c += 4, out += 4) {
            const float* x = w.xcat + c * w.stride + r;
            dot_four(x, FOLD ? w.mirror + c * w.stride + back : x, w.stride, taps, w.terms, out);
        }
        for (; c < w.channels; ++c) {
            const float* x = w.xcat + c * w.stride + r;
            *out++ = dot_one(x, FOLD ? w.mirror + c * w.stride + back : x, taps, w.terms);
        }
        m += w.dm;
        p += w.dp;
        if (p >= w.L) {
            p -= w.L;
            ++m;
        }
    }
}

void walk_plain(const Walk& w, float* out) {
    walk<false>(
        w, out, [](const float* x, const float*, const float* h, std::size_t n) { return dot(x, h, n); },
        [](const float* x, const float*, std::size_t stride, const float* h, std::size_t n, float* o) {
            dot_x4(x, stride, h, n, o);
        });
}

TARKEL_AVX2 void walk_avx2(const Walk& w, float* out) { walk<false>(w, out, dot_avx2<false>, dot_x4_avx2<false>); }

TARKEL_AVX2 void walk_folded_avx2(const Walk& w, float* out) { walk<true>(w, out, dot_avx2<true>, dot_x4_avx2<true>); }

// Whole-number upsampling (M = 1) on processors with AVX2: the L outputs of one input frame share
// their window, so they are summed together with the channels in the lanes, each window frame
// loaded once for all L phases. The frames are interleaved as the audio comes, channel after
// channel. Each output in each lane is its own pair of running sums (even taps, odd taps) added
// at the end: the same bits whether an output is summed with its neighbours or alone, as at the
// edge of a block.
template <bool FULL>
TARKEL_AVX2 inline __m256 load_lanes(const float* at, __m256i mask) {
    return FULL ? _mm256_loadu_ps(at) : _mm256_maskload_ps(at, mask);
}

// Channels c0 ... c0 + 8 * SETS - 1 of G outputs, the last set of lanes partial unless LAST_FULL.
// Up to two sets of eight at a time: each tap of each phase is broadcast once for both.
// Set v of the eight-channel sets of one frame.
template <int SETS, bool LAST_FULL>
TARKEL_AVX2 inline __m256 frame_lanes(const float* frame, int v, __m256i last) {
    const float* at = frame + 8 * static_cast<std::size_t>(v);
    return v == SETS - 1 ? load_lanes<LAST_FULL>(at, last) : _mm256_loadu_ps(at);
}

template <int G, int SETS, bool LAST_FULL>
TARKEL_AVX2 inline void upsample_lanes(const float* x, std::size_t C, std::size_t c0, const float* const* taps,
                                       std::size_t K, float* out) {
    const __m256i all = _mm256_set1_epi32(-1);
    const __m256i last = LAST_FULL ? all : tail_mask(C - c0);
    __m256 even[G][SETS], odd[G][SETS];
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g)
#pragma GCC unroll 4
        for (int v = 0; v < SETS; ++v) even[g][v] = odd[g][v] = _mm256_setzero_ps();
    std::size_t k = 0;
    for (; k + 2 <= K; k += 2) {
        __m256 x0[SETS], x1[SETS];
#pragma GCC unroll 4
        for (int v = 0; v < SETS; ++v) {
            x0[v] = frame_lanes<SETS, LAST_FULL>(x + k * C + c0, v, last);
            x1[v] = frame_lanes<SETS, LAST_FULL>(x + (k + 1) * C + c0, v, last);
        }
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) {
            const __m256 h0 = _mm256_broadcast_ss(taps[g] + k), h1 = _mm256_broadcast_ss(taps[g] + k + 1);
#pragma GCC unroll 4
            for (int v = 0; v < SETS; ++v) {
                even[g][v] = _mm256_fmadd_ps(x0[v], h0, even[g][v]);
                odd[g][v] = _mm256_fmadd_ps(x1[v], h1, odd[g][v]);
            }
        }
    }
    if (k < K) {
        __m256 x0[SETS];
#pragma GCC unroll 4
        for (int v = 0; v < SETS; ++v) x0[v] = frame_lanes<SETS, LAST_FULL>(x + k * C + c0, v, last);
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) {
            const __m256 h0 = _mm256_broadcast_ss(taps[g] + k);
#pragma GCC unroll 4
            for (int v = 0; v < SETS; ++v) even[g][v] = _mm256_fmadd_ps(x0[v], h0, even[g][v]);
        }
    }
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g)
#pragma GCC unroll 4
        for (int v = 0; v < SETS; ++v) {
            float* at = out + static_cast<std::size_t>(g) * C + c0 + 8 * static_cast<std::size_t>(v);
            const __m256 sum = _mm256_add_ps(even[g][v], odd[g][v]);
            if (v == SETS - 1 && !LAST_FULL)
                _mm256_maskstore_ps(at, last, sum);
            else
                _mm256_storeu_ps(at, sum);
        }
}

// Two sets of lanes at once only while their sums, frames and taps fit the sixteen registers: from
// three phases on, a spilled sum went through the stack on every tap.
template <int G>
TARKEL_AVX2 inline void upsample_group(const float* x, std::size_t C, const float* const* taps, std::size_t K,
                                       float* out) {
    constexpr int SETS = G <= 2 ? 2 : 1;
    std::size_t c0 = 0;
    for (; c0 + 8 * SETS <= C; c0 += 8 * SETS) upsample_lanes<G, SETS, true>(x, C, c0, taps, K, out);
    const std::size_t left = C - c0;
    if (left > 8)
        upsample_lanes<G, 2, false>(x, C, c0, taps, K, out);
    else if (left == 8)
        upsample_lanes<G, 1, true>(x, C, c0, taps, K, out);
    else if (left > 0)
        upsample_lanes<G, 1, false>(x, C, c0, taps, K, out);
}

// The outputs of one block, `count` of them from phase p of the window that ends at `m`.
TARKEL_AVX2 void walk_upsample(const float* xcat, std::size_t C, const float* hrev, std::size_t K, std::int64_t n_in,
                               std::int64_t m, std::int64_t p, std::int64_t L, std::int64_t count, float* out) {
    while (count > 0) {
        const float* x = xcat + static_cast<std::size_t>(m - n_in) * C;
        const std::int64_t group = std::min(count, L - p);
        const float* taps[4];
        for (std::int64_t g = 0; g < group; ++g) taps[g] = hrev + static_cast<std::size_t>(p + g) * K;
        if (group == L && L == 4)
            upsample_group<4>(x, C, taps, K, out);
        else if (group == L && L == 3)
            upsample_group<3>(x, C, taps, K, out);
        else if (group == L && L == 2)
            upsample_group<2>(x, C, taps, K, out);
        else
            for (std::int64_t g = 0; g < group; ++g)
                upsample_group<1>(x, C, taps + g, K, out + static_cast<std::size_t>(g) * C);
        out += static_cast<std::size_t>(group) * C;
        count -= group;
        p = 0;
        ++m;
    }
}

// Whole-number decimation (L = 1) on processors with AVX-512: sixteen consecutive outputs of one
// channel in the lanes of a register instead of one output's taps. Output j's window starts M
// frames after output j - 1's, so with each channel split into its M phases (row q holding frames
// q, q + M, q + 2M, ...) tap k of sixteen outputs is sixteen consecutive values of one phase row,
// one load, and the tap is broadcast once for four channels. No sum is reduced across lanes: each
// lane adds its window's products in tap order, two running sums (even taps, odd taps) added at
// the end, the same bits whether an output is summed with fifteen neighbours or at a block's edge.

// CH channels (rows `row_len` apart) of V registers of sixteen outputs, the last register only its
// first `last` lanes stored (16 for all).
template <int CH, int V>
TARKEL_AVX512 inline void decimate_lanes(const float* rows, std::size_t row_len, const std::size_t* taps_at,
                                         const float* hrev, std::size_t K, std::size_t j, float* const* out,
                                         unsigned last) {
    __m512 even[CH][V], odd[CH][V];
#pragma GCC unroll 4
    for (int c = 0; c < CH; ++c)
#pragma GCC unroll 4
        for (int v = 0; v < V; ++v) even[c][v] = odd[c][v] = _mm512_setzero_ps();
    std::size_t k = 0;
    for (; k + 2 <= K; k += 2) {
        const __m512 h0 = _mm512_set1_ps(hrev[k]), h1 = _mm512_set1_ps(hrev[k + 1]);
        const float* x0 = rows + taps_at[k] + j;
        const float* x1 = rows + taps_at[k + 1] + j;
#pragma GCC unroll 4
        for (int c = 0; c < CH; ++c)
#pragma GCC unroll 4
            for (int v = 0; v < V; ++v) {
                const std::size_t off = static_cast<std::size_t>(c) * row_len + 16 * static_cast<std::size_t>(v);
                even[c][v] = _mm512_fmadd_ps(_mm512_loadu_ps(x0 + off), h0, even[c][v]);
                odd[c][v] = _mm512_fmadd_ps(_mm512_loadu_ps(x1 + off), h1, odd[c][v]);
            }
    }
    if (k < K) {
        const __m512 h0 = _mm512_set1_ps(hrev[k]);
        const float* x0 = rows + taps_at[k] + j;
#pragma GCC unroll 4
        for (int c = 0; c < CH; ++c)
#pragma GCC unroll 4
            for (int v = 0; v < V; ++v) {
                const std::size_t off = static_cast<std::size_t>(c) * row_len + 16 * static_cast<std::size_t>(v);
                even[c][v] = _mm512_fmadd_ps(_mm512_loadu_ps(x0 + off), h0, even[c][v]);
            }
    }
    const auto mask = static_cast<__mmask16>((1u << last) - 1u);
#pragma GCC unroll 4
    for (int c = 0; c < CH; ++c)
#pragma GCC unroll 4
        for (int v = 0; v < V; ++v) {
            const __m512 sum = _mm512_add_ps(even[c][v], odd[c][v]);
            float* at = out[c] + j + 16 * static_cast<std::size_t>(v);
            if (v == V - 1 && last < 16)
                _mm512_mask_storeu_ps(at, mask, sum);
            else
                _mm512_storeu_ps(at, sum);
        }
}

// `count` outputs of CH channels starting with channel row `rows`, into rows `out` of their own.
template <int CH>
TARKEL_AVX512 void decimate_channels(const float* rows, std::size_t row_len, const std::size_t* taps_at,
                                     const float* hrev, std::size_t K, std::size_t count, float* const* out) {
    std::size_t j = 0;
    for (; j + 32 <= count; j += 32) decimate_lanes<CH, 2>(rows, row_len, taps_at, hrev, K, j, out, 16);
    if (j + 16 <= count) {
        decimate_lanes<CH, 1>(rows, row_len, taps_at, hrev, K, j, out, 16);
        j += 16;
    }
    if (j < count) decimate_lanes<CH, 1>(rows, row_len, taps_at, hrev, K, j, out, static_cast<unsigned>(count - j));
}

TARKEL_AVX512 void walk_decimate_avx512(const float* rows, std::size_t row_len, std::size_t C,
                                        const std::size_t* taps_at, const float* hrev, std::size_t K, std::size_t count,
                                        float* yrows, std::size_t y_len) {
    std::size_t c = 0;
    for (; c + 4 <= C; c += 4) {
        float* const out[4] = {yrows + c * y_len, yrows + (c + 1) * y_len, yrows + (c + 2) * y_len,
                               yrows + (c + 3) * y_len};
        decimate_channels<4>(rows + c * row_len, row_len, taps_at, hrev, K, count, out);
    }
    for (; c < C; ++c) {
        float* const out[1] = {yrows + c * y_len};
        decimate_channels<1>(rows + c * row_len, row_len, taps_at, hrev, K, count, out);
    }
}

// `frames` frames of C interleaved channels into C rows `stride` apart: four frames of four channels
// at a time turned round in registers, the rest one by one.
void deinterleave(const float* in, std::size_t frames, std::size_t C, float* rows, std::size_t stride) {
    std::size_t c = 0;
    for (; c + 4 <= C; c += 4) {
        float* row = rows + c * stride;
        std::size_t f = 0;
        for (; f + 4 <= frames; f += 4) {
            const float* at = in + f * C + c;
            __m128 a = _mm_loadu_ps(at), b = _mm_loadu_ps(at + C), d = _mm_loadu_ps(at + 2 * C),
                   e = _mm_loadu_ps(at + 3 * C);
            _MM_TRANSPOSE4_PS(a, b, d, e);
            _mm_storeu_ps(row + f, a);
            _mm_storeu_ps(row + stride + f, b);
            _mm_storeu_ps(row + 2 * stride + f, d);
            _mm_storeu_ps(row + 3 * stride + f, e);
        }
        for (; f < frames; ++f)
            for (std::size_t i = 0; i < 4; ++i) row[i * stride + f] = in[f * C + c + i];
    }
    for (; c < C; ++c)
        for (std::size_t f = 0; f < frames; ++f) rows[c * stride + f] = in[f * C + c];
}

// With eight channels or more a frame itself fills a register: the frames of [history; block]
// are laid out sixteen floats apiece per set of sixteen channels (zeros past the last channel),
// every load aligned, and the output frame comes out as it is stored. G outputs at a time share
// each tap's broadcast; each lane is its window's sum in tap order, two running sums (even taps,
// odd taps) added at the end, whatever the grouping.
template <int G>
TARKEL_AVX512 inline void decimate_frames(const float* frames, std::size_t width, std::size_t first, std::size_t M,
                                          const float* hrev, std::size_t K, float* out, std::size_t C) {
    for (std::size_t set = 0; set < width / 16; ++set) {
        const std::size_t lanes = std::min<std::size_t>(16, C - 16 * set);
        __m512 even[G], odd[G];
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) even[g] = odd[g] = _mm512_setzero_ps();
        const float* x = frames + first * width + 16 * set;
        std::size_t k = 0;
        for (; k + 2 <= K; k += 2) {
            const __m512 h0 = _mm512_set1_ps(hrev[k]), h1 = _mm512_set1_ps(hrev[k + 1]);
#pragma GCC unroll 8
            for (int g = 0; g < G; ++g) {
                const float* at = x + (static_cast<std::size_t>(g) * M + k) * width;
                even[g] = _mm512_fmadd_ps(_mm512_load_ps(at), h0, even[g]);
                odd[g] = _mm512_fmadd_ps(_mm512_load_ps(at + width), h1, odd[g]);
            }
        }
        if (k < K) {
            const __m512 h0 = _mm512_set1_ps(hrev[k]);
#pragma GCC unroll 8
            for (int g = 0; g < G; ++g)
                even[g] =
                    _mm512_fmadd_ps(_mm512_load_ps(x + (static_cast<std::size_t>(g) * M + k) * width), h0, even[g]);
        }
        const auto mask = static_cast<__mmask16>((1u << lanes) - 1u);
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g)
            _mm512_mask_storeu_ps(out + static_cast<std::size_t>(g) * C + 16 * set, mask,
                                  _mm512_add_ps(even[g], odd[g]));
    }
}

// `count` outputs, the first one's window starting at frame r0.
TARKEL_AVX512 void walk_decimate_frames(const float* frames, std::size_t width, std::size_t r0, std::size_t M,
                                        const float* hrev, std::size_t K, std::size_t count, float* out,
                                        std::size_t C) {
    std::size_t j = 0;
    for (; j + 4 <= count; j += 4) decimate_frames<4>(frames, width, r0 + j * M, M, hrev, K, out + j * C, C);
    for (; j < count; ++j) decimate_frames<1>(frames, width, r0 + j * M, M, hrev, K, out + j * C, C);
}

// The other way round: C rows `stride` apart into `frames` frames of C interleaved channels.
void interleave(const float* rows, std::size_t stride, std::size_t frames, std::size_t C, float* out) {
    std::size_t c = 0;
    for (; c + 4 <= C; c += 4) {
        const float* row = rows + c * stride;
        std::size_t f = 0;
        for (; f + 4 <= frames; f += 4) {
            __m128 a = _mm_loadu_ps(row + f), b = _mm_loadu_ps(row + stride + f),
                   d = _mm_loadu_ps(row + 2 * stride + f), e = _mm_loadu_ps(row + 3 * stride + f);
            _MM_TRANSPOSE4_PS(a, b, d, e);
            float* at = out + f * C + c;
            _mm_storeu_ps(at, a);
            _mm_storeu_ps(at + C, b);
            _mm_storeu_ps(at + 2 * C, d);
            _mm_storeu_ps(at + 3 * C, e);
        }
        for (; f < frames; ++f)
            for (std::size_t i = 0; i < 4; ++i) out[f * C + c + i] = row[i * stride + f];
    }
    for (; c < C; ++c)
        for (std::size_t f = 0; f < frames; ++f) out[f * C + c] = rows[c * stride + f];
}

// y[i] = x[n - 1 - i], eight at a time.
TARKEL_AVX2 void reverse_avx2(const float* x, std::size_t n, float* y) {
    const __m256i backwards = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(y + i, _mm256_permutevar8x32_ps(_mm256_loadu_ps(x + n - 8 - i), backwards));
    for (; i < n; ++i) y[i] = x[n - 1 - i];
}

// ceil(a / b) for a >= 0, b > 0.
inline std::int64_t ceil_div(Wide a, Wide b) { return static_cast<std::int64_t>((a + b - 1) / b); }

}  // namespace

StreamResampler::StreamResampler(double in_rate, double out_rate) {
    if (!valid_rate(in_rate) || !valid_rate(out_rate))
        throw InvalidArgument("bad rates: " + rate_text(in_rate) + " -> " + rate_text(out_rate));
    in_rate_ = static_cast<std::int64_t>(in_rate);
    out_rate_ = static_cast<std::int64_t>(out_rate);
    identity_ = in_rate_ == out_rate_;
    if (identity_) return;

    const std::int64_t g = std::gcd(in_rate_, out_rate_);
    L_ = out_rate_ / g;
    M_ = in_rate_ / g;
    // Refused before anything is allocated: a rate of no common measure with the other asks
    // for a filter of gigabytes and minutes of design.
    const double up = static_cast<double>(L_);
    const double taps = std::ceil(raw_prototype_taps(in_rate_, out_rate_, L_) / up) * up;
    if (taps > static_cast<double>(MAX_FILTER_TAPS))
        throw InvalidArgument("resampling " + std::to_string(in_rate_) + " Hz to " + std::to_string(out_rate_) +
                              " Hz needs a filter of " + foundation::format_g(taps, 4) + " taps, more than the " +
                              std::to_string(MAX_FILTER_TAPS) + " a design may have");
    const std::vector<double> h = design_lowpass(in_rate_, out_rate_, L_);
    const auto L = static_cast<std::size_t>(L_);
    K_ = h.size() / L;
    hrev_.resize(L * K_);
    for (std::size_t p = 0; p < L; ++p)
        for (std::size_t k = 0; k < K_; ++k) hrev_[p * K_ + k] = static_cast<float>(h[p + (K_ - 1 - k) * L]);
    interleaved_ = M_ == 1 && L_ <= 4 && detail::has_avx2_fma();
    phase_lanes_ = L_ == 1 && detail::has_avx512f();
    // Whole-number decimation has one phase, the whole symmetric prototype: each tap pair h[k] =
    // h[K-1-k] multiplies the sum of its two frames, half the products. An odd K's middle tap is
    // halved to multiply its frame added to itself, which is exact.
    if (L_ == 1 && !phase_lanes_ && detail::has_avx2_fma()) {
        hfold_.assign(hrev_.begin(), hrev_.begin() + static_cast<std::ptrdiff_t>((K_ + 1) / 2));
        if (K_ % 2 == 1) hfold_.back() /= 2.0f;
    }
    reset();
}

void StreamResampler::reset() {
    if (identity_) return;
    has_hist_ = false;
    channels_ = 0;
    hist_.clear();
    n_in_ = 0;
    j_next_ = 0;
    squeeze_ = false;
}

AudioBuffer StreamResampler::process(AudioView x) {
    if (identity_) return AudioBuffer(x);

    const std::size_t C = x.channels();
    if (!has_hist_) {
        has_hist_ = true;
        channels_ = C;
        hist_.assign(C * (K_ - 1), 0.0f);
        squeeze_ = x.is_vector();
    } else if (C != channels_) {
        throw InvalidArgument("channel count changed mid-stream: " + std::to_string(channels_) + " -> " +
                              std::to_string(C));
    }

    const std::size_t n = x.frames();
    const std::int64_t j_end = ceil_div(Wide(n_in_ + static_cast<std::int64_t>(n)) * L_, M_);
    AudioBuffer y = AudioBuffer::matrix(static_cast<std::size_t>(j_end - j_next_), C);
    float* out = y.data();
    for (std::size_t first = 0; first < n; first += SUB_BLOCK) {
        const std::size_t before = static_cast<std::size_t>(j_next_);
        process_block(x.slice(first, std::min(SUB_BLOCK, n - first)), out);
        out += (static_cast<std::size_t>(j_next_) - before) * C;
    }
    if (x.is_vector()) return std::move(y).as_vector();
    return y;
}

// Frame indices are global to the stream and all bookkeeping is exact integer arithmetic, so the
// output count never drifts however long the stream runs. Output j is due once its instant j * M
// on the upsampled axis lies before the end of the input received, (n_in + n_new) * L; its newest
// contributing input frame is floor(j * M / L), its phase (j * M) mod L.
void StreamResampler::process_block(AudioView block, float* out) {
    const std::size_t n_new = block.frames();
    const std::size_t C = channels_;
    const std::size_t hist_len = K_ - 1;
    const std::size_t stride = hist_len + n_new;
    const std::int64_t j_end = ceil_div(Wide(n_in_ + static_cast<std::int64_t>(n_new)) * L_, M_);
    const Wide pos = Wide(j_next_) * M_;
    auto m = static_cast<std::int64_t>(pos / L_);
    auto p = static_cast<std::int64_t>(pos % L_);

    if (phase_lanes_ && C >= 8) {
        // [history; block] as frames of `width` floats, the first at a 64-byte boundary.
        const std::size_t width = (C + 15) / 16 * 16;
        xrev_.resize(stride * width + 16);
        float* frames = xrev_.data() + (16 - reinterpret_cast<std::uintptr_t>(xrev_.data()) / 4 % 16) % 16;
        for (std::size_t f = 0; f < hist_len; ++f) {
            std::copy_n(hist_.data() + f * C, C, frames + f * width);
            std::fill_n(frames + f * width + C, width - C, 0.0f);
        }
        for (std::size_t f = 0; f < n_new; ++f) {
            std::copy_n(block.data() + f * C, C, frames + (hist_len + f) * width);
            std::fill_n(frames + (hist_len + f) * width + C, width - C, 0.0f);
        }
        walk_decimate_frames(frames, width, static_cast<std::size_t>(m - n_in_), static_cast<std::size_t>(M_),
                             hrev_.data(), K_, static_cast<std::size_t>(j_end - j_next_), out, C);
        if (n_new >= hist_len) {
            std::copy_n(block.data() + C * (n_new - hist_len), C * hist_len, hist_.data());
        } else {
            std::copy(hist_.begin() + static_cast<std::ptrdiff_t>(C * n_new), hist_.end(), hist_.begin());
            std::copy_n(block.data(), C * n_new, hist_.data() + C * (hist_len - n_new));
        }
    } else if (phase_lanes_) {
        // [history; block] frame after frame, zeros after it up to a whole number of groups of M
        // frames; a group is one row of a T x (M * C) matrix, which turned round gives each
        // channel's phase rows (row q * C + c), each with room for a register's overrun.
        const auto Mu = static_cast<std::size_t>(M_);
        const std::size_t T = (stride + Mu - 1) / Mu, row_len = T + 16;
        xcat_.resize(C * Mu * T);
        std::copy_n(hist_.data(), C * hist_len, xcat_.data());
        std::copy_n(block.data(), C * n_new, xcat_.data() + C * hist_len);
        std::fill(xcat_.begin() + static_cast<std::ptrdiff_t>(C * stride), xcat_.end(), 0.0f);
        xrev_.resize(Mu * C * row_len);
        deinterleave(xcat_.data(), T, Mu * C, xrev_.data(), row_len);
        const auto r0 = static_cast<std::size_t>(m - n_in_);
        taps_at_.resize(K_);
        for (std::size_t k = 0; k < K_; ++k) taps_at_[k] = ((r0 + k) % Mu) * C * row_len + (r0 + k) / Mu;
        const auto count = static_cast<std::size_t>(j_end - j_next_);
        yrows_.resize(C * count);
        walk_decimate_avx512(xrev_.data(), row_len, C, taps_at_.data(), hrev_.data(), K_, count, yrows_.data(), count);
        interleave(yrows_.data(), count, count, C, out);
        std::copy_n(xcat_.data() + C * n_new, C * hist_len, hist_.data());
    } else if (interleaved_) {
        // [history; block] frame after frame, as the block already is.
        xcat_.resize(C * stride);
        std::copy_n(hist_.data(), C * hist_len, xcat_.data());
        std::copy_n(block.data(), C * n_new, xcat_.data() + C * hist_len);
        walk_upsample(xcat_.data(), C, hrev_.data(), K_, n_in_, m, p, L_, j_end - j_next_, out);
        std::copy_n(xcat_.data() + C * n_new, C * hist_len, hist_.data());
    } else {
        // [history; block] per channel, so each output's window is K consecutive floats.
        xcat_.resize(C * stride);
        for (std::size_t c = 0; c < C; ++c)
            std::copy_n(hist_.data() + c * hist_len, hist_len, xcat_.data() + c * stride);
        deinterleave(block.data(), n_new, C, xcat_.data() + hist_len, stride);
        const bool folded = !hfold_.empty();
        if (folded) {
            xrev_.resize(C * stride);
            for (std::size_t c = 0; c < C; ++c)
                reverse_avx2(xcat_.data() + c * stride, stride, xrev_.data() + c * stride);
        }
        const Walk w{xcat_.data(),
                     xrev_.data(),
                     stride,
                     C,
                     folded ? hfold_.data() : hrev_.data(),
                     K_,
                     folded ? hfold_.size() : K_,
                     n_in_,
                     m,
                     p,
                     M_ / L_,
                     M_ % L_,
                     L_,
                     j_end - j_next_};
        if (folded)
            walk_folded_avx2(w, out);
        else if (detail::has_avx2_fma())
            walk_avx2(w, out);
        else
            walk_plain(w, out);
        for (std::size_t c = 0; c < C; ++c)
            std::copy_n(xcat_.data() + c * stride + n_new, hist_len, hist_.data() + c * hist_len);
    }
    n_in_ += static_cast<std::int64_t>(n_new);
    j_next_ = j_end;
}

AudioBuffer StreamResampler::flush() {
    if (identity_ || !has_hist_) return AudioBuffer();
    const AudioBuffer tail = AudioBuffer::matrix(K_ - 1, channels_);
    AudioBuffer y = process(tail);
    if (squeeze_) return std::move(y).as_vector();
    return y;
}

AudioBuffer resample_oneshot(AudioView x, double in_rate, double out_rate) {
    return resample_oneshot(x, in_rate, out_rate, 0, foundation::JobControl(std::stop_token()));
}

namespace {

// Output frames the group delay takes off the front of a whole stream: (K * L - 1) / (2 * M),
// rounded to the nearest integer with an exact half going to the even neighbour; exact in integers.
std::size_t oneshot_lead(const StreamResampler& rs) {
    const Wide num = Wide(rs.taps_per_phase()) * rs.up_factor() - 1;
    const Wide den = Wide(2) * rs.down_factor();
    Wide lo = num / den;
    const Wide twice_rem = 2 * (num - lo * den);
    if (twice_rem > den || (twice_rem == den && lo % 2 != 0)) ++lo;
    return static_cast<std::size_t>(lo);
}

std::size_t oneshot_length(const StreamResampler& rs, std::size_t frames) {
    return static_cast<std::size_t>(Wide(frames) * rs.out_rate() / rs.in_rate());
}

void require_output_size(std::span<const float> out, std::size_t samples) {
    if (out.size() != samples)
        throw InvalidArgument("resampled output needs " + std::to_string(samples) + " samples, got " +
                              std::to_string(out.size()));
}

// resample_oneshot_into between equal rates: the samples as they are.
void pass_through_into(AudioView x, std::span<float> out) {
    require_output_size(out, x.samples().size());
    std::copy(x.samples().begin(), x.samples().end(), out.begin());
}

// Input frames fed to the stream at a time within a caller's piece: what comes out of one is
// copied straight to its place, so a long recording's output is never held twice.
constexpr std::size_t FEED_FRAMES = 16 * StreamResampler::SUB_BLOCK;

// Copies the stream's frames `piece`, the first of them its frame j, into `out` where they fall
// in the stretch [begin, end) kept, `out` starting at the stream's frame lo.
void keep_frames(const AudioBuffer& piece, std::size_t j, std::span<float> out, std::size_t channels, std::size_t lo,
                 std::size_t begin, std::size_t end) {
    begin = std::max(j, begin);
    end = std::min(j + piece.frames(), end);
    if (begin < end)
        std::copy_n(piece.data() + (begin - j) * channels, (end - begin) * channels,
                    out.data() + (begin - lo) * channels);
}

// Where a stream's output frames go: its frames lo .. lo + n - 1 are the result's 0 .. n - 1, and
// of those only the stretch [begin, end) is kept here.
class OutputWindow {
public:
    OutputWindow(std::span<float> out, std::size_t channels, std::size_t lo, std::size_t begin, std::size_t end,
                 std::size_t first_frame)
        : out_(out), C_(channels), lo_(lo), begin_(begin), end_(end), j_(first_frame) {}

    // The stream's next frames, in order.
    void keep(const AudioBuffer& piece) {
        keep_frames(piece, j_, out_, C_, lo_, begin_, end_);
        j_ += piece.frames();
    }
    [[nodiscard]] bool filled() const noexcept { return j_ >= end_; }

private:
    std::span<float> out_;
    std::size_t C_, lo_, begin_, end_;
    std::size_t j_;  // the stream's frame that comes next
};

// resample_oneshot_into over pieces of `x` of `chunk_frames` (all at once for 0), with the
// reports and the stop test after each.
void resample_pieces_into(AudioView x, double in_rate, double out_rate, std::span<float> out, std::size_t chunk_frames,
                          const foundation::JobControl& control) {
    const std::size_t frames = x.frames();
    OneshotResampler rs(in_rate, out_rate, frames, x.channels(), out);
    const std::size_t step = chunk_frames == 0 ? frames : chunk_frames;
    std::size_t first = 0;
    do {
        const std::size_t n = std::min(step, frames - first);
        rs.process(x.slice(first, n));
        first += n;
        control.progress(RESAMPLE_STAGE, static_cast<std::int64_t>(first), static_cast<std::int64_t>(frames));
        control.throw_if_stopped();
    } while (first < frames);
    rs.finish();
}

// Frames [begin, end) of the whole stream's output (its own numbering, the result starting at lo)
// made by a copy of the fresh stream `design` alone, from `x`, the input frames base .. base +
// x.frames() - 1 of `frames` in all, which must hold those the stretch reads (input_read). The stream
// yields frame j once the input frame floor(j M / L) has come, from the K frames up to it, so a
// stream fed from K frames and more before begin's window makes the whole stream's frames from there
// on; it starts at a multiple of M, where its phases are the whole stream's, and stops one frame past
// what end - 1 reads, or at the input's end and its flush.
struct InputRead {
    std::size_t from, to;
};

InputRead input_read(const StreamResampler& design, std::size_t frames, std::size_t begin, std::size_t end) {
    const Wide L = design.up_factor(), M = design.down_factor(), K = static_cast<Wide>(design.taps_per_phase());
    const Wide reads_from = Wide(begin) * M / L - K - M;
    const auto from = static_cast<std::size_t>(reads_from <= 0 ? 0 : reads_from / M * M);
    const auto to = static_cast<std::size_t>(std::min<Wide>(Wide(frames), Wide(end - 1) * M / L + 1 + M));
    return {from, to};
}

void resample_stretch_into(const StreamResampler& design, AudioView x, std::size_t base, std::size_t frames,
                           std::span<float> out, std::size_t lo, std::size_t begin, std::size_t end) {
    StreamResampler rs = design;
    const auto [from, to] = input_read(design, frames, begin, end);
    OutputWindow window(out, x.channels(), lo, begin, end,
                        static_cast<std::size_t>(Wide(from) * rs.up_factor() / rs.down_factor()));
    for (std::size_t at = from; at < to && !window.filled(); at += FEED_FRAMES)
        window.keep(rs.process(x.slice(at - base, std::min(FEED_FRAMES, to - at))));
    if (!window.filled()) window.keep(rs.flush());
}

// Each worker's stretch of a long recording's output at the least, so that the frames a stretch
// reads before its own (a filter's length) cost nothing beside it.
constexpr std::size_t STRETCH_FRAMES = std::size_t{1} << 16;

}  // namespace

OneshotResampler::OneshotResampler(double in_rate, double out_rate, std::size_t frames, std::size_t channels,
                                   std::span<float> out)
    : rs_(in_rate, out_rate), out_(out), frames_(frames), channels_(channels) {
    const std::size_t n_exact = rs_.is_identity() ? frames : oneshot_length(rs_, frames);
    require_output_size(out, n_exact * channels);
    // The stream's frames lo .. lo + n_exact - 1 are the result; it yields ceil((N + K - 1) * L / M)
    // frames in all, which always reaches past them.
    lo_ = rs_.is_identity() ? 0 : oneshot_lead(rs_);
    end_ = lo_ + n_exact;
}

void OneshotResampler::keep(const AudioBuffer& piece) {
    keep_frames(piece, next_, out_, channels_, lo_, lo_, end_);
    next_ += piece.frames();
}

void OneshotResampler::process(AudioView piece) {
    if (piece.frames() > frames_ - fed_)
        throw InvalidArgument("more input frames than the " + std::to_string(frames_) + " announced");
    if (rs_.is_identity()) {
        std::copy(piece.samples().begin(), piece.samples().end(),
                  out_.begin() + static_cast<std::ptrdiff_t>(fed_ * channels_));
    } else {
        for (std::size_t at = 0; at < piece.frames(); at += FEED_FRAMES)
            keep(rs_.process(piece.slice(at, std::min(FEED_FRAMES, piece.frames() - at))));
    }
    fed_ += piece.frames();
}

void OneshotResampler::finish() {
    if (fed_ < frames_)
        throw InvalidArgument(std::to_string(fed_) + " input frames of the " + std::to_string(frames_) + " announced");
    if (!rs_.is_identity()) keep(rs_.flush());
}

std::size_t oneshot_frames(std::size_t frames, double in_rate, double out_rate) {
    const StreamResampler rs(in_rate, out_rate);
    return rs.is_identity() ? frames : oneshot_length(rs, frames);
}

void resample_oneshot_into(AudioView x, double in_rate, double out_rate, std::span<float> out) {
    resample_pieces_into(x, in_rate, out_rate, out, 0, foundation::JobControl(std::stop_token()));
}

void resample_oneshot_into(AudioView x, double in_rate, double out_rate, std::span<float> out,
                           foundation::IndexWorkers& workers) {
    const StreamResampler rs(in_rate, out_rate);
    if (rs.is_identity()) return pass_through_into(x, out);
    const std::size_t C = x.channels(), n_exact = oneshot_length(rs, x.frames());
    require_output_size(out, n_exact * C);
    if (n_exact == 0) return;
    const std::size_t lo = oneshot_lead(rs);
    const std::size_t stretches = std::clamp<std::size_t>(n_exact / STRETCH_FRAMES, 1, 4 * workers.threads());
    workers.for_each(stretches, [&](std::size_t i) {
        resample_stretch_into(rs, x, 0, x.frames(), out, lo, lo + n_exact * i / stretches,
                              lo + n_exact * (i + 1) / stretches);
    });
}

OneshotStretches::OneshotStretches(double in_rate, double out_rate, std::size_t input_frames)
    : design_(in_rate, out_rate),
      input_frames_(input_frames),
      frames_(design_.is_identity() ? input_frames : oneshot_length(design_, input_frames)),
      lo_(design_.is_identity() ? 0 : oneshot_lead(design_)) {}

std::pair<std::size_t, std::size_t> OneshotStretches::input_for(std::size_t begin, std::size_t end) const {
    if (begin >= end) return {0, 0};
    if (design_.is_identity()) return {begin, end};
    const InputRead read = input_read(design_, input_frames_, lo_ + begin, lo_ + end);
    return {read.from, read.to};
}

void OneshotStretches::make(AudioView window, std::size_t window_first, std::size_t begin, std::size_t end,
                            std::span<float> out, foundation::IndexWorkers& workers) const {
    const std::size_t C = window.channels();
    if (end > frames_ || begin > end)
        throw InvalidArgument("resampled frames " + std::to_string(begin) + " to " + std::to_string(end) +
                              " are not of " + std::to_string(frames_));
    require_output_size(out, (end - begin) * C);
    if (begin == end) return;
    const auto [from, to] = input_for(begin, end);
    if (from < window_first || to > window_first + window.frames())
        throw InvalidArgument("resampled frames " + std::to_string(begin) + " to " + std::to_string(end) +
                              " read input frames " + std::to_string(from) + " to " + std::to_string(to) +
                              ", not all held");
    if (design_.is_identity()) {
        const AudioView held = window.slice(begin - window_first, end - begin);
        std::copy(held.samples().begin(), held.samples().end(), out.begin());
        return;
    }
    const std::size_t n = end - begin;
    const std::size_t stretches = std::clamp<std::size_t>(n / STRETCH_FRAMES, 1, 4 * workers.threads());
    workers.for_each(stretches, [&](std::size_t i) {
        resample_stretch_into(design_, window, window_first, input_frames_, out, lo_ + begin,
                              lo_ + begin + n * i / stretches, lo_ + begin + n * (i + 1) / stretches);
    });
}

AudioBuffer resample_oneshot(AudioView x, double in_rate, double out_rate, std::size_t chunk_frames,
                             const foundation::JobControl& control) {
    StreamResampler rs(in_rate, out_rate);
    if (rs.is_identity()) return AudioBuffer(x);
    const std::size_t n = oneshot_length(rs, x.frames());
    AudioBuffer y = x.is_vector() ? AudioBuffer::vector(n) : AudioBuffer::matrix(n, x.channels());
    resample_pieces_into(x, in_rate, out_rate, {y.data(), n * x.channels()}, chunk_frames, control);
    return y;
}

}  // namespace tarkel::signal
