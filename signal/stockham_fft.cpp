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
#define TARKEL_AVX2 __attribute__((target("avx2,fma")))

TARKEL_AVX2 inline __m256d mul(__m256d a, __m256d w) {
    const __m256d a_re = _mm256_movedup_pd(a);
    const __m256d a_im = _mm256_permute_pd(a, 0xF);
    const __m256d w_swapped = _mm256_permute_pd(w, 0x5);
    return _mm256_fmaddsub_pd(a_re, w, _mm256_mul_pd(a_im, w_swapped));
}

// v turned a quarter: by -i (forward) as (im, -re), by +i (inverse) as (-im, re).
TARKEL_AVX2 inline __m256d quarter_turn(__m256d v, __m256d sign) {
    return _mm256_xor_pd(_mm256_permute_pd(v, 0x5), sign);
}

TARKEL_AVX2 inline void butterfly4_avx2(__m256d a, __m256d b, __m256d c, __m256d d, __m256d w1, __m256d w2, __m256d w3,
                                        __m256d sign, __m256d& y0, __m256d& y1, __m256d& y2, __m256d& y3) {
    const __m256d apc = _mm256_add_pd(a, c), amc = _mm256_sub_pd(a, c);
    const __m256d bpd = _mm256_add_pd(b, d);
    const __m256d r = quarter_turn(_mm256_sub_pd(b, d), sign);
    y0 = _mm256_add_pd(apc, bpd);
    y1 = mul(_mm256_add_pd(amc, r), w1);
    y2 = mul(_mm256_sub_pd(apc, bpd), w2);
    y3 = mul(_mm256_sub_pd(amc, r), w3);
}

TARKEL_AVX2 void stage4_avx2(const double* x, double* y, std::size_t m, std::size_t s, const double* w, bool inverse) {
    const __m256d sign = inverse ? _mm256_setr_pd(-0.0, 0.0, -0.0, 0.0) : _mm256_setr_pd(0.0, -0.0, 0.0, -0.0);
    const double* w1 = w;
    const double* w2 = w + 2 * m;
    const double* w3 = w + 4 * m;
    if (s == 1) {
        // One value per butterfly: two butterflies side by side, their outputs swapped into place.
        for (std::size_t p = 0; p < m; p += 2) {
            const double* in = x + 2 * p;
            __m256d y0, y1, y2, y3;
            butterfly4_avx2(_mm256_loadu_pd(in), _mm256_loadu_pd(in + 2 * m), _mm256_loadu_pd(in + 4 * m),
                            _mm256_loadu_pd(in + 6 * m), _mm256_loadu_pd(w1 + 2 * p), _mm256_loadu_pd(w2 + 2 * p),
                            _mm256_loadu_pd(w3 + 2 * p), sign, y0, y1, y2, y3);
            double* out = y + 8 * p;
            _mm256_storeu_pd(out, _mm256_permute2f128_pd(y0, y1, 0x20));
            _mm256_storeu_pd(out + 4, _mm256_permute2f128_pd(y2, y3, 0x20));
            _mm256_storeu_pd(out + 8, _mm256_permute2f128_pd(y0, y1, 0x31));
            _mm256_storeu_pd(out + 12, _mm256_permute2f128_pd(y2, y3, 0x31));
        }
        return;
    }
    for (std::size_t p = 0; p < m; ++p) {
        const __m256d t1 = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(w1 + 2 * p));
        const __m256d t2 = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(w2 + 2 * p));
        const __m256d t3 = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(w3 + 2 * p));
        const double* in = x + 2 * s * p;
        double* out = y + 8 * s * p;
        const std::size_t quarter = 2 * s * m;
        for (std::size_t q = 0; q < s; q += 2) {
            const double* i = in + 2 * q;
            __m256d y0, y1, y2, y3;
            butterfly4_avx2(_mm256_loadu_pd(i), _mm256_loadu_pd(i + quarter), _mm256_loadu_pd(i + 2 * quarter),
                            _mm256_loadu_pd(i + 3 * quarter), t1, t2, t3, sign, y0, y1, y2, y3);
            double* o = out + 2 * q;
            _mm256_storeu_pd(o, y0);
            _mm256_storeu_pd(o + 2 * s, y1);
            _mm256_storeu_pd(o + 4 * s, y2);
            _mm256_storeu_pd(o + 6 * s, y3);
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
    std::size_t length = n;
    std::size_t stride = 1;
    while (length >= 4) {
        const std::size_t m = length / 4;
        stages_.push_back({m, stride, twiddles_.size(), false});
        for (std::size_t power = 1; power <= 3; ++power)
            for (std::size_t p = 0; p < m; ++p) twiddles_.push_back(unit_root(power * p, length, inverse));
        length = m;
        stride *= 4;
    }
    if (length == 2) stages_.push_back({1, stride, 0, true});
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
        if (st.radix2) {
            if (simd && st.stride >= 2)
                stage2_avx2(x, y, st.stride);
            else
                stage2_scalar(x, y, st.stride);
        } else if (simd && (st.stride >= 2 || st.m >= 2)) {
            stage4_avx2(x, y, st.m, st.stride, w + 2 * st.twiddle, inverse_);
        } else {
            stage4_scalar(x, y, st.m, st.stride, w + 2 * st.twiddle, inverse_);
        }
        x = y;
    }
}

}  // namespace tarkel::signal::detail
