#pragma once
#include "signal/cpu_features.h"

#include <immintrin.h>

#include <cstddef>
#include <numbers>

// Registers of complex values for the FFT code's AVX2 paths (real_fft.cpp, stockham_fft.cpp,
// four_step_fft.cpp): two complex doubles or four complex floats a register, real and imaginary
// parts side by side, behind one set of names, so each pass is written once for both precisions.
// Every function here but multiply_complex runs only where has_avx2_fma() says yes.
namespace tarkel::signal::detail {

// The complex values of a register in reverse order.
TARKEL_AVX2 inline __m256 reversed(__m256 v) {
    return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(v), 0x1B));
}

template <class T>
struct Lanes;
template <>
struct Lanes<double> {
    using V = __m256d;
    static constexpr std::size_t COMPLEX = 2;
    TARKEL_AVX2 static V load(const double* p) { return _mm256_loadu_pd(p); }
    TARKEL_AVX2 static void store(double* p, V v) { _mm256_storeu_pd(p, v); }
    TARKEL_AVX2 static V set(double v) { return _mm256_set1_pd(v); }
    // The complex value at p in every lane.
    TARKEL_AVX2 static V broadcast(const double* p) { return _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(p)); }
    TARKEL_AVX2 static V imag_sign() { return _mm256_setr_pd(0.0, -0.0, 0.0, -0.0); }
    TARKEL_AVX2 static V real_sign() { return _mm256_setr_pd(-0.0, 0.0, -0.0, 0.0); }
    TARKEL_AVX2 static V add(V a, V b) { return _mm256_add_pd(a, b); }
    TARKEL_AVX2 static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    TARKEL_AVX2 static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    TARKEL_AVX2 static V flip(V a, V sign) { return _mm256_xor_pd(a, sign); }
    TARKEL_AVX2 static V swap(V a) { return _mm256_permute_pd(a, 0x5); }
    // The complex values at p in reverse order, loaded by halves: no lane-crossing shuffle.
    TARKEL_AVX2 static V load_reversed(const double* p) {
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p + 2)), _mm_loadu_pd(p), 1);
    }
    TARKEL_AVX2 static void store_reversed(double* p, V v) {
        _mm_storeu_pd(p + 2, _mm256_castpd256_pd128(v));
        _mm_storeu_pd(p, _mm256_extractf128_pd(v, 1));
    }
    // The real and the imaginary parts of the values at p, each in both halves of its value: loads
    // that duplicate as they load. The second reads a double past the values.
    TARKEL_AVX2 static V real_parts(const double* p) { return _mm256_movedup_pd(_mm256_loadu_pd(p)); }
    TARKEL_AVX2 static V imag_parts(const double* p) { return _mm256_movedup_pd(_mm256_loadu_pd(p + 1)); }
    TARKEL_AVX2 static V fmaddsub(V a, V b, V c) { return _mm256_fmaddsub_pd(a, b, c); }
    TARKEL_AVX2 static V fmsubadd(V a, V b, V c) { return _mm256_fmsubadd_pd(a, b, c); }
    TARKEL_AVX2 static V fmadd(V a, V b, V c) { return _mm256_fmadd_pd(a, b, c); }
    TARKEL_AVX2 static V fnmadd(V a, V b, V c) { return _mm256_fnmadd_pd(a, b, c); }
    TARKEL_AVX2 static V fmsub(V a, V b, V c) { return _mm256_fmsub_pd(a, b, c); }
    // The value at p in every place: one part of a twiddle, loaded without a shuffle.
    TARKEL_AVX2 static V splat(const double* p) { return _mm256_broadcast_sd(p); }
    // The complex value in place j to p + j·apart: stores, where moving the values together first
    // would take lane-crossing shuffles.
    TARKEL_AVX2 static void store_apart(double* p, std::size_t apart, V v) {
        _mm_storeu_pd(p, _mm256_castpd256_pd128(v));
        _mm_storeu_pd(p + apart, _mm256_extractf128_pd(v, 1));
    }
    // Place j of the registers v[0] ... v[COMPLEX - 1] side by side to p + j·apart: store_apart of
    // as many registers, in whole stores.
    TARKEL_AVX2 static void store_columns(double* p, std::size_t apart, const V* v) {
        _mm256_storeu_pd(p, _mm256_permute2f128_pd(v[0], v[1], 0x20));
        _mm256_storeu_pd(p + apart, _mm256_permute2f128_pd(v[0], v[1], 0x31));
    }
};
template <>
struct Lanes<float> {
    using V = __m256;
    static constexpr std::size_t COMPLEX = 4;
    TARKEL_AVX2 static V load(const float* p) { return _mm256_loadu_ps(p); }
    TARKEL_AVX2 static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
    TARKEL_AVX2 static V set(float v) { return _mm256_set1_ps(v); }
    TARKEL_AVX2 static V broadcast(const float* p) {
        return _mm256_castpd_ps(_mm256_broadcast_sd(reinterpret_cast<const double*>(p)));
    }
    TARKEL_AVX2 static V imag_sign() { return _mm256_setr_ps(0.f, -0.f, 0.f, -0.f, 0.f, -0.f, 0.f, -0.f); }
    TARKEL_AVX2 static V real_sign() { return _mm256_setr_ps(-0.f, 0.f, -0.f, 0.f, -0.f, 0.f, -0.f, 0.f); }
    TARKEL_AVX2 static V add(V a, V b) { return _mm256_add_ps(a, b); }
    TARKEL_AVX2 static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
    TARKEL_AVX2 static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
    TARKEL_AVX2 static V flip(V a, V sign) { return _mm256_xor_ps(a, sign); }
    TARKEL_AVX2 static V swap(V a) { return _mm256_permute_ps(a, 0xB1); }
    TARKEL_AVX2 static V load_reversed(const float* p) { return reversed(load(p)); }
    TARKEL_AVX2 static void store_reversed(float* p, V v) { store(p, reversed(v)); }
    TARKEL_AVX2 static V real_parts(const float* p) { return _mm256_moveldup_ps(load(p)); }
    TARKEL_AVX2 static V imag_parts(const float* p) { return _mm256_movehdup_ps(load(p)); }
    TARKEL_AVX2 static V fmaddsub(V a, V b, V c) { return _mm256_fmaddsub_ps(a, b, c); }
    TARKEL_AVX2 static V fmsubadd(V a, V b, V c) { return _mm256_fmsubadd_ps(a, b, c); }
    TARKEL_AVX2 static V fmadd(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
    TARKEL_AVX2 static V fnmadd(V a, V b, V c) { return _mm256_fnmadd_ps(a, b, c); }
    TARKEL_AVX2 static V fmsub(V a, V b, V c) { return _mm256_fmsub_ps(a, b, c); }
    TARKEL_AVX2 static V splat(const float* p) { return _mm256_broadcast_ss(p); }
    TARKEL_AVX2 static void store_apart(float* p, std::size_t apart, V v) {
        const __m128 lo = _mm256_castps256_ps128(v), hi = _mm256_extractf128_ps(v, 1);
        _mm_storel_pi(reinterpret_cast<__m64*>(p), lo);
        _mm_storeh_pi(reinterpret_cast<__m64*>(p + apart), lo);
        _mm_storel_pi(reinterpret_cast<__m64*>(p + 2 * apart), hi);
        _mm_storeh_pi(reinterpret_cast<__m64*>(p + 3 * apart), hi);
    }
    TARKEL_AVX2 static void store_columns(float* p, std::size_t apart, const V* v) {
        const __m256d r0 = _mm256_castps_pd(v[0]), r1 = _mm256_castps_pd(v[1]);
        const __m256d r2 = _mm256_castps_pd(v[2]), r3 = _mm256_castps_pd(v[3]);
        const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
        const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
        _mm256_storeu_ps(p, _mm256_castpd_ps(_mm256_permute2f128_pd(t0, t2, 0x20)));
        _mm256_storeu_ps(p + apart, _mm256_castpd_ps(_mm256_permute2f128_pd(t1, t3, 0x20)));
        _mm256_storeu_ps(p + 2 * apart, _mm256_castpd_ps(_mm256_permute2f128_pd(t0, t2, 0x31)));
        _mm256_storeu_ps(p + 3 * apart, _mm256_castpd_ps(_mm256_permute2f128_pd(t1, t3, 0x31)));
    }
};

// a · w for the complex values side by side: a's parts duplicated, w's swapped, one fused
// multiply-add.
TARKEL_AVX2 inline __m256d cmul(__m256d a, __m256d w) {
    return _mm256_fmaddsub_pd(_mm256_movedup_pd(a), w,
                              _mm256_mul_pd(_mm256_permute_pd(a, 0xF), _mm256_permute_pd(w, 0x5)));
}
TARKEL_AVX2 inline __m256 cmul(__m256 a, __m256 w) {
    return _mm256_fmaddsub_ps(_mm256_moveldup_ps(a), w,
                              _mm256_mul_ps(_mm256_movehdup_ps(a), _mm256_permute_ps(w, 0xB1)));
}

template <class T>
TARKEL_AVX2 std::size_t multiply_complex_avx2(const T* a, const T* b, T* out, std::size_t count) {
    using L = Lanes<T>;
    std::size_t i = 0;
    for (; i + L::COMPLEX <= count; i += L::COMPLEX)
        L::store(out + 2 * i, cmul(L::load(a + 2 * i), L::load(b + 2 * i)));
    return i;
}

/// out[i] = a[i] b[i] for `count` complex values as parts side by side, on any processor. On the
/// parts: std::complex's product would test every result for NaN.
template <class T>
void multiply_complex(const T* a, const T* b, T* out, std::size_t count) {
    for (std::size_t i = has_avx2_fma() ? multiply_complex_avx2<T>(a, b, out, count) : 0; i < count; ++i) {
        const T ar = a[2 * i], ai = a[2 * i + 1], br = b[2 * i], bi = b[2 * i + 1];
        out[2 * i] = ar * br - ai * bi;
        out[2 * i + 1] = ar * bi + ai * br;
    }
}

// The four-point DFT of u in place, `turn_sign` turning a quarter the transform's way.
template <class T>
TARKEL_AVX2 inline void dft4_lanes(typename Lanes<T>::V* u, typename Lanes<T>::V turn_sign) {
    using L = Lanes<T>;
    const auto sum02 = L::add(u[0], u[2]), diff02 = L::sub(u[0], u[2]), sum13 = L::add(u[1], u[3]);
    const auto turned13 = L::flip(L::swap(L::sub(u[1], u[3])), turn_sign);
    u[0] = L::add(sum02, sum13);
    u[1] = L::add(diff02, turned13);
    u[2] = L::sub(sum02, sum13);
    u[3] = L::sub(diff02, turned13);
}

// The eight-point DFT of u in place: it splits into the four-point DFTs of the sums u_j + u_(j+4)
// (the even outputs) and of the differences turned by e^(∓2πi j/8) (the odd ones), so the only
// products inside it are the two by (1 ∓ i)/√2.
template <class T>
TARKEL_AVX2 inline void dft8_lanes(typename Lanes<T>::V* u, typename Lanes<T>::V turn_sign) {
    using L = Lanes<T>;
    const auto root_half = L::set(static_cast<T>(std::numbers::sqrt2 / 2));
    typename L::V even[4], odd[4];
    for (std::size_t j = 0; j < 4; ++j) {
        even[j] = L::add(u[j], u[j + 4]);
        odd[j] = L::sub(u[j], u[j + 4]);
    }
    odd[1] = L::mul(L::add(odd[1], L::flip(L::swap(odd[1]), turn_sign)), root_half);
    odd[2] = L::flip(L::swap(odd[2]), turn_sign);
    odd[3] = L::mul(L::sub(L::flip(L::swap(odd[3]), turn_sign), odd[3]), root_half);
    dft4_lanes<T>(even, turn_sign);
    dft4_lanes<T>(odd, turn_sign);
    for (std::size_t k = 0; k < 4; ++k) {
        u[2 * k] = even[k];
        u[2 * k + 1] = odd[k];
    }
}

}  // namespace tarkel::signal::detail
