#include "signal/stockham_fft.h"

#include "signal/complex_lanes.h"
#include "signal/cpu_features.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>

namespace tarkel::signal::detail {
namespace {

// ---- the butterflies in scalars: the fallback, and the stages the vector code cannot fill ----

template <class T>
struct Value {
    T re, im;
};
template <class T>
inline Value<T> operator+(Value<T> a, Value<T> b) {
    return {a.re + b.re, a.im + b.im};
}
template <class T>
inline Value<T> operator-(Value<T> a, Value<T> b) {
    return {a.re - b.re, a.im - b.im};
}
template <class T>
inline Value<T> scaled(Value<T> a, T f) {
    return {a.re * f, a.im * f};
}
// a turned a quarter: by -i forward, by +i inverse.
template <class T>
inline Value<T> turned(Value<T> a, bool inverse) {
    return inverse ? Value<T>{-a.im, a.re} : Value<T>{a.im, -a.re};
}
template <class T>
inline Value<T> times(Value<T> a, const T* w) {
    return {a.re * w[0] - a.im * w[1], a.re * w[1] + a.im * w[0]};
}

constexpr double HALF_SQRT2 = std::numbers::sqrt2 / 2;
// The radix-3 and radix-5 butterflies take the sums and differences of the mirrored inputs a_j and
// a_(r-j) times the cosines and sines of the radix's angles, the differences turned a quarter
// (y_k and y_(r-k) share them with opposite signs), so a butterfly takes no complex product.
constexpr double SIN_THIRD = 0.86602540378443864676;                                           // sin(2π/3)
constexpr double COS_FIFTH = 0.30901699437494742410, SIN_FIFTH = 0.95105651629515357212;       // of 2π/5
constexpr double COS_2FIFTHS = -0.80901699437494742410, SIN_2FIFTHS = 0.58778525229247312917;  // of 4π/5
// The radix-16 butterfly's inner twiddles: the cosines and sines of 2πm/16 for m = 0 ... 9.
constexpr double SIXTEENTH_COS[] = {1.0,  0.92387953251128675613,  0.70710678118654752440,  0.38268343236508977173,
                                    0.0,  -0.38268343236508977173, -0.70710678118654752440, -0.92387953251128675613,
                                    -1.0, -0.92387953251128675613};
constexpr double SIXTEENTH_SIN[] = {0.0, 0.38268343236508977173, 0.70710678118654752440, 0.92387953251128675613,
                                    1.0, 0.92387953251128675613, 0.70710678118654752440, 0.38268343236508977173,
                                    0.0, -0.38268343236508977173};
// The radix-9 butterfly's inner twiddles: the cosines and sines of 2π/9, 4π/9 and 8π/9.
constexpr double NINTH_COS[] = {0.76604444311897803520, 0.17364817766693034885, -0.93969262078590838405};
constexpr double NINTH_SIN[] = {0.64278760968653932632, 0.98480775301220805936, 0.34202014332566873304};
// The odd prime radices past 5 take one butterfly of their own shape (odd_butterfly): the cosines
// and sines of 2πm/P for m = 1 ... (P - 1)/2.
template <std::size_t P>
struct PrimeRoots;
template <>
struct PrimeRoots<7> {
    static constexpr double COS[] = {0.62348980185873353053, -0.22252093395631440429, -0.90096886790241912624};
    static constexpr double SIN[] = {0.78183148246802980871, 0.97492791218182360702, 0.43388373911755812048};
};
template <>
struct PrimeRoots<11> {
    static constexpr double COS[] = {0.84125353283118116886, 0.41541501300188642553, -0.14231483827328514044,
                                     -0.65486073394528506406, -0.95949297361449738989};
    static constexpr double SIN[] = {0.54064081745559758211, 0.90963199535451837141, 0.98982144188093273238,
                                     0.75574957435425828377, 0.28173255684142969771};
};
template <>
struct PrimeRoots<13> {
    static constexpr double COS[] = {0.88545602565320989590,  0.56806474673115580251,  0.12053668025532305335,
                                     -0.35460488704253562597, -0.74851074817110109863, -0.97094181742605202716};
    static constexpr double SIN[] = {0.46472317204376854566, 0.82298386589365639458, 0.99270887409805399280,
                                     0.93501624268541482344, 0.66312265824079520238, 0.23931566428755776715};
};

// cos and sin of 2π·jk/P from the first half turn's table: past it the cosine mirrors and the
// sine turns its sign.
template <std::size_t P>
constexpr double prime_cos(std::size_t jk) {
    const std::size_t m = jk % P;
    return PrimeRoots<P>::COS[(m <= P / 2 ? m : P - m) - 1];
}
template <std::size_t P>
constexpr double prime_sin(std::size_t jk) {
    const std::size_t m = jk % P;
    return m <= P / 2 ? PrimeRoots<P>::SIN[m - 1] : -PrimeRoots<P>::SIN[P - m - 1];
}

// The four-point DFT of u, in place.
template <class T>
inline void dft4(Value<T>* u, bool inverse) {
    const Value<T> t0 = u[0] + u[2], t1 = u[0] - u[2], t2 = u[1] + u[3], t3 = turned(u[1] - u[3], inverse);
    u[0] = t0 + t2;
    u[1] = t1 + t3;
    u[2] = t0 - t2;
    u[3] = t1 - t3;
}

// The radix-8 butterfly: the eight values' DFT splits into a four-point DFT of their sums
// a_j + a_(j+4) (the even outputs) and one of their differences turned by e^(∓2πi j/8) (the odd
// outputs), so the only products inside it are the two by (1 ∓ i)/√2.
template <class T>
inline void butterfly8(const Value<T>* a, bool inverse, Value<T>* y) {
    const T h = static_cast<T>(HALF_SQRT2);
    Value<T> even[4], odd[4];
    for (std::size_t j = 0; j < 4; ++j) {
        even[j] = a[j] + a[j + 4];
        odd[j] = a[j] - a[j + 4];
    }
    odd[1] = scaled(odd[1] + turned(odd[1], inverse), h);
    odd[2] = turned(odd[2], inverse);
    odd[3] = scaled(turned(odd[3], inverse) - odd[3], h);
    dft4(even, inverse);
    dft4(odd, inverse);
    for (std::size_t k = 0; k < 4; ++k) {
        y[2 * k] = even[k];
        y[2 * k + 1] = odd[k];
    }
}

template <class T>
inline void butterfly3(const Value<T>* a, bool inverse, Value<T>* y) {
    const Value<T> sum = a[1] + a[2];
    const Value<T> rest = a[0] - scaled(sum, T(0.5));
    const Value<T> turn = turned(scaled(a[1] - a[2], static_cast<T>(SIN_THIRD)), inverse);
    y[0] = a[0] + sum;
    y[1] = rest + turn;
    y[2] = rest - turn;
}

// a times e^(∓2πi j/9) for j = 1, 2 or 4, whose cosine and sine NINTH_COS and NINTH_SIN hold at 0, 1, 2.
template <class T>
inline Value<T> ninth_turned(Value<T> a, std::size_t root, bool inverse) {
    const Value<T> cosine = scaled(a, static_cast<T>(NINTH_COS[root]));
    return cosine + scaled(turned(a, inverse), static_cast<T>(NINTH_SIN[root]));
}

// Nine points as three by three: radix-3 butterflies over the inputs three apart, their outputs
// turned by the ninths of a turn between them, and radix-3 butterflies across those; four products
// by constants in place of the twiddle products of a radix-3 stage, and one pass over the data in
// place of two.
template <class T>
inline void butterfly9(const Value<T>* a, bool inverse, Value<T>* y) {
    Value<T> b[9];
    for (std::size_t g = 0; g < 3; ++g) {
        const Value<T> column[3] = {a[g], a[g + 3], a[g + 6]};
        butterfly3(column, inverse, b + 3 * g);
    }
    b[4] = ninth_turned(b[4], 0, inverse);
    b[5] = ninth_turned(b[5], 1, inverse);
    b[7] = ninth_turned(b[7], 1, inverse);
    b[8] = ninth_turned(b[8], 2, inverse);
    for (std::size_t k = 0; k < 3; ++k) {
        const Value<T> row[3] = {b[k], b[k + 3], b[k + 6]};
        Value<T> out[3];
        butterfly3(row, inverse, out);
        for (std::size_t j = 0; j < 3; ++j) y[k + 3 * j] = out[j];
    }
}

// Sixteen points as four by four, as butterfly9 takes nine: radix-4 butterflies over the inputs
// four apart, their outputs turned by e^(∓2πi jk/16), radix-4 butterflies across those.
template <class T>
inline void butterfly16(const Value<T>* a, bool inverse, Value<T>* y) {
    Value<T> b[16];
    for (std::size_t g = 0; g < 4; ++g) {
        for (std::size_t j = 0; j < 4; ++j) b[4 * g + j] = a[g + 4 * j];
        dft4(b + 4 * g, inverse);
    }
    for (std::size_t g = 1; g < 4; ++g)
        for (std::size_t k = 1; k < 4; ++k) {
            const Value<T> v = b[4 * g + k];
            b[4 * g + k] = scaled(v, static_cast<T>(SIXTEENTH_COS[g * k])) +
                           scaled(turned(v, inverse), static_cast<T>(SIXTEENTH_SIN[g * k]));
        }
    for (std::size_t k = 0; k < 4; ++k) {
        Value<T> row[4] = {b[k], b[4 + k], b[8 + k], b[12 + k]};
        dft4(row, inverse);
        for (std::size_t j = 0; j < 4; ++j) y[k + 4 * j] = row[j];
    }
}

template <class T>
inline void butterfly5(const Value<T>* a, bool inverse, Value<T>* y) {
    const T c1 = static_cast<T>(COS_FIFTH), c2 = static_cast<T>(COS_2FIFTHS);
    const T s1 = static_cast<T>(SIN_FIFTH), s2 = static_cast<T>(SIN_2FIFTHS);
    const Value<T> b1 = a[1] + a[4], b2 = a[2] + a[3], d1 = a[1] - a[4], d2 = a[2] - a[3];
    const Value<T> r1 = a[0] + scaled(b1, c1) + scaled(b2, c2);
    const Value<T> r2 = a[0] + scaled(b1, c2) + scaled(b2, c1);
    const Value<T> i1 = turned(scaled(d1, s1) + scaled(d2, s2), inverse);
    const Value<T> i2 = turned(scaled(d1, s2) - scaled(d2, s1), inverse);
    y[0] = a[0] + b1 + b2;
    y[1] = r1 + i1;
    y[2] = r2 + i2;
    y[3] = r2 - i2;
    y[4] = r1 - i1;
}

// The DFT of an odd prime number P of points from the mirrored pairs' sums b_j = a_j + a_(P-j) and
// differences d_j = a_j - a_(P-j): for output k, r_k = a_0 + sum of b_j cos(2πjk/P) and
// i_k = sum of d_j sin(2πjk/P), y_k = r_k + i_k turned and y_(P-k) = r_k - i_k turned, as the
// radix-3 and radix-5 butterflies are: (P - 1)^2 / 2 real products a pair of outputs and no
// complex product.
template <class T, std::size_t P>
inline void odd_butterfly(const Value<T>* a, bool inverse, Value<T>* y) {
    constexpr std::size_t H = P / 2;
    Value<T> b[H], d[H];
    y[0] = a[0];
    for (std::size_t j = 0; j < H; ++j) {
        b[j] = a[j + 1] + a[P - 1 - j];
        d[j] = a[j + 1] - a[P - 1 - j];
        y[0] = y[0] + b[j];
    }
    for (std::size_t k = 1; k <= H; ++k) {
        Value<T> r = a[0], i{0, 0};
        for (std::size_t j = 1; j <= H; ++j) {
            r = r + scaled(b[j - 1], static_cast<T>(prime_cos<P>(j * k)));
            i = i + scaled(d[j - 1], static_cast<T>(prime_sin<P>(j * k)));
        }
        const Value<T> turn = turned(i, inverse);
        y[k] = r + turn;
        y[P - k] = r - turn;
    }
}

template <class T, std::size_t RADIX>
inline void butterfly(const Value<T>* a, bool inverse, Value<T>* y) {
    if constexpr (RADIX == 2) {
        y[0] = a[0] + a[1];
        y[1] = a[0] - a[1];
    } else if constexpr (RADIX == 3) {
        butterfly3(a, inverse, y);
    } else if constexpr (RADIX == 4) {
        for (std::size_t j = 0; j < 4; ++j) y[j] = a[j];
        dft4(y, inverse);
    } else if constexpr (RADIX == 5) {
        butterfly5(a, inverse, y);
    } else if constexpr (RADIX == 9) {
        butterfly9(a, inverse, y);
    } else if constexpr (RADIX == 16) {
        butterfly16(a, inverse, y);
    } else if constexpr (RADIX == 7 || RADIX == 11 || RADIX == 13) {
        odd_butterfly<T, RADIX>(a, inverse, y);
    } else {
        butterfly8(a, inverse, y);
    }
}

// One stage: for each group p < m and value q < s, the RADIX inputs s·m apart from x[q + s·p] on,
// their butterfly, output k times the twiddle w^(k·p) to y[q + s·(RADIX·p + k)].
template <class T, std::size_t RADIX>
void stage_scalar(const T* x, T* y, std::size_t m, std::size_t s, const T* w, bool inverse) {
    for (std::size_t p = 0; p < m; ++p)
        for (std::size_t q = 0; q < s; ++q) {
            const T* in = x + 2 * (q + s * p);
            Value<T> a[RADIX], v[RADIX];
            for (std::size_t j = 0; j < RADIX; ++j) a[j] = {in[2 * j * s * m], in[2 * j * s * m + 1]};
            butterfly<T, RADIX>(a, inverse, v);
            T* out = y + 2 * (q + s * RADIX * p);
            for (std::size_t k = 0; k < RADIX; ++k) {
                const Value<T> t = k == 0 || m == 1 ? v[k] : times(v[k], w + 2 * ((k - 1) * m + p));
                out[2 * k * s] = t.re;
                out[2 * k * s + 1] = t.im;
            }
        }
}

// ---- the same in registers of complex values, real and imaginary parts side by side ----

// a times the twiddles whose real parts are w_re and imaginary parts w_im, each part in both places
// of its value: (a_re w_re - a_im w_im, a_im w_re + a_re w_im) takes one shuffle, of a. Shuffles
// have one port of their own, which the butterflies' quarter turns and the first pass's
// transposition already keep busy.
template <class T>
TARKEL_AVX2 inline typename Lanes<T>::V twiddled(typename Lanes<T>::V a, typename Lanes<T>::V w_re,
                                                 typename Lanes<T>::V w_im) {
    using L = Lanes<T>;
    return L::fmaddsub(a, w_re, L::mul(L::swap(a), w_im));
}

// ninth_turned in registers: v cos + (v turned a quarter) sin.
template <class T>
TARKEL_AVX2 inline typename Lanes<T>::V ninth_turned_lanes(typename Lanes<T>::V v, std::size_t root,
                                                           typename Lanes<T>::V sign) {
    using L = Lanes<T>;
    return L::fmadd(L::flip(L::swap(v), sign), L::set(static_cast<T>(NINTH_SIN[root])),
                    L::mul(v, L::set(static_cast<T>(NINTH_COS[root]))));
}

// butterfly16's inner twiddle in registers: a quarter turn where m is 4, v cos + (v turned a
// quarter) sin otherwise.
template <class T>
TARKEL_AVX2 inline typename Lanes<T>::V sixteenth_turned_lanes(typename Lanes<T>::V v, std::size_t m,
                                                               typename Lanes<T>::V sign) {
    using L = Lanes<T>;
    const auto turned = L::flip(L::swap(v), sign);
    if (m == 4) return turned;
    return L::fmadd(turned, L::set(static_cast<T>(SIXTEENTH_SIN[m])),
                    L::mul(v, L::set(static_cast<T>(SIXTEENTH_COS[m]))));
}

// The butterflies of the scalar code, outputs in their order, twiddles not yet applied.
template <class T, std::size_t RADIX>
TARKEL_AVX2 inline void butterfly_lanes(typename Lanes<T>::V* a, typename Lanes<T>::V sign) {
    using L = Lanes<T>;
    using V = typename L::V;
    if constexpr (RADIX == 2) {
        const V sum = L::add(a[0], a[1]);
        a[1] = L::sub(a[0], a[1]);
        a[0] = sum;
    } else if constexpr (RADIX == 3) {
        const V sum = L::add(a[1], a[2]);
        const V rest = L::fnmadd(sum, L::set(T(0.5)), a[0]);
        const V turn = L::flip(L::swap(L::mul(L::sub(a[1], a[2]), L::set(static_cast<T>(SIN_THIRD)))), sign);
        a[0] = L::add(a[0], sum);
        a[1] = L::add(rest, turn);
        a[2] = L::sub(rest, turn);
    } else if constexpr (RADIX == 4) {
        dft4_lanes<T>(a, sign);
    } else if constexpr (RADIX == 5) {
        const V c1 = L::set(static_cast<T>(COS_FIFTH)), c2 = L::set(static_cast<T>(COS_2FIFTHS));
        const V s1 = L::set(static_cast<T>(SIN_FIFTH)), s2 = L::set(static_cast<T>(SIN_2FIFTHS));
        const V b1 = L::add(a[1], a[4]), b2 = L::add(a[2], a[3]);
        const V d1 = L::sub(a[1], a[4]), d2 = L::sub(a[2], a[3]);
        const V r1 = L::fmadd(b2, c2, L::fmadd(b1, c1, a[0]));
        const V r2 = L::fmadd(b2, c1, L::fmadd(b1, c2, a[0]));
        const V i1 = L::flip(L::swap(L::fmadd(d2, s2, L::mul(d1, s1))), sign);
        const V i2 = L::flip(L::swap(L::fmsub(d1, s2, L::mul(d2, s1))), sign);
        a[0] = L::add(a[0], L::add(b1, b2));
        a[1] = L::add(r1, i1);
        a[2] = L::add(r2, i2);
        a[3] = L::sub(r2, i2);
        a[4] = L::sub(r1, i1);
    } else if constexpr (RADIX == 16) {
        V b[16];
        for (std::size_t g = 0; g < 4; ++g) {
            for (std::size_t j = 0; j < 4; ++j) b[4 * g + j] = a[g + 4 * j];
            dft4_lanes<T>(b + 4 * g, sign);
        }
        for (std::size_t g = 1; g < 4; ++g)
            for (std::size_t k = 1; k < 4; ++k) b[4 * g + k] = sixteenth_turned_lanes<T>(b[4 * g + k], g * k, sign);
        for (std::size_t k = 0; k < 4; ++k) {
            V row[4] = {b[k], b[4 + k], b[8 + k], b[12 + k]};
            dft4_lanes<T>(row, sign);
            for (std::size_t j = 0; j < 4; ++j) a[k + 4 * j] = row[j];
        }
    } else if constexpr (RADIX == 9) {
        V b[9];
        for (std::size_t g = 0; g < 3; ++g) {
            V column[3] = {a[g], a[g + 3], a[g + 6]};
            butterfly_lanes<T, 3>(column, sign);
            for (std::size_t k = 0; k < 3; ++k) b[3 * g + k] = column[k];
        }
        b[4] = ninth_turned_lanes<T>(b[4], 0, sign);
        b[5] = ninth_turned_lanes<T>(b[5], 1, sign);
        b[7] = ninth_turned_lanes<T>(b[7], 1, sign);
        b[8] = ninth_turned_lanes<T>(b[8], 2, sign);
        for (std::size_t k = 0; k < 3; ++k) {
            V row[3] = {b[k], b[k + 3], b[k + 6]};
            butterfly_lanes<T, 3>(row, sign);
            for (std::size_t j = 0; j < 3; ++j) a[k + 3 * j] = row[j];
        }
    } else if constexpr (RADIX == 7 || RADIX == 11 || RADIX == 13) {
        constexpr std::size_t H = RADIX / 2;
        V b[H], d[H];
        V first = a[0];
        for (std::size_t j = 0; j < H; ++j) {
            b[j] = L::add(a[j + 1], a[RADIX - 1 - j]);
            d[j] = L::sub(a[j + 1], a[RADIX - 1 - j]);
            first = L::add(first, b[j]);
        }
        const V a0 = a[0];
        for (std::size_t k = 1; k <= H; ++k) {
            V r = a0, i = L::mul(d[0], L::set(static_cast<T>(prime_sin<RADIX>(k))));
            r = L::fmadd(b[0], L::set(static_cast<T>(prime_cos<RADIX>(k))), r);
            for (std::size_t j = 2; j <= H; ++j) {
                r = L::fmadd(b[j - 1], L::set(static_cast<T>(prime_cos<RADIX>(j * k))), r);
                i = L::fmadd(d[j - 1], L::set(static_cast<T>(prime_sin<RADIX>(j * k))), i);
            }
            i = L::flip(L::swap(i), sign);
            a[k] = L::add(r, i);
            a[RADIX - k] = L::sub(r, i);
        }
        a[0] = first;
    } else {
        dft8_lanes<T>(a, sign);
    }
}

// stage_scalar a register of values at a time: in the first stage (stride 1) butterflies p ...
// side by side, each with a twiddle of its own; in the others values q ... of one butterfly, each
// output with its group's twiddle. Where the groups or the stride are no multiple of the register's
// width (odd lengths), the last register of a row takes its last values, some of which the one
// before took too: they come out the same, and the input is another buffer than the output, so
// doing them twice costs a part of a register and needs no scalar tail.
template <class T, std::size_t RADIX>
TARKEL_AVX2 void stage_lanes(const T* x, T* y, std::size_t m, std::size_t s, const T* w, bool inverse) {
    using L = Lanes<T>;
    constexpr std::size_t WIDTH = L::COMPLEX;
    // The signs that turn a swapped value a quarter: (im, -re) by -i forward, (-im, re) by +i inverse.
    const auto sign = inverse ? L::real_sign() : L::imag_sign();
    const std::size_t part = 2 * s * m;  // from one of the inputs to the next
    typename L::V a[RADIX];
    if (s == 1) {
        for (std::size_t next = 0; next < m; next += WIDTH) {
            const std::size_t p = std::min(next, m - WIDTH);
            for (std::size_t j = 0; j < RADIX; ++j) a[j] = L::load(x + 2 * p + j * part);
            butterfly_lanes<T, RADIX>(a, sign);
            for (std::size_t k = 1; k < RADIX; ++k) {
                const T* t = w + 2 * ((k - 1) * m + p);
                a[k] = twiddled<T>(a[k], L::real_parts(t), L::imag_parts(t));
            }
            // Butterfly p's outputs lie side by side: a register's worth of them at a time turned
            // round into whole stores, the few left a value at a time.
            T* out = y + 2 * RADIX * p;
            constexpr std::size_t WHOLE = RADIX / WIDTH * WIDTH;
            for (std::size_t k = 0; k < WHOLE; k += WIDTH) L::store_columns(out + 2 * k, 2 * RADIX, a + k);
            if constexpr (WHOLE < RADIX)
                for (std::size_t k = WHOLE; k < RADIX; ++k) L::store_apart(out + 2 * k, 2 * RADIX, a[k]);
        }
        return;
    }
    for (std::size_t p = 0; p < m; ++p) {
        const T* in = x + 2 * s * p;
        T* out = y + 2 * RADIX * s * p;
        const T* t = w + 2 * p;
        for (std::size_t next = 0; next < s; next += WIDTH) {
            const std::size_t q = std::min(next, s - WIDTH);
            for (std::size_t j = 0; j < RADIX; ++j) a[j] = L::load(in + 2 * q + j * part);
            butterfly_lanes<T, RADIX>(a, sign);
            T* o = out + 2 * q;
            L::store(o, a[0]);
            // The last stage (m = 1) has unit twiddles only.
            if (m == 1)
                for (std::size_t k = 1; k < RADIX; ++k) L::store(o + 2 * k * s, a[k]);
            else
                for (std::size_t k = 1; k < RADIX; ++k) {
                    const T* tk = t + 2 * (k - 1) * m;
                    L::store(o + 2 * k * s, twiddled<T>(a[k], L::splat(tk), L::splat(tk + 1)));
                }
        }
    }
}

// The scalar code takes the stages too short for a register: a first stage of fewer groups, and
// in single precision strides of two and three.
template <class T, std::size_t RADIX>
void stage(const T* x, T* y, std::size_t m, std::size_t s, const T* w, bool inverse) {
    constexpr std::size_t WIDTH = Lanes<T>::COMPLEX;
    if (detail::has_avx2_fma() && (s >= WIDTH || (s == 1 && m >= WIDTH)))
        stage_lanes<T, RADIX>(x, y, m, s, w, inverse);
    else
        stage_scalar<T, RADIX>(x, y, m, s, w, inverse);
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

bool is_smooth(std::size_t n) {
    if (n == 0) return false;
    for (const std::size_t f : {2, 3, 5, 7, 11, 13})
        while (n % f == 0) n /= f;
    return n == 1;
}

template <class T>
StockhamFft<T>::StockhamFft(std::size_t n, bool inverse) : n_(n), inverse_(inverse) {
    std::size_t odd = n, bits = 0;
    while (odd % 2 == 0) {
        odd /= 2;
        ++bits;
    }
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
    // A few short powers of two take radix-16 passes, one pass fewer (5-15% less time), where the
    // passes' loads, stores and twiddles bound the time: 2^10 points as the last pass, whose inputs
    // lie side by side; 2^7 and 2^8 points as the first too. Where a radix-16 pass comes first over
    // longer data, its sixteen streams cost more than the pass it saves (2^11 points: a tenth more,
    // 2^12: half as much again); 2^4 points in one pass leave too few butterflies for a register.
    if (n == 128) radices = {16, 8};
    if (n == 256) radices = {16, 16};
    if (n == 1024) radices = {8, 8, 16};
    // The odd factors, largest first (two threes as one radix-9 pass), after the powers of two,
    // where the stride between a butterfly's values is at least the vector code's width. A lone
    // radix-2 pass goes last in single precision, whose registers a stride of two would not fill; in
    // double it goes first, since the stride of two it leaves fills double's registers in every odd
    // pass after it (44100 points: 2.9x FFTW's time with it last).
    const bool last_two = !radices.empty() && radices.back() == 2 && !std::is_same_v<T, double>;
    if (last_two) radices.pop_back();
    for (const std::size_t f : {13, 11, 9, 7, 5, 3})
        while (odd % f == 0) {
            odd /= f;
            radices.push_back(f);
        }
    if (last_two) radices.push_back(2);
    std::size_t length = n;
    std::size_t stride = 1;
    for (const std::size_t radix : radices) {
        const std::size_t m = length / radix;
        stages_.push_back({m, stride, twiddles_.size(), radix});
        for (std::size_t power = 1; power < radix; ++power)
            for (std::size_t p = 0; p < m; ++p) {
                const std::complex<double> root = unit_root(power * p, length, inverse);
                twiddles_.emplace_back(static_cast<T>(root.real()), static_cast<T>(root.imag()));
            }
        length = m;
        stride *= radix;
    }
    // The double vector code reads a value past a pair of twiddles (Lanes::imag_parts).
    twiddles_.emplace_back();
}

template <class T>
void StockhamFft<T>::run(const Complex* in, Complex* out, Complex* work) const {
    if (stages_.empty()) {
        std::copy_n(in, n_, out);
        return;
    }
    run_from(0, reinterpret_cast<const T*>(in), out, work, 1);
}

template <class T>
void StockhamFft<T>::run_batch(const Complex* in, Complex* out, Complex* work, std::size_t batch) const {
    if (stages_.empty()) {
        std::copy_n(in, n_ * batch, out);
        return;
    }
    run_from(0, reinterpret_cast<const T*>(in), out, work, batch);
}

template <class T>
void StockhamFft<T>::run_in_place(Complex* data, Complex* work) const {
    // An even count of stages reads `data` in the first only, which writes `work`: the last writes
    // `data` again. An odd count starts into the second half of `work` and runs the even count
    // left from there.
    if (stages_.size() % 2 == 0) {
        if (!stages_.empty()) run_from(0, reinterpret_cast<const T*>(data), data, work, 1);
        return;
    }
    if (stages_.size() == 1) {
        run_stage(0, reinterpret_cast<const T*>(data), reinterpret_cast<T*>(work), 1);
        std::copy_n(work, n_, data);
        return;
    }
    T* second = reinterpret_cast<T*>(work + n_);
    run_stage(0, reinterpret_cast<const T*>(data), second, 1);
    run_from(1, second, data, work, 1);
}

// Stages `first` on from x, the last writing `out` and the buffers alternating back from it, for
// `batch` transforms side by side: a stage's stride times the batch, its twiddles as they are.
template <class T>
void StockhamFft<T>::run_from(std::size_t first, const T* x, Complex* out, Complex* work, std::size_t batch) const {
    const std::size_t count = stages_.size();
    for (std::size_t i = first; i < count; ++i) {
        T* y = reinterpret_cast<T*>((count - 1 - i) % 2 == 0 ? out : work);
        run_stage(i, x, y, batch);
        x = y;
    }
}

template <class T>
void StockhamFft<T>::run_stage(std::size_t i, const T* x, T* y, std::size_t batch) const {
    const Stage& st = stages_[i];
    const T* tw = reinterpret_cast<const T*>(twiddles_.data()) + 2 * st.twiddle;
    const std::size_t s = st.stride * batch;
    switch (st.radix) {
        case 2:
            stage<T, 2>(x, y, st.m, s, tw, inverse_);
            break;
        case 3:
            stage<T, 3>(x, y, st.m, s, tw, inverse_);
            break;
        case 4:
            stage<T, 4>(x, y, st.m, s, tw, inverse_);
            break;
        case 5:
            stage<T, 5>(x, y, st.m, s, tw, inverse_);
            break;
        case 7:
            stage<T, 7>(x, y, st.m, s, tw, inverse_);
            break;
        case 9:
            stage<T, 9>(x, y, st.m, s, tw, inverse_);
            break;
        case 16:
            stage<T, 16>(x, y, st.m, s, tw, inverse_);
            break;
        case 11:
            stage<T, 11>(x, y, st.m, s, tw, inverse_);
            break;
        case 13:
            stage<T, 13>(x, y, st.m, s, tw, inverse_);
            break;
        default:
            stage<T, 8>(x, y, st.m, s, tw, inverse_);
            break;
    }
}

template class StockhamFft<float>;
template class StockhamFft<double>;

}  // namespace tarkel::signal::detail
