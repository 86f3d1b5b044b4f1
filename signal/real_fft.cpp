#include "signal/real_fft.h"

#include "signal/complex_lanes.h"
#include "signal/cpu_features.h"
#include "signal/four_step_fft.h"
#include "signal/invalid_argument.h"
#include "signal/stockham_fft.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/tx.h>
}
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <list>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

namespace tarkel::signal {
namespace {

bool is_power_of_two(std::size_t points) { return points != 0 && (points & (points - 1)) == 0; }

// An odd length of a factor three, long enough that splitting it pays: its samples 3j and 3j + 1
// go in as the real and imaginary parts of one complex transform of n/3 points, samples 3j + 2 as
// a real transform of n/3, itself split so where it can, and a radix-3 pass puts them together.
// That is about half the work of a complex transform of n points, as a real transform of an even
// length is.
bool thirds_fit(std::size_t points) { return points % 2 != 0 && points % 3 == 0 && points >= 27; }

// Scratch from av_malloc, aligned as av_tx's SIMD code requires.
template <class T>
struct AlignedBuffer {
    explicit AlignedBuffer(std::size_t count)
        : data(static_cast<T*>(av_malloc(std::max<std::size_t>(count, 1) * sizeof(T)))) {
        if (!data) throw std::bad_alloc();
    }
    ~AlignedBuffer() { av_free(data); }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    T* data;
};

struct TxContext {
    TxContext() = default;
    TxContext(const TxContext&) = delete;
    TxContext& operator=(const TxContext&) = delete;
    ~TxContext() { av_tx_uninit(&context); }
    AVTXContext* context = nullptr;
    av_tx_fn run = nullptr;
};

template <class T>
std::complex<T> to(std::complex<double> v) {
    return {static_cast<T>(v.real()), static_cast<T>(v.imag())};
}

using detail::cmul;
using detail::Lanes;

// The convolution's length for a chirp-z transform: the shortest power of two, or three, five or
// nine times one, of at least `least` points. Those run on our radix-8 passes with a single odd
// one; a smooth length of many odd factors, though shorter, takes a pass for each.
std::size_t convolution_length(std::size_t least) {
    std::size_t best = std::numeric_limits<std::size_t>::max();
    for (const std::size_t odd : {1, 3, 5, 9}) {
        std::size_t length = odd;
        while (length < least) length *= 2;
        best = std::min(best, length);
    }
    return best;
}

// The complex DFT of any length N as a cyclic convolution (Bluestein's chirp-z): since
// jk = (j^2 + k^2 - (k - j)^2) / 2, X[k] = c[k] · sum over j of (x[j] c[j]) conj(c[k - j]) with the
// chirp c[j] = e^(∓πi j^2/N), and the sum is the convolution of M >= 2N - 1 points that our own
// code runs (convolution_length). So a length with a large prime factor costs a few transforms of
// about twice its length, not the N^2 products of a direct sum. The chirp's angles come from
// j^2 mod 2N in integers, exact at any length; the kernel's spectrum is made in double precision,
// scaled by 1/M so that the convolution's inverse needs no pass of its own. A long convolution
// runs in four steps (FourStepFft), its kernel in the rows' order: each row goes forward, takes
// its product and goes back while it is in the cache.
template <class T>
struct Chirp {
    using Complex = std::complex<T>;

    Chirp(std::size_t length, bool inverse) : points(length), m(convolution_length(2 * length - 1)) {
        if (detail::FourStepFft<T>::fits(m)) {
            long_forward = std::make_unique<detail::FourStepFft<T>>(m, false);
            long_backward = std::make_unique<detail::FourStepFft<T>>(m, true);
        } else {
            forward = std::make_unique<detail::StockhamFft<T>>(m, false);
            backward = std::make_unique<detail::StockhamFft<T>>(m, true);
        }
        chirp.resize(points);
        std::vector<std::complex<double>> kernel_points(m), kernel_bins(m), work(m);
        const std::size_t turn = 2 * points;
        for (std::size_t j = 0; j < points; ++j) {
            const auto square = static_cast<std::size_t>((static_cast<unsigned __int128>(j) * j) % turn);
            const std::complex<double> c = detail::unit_root(square, turn, inverse);
            chirp[j] = to<T>(c);
            kernel_points[j] = std::conj(c);
            if (j > 0) kernel_points[m - j] = std::conj(c);
        }
        detail::StockhamFft<double>(m, false).run(kernel_points.data(), kernel_bins.data(), work.data());
        const double scale = 1.0 / static_cast<double>(m);
        if (long_forward) {
            const std::size_t rows = long_forward->rows(), pitch = long_forward->pitch();
            kernel.resize(long_forward->matrix_size());
            for (std::size_t k = 0; k < m; ++k) kernel[k % rows * pitch + k / rows] = to<T>(kernel_bins[k] * scale);
        } else {
            kernel.resize(m);
            for (std::size_t k = 0; k < m; ++k) kernel[k] = to<T>(kernel_bins[k] * scale);
        }
    }

    [[nodiscard]] std::size_t bytes() const {
        // The convolution's own twiddles: about one a point each way.
        return (chirp.size() + kernel.size() + 2 * m) * sizeof(Complex);
    }

    // The values run() takes as scratch.
    [[nodiscard]] std::size_t scratch_size() const {
        return long_forward ? long_forward->matrix_size() + long_forward->work_size() : 3 * m;
    }

    // out[k] for k < N from in[j], j < N, with scratch_size() values of scratch.
    void run(const Complex* in, Complex* out, Complex* scratch) const {
        const T* k = reinterpret_cast<const T*>(kernel.data());
        if (long_forward) {
            // The chirp's products and the padding go with the column transforms' reads and writes.
            Complex* matrix = scratch;
            Complex* work = matrix + long_forward->matrix_size();
            const std::size_t pitch = long_forward->pitch();
            long_forward->columns_to_rows(in, matrix, work, points, chirp.data());
            for (std::size_t row = 0; row < long_forward->rows(); ++row) {
                Complex* r = matrix + row * pitch;
                long_forward->row(r, work);
                detail::multiply_complex(reinterpret_cast<const T*>(r), k + 2 * row * pitch, reinterpret_cast<T*>(r),
                                         long_forward->columns());
                long_backward->row(r, work);
            }
            long_backward->rows_to_columns(matrix, out, work, points, chirp.data());
            return;
        }
        Complex* a = scratch;
        Complex* b = a + m;
        Complex* work = b + m;
        const T* c = reinterpret_cast<const T*>(chirp.data());
        detail::multiply_complex(reinterpret_cast<const T*>(in), c, reinterpret_cast<T*>(a), points);
        std::fill(a + points, a + m, Complex{});
        forward->run(a, b, work);
        detail::multiply_complex(reinterpret_cast<const T*>(b), k, reinterpret_cast<T*>(b), m);
        backward->run(b, a, work);
        detail::multiply_complex(reinterpret_cast<const T*>(a), c, reinterpret_cast<T*>(out), points);
    }

    std::size_t points;           // N
    std::size_t m;                // the convolution's length
    std::vector<Complex> chirp;   // c[j], j < N
    std::vector<Complex> kernel;  // the spectrum of conj(c) laid out cyclically over M, over M
    std::unique_ptr<detail::StockhamFft<T>> forward, backward;
    std::unique_ptr<detail::FourStepFft<T>> long_forward, long_backward;
};

// What does not change once made for a length, a precision and a direction: shared by every
// transform of that kind through the plan cache, read by any number of threads at once.
template <class T>
struct Layout {
    using Complex = std::complex<T>;
    // whole: a complex transform of n/2 points and the split pass; odd: one of n points; thirds:
    // one of n/3 points and a real transform of n/3 (thirds_fit).
    enum class Core { trivial, whole, odd, thirds };

    Layout(std::size_t length, bool inverse_direction) : n(length), half(length / 2), inverse(inverse_direction) {
        if (n == 1) {
            core = Core::trivial;
            return;
        }
        if (thirds_fit(n)) {
            core = Core::thirds;
            const std::size_t third = n / 3;
            if (detail::is_smooth(third))
                own = std::make_unique<detail::StockhamFft<T>>(third, inverse);
            else
                chirp = std::make_unique<Chirp<T>>(third, inverse);
            // One more of each than the pass uses: the vector code reads a part past its last pair.
            const std::size_t count = third / 2 + 2;
            for (const std::size_t power : {1, 2})
                for (std::size_t k = 0; k < count; ++k)
                    split.push_back(to<T>(detail::unit_root(power * k, n, inverse)));
            return;
        }
        if (n % 2 != 0) {
            core = Core::odd;
            if (detail::is_smooth(n))
                own = std::make_unique<detail::StockhamFft<T>>(n, inverse);
            else
                chirp = std::make_unique<Chirp<T>>(n, inverse);
            return;
        }
        // One more than the pass uses: the vector code reads a part past its last pair.
        split.resize(half + 1);
        for (std::size_t k = 0; k <= half; ++k) split[k] = to<T>(detail::unit_root(k, n, false));
        core = Core::whole;
        // av_tx takes single precision's powers of two on processors without AVX2 and FMA: its SSE
        // code there takes three quarters of the time of our passes in scalars (a complex transform
        // of 2^12 points: 22 µs against 29 µs), while with them ours take half of its (a real one
        // of 2^15 points: 23 µs against 47 µs). Its plans past 2^17 points come out wrong.
        if (std::is_same_v<T, float> && is_power_of_two(half) && !detail::has_avx2_fma()) return;
        if (detail::is_smooth(half))
            own = std::make_unique<detail::StockhamFft<T>>(half, inverse);
        else
            chirp = std::make_unique<Chirp<T>>(half, inverse);
    }

    // About what the tables take: our own code keeps about one twiddle a point.
    [[nodiscard]] std::size_t bytes() const {
        std::size_t points = split.size();
        if (own) points += own->size();
        return points * sizeof(Complex) + (chirp ? chirp->bytes() : 0);
    }

    std::size_t n;
    std::size_t half;
    bool inverse;
    Core core = Core::whole;
    // e^(-2πi k/n) for k <= n/2: the split pass's twiddles; for thirds e^(∓2πi k/n) for k <= n/6,
    // then e^(∓2πi 2k/n) for as many k.
    std::vector<Complex> split;
    std::unique_ptr<detail::StockhamFft<T>> own;
    std::unique_ptr<Chirp<T>> chirp;  // for the lengths our code does not take whole
};

// The plans of every length in use, shared by all threads. An entry outlives its last user for a
// while (a caller making a plan per call finds it again), but the cache keeps at most a bounded
// share of memory in plans nobody holds.
template <class T>
class LayoutCache {
public:
    std::shared_ptr<const Layout<T>> get(std::size_t n, bool inverse) {
        {
            const std::lock_guard lock(mutex_);
            for (auto it = entries_.begin(); it != entries_.end(); ++it)
                if (it->n == n && it->inverse == inverse) {
                    entries_.splice(entries_.begin(), entries_, it);
                    return entries_.front().layout;
                }
        }
        // Made outside the lock: a long plan takes milliseconds, which other lengths need not wait
        // for. Two threads making the same plan at once each make one; the first kept wins.
        auto made = std::make_shared<const Layout<T>>(n, inverse);
        const std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->n == n && it->inverse == inverse) return it->layout;
        entries_.push_front({n, inverse, made});
        std::size_t kept = 0;
        for (auto it = entries_.begin(); it != entries_.end();) {
            kept += it->layout->bytes();
            if (kept > KEPT_BYTES && it != entries_.begin())
                it = entries_.erase(it);
            else
                ++it;
        }
        return made;
    }

private:
    static constexpr std::size_t KEPT_BYTES = std::size_t{64} << 20;
    struct Entry {
        std::size_t n;
        bool inverse;
        std::shared_ptr<const Layout<T>> layout;
    };
    std::mutex mutex_;
    std::list<Entry> entries_;
};

template <class T>
LayoutCache<T>& layout_cache() {
    static LayoutCache<T> cache;
    return cache;
}

// One complex transform of a fixed length in one direction, for one thread: our own code reads
// its shared plan, av_tx runs on a context of this runner's own (av_tx keeps scratch in some). Only
// single precision's powers of two take av_tx (Layout); every other plan has our own code.
template <class T>
struct ComplexRunner {
    using Complex = std::complex<T>;

    void make(std::size_t points, bool inverse, const detail::StockhamFft<T>* shared, const Chirp<T>* shared_chirp) {
        own = shared;
        chirp = shared_chirp;
        if (own) {
            work = std::make_unique<AlignedBuffer<Complex>>(points);
            return;
        }
        if (chirp) {
            work = std::make_unique<AlignedBuffer<Complex>>(chirp->scratch_size());
            return;
        }
        if constexpr (std::is_same_v<T, float>) {
            const float scale = 1;
            if (av_tx_init(&tx.context, &tx.run, AV_TX_FLOAT_FFT, inverse ? 1 : 0, static_cast<int>(points), &scale,
                           0) < 0)
                throw InvalidArgument("no FFT plan for " + std::to_string(points) + " points");
        }
    }

    void run(const Complex* in, Complex* out) {
        if (own) {
            own->run(in, out, work->data);
            return;
        }
        if (chirp) {
            chirp->run(in, out, work->data);
            return;
        }
        tx.run(tx.context, out, const_cast<Complex*>(in), static_cast<std::ptrdiff_t>(sizeof(AVComplexFloat)));
    }

    const detail::StockhamFft<T>* own = nullptr;
    const Chirp<T>* chirp = nullptr;
    std::unique_ptr<AlignedBuffer<Complex>> work;
    TxContext tx;
};

// The split passes below for processors with AVX2 and FMA: the same formulas, bins k and
// k + 1 (double) or k ... k + 3 (float) at once, the mirrored bins n/2 - k read as one vector and
// turned round. They leave the first bin and the few that do not fill a register to the scalar
// loop: they return the first k they did not do.

// a + b and P of split_forward_avx2's bins i ... i + COMPLEX - 1 (see there), which the split
// passes of one bin and of a bin with its mirror share.
template <class T>
struct SplitTerms {
    typename Lanes<T>::V sum, p;  // a + b and P
};
template <class T>
TARKEL_AVX2 SplitTerms<T> split_terms(const T* z, const T* mirror, const T* w, std::size_t i) {
    using L = Lanes<T>;
    const auto a = L::load(z + 2 * i);
    const auto b = L::flip(L::load_reversed(mirror - 2 * (i + L::COMPLEX - 1)), L::imag_sign());
    const auto d = L::sub(a, b);
    // -i w d = (w_i d_r + w_r d_i, w_i d_i - w_r d_r)
    return {L::add(a, b), L::fmsubadd(d, L::imag_parts(w + 2 * i), L::mul(L::swap(d), L::real_parts(w + 2 * i)))};
}

// X[k] = E[k] + w[k] O[k] with E = (Z[k] + conj Z[h - k]) / 2, O = -i (Z[k] - conj Z[h - k]) / 2,
// for `count` bins from Z[k] at `z` on, Z[h - k] at `mirror` and back (split_forward's form), as
// X = ((a + b) + P) / 2 with a = Z[k], b = conj Z[h - k] and P = -i w (a - b): the twiddle's parts
// come duplicated from their loads, so P's product takes one shuffle (shuffles, with a port of
// their own, bound this pass).
template <class T>
TARKEL_AVX2 std::size_t split_forward_avx2(const T* z, const T* mirror, const T* w, T* y, std::size_t count) {
    using L = Lanes<T>;
    const auto h = L::set(T(0.5));
    std::size_t i = 0;
    for (; i + L::COMPLEX <= count; i += L::COMPLEX) {
        const SplitTerms<T> t = split_terms(z, mirror, w, i);
        L::store(y + 2 * i, L::mul(h, L::add(t.sum, t.p)));
    }
    return i;
}

// split_forward_avx2 for the `count` bins k from z on and their mirrors n/2 - k at once, X[k] to
// `y` on and X[n/2 - k] to `y_mirror` back. The mirror's twiddle is -conj w[k], so its P is
// -conj P and its X = conj((a + b) - P) / 2, what split_forward_avx2 makes of it from its own
// twiddle wherever the table holds that as -conj w[k] to the bit (negation is exact): the mirrors
// take no twiddles of their own from memory and no products.
template <class T>
TARKEL_AVX2 std::size_t split_forward_pairs_avx2(const T* z, const T* mirror, const T* w, T* y, T* y_mirror,
                                                 std::size_t count) {
    using L = Lanes<T>;
    const auto conj_sign = L::imag_sign();
    const auto h = L::set(T(0.5));
    std::size_t i = 0;
    for (; i + L::COMPLEX <= count; i += L::COMPLEX) {
        const SplitTerms<T> t = split_terms(z, mirror, w, i);
        L::store(y + 2 * i, L::mul(h, L::add(t.sum, t.p)));
        L::store_reversed(y_mirror - 2 * (i + L::COMPLEX - 1), L::flip(L::mul(h, L::sub(t.sum, t.p)), conj_sign));
    }
    return i;
}

// The samples read as n/2 complex points z[k] = x[2k] + i x[2k+1]; from their spectrum Z the
// even samples' spectrum E[k] = (Z[k] + conj Z[n/2 - k]) / 2 and the odd samples'
// O[k] = -i (Z[k] - conj Z[n/2 - k]) / 2 follow, and X[k] = E[k] + e^(-2πi k/n) O[k]: here for
// `count` bins k, their Z[k] from `z` on and Z[n/2 - k] from `mirror` back, their twiddles from `w`
// on and their X[k] to `y` on. Written on the parts: std::complex's product would test every
// result for NaN.
template <class T>
void split_forward(const T* z, const T* mirror, const T* w, T* y, std::size_t count) {
    for (std::size_t i = detail::has_avx2_fma() ? split_forward_avx2<T>(z, mirror, w, y, count) : 0; i < count; ++i) {
        const T ar = z[2 * i], ai = z[2 * i + 1];
        const T br = mirror[-2 * static_cast<std::ptrdiff_t>(i)], bi = -mirror[1 - 2 * static_cast<std::ptrdiff_t>(i)];
        const T er = T(0.5) * (ar + br), ei = T(0.5) * (ai + bi);
        const T odd_r = T(0.5) * (ai - bi), odd_i = T(-0.5) * (ar - br);
        const T wr = w[2 * i], wi = w[2 * i + 1];
        y[2 * i] = er + (wr * odd_r - wi * odd_i);
        y[2 * i + 1] = ei + (wr * odd_i + wi * odd_r);
    }
}

// Z[k] = (E[k] + i O[k]) / (n/2) with O = (X[k] - conj X[h - k]) / 2 times conj w[k], as
// Z = ((a + b) + Q) / n with a = X[k], b = conj X[h - k] and Q = i conj(w) (a - b), Q's product
// taking one shuffle as in split_forward_avx2: for bins k from `from` (at least 1) below `to`, each
// to Z[k - from]. Returns the first k it did not do.
template <class T>
TARKEL_AVX2 std::size_t split_inverse_avx2(const T* y, const T* w, T* Z, std::size_t half, std::size_t from,
                                           std::size_t to) {
    using L = Lanes<T>;
    const auto conj_sign = L::imag_sign();
    // 1/(n/2) halved: exact, as halving is.
    const auto scale = L::set(T(0.5) * (T(1) / static_cast<T>(half)));
    std::size_t k = from;
    for (; k + L::COMPLEX <= to; k += L::COMPLEX) {
        const auto a = L::load(y + 2 * k);
        const auto b = L::flip(L::load_reversed(y + 2 * (half - k - L::COMPLEX + 1)), conj_sign);
        const auto d = L::sub(a, b);
        // i conj(w) d = (w_i d_r - w_r d_i, w_i d_i + w_r d_r)
        const auto q = L::fmaddsub(d, L::imag_parts(w + 2 * k), L::mul(L::swap(d), L::real_parts(w + 2 * k)));
        L::store(Z + 2 * (k - from), L::mul(scale, L::add(L::add(a, b), q)));
    }
    return k;
}

// split_inverse_avx2 for the `count` bins k from `from` (at least 1) on and their mirrors n/2 - k
// at once, Z[k] to `z` on and Z[n/2 - k] to `z_mirror` back. The mirror's a + b is conj(a + b) and
// its Q is -conj Q, so its Z is conj((a + b) - Q) / n: one product for both. Returns how many bins
// it did.
template <class T>
TARKEL_AVX2 std::size_t split_inverse_pairs_avx2(const T* y, const T* w, T* z, T* z_mirror, std::size_t half,
                                                 std::size_t from, std::size_t count) {
    using L = Lanes<T>;
    const auto conj_sign = L::imag_sign();
    const auto scale = L::set(T(0.5) * (T(1) / static_cast<T>(half)));
    std::size_t i = 0;
    for (; i + L::COMPLEX <= count; i += L::COMPLEX) {
        const std::size_t k = from + i;
        const auto a = L::load(y + 2 * k);
        const auto b = L::flip(L::load_reversed(y + 2 * (half - k - L::COMPLEX + 1)), conj_sign);
        const auto d = L::sub(a, b), sum = L::add(a, b);
        const auto q = L::fmaddsub(d, L::imag_parts(w + 2 * k), L::mul(L::swap(d), L::real_parts(w + 2 * k)));
        L::store(z + 2 * i, L::mul(scale, L::add(sum, q)));
        L::store_reversed(z_mirror - 2 * (i + L::COMPLEX - 1), L::flip(L::mul(scale, L::sub(sum, q)), conj_sign));
    }
    return i;
}

// The forward pass undone: Z[k] = E[k] + i O[k] with O[k] = (X[k] - conj X[n/2 - k]) / 2 times
// e^(2πi k/n), scaled by 2/n so that the complex inverse of n/2 points gives x itself; for bins
// `from` ... `to` - 1 (to <= n/2) of the spectrum at y, each to Z[k - from].
template <class T>
void split_inverse(const T* y, const T* w, T* Z, std::size_t half, std::size_t from, std::size_t to) {
    const T scale = T(1) / static_cast<T>(half);
    const auto one = [&](std::size_t k) {
        // Bins 0 and n/2 of a real signal's spectrum are real; their imaginary parts are ignored.
        const T ar = y[2 * k], ai = k == 0 ? T(0) : y[2 * k + 1];
        const T br = y[2 * (half - k)], bi = k == 0 ? T(0) : -y[2 * (half - k) + 1];
        const T er = T(0.5) * (ar + br), ei = T(0.5) * (ai + bi);
        const T dr = ar - br, di = ai - bi;
        const T wr = w[2 * k], wi = w[2 * k + 1];
        const T odd_r = T(0.5) * (dr * wr + di * wi), odd_i = T(0.5) * (di * wr - dr * wi);
        Z[2 * (k - from)] = (er - odd_i) * scale;
        Z[2 * (k - from) + 1] = (ei + odd_r) * scale;
    };
    std::size_t k = from;
    // Bin 0 in scalars: its mirror, bin n/2, lies past a vector's read.
    if (k == 0 && k < to) one(k++);
    if (detail::has_avx2_fma() && k < to) k = split_inverse_avx2<T>(y, w, Z + 2 * (k - from), half, k, to);
    for (; k < to; ++k) one(k);
}

// The radix-3 pass that joins an odd length's thirds (RealFft::Plan::forward_thirds) for bins
// k ... k + COMPLEX - 1 at once, from k = 1 while they stay at or below m/2, their mirrors
// m - k ... read and written as vectors turned round; returns the first k it did not do. Z is
// the packed complex transform's m bins, R the real one's, w1 and w2 the twiddles e^(-2πi k/n)
// and e^(-2πi 2k/n), X the n/2 + 1 bins of the whole.
template <class T>
TARKEL_AVX2 std::size_t join_thirds_avx2(const T* Z, const T* R, const T* w1, const T* w2, T* X, std::size_t m) {
    using L = Lanes<T>;
    const auto half = L::set(T(0.5)), sine = L::set(std::numbers::sqrt3_v<T> / 2);
    // A quarter turn by -i, (im, -re), flips the sign where conjugation does.
    const auto conj_sign = L::imag_sign();
    std::size_t k = 1;
    for (; k + L::COMPLEX - 1 <= m / 2; k += L::COMPLEX) {
        const std::size_t mirrors = m - k - L::COMPLEX + 1;
        const auto a = L::load(Z + 2 * k);
        const auto b = L::flip(L::load_reversed(Z + 2 * mirrors), conj_sign);
        const auto A = L::mul(half, L::add(a, b));
        const auto B = L::mul(half, L::flip(L::swap(L::sub(a, b)), conj_sign));
        const auto t1 = cmul(B, L::load(w1 + 2 * k));
        const auto t2 = cmul(L::load(R + 2 * k), L::load(w2 + 2 * k));
        const auto sum = L::add(t1, t2);
        const auto rest = L::fnmadd(sum, half, A);
        const auto turn = L::flip(L::swap(L::mul(L::sub(t1, t2), sine)), conj_sign);
        L::store(X + 2 * k, L::add(A, sum));
        L::store(X + 2 * (k + m), L::add(rest, turn));
        L::store_reversed(X + 2 * mirrors, L::flip(L::sub(rest, turn), conj_sign));
    }
    return k;
}

// join_thirds_avx2's pass for every bin k <= m/2, bin 0 (whose mirror is itself) and the last few
// in scalars.
template <class T>
void join_thirds(const T* Z, const T* R, const T* w1, const T* w2, T* X, std::size_t m) {
    const T sine = std::numbers::sqrt3_v<T> / 2;
    const std::size_t last = detail::has_avx2_fma() ? join_thirds_avx2<T>(Z, R, w1, w2, X, m) : 1;
    for (std::size_t k = 0; k <= m / 2; k = k == 0 ? last : k + 1) {
        const std::size_t mirror = k == 0 ? 0 : m - k;
        const T ar = Z[2 * k], ai = Z[2 * k + 1], br = Z[2 * mirror], bi = -Z[2 * mirror + 1];
        const T Ar = T(0.5) * (ar + br), Ai = T(0.5) * (ai + bi);
        const T Br = T(0.5) * (ai - bi), Bi = T(-0.5) * (ar - br);
        const T t1r = w1[2 * k] * Br - w1[2 * k + 1] * Bi, t1i = w1[2 * k] * Bi + w1[2 * k + 1] * Br;
        const T cr = R[2 * k], ci = R[2 * k + 1];
        const T t2r = w2[2 * k] * cr - w2[2 * k + 1] * ci, t2i = w2[2 * k] * ci + w2[2 * k + 1] * cr;
        const T sr = t1r + t2r, si = t1i + t2i;
        const T restr = Ar - T(0.5) * sr, resti = Ai - T(0.5) * si;
        const T dr = sine * (t1r - t2r), di = sine * (t1i - t2i);
        X[2 * k] = Ar + sr;
        X[2 * k + 1] = Ai + si;
        X[2 * (k + m)] = restr + di;
        X[2 * (k + m) + 1] = resti - dr;
        if (k > 0) {
            X[2 * (m - k)] = restr - di;
            X[2 * (m - k) + 1] = -(resti + dr);
        }
    }
}

// join_thirds undone (RealFft::Plan::inverse_thirds) for bins k ... k + COMPLEX - 1 from k = 1 on:
// from X the packed complex transform's bins Z, scaled by 1/n, and the real one's R, scaled by
// 1/3; w1 and w2 are e^(2πi k/n) and e^(2πi 2k/n). Returns the first k it did not do.
template <class T>
TARKEL_AVX2 std::size_t part_thirds_avx2(const T* X, const T* w1, const T* w2, T* Z, T* R, std::size_t m) {
    using L = Lanes<T>;
    const auto half = L::set(T(0.5)), sine = L::set(std::numbers::sqrt3_v<T> / 2);
    const auto scale = L::set(T(1) / static_cast<T>(3 * m)), third_scale = L::set(T(1) / T(3));
    const auto conj_sign = L::imag_sign(), turn_sign = L::real_sign();
    std::size_t k = 1;
    for (; k + L::COMPLEX - 1 <= m / 2; k += L::COMPLEX) {
        const std::size_t mirrors = m - k - L::COMPLEX + 1;
        const auto y0 = L::load(X + 2 * k), y1 = L::load(X + 2 * (k + m));
        const auto y2 = L::flip(L::load_reversed(X + 2 * mirrors), conj_sign);
        const auto sum = L::add(y1, y2);
        const auto rest = L::fnmadd(sum, half, y0);
        const auto turn = L::flip(L::swap(L::mul(L::sub(y1, y2), sine)), turn_sign);
        const auto u0 = L::add(y0, sum);
        const auto v1 = cmul(L::add(rest, turn), L::load(w1 + 2 * k));
        const auto v2 = cmul(L::sub(rest, turn), L::load(w2 + 2 * k));
        const auto iv1 = L::flip(L::swap(v1), turn_sign);
        L::store(Z + 2 * k, L::mul(scale, L::add(u0, iv1)));
        L::store_reversed(Z + 2 * mirrors, L::flip(L::mul(scale, L::sub(u0, iv1)), conj_sign));
        L::store(R + 2 * k, L::mul(third_scale, v2));
    }
    return k;
}

template <class T>
void part_thirds(const T* X, const T* w1, const T* w2, T* Z, T* R, std::size_t m) {
    const T sine = std::numbers::sqrt3_v<T> / 2;
    const T scale = T(1) / static_cast<T>(3 * m), third_scale = T(1) / T(3);
    const std::size_t last = detail::has_avx2_fma() ? part_thirds_avx2<T>(X, w1, w2, Z, R, m) : 1;
    for (std::size_t k = 0; k <= m / 2; k = k == 0 ? last : k + 1) {
        // Bin 0 of a real signal's spectrum is real; its imaginary part is ignored.
        const T y0r = X[2 * k], y0i = k == 0 ? T(0) : X[2 * k + 1];
        const T y1r = X[2 * (k + m)], y1i = X[2 * (k + m) + 1];
        const T y2r = X[2 * (m - k)], y2i = -X[2 * (m - k) + 1];
        const T sr = y1r + y2r, si = y1i + y2i;
        const T restr = y0r - T(0.5) * sr, resti = y0i - T(0.5) * si;
        const T dr = sine * (y1r - y2r), di = sine * (y1i - y2i);
        const T u0r = y0r + sr, u0i = y0i + si;
        const T u1r = restr - di, u1i = resti + dr, u2r = restr + di, u2i = resti - dr;
        const T v1r = w1[2 * k] * u1r - w1[2 * k + 1] * u1i, v1i = w1[2 * k] * u1i + w1[2 * k + 1] * u1r;
        const T v2r = w2[2 * k] * u2r - w2[2 * k + 1] * u2i, v2i = w2[2 * k] * u2i + w2[2 * k + 1] * u2r;
        Z[2 * k] = scale * (u0r - v1i);
        Z[2 * k + 1] = scale * (u0i + v1r);
        if (k > 0) {
            Z[2 * (m - k)] = scale * (u0r + v1i);
            Z[2 * (m - k) + 1] = scale * (v1r - u0i);
        }
        R[2 * k] = third_scale * v2r;
        R[2 * k + 1] = third_scale * v2i;
    }
}

}  // namespace

template <class T>
struct RealFft<T>::Plan {
    using Complex = std::complex<T>;
    using Core = typename Layout<T>::Core;

    // One direction's shared layout and this plan's runner for it.
    struct Direction {
        std::shared_ptr<const Layout<T>> layout;
        ComplexRunner<T> whole;
    };

    // Both directions at once: a caller on a real-time thread must be able to go either way
    // without a plan being made (and memory allocated) on its first inverse.
    explicit Plan(std::size_t length) : n(length), half(length / 2) {
        make(forward_side, false);
        make(inverse_side, true);
    }

    void make(Direction& side, bool inverse) {
        side.layout = layout_cache<T>().get(n, inverse);
        const Layout<T>& l = *side.layout;
        switch (l.core) {
            case Core::trivial:
                return;
            case Core::odd:
                side.whole.make(n, inverse, l.own.get(), l.chirp.get());
                if (!in) in = std::make_unique<AlignedBuffer<Complex>>(n);
                if (!out) out = std::make_unique<AlignedBuffer<Complex>>(n);
                return;
            case Core::thirds: {
                const std::size_t third = n / 3;
                side.whole.make(third, inverse, l.own.get(), l.chirp.get());
                if (!rest) {
                    rest = std::make_unique<RealFft<T>>(third);
                    in = std::make_unique<AlignedBuffer<Complex>>(third);
                    out = std::make_unique<AlignedBuffer<Complex>>(third);
                    rest_samples.resize(third);
                    rest_bins.resize(third / 2 + 1);
                }
                return;
            }
            case Core::whole:
                side.whole.make(half, inverse, l.own.get(), l.chirp.get());
                if (!in) in = std::make_unique<AlignedBuffer<Complex>>(half);
                if (!out) out = std::make_unique<AlignedBuffer<Complex>>(half);
                return;
        }
    }

    // The complex transform of n/2 points from `in` to `out` in one go.
    void run(Direction& side) { side.whole.run(in->data, out->data); }

    // The complex transform of the samples read as n/2 points, then split_forward.
    void forward(const T* x, Complex* X) {
        // Our own code reads its input unaligned and leaves it alone: no copy.
        const auto* z = reinterpret_cast<const Complex*>(x);
        const T* w = reinterpret_cast<const T*>(forward_side.layout->split.data());
        T* y = reinterpret_cast<T*>(X);
        if (forward_side.whole.own) {
            forward_side.whole.run(z, out->data);
        } else {
            std::copy_n(x, n, reinterpret_cast<T*>(in->data));
            run(forward_side);
        }
        const T* Z = reinterpret_cast<const T*>(out->data);
        y[0] = Z[0] + Z[1];
        y[1] = 0;
        y[2 * half] = Z[0] - Z[1];
        y[2 * half + 1] = 0;
        // Bins 1 ... and their mirrors n/2 - 1 ... in pairs, then those between one at a time.
        const std::size_t paired =
            detail::has_avx2_fma()
                ? split_forward_pairs_avx2<T>(Z + 2, Z + 2 * (half - 1), w + 2, y + 2, y + 2 * (half - 1), half / 2)
                : 0;
        const std::size_t left = half - 1 > 2 * paired ? half - 1 - 2 * paired : 0;
        split_forward(Z + 2 * (1 + paired), Z + 2 * (half - 1 - paired), w + 2 * (1 + paired), y + 2 * (1 + paired),
                      left);
    }

    // The forward pass undone (split_inverse), then the complex inverse of n/2 points.
    void inverse(const Complex* X, T* x) {
        const T* y = reinterpret_cast<const T*>(X);
        const T* w = reinterpret_cast<const T*>(inverse_side.layout->split.data());
        // Bin 0, then bins 1 ... and their mirrors n/2 - 1 ... in pairs, then those between.
        T* Z = reinterpret_cast<T*>(in->data);
        split_inverse(y, w, Z, half, 0, 1);
        const std::size_t paired = detail::has_avx2_fma() ? split_inverse_pairs_avx2<T>(y, w, Z + 2, Z + 2 * (half - 1),
                                                                                        half, 1, (half - 1) / 2)
                                                          : 0;
        split_inverse(y, w, Z + 2 * (1 + paired), half, 1 + paired, half - paired);
        // Written straight into x where the transform takes an unaligned output.
        if (inverse_side.whole.own) {
            inverse_side.whole.run(in->data, reinterpret_cast<Complex*>(x));
        } else {
            run(inverse_side);
            std::copy_n(reinterpret_cast<const T*>(out->data), n, x);
        }
    }

    // An odd length split in thirds (thirds_fit): z[j] = x[3j] + i x[3j + 1] and r[j] = x[3j + 2],
    // m = n/3 of each, transformed; the spectra of the samples 3j and 3j + 1 come apart from Z as
    // A[k] = (Z[k] + conj Z[m - k]) / 2 and B[k] = -i (Z[k] - conj Z[m - k]) / 2, that of 3j + 2
    // is R, and X[k + lm] for l < 3 is the radix-3 butterfly of A[k], w^k B[k] and w^2k R[k]
    // (w = e^(-2πi/n)): for k <= m/2 its first two outputs are bins k and k + m, its third bin
    // 2m + k, whose mirror is bin m - k; so every bin up to n/2 comes once.
    void forward_thirds(const T* x, Complex* X) {
        const std::size_t third = n / 3;
        T* z = reinterpret_cast<T*>(in->data);
        for (std::size_t j = 0; j < third; ++j) {
            z[2 * j] = x[3 * j];
            z[2 * j + 1] = x[3 * j + 1];
            rest_samples[j] = x[3 * j + 2];
        }
        forward_side.whole.run(in->data, out->data);
        rest->forward(rest_samples, rest_bins);
        const auto& w = forward_side.layout->split;
        join_thirds<T>(reinterpret_cast<const T*>(out->data), reinterpret_cast<const T*>(rest_bins.data()),
                       reinterpret_cast<const T*>(w.data()), reinterpret_cast<const T*>(w.data() + w.size() / 2),
                       reinterpret_cast<T*>(X), third);
    }

    // forward_thirds undone: from bins k, k + m and the mirror of 2m + k the inverse radix-3
    // butterfly gives A[k], w^k B[k] and w^2k R[k] (w = e^(2πi/n) now), scaled by 1/n; Z[k] and
    // Z[m - k] follow from A and B, and their inverse is x[3j] + i x[3j + 1]; R, scaled by 1/3 for
    // the real inverse's own 1/m, gives x[3j + 2].
    void inverse_thirds(const Complex* X, T* x) {
        const std::size_t third = n / 3;
        const auto& w = inverse_side.layout->split;
        part_thirds<T>(reinterpret_cast<const T*>(X), reinterpret_cast<const T*>(w.data()),
                       reinterpret_cast<const T*>(w.data() + w.size() / 2), reinterpret_cast<T*>(in->data),
                       reinterpret_cast<T*>(rest_bins.data()), third);
        inverse_side.whole.run(in->data, out->data);
        rest->inverse(rest_bins, rest_samples);
        const T* z = reinterpret_cast<const T*>(out->data);
        for (std::size_t j = 0; j < third; ++j) {
            x[3 * j] = z[2 * j];
            x[3 * j + 1] = z[2 * j + 1];
            x[3 * j + 2] = rest_samples[j];
        }
    }

    // An odd length has no split pass: its samples go in as n complex points, the first n/2 + 1
    // bins come out.
    void forward_odd(const T* x, Complex* X) {
        if (forward_side.layout->core == Core::thirds) {
            forward_thirds(x, X);
            return;
        }
        Complex* z = in->data;
        for (std::size_t j = 0; j < n; ++j) z[j] = Complex(x[j], 0);
        run(forward_side);
        std::copy_n(out->data, half + 1, X);
    }

    // The whole spectrum from its half, X[n - k] = conj X[k], bin 0 real; the real parts of its
    // transform scaled by 1/n.
    void inverse_odd(const Complex* X, T* x) {
        if (inverse_side.layout->core == Core::thirds) {
            inverse_thirds(X, x);
            return;
        }
        Complex* z = in->data;
        z[0] = Complex(X[0].real(), 0);
        for (std::size_t k = 1; k <= half; ++k) {
            z[k] = X[k];
            z[n - k] = std::conj(X[k]);
        }
        run(inverse_side);
        const T scale = T(1) / static_cast<T>(n);
        for (std::size_t j = 0; j < n; ++j) x[j] = out->data[j].real() * scale;
    }

    std::size_t n;
    std::size_t half;
    Direction forward_side, inverse_side;
    std::unique_ptr<AlignedBuffer<Complex>> in, out;
    // The thirds' real transform of n/3 points, its samples and bins.
    std::unique_ptr<RealFft<T>> rest;
    std::vector<T> rest_samples;
    std::vector<Complex> rest_bins;
};

template <class T>
RealFft<T>::RealFft(std::size_t n) {
    if (n == 0) throw InvalidArgument("a real FFT needs a length of at least 1");
    if (n > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw InvalidArgument("a real FFT of " + std::to_string(n) + " samples is too long");
    plan_ = std::make_unique<Plan>(n);
}

template <class T>
RealFft<T>::~RealFft() = default;
template <class T>
RealFft<T>::RealFft(RealFft&&) noexcept = default;
template <class T>
RealFft<T>& RealFft<T>::operator=(RealFft&&) noexcept = default;

template <class T>
std::size_t RealFft<T>::size() const noexcept {
    return plan_->n;
}

template <class T>
std::size_t RealFft<T>::bins() const noexcept {
    return plan_->n / 2 + 1;
}

template <class T>
void RealFft<T>::forward(std::span<const T> in, std::span<std::complex<T>> out) {
    Plan& p = *plan_;
    if (in.size() != p.n || out.size() != p.n / 2 + 1)
        throw InvalidArgument("a real FFT of " + std::to_string(p.n) + " points takes " + std::to_string(p.n) +
                              " samples into " + std::to_string(p.n / 2 + 1) + " bins, got " +
                              std::to_string(in.size()) + " into " + std::to_string(out.size()));
    if (p.n == 1) {
        out[0] = std::complex<T>(in[0], 0);
        return;
    }
    if (p.n % 2 != 0) {
        p.forward_odd(in.data(), out.data());
        return;
    }
    p.forward(in.data(), out.data());
}

template <class T>
void RealFft<T>::inverse(std::span<const std::complex<T>> in, std::span<T> out) {
    Plan& p = *plan_;
    if (in.size() != p.n / 2 + 1 || out.size() != p.n)
        throw InvalidArgument("an inverse real FFT of " + std::to_string(p.n) + " points takes " +
                              std::to_string(p.n / 2 + 1) + " bins into " + std::to_string(p.n) + " samples, got " +
                              std::to_string(in.size()) + " into " + std::to_string(out.size()));
    if (p.n == 1) {
        out[0] = in[0].real();
        return;
    }
    if (p.n % 2 != 0) {
        p.inverse_odd(in.data(), out.data());
        return;
    }
    p.inverse(in.data(), out.data());
}

template class RealFft<float>;
template class RealFft<double>;

// The plans of the last few lengths this thread transformed, the latest first. A caller working
// through one signal uses one or two lengths over and over; a plan holds about 3n/2 complex
// values, so the few kept stay small next to the signals themselves. Held by pointer, so that a
// plan handed out stays where it is while the list is reordered.
RealFft<double>& thread_real_fft(std::size_t n) {
    constexpr std::size_t KEPT = 4;
    thread_local std::vector<std::unique_ptr<RealFft<double>>> plans;
    const auto found = std::find_if(plans.begin(), plans.end(), [n](const auto& p) { return p->size() == n; });
    if (found != plans.end()) {
        std::rotate(plans.begin(), found, found + 1);
        return *plans.front();
    }
    auto plan = std::make_unique<RealFft<double>>(n);
    if (plans.size() == KEPT) plans.pop_back();
    plans.insert(plans.begin(), std::move(plan));
    return *plans.front();
}

std::vector<std::complex<double>> rfft(std::span<const double> x, std::size_t n) {
    RealFft<double>& fft = thread_real_fft(n);
    std::vector<std::complex<double>> out(fft.bins());
    if (x.size() == n) {
        fft.forward(x, out);
        return out;
    }
    std::vector<double> padded(n, 0.0);
    std::copy_n(x.begin(), std::min(n, x.size()), padded.begin());
    fft.forward(padded, out);
    return out;
}

std::vector<double> irfft(std::span<const std::complex<double>> spectrum, std::size_t n) {
    RealFft<double>& fft = thread_real_fft(n);
    std::vector<double> out(n);
    if (spectrum.size() == fft.bins()) {
        fft.inverse(spectrum, out);
        return out;
    }
    std::vector<std::complex<double>> bins(fft.bins());
    std::copy_n(spectrum.begin(), std::min(bins.size(), spectrum.size()), bins.begin());
    fft.inverse(bins, out);
    return out;
}

}  // namespace tarkel::signal
