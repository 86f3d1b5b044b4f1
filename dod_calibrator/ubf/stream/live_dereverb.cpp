#include "dod_calibrator/ubf/stream/live_dereverb.h"

#include "dod_calibrator/ubf/stft.h"
#include "foundation/text.h"

#include <Eigen/Core>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace tarkel::ubf {

namespace {

using RowMajor = Eigen::Matrix<cd, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using Column = Eigen::Matrix<cd, Eigen::Dynamic, 1>;
using Row = Eigen::Matrix<cd, 1, Eigen::Dynamic>;

}  // namespace

void check_live_dereverb(const UBFConfig& cfg) {
    if (!(cfg.live_wpe_tc_s > 0.0))
        throw UbfError("live_wpe_tc_s must be above 0 (it is " + foundation::format_g(cfg.live_wpe_tc_s, 12) + ")");
    for (const auto& [name, value] : {std::pair<const char*, std::int64_t>{"dereverb_taps", cfg.dereverb_taps},
                                      {"dereverb_delay", cfg.dereverb_delay}})
        if (value < 1)
            throw UbfError(std::string(name) + " " + std::to_string(value) +
                           " must be at least 1 for live dereverberation");
}

LiveDereverbSetup live_dereverb_setup(const UBFConfig& cfg, std::int64_t nfft, std::int64_t hop, double sr) {
    check_live_dereverb(cfg);
    LiveDereverbSetup s;
    const std::vector<double> f = rfft_frequencies(nfft, sr);
    for (std::size_t b = 0; b < f.size(); ++b)
        if (f[b] > 50.0 && f[b] < cfg.dereverb_max_hz) s._lw_bins.push_back(b);
    s._lw_alpha = std::exp(-static_cast<double>(hop) / (cfg.live_wpe_tc_s * sr));
    s.taps = cfg.dereverb_taps;
    s.delay = cfg.dereverb_delay;
    s._lw_ra = s._lw_spa = _tc_to_alpha(1.0, hop, sr);
    return s;
}

LiveDereverb::LiveDereverb(LiveDereverbSetup setup, std::size_t M, foundation::IndexWorkers* workers)
    : settled_(workers),
      setup_(std::move(setup)),
      workers_(workers),
      M_(M),
      K_(static_cast<std::size_t>(setup_.taps) * M),
      B_(setup_._lw_bins.size()),
      G_(B_ * K_ * M),
      v_(B_ * K_),
      y_(B_ * M),
      z_(B_ * M),
      Ri_(B_ * K_ * K_),
      riv_(B_ * K_),
      u_(B_ * K_),
      riv_old_(B_ * K_),
      u_old_(B_ * K_),
      zt_(B_ * M),
      hop_nb_(B_),
      sp_(B_) {}

LiveDereverb::~LiveDereverb() {
    owed_ = false;
    finish_update();
}

void LiveDereverb::reset(double init) noexcept {
    owed_ = false;
    finish_update();
    std::fill(G_.begin(), G_.end(), cd{});
    std::fill(Ri_.begin(), Ri_.end(), cd{});
    pending_ = false;
    for (std::size_t i = 0; i < B_; ++i)
        for (std::size_t k = 0; k < K_; ++k) Ri_[(i * K_ + k) * K_ + k] = init;
    std::fill(v_.begin(), v_.end(), cd{});
    have_sp_ = false;
    lw_r_ = 0.0;
    lw_dr_.fill(1e-20);
    wpe_trace_.clear();
    wpe_dr_trace_.clear();
}

// The recursive least-squares step below computes kg = Ri·v, u = vᴴ·Ri and Ri = (Ri − kg·u) / α
// in two passes over Ri instead of Eigen's four, the heaviest work of the stream at 8 channels.
// Each value comes out bit for bit as Eigen's products made it (and as the stored results of
// earlier builds): every sum runs in the order Eigen's kernels sum (along the row for kg, down
// the rows for u), every complex product takes Eigen's two products and one sum per part, the
// division by α is Eigen's complex division by (α, 0) — x·α / (α·α + 0) — and no multiply is
// fused with an add (the AVX form names its instructions; the baseline build has no FMA).
namespace {

// Row r's share of the gains: its product with v into kg[r], and conj(v[r]) times it added to u.
// Never inlined: in a caller built for AVX-512 its products and sums could be fused.
__attribute__((noinline)) void gains_row_scalar(const double* R, const double* v, double* kg, double* u, std::size_t r,
                                                std::size_t K) noexcept {
    const double* row = R + 2 * r * K;
    const double cr = v[2 * r], ci = -v[2 * r + 1];  // conj(v[r])
    double sr = 0.0, si = 0.0;
    for (std::size_t c = 0; c < K; ++c) {
        const double ar = row[2 * c], ai = row[2 * c + 1];
        sr += ar * v[2 * c] - ai * v[2 * c + 1];
        si += ar * v[2 * c + 1] + ai * v[2 * c];
        u[2 * c] += ar * cr - ai * ci;
        u[2 * c + 1] += ar * ci + ai * cr;
    }
    // Eigen adds the sum to a zeroed result: an exact zero comes out positive.
    kg[2 * r] = sr + 0.0;
    kg[2 * r + 1] = si + 0.0;
}

void gains_scalar(const double* R, const double* v, double* kg, double* u, std::size_t K) noexcept {
    for (std::size_t c = 0; c < 2 * K; ++c) u[c] = 0.0;
    for (std::size_t r = 0; r < K; ++r) gains_row_scalar(R, v, kg, u, r, K);
    for (std::size_t c = 0; c < 2 * K; ++c) u[c] += 0.0;
}

__attribute__((noinline)) void downdate_row_scalar(double* row, double kr, double ki, const double* u, double al,
                                                   double al2, std::size_t from, std::size_t K) noexcept {
    for (std::size_t c = from; c < K; ++c) {
        const double ur = u[2 * c], ui = u[2 * c + 1];
        const double xr = row[2 * c] - (kr * ur - ki * ui);
        const double xi = row[2 * c + 1] - (kr * ui + ki * ur);
        row[2 * c] = (xr * al - xi * -0.0) / al2;
        row[2 * c + 1] = (xr * -0.0 + xi * al) / al2;
    }
}

void downdate_scalar(double* R, const double* kg, const double* u, double al, std::size_t K) noexcept {
    const double al2 = al * al;
    for (std::size_t r = 0; r < K; ++r) downdate_row_scalar(R + 2 * r * K, kg[2 * r], kg[2 * r + 1], u, al, al2, 0, K);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define TARKEL_RLS_AVX 1
// Two rows at a time, a complex value in each half of a register.
__attribute__((target("avx"))) void gains_avx(const double* R, const double* v, double* kg, double* u,
                                              std::size_t K) noexcept {
    for (std::size_t c = 0; c < 2 * K; ++c) u[c] = 0.0;
    std::size_t r = 0;
    for (; r + 2 <= K; r += 2) {
        const double* row0 = R + 2 * r * K;
        const double* row1 = row0 + 2 * K;
        const __m256d cr = _mm256_setr_pd(v[2 * r], v[2 * r], v[2 * r + 2], v[2 * r + 2]);
        const __m256d ci = _mm256_setr_pd(-v[2 * r + 1], -v[2 * r + 1], -v[2 * r + 3], -v[2 * r + 3]);
        __m256d sum = _mm256_setzero_pd();
        for (std::size_t c = 0; c < K; ++c) {
            const __m256d x =
                _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(row0 + 2 * c)), _mm_loadu_pd(row1 + 2 * c), 1);
            const __m256d xs = _mm256_permute_pd(x, 0x5);
            const __m256d br = _mm256_broadcast_sd(v + 2 * c), bi = _mm256_broadcast_sd(v + 2 * c + 1);
            sum = _mm256_add_pd(_mm256_addsub_pd(_mm256_mul_pd(x, br), _mm256_mul_pd(xs, bi)), sum);
            const __m256d t = _mm256_addsub_pd(_mm256_mul_pd(x, cr), _mm256_mul_pd(xs, ci));
            __m128d acc = _mm_loadu_pd(u + 2 * c);
            acc = _mm_add_pd(_mm256_castpd256_pd128(t), acc);  // row r first, then row r + 1
            acc = _mm_add_pd(_mm256_extractf128_pd(t, 1), acc);
            _mm_storeu_pd(u + 2 * c, acc);
        }
        _mm256_storeu_pd(kg + 2 * r, _mm256_add_pd(sum, _mm256_setzero_pd()));
    }
    if (r < K) gains_row_scalar(R, v, kg, u, r, K);  // an odd last row
    for (std::size_t c = 0; c < 2 * K; ++c) u[c] += 0.0;
}

// Four rows by four columns at a time with AVX-512: the block's rows, four complex values to a
// register, add their terms to u column by column as they are; turned round, a register holds one
// column of the four rows, whose terms go into kg row by row. AVX-512 has no add-and-subtract, so
// the sign it would give the first product's other half is put into the second product's
// multiplier instead: x·b + (−y)·c is bit for bit x·b − y·c. The compiler may fuse a product and a
// sum written with the plain forms of the instructions; the forms with a rounding argument it
// leaves as written.
#define TARKEL_RLS_AVX512 __attribute__((target("avx512f")))

// The masked forms with every lane set: the unmasked ones take GCC 12's placeholder for an
// undefined source, which its uninitialised-use check reports once they are inlined.
TARKEL_RLS_AVX512 inline __m512d add(__m512d a, __m512d b) {
    return _mm512_mask_add_round_pd(a, 0xff, a, b, _MM_FROUND_CUR_DIRECTION);
}
TARKEL_RLS_AVX512 inline __m512d mul(__m512d a, __m512d b) {
    return _mm512_mask_mul_round_pd(a, 0xff, a, b, _MM_FROUND_CUR_DIRECTION);
}

// The 128-bit lanes of a and b that PICK names (as the shuffle of 64-bit pairs takes them).
template <int PICK>
TARKEL_RLS_AVX512 inline __m512d lanes_of(__m512d a, __m512d b) {
    return _mm512_mask_shuffle_f64x2(a, 0xff, a, b, PICK);
}

// (re, im) of every complex value swapped.
TARKEL_RLS_AVX512 inline __m512d swapped(__m512d x) { return _mm512_mask_permute_pd(x, 0xff, x, 0x55); }

TARKEL_RLS_AVX512 inline __m512d pairs(double re, double im) { return _mm512_setr_pd(re, im, re, im, re, im, re, im); }

// Each complex value of x times (b_re, b_im), given as b_re everywhere and (−b_im, b_im).
TARKEL_RLS_AVX512 inline __m512d times(__m512d x, __m512d b_re, __m512d b_im_signed) {
    return add(mul(x, b_re), mul(swapped(x), b_im_signed));
}

// With `pending`, first the previous update's Ri = (Ri − kg·u) / α of the block's four rows, its
// values as downdate_avx gives them, then this update's gains from the new rows: one pass over
// Ri where the gains and the downdate each made one of their own.
template <bool PENDING>
TARKEL_RLS_AVX512 void gains_avx512(double* R, const double* v, double* kg, double* u, const double* kg_old,
                                    const double* u_old, double al, std::size_t K) noexcept {
    for (std::size_t c = 0; c < 2 * K; ++c) u[c] = 0.0;
    const double al2 = al * al;
    const __m512d a = _mm512_set1_pd(al), a2 = _mm512_set1_pd(al2), zeros = pairs(0.0, -0.0);
    std::size_t r = 0;
    for (; r + 4 <= K; r += 4) {
        double* row[4] = {R + 2 * r * K, R + 2 * (r + 1) * K, R + 2 * (r + 2) * K, R + 2 * (r + 3) * K};
        if (PENDING && K % 4 != 0)  // the last K mod 4 columns first, as downdate_avx's scalar tail
            for (std::size_t i = 0; i < 4; ++i)
                downdate_row_scalar(row[i], kg_old[2 * (r + i)], kg_old[2 * (r + i) + 1], u_old, al, al2, K / 4 * 4, K);
        // conj(v[r + i]) = (a, −b) for row i's terms.
        __m512d cr[4], ci[4], kr[4], ki[4];
        for (std::size_t i = 0; i < 4; ++i) {
            cr[i] = _mm512_set1_pd(v[2 * (r + i)]);
            ci[i] = pairs(v[2 * (r + i) + 1], -v[2 * (r + i) + 1]);
            if (PENDING) {
                kr[i] = _mm512_set1_pd(kg_old[2 * (r + i)]);
                ki[i] = pairs(-kg_old[2 * (r + i) + 1], kg_old[2 * (r + i) + 1]);
            }
        }
        __m512d sum = _mm512_setzero_pd();  // kg of rows r ... r + 3, a complex value each
        std::size_t c = 0;
        for (; c + 4 <= K; c += 4) {
            __m512d x[4];
            const __m512d w = PENDING ? _mm512_loadu_pd(u_old + 2 * c) : _mm512_setzero_pd();
            for (std::size_t i = 0; i < 4; ++i) {
                x[i] = _mm512_loadu_pd(row[i] + 2 * c);
                if (PENDING) {
                    const __m512d d =
                        _mm512_mask_sub_round_pd(x[i], 0xff, x[i], times(w, kr[i], ki[i]), _MM_FROUND_CUR_DIRECTION);
                    x[i] = _mm512_div_pd(times(d, a, zeros), a2);
                    _mm512_storeu_pd(row[i] + 2 * c, x[i]);
                }
            }
            __m512d acc = _mm512_loadu_pd(u + 2 * c);
            for (std::size_t i = 0; i < 4; ++i) acc = add(times(x[i], cr[i], ci[i]), acc);  // row by row
            _mm512_storeu_pd(u + 2 * c, acc);
            const __m512d t0 = lanes_of<0x44>(x[0], x[1]), t1 = lanes_of<0xEE>(x[0], x[1]);
            const __m512d t2 = lanes_of<0x44>(x[2], x[3]), t3 = lanes_of<0xEE>(x[2], x[3]);
            const __m512d column[4] = {lanes_of<0x88>(t0, t2), lanes_of<0xDD>(t0, t2), lanes_of<0x88>(t1, t3),
                                       lanes_of<0xDD>(t1, t3)};
            for (std::size_t j = 0; j < 4; ++j) {
                const double* b = v + 2 * (c + j);
                sum = add(times(column[j], _mm512_set1_pd(b[0]), pairs(-b[1], b[1])), sum);
            }
        }
        for (; c < K; ++c) {  // the last K mod 4 columns one by one
            const __m512d column = _mm512_setr_pd(row[0][2 * c], row[0][2 * c + 1], row[1][2 * c], row[1][2 * c + 1],
                                                  row[2][2 * c], row[2][2 * c + 1], row[3][2 * c], row[3][2 * c + 1]);
            sum = add(times(column, _mm512_set1_pd(v[2 * c]), pairs(-v[2 * c + 1], v[2 * c + 1])), sum);
            const __m512d cr4 = _mm512_setr_pd(v[2 * r], v[2 * r], v[2 * r + 2], v[2 * r + 2], v[2 * r + 4],
                                               v[2 * r + 4], v[2 * r + 6], v[2 * r + 6]);
            const __m512d ci4 = _mm512_setr_pd(v[2 * r + 1], -v[2 * r + 1], v[2 * r + 3], -v[2 * r + 3], v[2 * r + 5],
                                               -v[2 * r + 5], v[2 * r + 7], -v[2 * r + 7]);
            alignas(64) double t[8];
            _mm512_store_pd(t, times(column, cr4, ci4));
            for (std::size_t i = 0; i < 4; ++i) {  // row by row; sums alone, nothing to fuse
                u[2 * c] = t[2 * i] + u[2 * c];
                u[2 * c + 1] = t[2 * i + 1] + u[2 * c + 1];
            }
        }
        _mm512_storeu_pd(kg + 2 * r, add(sum, _mm512_setzero_pd()));
    }
    for (; r < K; ++r) {  // the last K mod 4 rows
        if (PENDING) downdate_row_scalar(R + 2 * r * K, kg_old[2 * r], kg_old[2 * r + 1], u_old, al, al2, 0, K);
        gains_row_scalar(R, v, kg, u, r, K);
    }
    for (std::size_t c = 0; c < 2 * K; ++c) u[c] += 0.0;
}

__attribute__((target("avx"))) void downdate_avx(double* R, const double* kg, const double* u, double al,
                                                 std::size_t K) noexcept {
    const double al2 = al * al;
    const __m256d a = _mm256_set1_pd(al), negative_zero = _mm256_set1_pd(-0.0), a2 = _mm256_set1_pd(al2);
    for (std::size_t r = 0; r < K; ++r) {
        const __m256d kr = _mm256_broadcast_sd(kg + 2 * r), ki = _mm256_broadcast_sd(kg + 2 * r + 1);
        double* row = R + 2 * r * K;
        std::size_t c = 0;
        for (; c + 2 <= K; c += 2) {
            const __m256d w = _mm256_loadu_pd(u + 2 * c);
            const __m256d p = _mm256_addsub_pd(_mm256_mul_pd(kr, w), _mm256_mul_pd(ki, _mm256_permute_pd(w, 0x5)));
            const __m256d x = _mm256_sub_pd(_mm256_loadu_pd(row + 2 * c), p);
            const __m256d q =
                _mm256_addsub_pd(_mm256_mul_pd(x, a), _mm256_mul_pd(_mm256_permute_pd(x, 0x5), negative_zero));
            _mm256_storeu_pd(row + 2 * c, _mm256_div_pd(q, a2));
        }
        downdate_row_scalar(row, kg[2 * r], kg[2 * r + 1], u, al, al2, c, K);
    }
}
#endif

void rls_downdate(cd* Ri, const cd* kg, const cd* u, double al, std::size_t K) noexcept;

// The gains kg = Ri·v and u = vᴴ·Ri, after the previous update's downdate by `kg_old` and
// `u_old` when they are given.
void rls_gains(cd* Ri, const cd* v, cd* kg, cd* u, const cd* kg_old, const cd* u_old, double al,
               std::size_t K) noexcept {
    auto* R = reinterpret_cast<double*>(Ri);
    const auto* vv = reinterpret_cast<const double*>(v);
    auto* k = reinterpret_cast<double*>(kg);
    auto* w = reinterpret_cast<double*>(u);
#ifdef TARKEL_RLS_AVX
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    if (avx512) {
        const auto* k_old = reinterpret_cast<const double*>(kg_old);
        const auto* w_old = reinterpret_cast<const double*>(u_old);
        if (kg_old)
            gains_avx512<true>(R, vv, k, w, k_old, w_old, al, K);
        else
            gains_avx512<false>(R, vv, k, w, nullptr, nullptr, al, K);
        return;
    }
#endif
    if (kg_old) rls_downdate(Ri, kg_old, u_old, al, K);
#ifdef TARKEL_RLS_AVX
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx) return gains_avx(R, vv, k, w, K);
#endif
    gains_scalar(R, vv, k, w, K);
}

void rls_downdate(cd* Ri, const cd* kg, const cd* u, double al, std::size_t K) noexcept {
    auto* R = reinterpret_cast<double*>(Ri);
    const auto* k = reinterpret_cast<const double*>(kg);
    const auto* w = reinterpret_cast<const double*>(u);
#ifdef TARKEL_RLS_AVX
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx) return downdate_avx(R, k, w, al, K);
#endif
    downdate_scalar(R, k, w, al, K);
}

}  // namespace

// The weighted recursive least-squares step of bin i, with this hop's prediction error z. Its
// downdate of Ri waits for the next step (or for whoever reads Ri), which makes it in the same
// pass over Ri as its gains.
void LiveDereverb::adapt(std::size_t i, double lam) noexcept {
    const auto K = static_cast<Eigen::Index>(K_), M = static_cast<Eigen::Index>(M_);
    const double al = setup_._lw_alpha;
    cd* Ri = Ri_.data() + i * K_ * K_;
    cd* kgv = riv_.data() + i * K_;
    cd* uv = u_.data() + i * K_;
    rls_gains(Ri, v_.data() + i * K_, kgv, uv, hop_pending_ ? riv_old_.data() + i * K_ : nullptr,
              u_old_.data() + i * K_, al, K_);
    Eigen::Map<RowMajor> G(G_.data() + i * K_ * M_, K, M);
    const Eigen::Map<const Column> v(v_.data() + i * K_, K);
    const Eigen::Map<const Column> z(z_.data() + i * M_, M);
    Eigen::Map<Column> kg(kgv, K);
    const double den = al * lam + v.dot(kg).real();
    kg /= den;
    G.noalias() += kg * z.adjoint();
}

void LiveDereverb::settle() const noexcept {
    finish_update();
    if (!pending_) return;
    for (std::size_t i = 0; i < B_; ++i)
        rls_downdate(Ri_.data() + i * K_ * K_, riv_.data() + i * K_, u_.data() + i * K_, setup_._lw_alpha, K_);
    pending_ = false;
}

void LiveDereverb::adapt_bin(std::size_t i) noexcept {
    const std::size_t M = M_;
    double err = 0.0, in = 0.0;
    for (std::size_t m = 0; m < M; ++m) {
        err += std::norm(z_[i * M + m]);
        in += std::norm(y_[i * M + m]);
    }
    double lam = std::max(err / static_cast<double>(M), hop_nb_[i]);
    if (hop_rel_) {
        in /= static_cast<double>(M);
        sp_[i] = hop_have_sp_ ? setup_._lw_spa * sp_[i] + (1.0 - setup_._lw_spa) * in : in;
        lam = std::max(lam, sp_[i] * std::pow(10.0, *hop_rel_ / 10.0));
    }
    adapt(i, lam);
}

// The removed share and the beam-to-blocking balance of input and result, smoothed.
void LiveDereverb::measure(std::span<const cd> wc, std::span<const cd> Bc) noexcept {
    const std::size_t M = M_;
    double removed = 0.0, total = 0.0;
    for (std::size_t j = 0; j < B_ * M; ++j) {
        removed += std::norm(y_[j] - z_[j]);
        total += std::norm(y_[j]);
    }
    const double ra = setup_._lw_ra;
    lw_r_ = ra * lw_r_ + (1.0 - ra) * removed / (total + 1e-30);
    wpe_trace_.push(lw_r_);
    if (Bc.empty() || M < 2) return;

    const std::size_t J = M - 1;
    std::array<double, 4> q{};
    for (std::size_t i = 0; i < B_; ++i) {
        const std::size_t b = setup_._lw_bins[i];
        for (std::size_t s = 0; s < 2; ++s) {
            const cd* x = (s == 0 ? y_ : z_).data() + i * M;
            cd beam{};
            for (std::size_t m = 0; m < M; ++m) beam += wc[b * M + m] * x[m];
            q[2 * s] += std::norm(beam);
            for (std::size_t c = 0; c < J; ++c) {
                cd blocked{};
                for (std::size_t m = 0; m < M; ++m) blocked += Bc[(b * M + m) * J + c] * x[m];
                q[2 * s + 1] += std::norm(blocked);
            }
        }
    }
    for (std::size_t k = 0; k < 4; ++k) lw_dr_[k] = ra * lw_dr_[k] + (1.0 - ra) * q[k];
    wpe_dr_trace_.push(10.0 * std::log10((lw_dr_[2] / lw_dr_[3]) / (lw_dr_[0] / lw_dr_[1])));
}

std::optional<double> dereverb_trust(const UBFConfig& cfg, double removed, std::optional<double> dr_newest) noexcept {
    const auto removed_rule = [removed](PairOfReals full_off) {
        const auto [full, off] = full_off;
        const double rd = 10.0 * std::log10(removed + 1e-12);
        return std::clamp((off - rd) / std::max(off - full, 1e-6), 0.0, 1.0);
    };
    if (cfg.live_wpe_trust_dr && dr_newest) {
        const auto [off, full] = *cfg.live_wpe_trust_dr;
        double sw = std::clamp((*dr_newest - off) / std::max(full - off, 1e-6), 0.0, 1.0);
        if (cfg.live_wpe_trust_max && cfg.live_wpe_auto) sw = std::max(sw, removed_rule(*cfg.live_wpe_auto));
        return sw;
    }
    if (cfg.live_wpe_auto) return removed_rule(*cfg.live_wpe_auto);
    return std::nullopt;
}

void keep_input_where_grown(std::span<const cd> y, std::span<cd> z, std::size_t M) noexcept {
    for (std::size_t i = 0; i < y.size() / M; ++i) {
        double ez = 0.0, ey = 0.0;
        for (std::size_t m = 0; m < M; ++m) {
            ez += std::norm(z[i * M + m]);
            ey += std::norm(y[i * M + m]);
        }
        if (ez > ey)
            std::copy_n(y.begin() + static_cast<std::ptrdiff_t>(i * M), M,
                        z.begin() + static_cast<std::ptrdiff_t>(i * M));
    }
}

void LiveDereverb::run(std::span<cd> X, std::span<const double> nb, bool last_pause, std::span<const cd> wc,
                       std::span<const cd> Bc, const UBFConfig& cfg) noexcept {
    finish_update();
    const std::size_t M = M_;
    for (std::size_t i = 0; i < B_; ++i)
        std::copy_n(X.begin() + static_cast<std::ptrdiff_t>(setup_._lw_bins[i] * M), M,
                    y_.begin() + static_cast<std::ptrdiff_t>(i * M));
    // The prediction error with the filters before this hop's update, z = y - Gᴴv, each bin its
    // own; shared out in runs of neighbouring bins. The body holds nothing but the pointer, so
    // that making the function allocates nothing.
    const std::size_t runs = (B_ + FILTER_RUN - 1) / FILTER_RUN;
    const std::function<void(std::size_t)> filter = [this](std::size_t run) {
        const auto K = static_cast<Eigen::Index>(K_), Mi = static_cast<Eigen::Index>(M_);
        for (std::size_t i = run * FILTER_RUN; i < std::min(B_, (run + 1) * FILTER_RUN); ++i) {
            const Eigen::Map<const RowMajor> G(G_.data() + i * K_ * M_, K, Mi);
            Eigen::Map<Column> z(z_.data() + i * M_, Mi);
            z = Eigen::Map<const Column>(y_.data() + i * M_, Mi);
            z.noalias() -= G.adjoint() * Eigen::Map<const Column>(v_.data() + i * K_, K);
        }
    };
    if (workers_)
        workers_->for_each(runs, filter);
    else
        for (std::size_t run = 0; run < runs; ++run) filter(run);

    if (!last_pause) {
        // The update is made by start_update() or by the next call that needs it; what it reads
        // of the hop is fixed here (the caller's noise floor moves on).
        for (std::size_t i = 0; i < B_; ++i) hop_nb_[i] = nb[setup_._lw_bins[i]];
        hop_rel_ = cfg.live_wpe_lam_rel_db;
        hop_have_sp_ = have_sp_;
        hop_pending_ = pending_;
        if (pending_) {  // the previous update's gains, still owed to Ri, are read before they are replaced
            riv_.swap(riv_old_);
            u_.swap(u_old_);
        }
        pending_ = true;
        if (hop_rel_) have_sp_ = true;
        measure(wc, Bc);
    }

    // The result goes out through zt_: z_ stays the update's prediction error.
    std::copy(z_.begin(), z_.end(), zt_.begin());
    const std::optional<double> dr_newest =
        wpe_dr_trace_.size() > 0 ? std::optional<double>(wpe_dr_trace_.newest()) : std::nullopt;
    if (const std::optional<double> sw = dereverb_trust(cfg, lw_r_, dr_newest))
        for (std::size_t j = 0; j < B_ * M; ++j) zt_[j] = y_[j] - *sw * (y_[j] - zt_[j]);
    if (cfg.live_wpe_clamp) keep_input_where_grown(y_, zt_, M);
    for (std::size_t i = 0; i < B_; ++i)
        std::copy_n(zt_.begin() + static_cast<std::ptrdiff_t>(i * M), M,
                    X.begin() + static_cast<std::ptrdiff_t>(setup_._lw_bins[i] * M));
    owed_ = !last_pause;
}

void LiveDereverb::start_update() noexcept {
    if (!owed_) return;
    owed_ = false;
    // Each bin reads and writes its own entries only. The body holds nothing but the pointer,
    // so that making the function allocates nothing.
    adapt_body_ = [this](std::size_t i) { adapt_bin(i); };
    if (workers_)
        workers_->start(B_, adapt_body_);
    else
        for (std::size_t i = 0; i < B_; ++i) adapt_bin(i);
}

void LiveDereverb::finish_update() const noexcept {
    // An update owed but not started is made now: the object is never const itself, only the
    // view of a reader who asks for what the update changes.
    const_cast<LiveDereverb*>(this)->start_update();
    if (workers_) workers_->wait();
}

}  // namespace tarkel::ubf
