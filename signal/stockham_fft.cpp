#include "signal/stockham_fft.h"

#include "signal/cpu_features.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarkel::signal::detail {
namespace {

using Complex = std::complex<double>;

// The radix-4 butterfly on four values and its twiddles, in scalars: the fallback and the edges of
// the vector code share it.
inline void butterfly4(const double* a, const double* b, const double* c, const double* d, const double* w1,
                       const double* w2, const double* w3, bool inverse, double* y0, double* y1, double* y2,
                       double* y3) {
    const double apc_r = a[0] + c[0], apc_i = a[1] + c[1];
    const double amc_r = a[0] - c[0], amc_i = a[1] - c[1];
    const double bpd_r = b[0] + d[0], bpd_i = b[1] + d[1];
    const double bmd_r = b[0] - d[0], bmd_i = b[1] - d[1];
    // (b - d) turned a quarter: by -i forward, by +i inverse.
    const double r_r = inverse ? -bmd_i : bmd_i;
    const double r_i = inverse ? bmd_r : -bmd_r;
    const double t1_r = amc_r + r_r, t1_i = amc_i + r_i;
    const double t2_r = apc_r - bpd_r, t2_i = apc_i - bpd_i;
    const double t3_r = amc_r - r_r, t3_i = amc_i - r_i;
    y0[0] = apc_r + bpd_r;
    y0[1] = apc_i + bpd_i;
    y1[0] = t1_r * w1[0] - t1_i * w1[1];
    y1[1] = t1_r * w1[1] + t1_i * w1[0];
    y2[0] = t2_r * w2[0] - t2_i * w2[1];
    y2[1] = t2_r * w2[1] + t2_i * w2[0];
    y3[0] = t3_r * w3[0] - t3_i * w3[1];
    y3[1] = t3_r * w3[1] + t3_i * w3[0];
}

void stage4_scalar(const double* x, double* y, std::size_t m, std::size_t s, const double* w, bool inverse) {
    const double* w1 = w;
    const double* w2 = w + 2 * m;
    const double* w3 = w + 4 * m;
    for (std::size_t p = 0; p < m; ++p)
        for (std::size_t q = 0; q < s; ++q) {
            const double* in = x + 2 * (q + s * p);
            double* out = y + 2 * (q + s * 4 * p);
            butterfly4(in, in + 2 * s * m, in + 4 * s * m, in + 6 * s * m, w1 + 2 * p, w2 + 2 * p, w3 + 2 * p, inverse,
                       out, out + 2 * s, out + 4 * s, out + 6 * s);
        }
}

// The radix-8 butterfly, in scalars: the eight values' DFT splits into a radix-4 butterfly of their
// sums a_j + a_(j+4) (the even outputs) and one of their differences turned by e^(∓2πi j/8) (the odd
// outputs), so the only products inside it are the two by (1 ∓ i)/√2.
struct Value {
    double re, im;
};
inline Value operator+(Value a, Value b) { return {a.re + b.re, a.im + b.im}; }
inline Value operator-(Value a, Value b) { return {a.re - b.re, a.im - b.im}; }
inline Value scaled(Value a, double f) { return {a.re * f, a.im * f}; }
// a turned a quarter: by -i forward, by +i inverse.
inline Value turned(Value a, bool inverse) { return inverse ? Value{-a.im, a.re} : Value{a.im, -a.re}; }
inline Value times(Value a, const double* w) { return {a.re * w[0] - a.im * w[1], a.re * w[1] + a.im * w[0]}; }

constexpr double HALF_SQRT2 = std::numbers::sqrt2 / 2;

// The four-point DFT of u, in place.
inline void dft4(Value* u, bool inverse) {
    const Value t0 = u[0] + u[2], t1 = u[0] - u[2], t2 = u[1] + u[3], t3 = turned(u[1] - u[3], inverse);
    u[0] = t0 + t2;
    u[1] = t1 + t3;
    u[2] = t0 - t2;
    u[3] = t1 - t3;
}

void stage8_scalar(const double* x, double* y, std::size_t m, std::size_t s, const double* w, bool inverse) {
    for (std::size_t p = 0; p < m; ++p)
        for (std::size_t q = 0; q < s; ++q) {
            const double* in = x + 2 * (q + s * p);
            Value a[8];
            for (std::size_t j = 0; j < 8; ++j) a[j] = {in[2 * j * s * m], in[2 * j * s * m + 1]};
            Value even[4], odd[4];
            for (std::size_t j = 0; j < 4; ++j) {
                even[j] = a[j] + a[j + 4];
                odd[j] = a[j] - a[j + 4];
            }
            odd[1] = scaled(odd[1] + turned(odd[1], inverse), HALF_SQRT2);
            odd[2] = turned(odd[2], inverse);
            odd[3] = scaled(turned(odd[3], inverse) - odd[3], HALF_SQRT2);
            dft4(even, inverse);
            dft4(odd, inverse);
            double* out = y + 2 * (q + s * 8 * p);
            for (std::size_t k = 0; k < 8; ++k) {
                const Value v = k % 2 == 0 ? even[k / 2] : odd[k / 2];
                const Value t = k == 0 ? v : times(v, w + 2 * ((k - 1) * m + p));
                out[2 * k * s] = t.re;
                out[2 * k * s + 1] = t.im;
            }
        }
}

void stage2_scalar(const double* x, double* y, std::size_t s) {
    for (std::size_t q = 0; q < s; ++q) {
        const double* a = x + 2 * q;
        const double* b = x + 2 * (q + s);
        y[2 * q] = a[0] + b[0];
        y[2 * q + 1] = a[1] + b[1];
        y[2 * (q + s)] = a[0] - b[0];
        y[2 * (q + s) + 1] = a[1] - b[1];
    }
}

// Two complex values per register, real and imaginary parts side by side.

// a times the twiddles whose real parts are w_re and imaginary parts w_im, each part in both halves
// of its value: (a_re w_re - a_im w_im, a_im w_re + a_re w_im) takes one shuffle, of a. Shuffles
// have one port of their own, which the butterflies' quarter turns and the first pass's
// transposition already keep busy.
TARKEL_AVX2 inline __m256d mul(__m256d a, __m256d w_re, __m256d w_im) {
    return _mm256_fmaddsub_pd(a, w_re, _mm256_mul_pd(_mm256_permute_pd(a, 0x5), w_im));
}

// The same by one twiddle for both values, its parts broadcast straight from the table: loads,
// no shuffles.
TARKEL_AVX2 inline __m256d mul(__m256d a, const double* w) {
    return mul(a, _mm256_broadcast_sd(w), _mm256_broadcast_sd(w + 1));
}

// The same by the two twiddles at w: each part duplicated as it is loaded (the even doubles of w,
// then of w + 1), again no shuffles. Reads one double past the pair.
TARKEL_AVX2 inline __m256d mul_pair(__m256d a, const double* w) {
    return mul(a, _mm256_movedup_pd(_mm256_loadu_pd(w)), _mm256_movedup_pd(_mm256_loadu_pd(w + 1)));
}

// The two values of v to their places in memory, apart: two stores where moving them together
// into registers first would take lane-crossing shuffles.
TARKEL_AVX2 inline void store_apart(double* first, double* second, __m256d v) {
    _mm_storeu_pd(first, _mm256_castpd256_pd128(v));
    _mm_storeu_pd(second, _mm256_extractf128_pd(v, 1));
}

// v turned a quarter: by -i (forward) as (im, -re), by +i (inverse) as (-im, re).
TARKEL_AVX2 inline __m256d quarter_turn(__m256d v, __m256d sign) {
    return _mm256_xor_pd(_mm256_permute_pd(v, 0x5), sign);
}

// The radix-4 butterfly on two complex values per register, twiddles not yet applied.
TARKEL_AVX2 inline void butterfly4_avx2(__m256d a, __m256d b, __m256d c, __m256d d, __m256d sign, __m256d* y) {
    const __m256d apc = _mm256_add_pd(a, c), amc = _mm256_sub_pd(a, c);
    const __m256d bpd = _mm256_add_pd(b, d);
    const __m256d r = quarter_turn(_mm256_sub_pd(b, d), sign);
    y[0] = _mm256_add_pd(apc, bpd);
    y[1] = _mm256_add_pd(amc, r);
    y[2] = _mm256_sub_pd(apc, bpd);
    y[3] = _mm256_sub_pd(amc, r);
}

TARKEL_AVX2 void stage4_avx2(const double* x, double* y, std::size_t m, std::size_t s, const double* w, bool inverse) {
    const __m256d sign = inverse ? _mm256_setr_pd(-0.0, 0.0, -0.0, 0.0) : _mm256_setr_pd(0.0, -0.0, 0.0, -0.0);
    if (s == 1) {
        // Two butterflies side by side, each value with a twiddle of its own.
        for (std::size_t p = 0; p < m; p += 2) {
            const double* in = x + 2 * p;
            __m256d v[4];
            butterfly4_avx2(_mm256_loadu_pd(in), _mm256_loadu_pd(in + 2 * m), _mm256_loadu_pd(in + 4 * m),
                            _mm256_loadu_pd(in + 6 * m), sign, v);
            double* out = y + 8 * p;
            for (std::size_t k = 0; k < 4; ++k)
                store_apart(out + 2 * k, out + 8 + 2 * k, k == 0 ? v[0] : mul_pair(v[k], w + 2 * ((k - 1) * m + p)));
        }
        return;
    }
    const std::size_t quarter = 2 * s * m;
    for (std::size_t p = 0; p < m; ++p) {
        const double* in = x + 2 * s * p;
        double* out = y + 8 * s * p;
        for (std::size_t q = 0; q < s; q += 2) {
            const double* i = in + 2 * q;
            __m256d v[4];
            butterfly4_avx2(_mm256_loadu_pd(i), _mm256_loadu_pd(i + quarter), _mm256_loadu_pd(i + 2 * quarter),
                            _mm256_loadu_pd(i + 3 * quarter), sign, v);
            double* o = out + 2 * q;
            _mm256_storeu_pd(o, v[0]);
            // The last stage (m = 1) has unit twiddles only.
            if (m == 1)
                for (std::size_t k = 1; k < 4; ++k) _mm256_storeu_pd(o + 2 * k * s, v[k]);
            else
                for (std::size_t k = 1; k < 4; ++k) _mm256_storeu_pd(o + 2 * k * s, mul(v[k], w + 2 * ((k - 1) * m + p)));
        }
    }
}

// The radix-8 butterfly of stage8_scalar on two complex values per register. The outputs come out
// in their order, y[k] for k = 0 ... 7, twiddles not yet applied.
TARKEL_AVX2 inline void dft4_avx2(__m256d& u0, __m256d& u1, __m256d& u2, __m256d& u3, __m256d sign) {
    const __m256d t0 = _mm256_add_pd(u0, u2), t1 = _mm256_sub_pd(u0, u2);
    const __m256d t2 = _mm256_add_pd(u1, u3), t3 = quarter_turn(_mm256_sub_pd(u1, u3), sign);
    u0 = _mm256_add_pd(t0, t2);
    u1 = _mm256_add_pd(t1, t3);
    u2 = _mm256_sub_pd(t0, t2);
    u3 = _mm256_sub_pd(t1, t3);
}

TARKEL_AVX2 inline void butterfly8_avx2(const __m256d* a, __m256d sign, __m256d* y) {
    const __m256d h = _mm256_set1_pd(std::numbers::sqrt2 / 2);
    __m256d e0 = _mm256_add_pd(a[0], a[4]), e1 = _mm256_add_pd(a[1], a[5]);
    __m256d e2 = _mm256_add_pd(a[2], a[6]), e3 = _mm256_add_pd(a[3], a[7]);
    __m256d o0 = _mm256_sub_pd(a[0], a[4]), o1 = _mm256_sub_pd(a[1], a[5]);
    __m256d o2 = _mm256_sub_pd(a[2], a[6]), o3 = _mm256_sub_pd(a[3], a[7]);
    o1 = _mm256_mul_pd(_mm256_add_pd(o1, quarter_turn(o1, sign)), h);
    o2 = quarter_turn(o2, sign);
    o3 = _mm256_mul_pd(_mm256_sub_pd(quarter_turn(o3, sign), o3), h);
    dft4_avx2(e0, e1, e2, e3, sign);
    dft4_avx2(o0, o1, o2, o3, sign);
    y[0] = e0;
    y[1] = o0;
    y[2] = e1;
    y[3] = o1;
    y[4] = e2;
    y[5] = o2;
    y[6] = e3;
    y[7] = o3;
}

TARKEL_AVX2 void stage8_avx2(const double* x, double* y, std::size_t m, std::size_t s, const double* w, bool inverse) {
    const __m256d sign = inverse ? _mm256_setr_pd(-0.0, 0.0, -0.0, 0.0) : _mm256_setr_pd(0.0, -0.0, 0.0, -0.0);
    const std::size_t part = 2 * s * m;  // from one of the eight inputs to the next
    if (s == 1) {
        // Two butterflies side by side, each value with a twiddle of its own.
        for (std::size_t p = 0; p < m; p += 2) {
            const double* in = x + 2 * p;
            __m256d a[8], v[8];
            for (std::size_t j = 0; j < 8; ++j) a[j] = _mm256_loadu_pd(in + j * part);
            butterfly8_avx2(a, sign, v);
            double* out = y + 16 * p;
            for (std::size_t k = 0; k < 8; ++k)
                store_apart(out + 2 * k, out + 16 + 2 * k, k == 0 ? v[0] : mul_pair(v[k], w + 2 * ((k - 1) * m + p)));
        }
        return;
    }
    for (std::size_t p = 0; p < m; ++p) {
        const double* in = x + 2 * s * p;
        double* out = y + 16 * s * p;
        for (std::size_t q = 0; q < s; q += 2) {
            __m256d a[8], v[8];
            for (std::size_t j = 0; j < 8; ++j) a[j] = _mm256_loadu_pd(in + 2 * q + j * part);
            butterfly8_avx2(a, sign, v);
            double* o = out + 2 * q;
            _mm256_storeu_pd(o, v[0]);
            // The last stage (m = 1) has unit twiddles only.
            if (m == 1)
                for (std::size_t k = 1; k < 8; ++k) _mm256_storeu_pd(o + 2 * k * s, v[k]);
            else
                for (std::size_t k = 1; k < 8; ++k) _mm256_storeu_pd(o + 2 * k * s, mul(v[k], w + 2 * ((k - 1) * m + p)));
        }
    }
}

TARKEL_AVX2 void stage2_avx2(const double* x, double* y, std::size_t s) {
    for (std::size_t q = 0; q < s; q += 2) {
        const __m256d a = _mm256_loadu_pd(x + 2 * q);
        const __m256d b = _mm256_loadu_pd(x + 2 * (q + s));
        _mm256_storeu_pd(y + 2 * q, _mm256_add_pd(a, b));
        _mm256_storeu_pd(y + 2 * (q + s), _mm256_sub_pd(a, b));
    }
}

}  // namespace

std::complex<double> unit_root(std::size_t k, std::size_t n, bool inverse) {
    const auto wide = static_cast<unsigned __int128>(k % n) * 8;
    const auto octant = static_cast<unsigned>(wide / n);
    const auto rest = static_cast<std::size_t>(wide % n);
    const long double eighth = std::numbers::pi_v<long double> / 4;
    const long double within = eighth * static_cast<long double>(rest) / static_cast<long double>(n);
    double re = 0, im = 0;
    if (octant % 2 == 0) {
        re = std::cos(static_cast<double>(within));
        im = std::sin(static_cast<double>(within));
    } else {
        const auto other = static_cast<double>(eighth - within);
        re = std::sin(other);
        im = std::cos(other);
    }
    // The octant's angle, octant·π/4 plus the part within, by symmetry onto its first quarter.
    for (unsigned q = 0; q < octant / 2; ++q) {
        const double turned = -im;
        im = re;
        re = turned;
    }
    return {re, inverse ? im : -im};
}

StockhamFft::StockhamFft(std::size_t n, bool inverse) : n_(n), inverse_(inverse) {
    std::size_t bits = 0;
    while ((std::size_t{1} << bits) < n) ++bits;
    // Radix-8 passes as far as they go (fewer passes over the data, fewer twiddle products), then
    // a radix-4 pass or two: 2^(3k+1) takes two radix-4 passes where a radix-8 and a radix-2 would
    // do, 2^(3k+2) one. Two points alone take the radix-2 pass.
    std::vector<std::size_t> radices(bits / 3, 8);
    if (bits % 3 == 1 && !radices.empty()) {
        radices.pop_back();
        radices.insert(radices.end(), {4, 4});
    } else if (bits % 3 == 1) {
        radices.push_back(2);
    } else if (bits % 3 == 2) {
        radices.push_back(4);
    }
    std::size_t length = n;
    std::size_t stride = 1;
    for (const std::size_t radix : radices) {
        const std::size_t m = length / radix;
        stages_.push_back({m, stride, twiddles_.size(), radix});
        if (radix > 2)
            for (std::size_t power = 1; power < radix; ++power)
                for (std::size_t p = 0; p < m; ++p) twiddles_.push_back(unit_root(power * p, length, inverse));
        length = m;
        stride *= radix;
    }
    // The vector code reads a double past a pair of twiddles (mul_pair).
    twiddles_.emplace_back();
}

void StockhamFft::run(const Complex* in, Complex* out, Complex* work) const {
    if (stages_.empty()) {
        std::copy_n(in, n_, out);
        return;
    }
    const bool simd = detail::has_avx2_fma();
    const double* w = reinterpret_cast<const double*>(twiddles_.data());
    const double* x = reinterpret_cast<const double*>(in);
    // The last stage writes `out`: the buffers alternate back from it.
    const std::size_t count = stages_.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Stage& st = stages_[i];
        double* y = reinterpret_cast<double*>((count - 1 - i) % 2 == 0 ? out : work);
        const double* tw = w + 2 * st.twiddle;
        // The vector code takes two butterflies side by side or two values of one butterfly.
        const bool wide = simd && (st.stride >= 2 || st.m >= 2);
        if (st.radix == 2) {
            if (simd && st.stride >= 2)
                stage2_avx2(x, y, st.stride);
            else
                stage2_scalar(x, y, st.stride);
        } else if (st.radix == 4) {
            if (wide)
                stage4_avx2(x, y, st.m, st.stride, tw, inverse_);
            else
                stage4_scalar(x, y, st.m, st.stride, tw, inverse_);
        } else if (wide) {
            stage8_avx2(x, y, st.m, st.stride, tw, inverse_);
        } else {
            stage8_scalar(x, y, st.m, st.stride, tw, inverse_);
        }
        x = y;
    }
}

}  // namespace tarkel::signal::detail
