#include "signal/real_fft.h"

#include "signal/complex_lanes.h"
#include "signal/cpu_features.h"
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

// av_tx has fast plans for powers of two up to 2^17 points and for their products with 3, 5, 7, 9
// and 15 up to the same length; for any other length, a longer power of two included, it takes a
// transform of quadratic cost (minutes at 2^18 points), and its products past 2^17 points come out
// wrong (3 · 2^16 and 5 · 2^15 among them), some reading past their buffers.
constexpr std::size_t LONGEST_AV_TX = std::size_t{1} << 17;

// The power of two in `points` and what is left of it.
std::pair<std::size_t, std::size_t> split_power_of_two(std::size_t points) {
    std::size_t power_of_two = 1;
    while (points % 2 == 0) {
        points /= 2;
        power_of_two *= 2;
    }
    return {power_of_two, points};
}

bool small_odd_factor(std::size_t points) {
    const std::size_t odd = split_power_of_two(points).second;
    return odd == 1 || odd == 3 || odd == 5 || odd == 7 || odd == 9 || odd == 15;
}

bool av_tx_is_fast(std::size_t points) { return points >= 2 && points <= LONGEST_AV_TX && small_odd_factor(points); }

// Longer lengths that are still a power of two times a small odd factor: the transform of
// N = N1 * N2 points runs as N2 transforms of N1 points and N1 of N2 points, each short enough.
bool four_step_fits(std::size_t points) { return points > LONGEST_AV_TX && small_odd_factor(points); }

bool is_power_of_two(std::size_t points) { return points != 0 && (points & (points - 1)) == 0; }

// Single precision on our own code: av_tx's SIMD code covers its powers of two only, its other
// lengths run in scalar code.
bool float_on_own_code(std::size_t points) { return detail::is_smooth(points) && !is_power_of_two(points); }

// A length of a single factor two beside its odd ones: its odd passes take two complex values a
// register, which double precision's registers hold and single's (four) do not, so single
// precision runs them in double (44100 points: 3.2x FFTW's time in single, 1.4x through double).
bool fills_double_only(std::size_t points) {
    const auto [power_of_two, odd] = split_power_of_two(points);
    return power_of_two == 2 && odd > 1;
}

template <class T>
struct AvTypes;
template <>
struct AvTypes<float> {
    using Complex = AVComplexFloat;
    static constexpr AVTXType FFT = AV_TX_FLOAT_FFT;
};
template <>
struct AvTypes<double> {
    using Complex = AVComplexDouble;
    static constexpr AVTXType FFT = AV_TX_DOUBLE_FFT;
};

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

// The convolution's length for a chirp-z transform: the shortest power of two, or three or five
// times one, of at least `least` points. Those run on our radix-8 passes in registers; a smooth
// length of many odd factors, though shorter, takes passes in scalars and runs several times
// longer.
std::size_t convolution_length(std::size_t least) {
    std::size_t best = std::numeric_limits<std::size_t>::max();
    for (const std::size_t odd : {1, 3, 5}) {
        std::size_t length = odd;
        while (length < least) length *= 2;
        best = std::min(best, length);
    }
    return best;
}

// The complex DFT of any length N as a cyclic convolution (Bluestein's chirp-z): since
// jk = (j^2 + k^2 - (k - j)^2) / 2, X[k] = c[k] · sum over j of (x[j] c[j]) conj(c[k - j]) with the
// chirp c[j] = e^(∓πi j^2/N), and the sum is the convolution of M >= 2N - 1 points that our own code
// runs (convolution_length). So a length with a large prime factor costs a few transforms of about twice
// its length, not the N^2 products of a direct sum. The chirp's angles come from j^2 mod 2N in
// integers, exact at any length; the kernel's spectrum is made in double precision, scaled by 1/M
// so that the convolution's inverse needs no pass of its own.
template <class T>
struct Chirp {
    using Complex = std::complex<T>;

    Chirp(std::size_t length, bool inverse)
        : points(length), m(convolution_length(2 * length - 1)), forward(m, false), backward(m, true) {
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
        kernel.resize(m);
        const double scale = 1.0 / static_cast<double>(m);
        for (std::size_t k = 0; k < m; ++k) kernel[k] = to<T>(kernel_bins[k] * scale);
    }

    [[nodiscard]] std::size_t bytes() const { return (chirp.size() + kernel.size()) * sizeof(Complex); }

    // out[k] for k < N from in[j], j < N; `a`, `b` and `work` hold M values each.
    void run(const Complex* in, Complex* out, Complex* a, Complex* b, Complex* work) const {
        const T* c = reinterpret_cast<const T*>(chirp.data());
        const T* x = reinterpret_cast<const T*>(in);
        T* ap = reinterpret_cast<T*>(a);
        // On the parts: std::complex's product would test every result for NaN.
        for (std::size_t j = 0; j < points; ++j) {
            const T xr = x[2 * j], xi = x[2 * j + 1], cr = c[2 * j], ci = c[2 * j + 1];
            ap[2 * j] = xr * cr - xi * ci;
            ap[2 * j + 1] = xr * ci + xi * cr;
        }
        std::fill(a + points, a + m, Complex{});
        forward.run(a, b, work);
        const T* kp = reinterpret_cast<const T*>(kernel.data());
        T* bp = reinterpret_cast<T*>(b);
        for (std::size_t k = 0; k < m; ++k) {
            const T br = bp[2 * k], bi = bp[2 * k + 1], kr = kp[2 * k], ki = kp[2 * k + 1];
            bp[2 * k] = br * kr - bi * ki;
            bp[2 * k + 1] = br * ki + bi * kr;
        }
        backward.run(b, a, work);
        T* y = reinterpret_cast<T*>(out);
        for (std::size_t k = 0; k < points; ++k) {
            const T ar = ap[2 * k], ai = ap[2 * k + 1], cr = c[2 * k], ci = c[2 * k + 1];
            y[2 * k] = ar * cr - ai * ci;
            y[2 * k + 1] = ar * ci + ai * cr;
        }
    }

    std::size_t points;           // N
    std::size_t m;                // the convolution's length
    std::vector<Complex> chirp;   // c[j], j < N
    std::vector<Complex> kernel;  // the spectrum of conj(c) laid out cyclically over M, over M
    detail::StockhamFft<T> forward, backward;
};

// What does not change once made for a length, a precision and a direction: shared by every
// transform of that kind through the plan cache, read by any number of threads at once.
template <class T>
struct Layout {
    using Complex = std::complex<T>;
    // whole: a complex transform of n/2 points and the split pass; odd: one of n points.
    enum class Core { trivial, whole, four_step, odd };

    Layout(std::size_t length, bool inverse_direction) : n(length), half(length / 2), inverse(inverse_direction) {
        if (n == 1) {
            core = Core::trivial;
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
        const bool own_whole = std::is_same_v<T, double> ? detail::is_smooth(half) : float_on_own_code(half);
        // One more than the pass uses: the vector code reads a part past its last pair.
        split.resize(half + 1);
        for (std::size_t k = 0; k <= half; ++k) split[k] = to<T>(detail::unit_root(k, n, false));
        // Our own code takes its lengths whole: its radix-8 passes stream the data fewer times than
        // the four-step's gathers and scatters do.
        if (four_step_fits(half) && !own_whole) {
            core = Core::four_step;
            // The second length as long as the short transforms go, the first as short as that
            // leaves: two points at 2^18, four at 2^19, a direct DFT over as few rows as that.
            // av_tx's single precision takes about twice as long a point at 2^16 as at 2^13, whose
            // transform and its output stay in the second-level cache: there the first length grows
            // to as many rows as keep them at least 2^13 points, up to COLUMN_ROWS, whose column
            // transforms keep a cache line of every row in the first-level cache.
            n1 = 1;
            while (half / n1 > LONGEST_AV_TX) n1 *= 2;
            if constexpr (std::is_same_v<T, float>)
                while (n1 < COLUMN_ROWS && half / n1 > SHORT_ROWS) n1 *= 2;
            n2 = half / n1;
            pitch = n2 + ROW_PAD;
            columns_in_cache = std::is_same_v<T, float> && n1 > DIRECT_ROWS && n1 <= COLUMN_ROWS && n2 % COLUMNS == 0 &&
                               detail::has_avx2_fma();
            if (columns_in_cache) {
                column_roots.resize(n1);
                for (std::size_t k = 0; k < n1; ++k) column_roots[k] = to<T>(detail::unit_root(k, n1, inverse));
                coarse_steps.resize(n2 / COLUMNS * n1);
                for (std::size_t j2 = 0; j2 < n2; j2 += COLUMNS)
                    for (std::size_t k1 = 0; k1 < n1; ++k1)
                        coarse_steps[j2 / COLUMNS * n1 + k1] = to<T>(detail::unit_root(j2 * k1, half, inverse));
                fine_steps.resize(n1 * COLUMNS);
                for (std::size_t k1 = 0; k1 < n1; ++k1)
                    for (std::size_t b = 0; b < COLUMNS; ++b)
                        fine_steps[k1 * COLUMNS + b] = to<T>(detail::unit_root(b * k1, half, inverse));
            } else {
                steps.resize(half);
                for (std::size_t k1 = 0; k1 < n1; ++k1)
                    for (std::size_t j2 = 0; j2 < n2; ++j2)
                        steps[k1 * n2 + j2] = to<T>(detail::unit_root(j2 * k1, half, inverse));
            }
            if (n1 <= DIRECT_ROWS) {
                roots.resize(n1 * n1);
                for (std::size_t j1 = 0; j1 < n1; ++j1)
                    for (std::size_t k1 = 0; k1 < n1; ++k1)
                        roots[j1 * n1 + k1] = to<T>(detail::unit_root(j1 * k1, n1, inverse));
            }
            if constexpr (std::is_same_v<T, double>) {
                if (n1 > DIRECT_ROWS) own1 = std::make_unique<detail::StockhamFft<T>>(n1, inverse);
                if (is_power_of_two(n2)) own2 = std::make_unique<detail::StockhamFft<T>>(n2, inverse);
            }
            return;
        }
        core = Core::whole;
        if (own_whole && std::is_same_v<T, float> && fills_double_only(half))
            wide = std::make_unique<detail::StockhamFft<double>>(half, inverse);
        else if (own_whole)
            own = std::make_unique<detail::StockhamFft<T>>(half, inverse);
        else if (!av_tx_is_fast(half))
            chirp = std::make_unique<Chirp<T>>(half, inverse);
    }

    // About what the tables take: our own code keeps about one twiddle a point.
    [[nodiscard]] std::size_t bytes() const {
        std::size_t points =
            split.size() + steps.size() + roots.size() + column_roots.size() + coarse_steps.size() + fine_steps.size();
        for (const auto* o : {own.get(), own1.get(), own2.get()})
            if (o) points += o->size();
        if (chirp) points += 2 * chirp->m;  // its own code's twiddles
        return points * sizeof(Complex) + (chirp ? chirp->bytes() : 0) +
               (wide ? wide->size() * sizeof(std::complex<double>) : 0);
    }

    std::size_t n;
    std::size_t half;
    bool inverse;
    Core core = Core::whole;
    std::vector<Complex> split;  // e^(-2πi k/n) for k <= n/2: the split pass's twiddles
    // The four-step's first transforms of up to this many points run as a direct DFT of the rows.
    static constexpr std::size_t DIRECT_ROWS = 8;
    static constexpr std::size_t SHORT_ROWS = std::size_t{1} << 13;
    // The most rows the single-precision column transforms take (column_transforms_avx2).
    static constexpr std::size_t COLUMN_ROWS = 64;
    // The four-step's rows lie a cache line further apart than their length: rows a power of two
    // apart would all fall in one set of the caches, and reading many of them side by side would
    // evict the lines the next block of columns reads again.
    static constexpr std::size_t ROW_PAD = 64 / sizeof(Complex);
    // The four-step's first transforms past a direct DFT take this many columns at a time, a
    // cache line of each row; n2 is a multiple of it there.
    static constexpr std::size_t COLUMNS = 8;
    std::size_t n1 = 0, n2 = 0;  // the four-step's lengths, n/2 = n1 * n2
    std::size_t pitch = 0;       // from one row of its matrices to the next
    std::vector<Complex> steps;  // e^(∓2πi j2 k1 / (n/2)), row k1 of n2
    std::vector<Complex> roots;  // e^(∓2πi j1 k1 / n1), row j1 of n1: the direct DFT's
    // The first transforms of single precision past a direct DFT run in the first-level cache
    // (column_transforms_avx2) on processors with AVX2 and FMA. Their twiddles come as the product
    // of a coarse one for each block of COLUMNS columns and a fine one within the block, in place
    // of steps: a table of n/2 values read once a transform costs as much memory traffic as the
    // transform's own data, an eighth of it and a few lines stay in the caches.
    bool columns_in_cache = false;
    std::vector<Complex> column_roots;  // e^(∓2πi k / n1): the column transforms' twiddles
    std::vector<Complex> coarse_steps;  // e^(∓2πi j2 k1 / (n/2)) for j2 a multiple of COLUMNS, block by block
    std::vector<Complex> fine_steps;    // e^(∓2πi b k1 / (n/2)) for b < COLUMNS, row k1 by row
    std::unique_ptr<detail::StockhamFft<T>> own, own1, own2;
    std::unique_ptr<Chirp<T>> chirp;                    // for the lengths neither av_tx nor our code takes whole
    std::unique_ptr<detail::StockhamFft<double>> wide;  // single precision run in double (fills_double_only)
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
// its shared plan, av_tx runs on a context of this runner's own (av_tx keeps scratch in some).
template <class T>
struct ComplexRunner {
    using Complex = std::complex<T>;

    void make(std::size_t points, bool inverse, const detail::StockhamFft<T>* shared,
              const Chirp<T>* shared_chirp = nullptr, const detail::StockhamFft<double>* shared_wide = nullptr) {
        own = shared;
        chirp = shared_chirp;
        wide = shared_wide;
        if (own) {
            work = std::make_unique<AlignedBuffer<Complex>>(points);
            return;
        }
        if (wide) {
            wide_work.resize(3 * points);
            return;
        }
        if (chirp) {
            work = std::make_unique<AlignedBuffer<Complex>>(3 * chirp->m);
            return;
        }
        const T scale = 1;
        if (av_tx_init(&tx.context, &tx.run, AvTypes<T>::FFT, inverse ? 1 : 0, static_cast<int>(points), &scale, 0) < 0)
            throw InvalidArgument("no FFT plan for " + std::to_string(points) + " points");
    }

    void run(const Complex* in, Complex* out) {
        if (own) {
            own->run(in, out, work->data);
            return;
        }
        if (chirp) {
            chirp->run(in, out, work->data, work->data + chirp->m, work->data + 2 * chirp->m);
            return;
        }
        if (wide) {
            const std::size_t points = wide->size();
            std::complex<double>* x = wide_work.data();
            for (std::size_t i = 0; i < points; ++i) x[i] = {in[i].real(), in[i].imag()};
            wide->run(x, x + points, x + 2 * points);
            for (std::size_t i = 0; i < points; ++i) out[i] = to<T>(x[points + i]);
            return;
        }
        tx.run(tx.context, out, const_cast<Complex*>(in),
               static_cast<std::ptrdiff_t>(sizeof(typename AvTypes<T>::Complex)));
    }

    const detail::StockhamFft<T>* own = nullptr;
    const Chirp<T>* chirp = nullptr;
    const detail::StockhamFft<double>* wide = nullptr;
    std::unique_ptr<AlignedBuffer<Complex>> work;
    std::vector<std::complex<double>> wide_work;  // the wide transform's input, output and scratch
    TxContext tx;
};

// The split passes below for processors with AVX2 and FMA: the same formulas, bins k and
// k + 1 (double) or k ... k + 3 (float) at once, the mirrored bins n/2 - k read as one vector and
// turned round. They leave the first bin and the few that do not fill a register to the scalar
// loop: they return the first k they did not do.

TARKEL_AVX2 inline __m256d cmul(__m256d a, __m256d w) {
    return _mm256_fmaddsub_pd(_mm256_movedup_pd(a), w,
                              _mm256_mul_pd(_mm256_permute_pd(a, 0xF), _mm256_permute_pd(w, 0x5)));
}

TARKEL_AVX2 inline __m256 cmul(__m256 a, __m256 w) {
    return _mm256_fmaddsub_ps(_mm256_moveldup_ps(a), w,
                              _mm256_mul_ps(_mm256_movehdup_ps(a), _mm256_permute_ps(w, 0xB1)));
}

using detail::Lanes;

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
// taking one shuffle as in split_forward_avx2.
template <class T>
TARKEL_AVX2 std::size_t split_inverse_avx2(const T* y, const T* w, T* Z, std::size_t half) {
    using L = Lanes<T>;
    const auto conj_sign = L::imag_sign();
    // 1/(n/2) halved: exact, as halving is.
    const auto scale = L::set(T(0.5) * (T(1) / static_cast<T>(half)));
    std::size_t k = 1;
    for (; k + L::COMPLEX <= half; k += L::COMPLEX) {
        const auto a = L::load(y + 2 * k);
        const auto b = L::flip(L::load_reversed(y + 2 * (half - k - L::COMPLEX + 1)), conj_sign);
        const auto d = L::sub(a, b);
        // i conj(w) d = (w_i d_r - w_r d_i, w_i d_i + w_r d_r)
        const auto q = L::fmaddsub(d, L::imag_parts(w + 2 * k), L::mul(L::swap(d), L::real_parts(w + 2 * k)));
        L::store(Z + 2 * k, L::mul(scale, L::add(L::add(a, b), q)));
    }
    return k;
}

// The four-step's direct DFT of its few rows (RealFft::Plan::direct_rows) for columns j2 ... side
// by side; returns the first column it did not do. The term of row 0 has the root 1 and is taken as
// it is.
template <class T>
TARKEL_AVX2 std::size_t direct_rows_avx2(const T* z, const T* roots, const T* steps, T* a, std::size_t n1,
                                         std::size_t n2, std::size_t pitch) {
    using L = Lanes<T>;
    typename L::V v[8];
    std::size_t j2 = 0;
    for (; j2 + L::COMPLEX <= n2; j2 += L::COMPLEX) {
        for (std::size_t j1 = 0; j1 < n1; ++j1) v[j1] = L::load(z + 2 * (n2 * j1 + j2));
        for (std::size_t k1 = 0; k1 < n1; ++k1) {
            auto sum = v[0];
            for (std::size_t j1 = 1; j1 < n1; ++j1)
                sum = L::add(sum, cmul(v[j1], L::broadcast(roots + 2 * (j1 * n1 + k1))));
            L::store(a + 2 * (pitch * k1 + j2), cmul(sum, L::load(steps + 2 * (k1 * n2 + j2))));
        }
    }
    return j2;
}

// direct_rows_avx2 for two, four or eight rows as a butterfly: their roots are ±1, ±i and
// (±1 ± i)/√2, so the twiddles are the only full products, and row 0's are 1.
template <class T>
TARKEL_AVX2 std::size_t butterfly_rows_avx2(const T* z, const T* steps, T* a, std::size_t n1, std::size_t n2,
                                            std::size_t pitch, bool inverse) {
    using L = Lanes<T>;
    // v turned a quarter by -i forward, (v_i, -v_r), or by +i inverse, (-v_i, v_r).
    const auto turn_sign = inverse ? L::real_sign() : L::imag_sign();
    std::size_t j2 = 0;
    for (; j2 + L::COMPLEX <= n2; j2 += L::COMPLEX) {
        typename L::V y[8];
        for (std::size_t j = 0; j < n1; ++j) y[j] = L::load(z + 2 * (j * n2 + j2));
        if (n1 == 2) {
            const auto sum = L::add(y[0], y[1]);
            y[1] = L::sub(y[0], y[1]);
            y[0] = sum;
        } else if (n1 == 4) {
            detail::dft4_lanes<T>(y, turn_sign);
        } else {
            detail::dft8_lanes<T>(y, turn_sign);
        }
        L::store(a + 2 * j2, y[0]);
        for (std::size_t k1 = 1; k1 < n1; ++k1)
            L::store(a + 2 * (pitch * k1 + j2), cmul(y[k1], L::load(steps + 2 * (k1 * n2 + j2))));
    }
    return j2;
}

// The four-step's first transforms in single precision past a butterfly of registers
// (RealFft::Plan::four_step_rows), eight columns side by side: a cache line of each of the n1 rows
// goes into a buffer that stays in the first-level cache, is transformed there by decimation in
// frequency (radix-4 passes, a radix-2 one first for an odd power of two), which leaves the value
// of row k1 at the bit-reversed place of k1, and goes out to row k1 of `a` times its twiddles.
// Takes the layouts that say columns_in_cache.
TARKEL_AVX2 void column_transforms_avx2(const std::complex<float>* input, const Layout<float>& l,
                                        std::complex<float>* output) {
    using L = Lanes<float>;
    const std::size_t n1 = l.n1, n2 = l.n2, pitch = l.pitch;
    const auto* z = reinterpret_cast<const float*>(input);
    const auto* roots = reinterpret_cast<const float*>(l.column_roots.data());
    const auto* coarse = reinterpret_cast<const float*>(l.coarse_steps.data());
    const auto* fine = reinterpret_cast<const float*>(l.fine_steps.data());
    auto* a = reinterpret_cast<float*>(output);
    constexpr std::size_t COLUMNS = Layout<float>::COLUMNS;
    constexpr std::size_t WIDE = COLUMNS / L::COMPLEX;  // registers a row
    constexpr std::size_t MOST = Layout<float>::COLUMN_ROWS;
    std::size_t bits = 0;
    while ((std::size_t{1} << bits) < n1) ++bits;
    std::size_t reversed_row[MOST];
    for (std::size_t i = 0; i < n1; ++i) {
        std::size_t r = 0;
        for (std::size_t b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
        reversed_row[i] = r;
    }
    const auto turn_sign = l.inverse ? L::real_sign() : L::imag_sign();
    __m256 v[MOST][WIDE];
    for (std::size_t j2 = 0; j2 < n2; j2 += COLUMNS) {
        // The rows lie too far apart for the processor to see their streams: the next block's
        // lines are asked for while this block is transformed.
        for (std::size_t j1 = 0; j1 < n1; ++j1) {
            const float* row = z + 2 * (n2 * j1 + j2);
            for (std::size_t h = 0; h < WIDE; ++h) v[j1][h] = L::load(row + 2 * L::COMPLEX * h);
            if (j2 + COLUMNS < n2) _mm_prefetch(reinterpret_cast<const char*>(row + 2 * COLUMNS), _MM_HINT_T0);
        }
        std::size_t quarter = n1 / 4;
        if (bits % 2 == 1) {
            const std::size_t span = n1 / 2;
            for (std::size_t k = 0; k < span; ++k)
                for (std::size_t h = 0; h < WIDE; ++h) {
                    const auto x = v[k][h], y = v[k + span][h];
                    v[k][h] = L::add(x, y);
                    v[k + span][h] = k == 0 ? L::sub(x, y) : cmul(L::sub(x, y), L::broadcast(roots + 2 * k));
                }
            quarter = n1 / 8;
        }
        for (; quarter >= 1; quarter /= 4) {
            const std::size_t step = n1 / (4 * quarter);
            for (std::size_t start = 0; start < n1; start += 4 * quarter)
                for (std::size_t k = 0; k < quarter; ++k) {
                    __m256(&p)[WIDE] = v[start + k];
                    __m256(&q)[WIDE] = v[start + k + quarter];
                    __m256(&r)[WIDE] = v[start + k + 2 * quarter];
                    __m256(&s)[WIDE] = v[start + k + 3 * quarter];
                    for (std::size_t h = 0; h < WIDE; ++h) {
                        const auto sum02 = L::add(p[h], r[h]), diff02 = L::sub(p[h], r[h]);
                        const auto sum13 = L::add(q[h], s[h]);
                        const auto turned13 = L::flip(L::swap(L::sub(q[h], s[h])), turn_sign);
                        p[h] = L::add(sum02, sum13);
                        q[h] = L::sub(sum02, sum13);
                        r[h] = L::add(diff02, turned13);
                        s[h] = L::sub(diff02, turned13);
                        if (k != 0) {
                            q[h] = cmul(q[h], L::broadcast(roots + 2 * (2 * k * step)));
                            r[h] = cmul(r[h], L::broadcast(roots + 2 * (k * step)));
                            s[h] = cmul(s[h], L::broadcast(roots + 2 * (3 * k * step)));
                        }
                    }
                }
        }
        for (std::size_t i = 0; i < n1; ++i) {
            const std::size_t k1 = reversed_row[i];
            float* row = a + 2 * (pitch * k1 + j2);
            if (k1 == 0) {
                for (std::size_t h = 0; h < WIDE; ++h) L::store(row + 2 * L::COMPLEX * h, v[i][h]);
                continue;
            }
            const auto block = L::broadcast(coarse + 2 * (j2 / COLUMNS * n1 + k1));
            for (std::size_t h = 0; h < WIDE; ++h) {
                const auto w = cmul(L::load(fine + 2 * (k1 * COLUMNS + L::COMPLEX * h)), block);
                L::store(row + 2 * L::COMPLEX * h, cmul(v[i][h], w));
            }
        }
    }
}

// Bins X[n1·k2] ... of the four-step's rows (RealFft::Plan::gather_bins) for two rows or a
// multiple of four of single precision, two columns' bins at a time: the rows' values side by side are turned
// into the bins' order by 64-bit unpacks. Returns how many of the `count` it did.
TARKEL_AVX2 std::size_t gather_rows_avx2(const float* c, std::size_t n1, std::size_t pitch, std::size_t k2,
                                         std::size_t count, float* to) {
    std::size_t i = 0;
    if (n1 % 4 == 0) {
        // For each four rows g ... g + 3, (r_g[k2], r_g[k2+1] | r_g+2[k2], r_g+2[k2+1]) and the same
        // of rows g + 1 and g + 3: their unpacks are bins n1·k2 + g ... n1·k2 + g + 3 and the same
        // of the next column.
        for (; i + 2 * n1 <= count; i += 2 * n1, k2 += 2)
            for (std::size_t g = 0; g < n1; g += 4) {
                const float* r = c + 2 * (g * pitch + k2);
                const __m256d a = _mm256_castps_pd(
                    _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(r)), _mm_loadu_ps(r + 4 * pitch), 1));
                const __m256d b = _mm256_castps_pd(_mm256_insertf128_ps(
                    _mm256_castps128_ps256(_mm_loadu_ps(r + 2 * pitch)), _mm_loadu_ps(r + 6 * pitch), 1));
                _mm256_storeu_ps(to + 2 * (i + g), _mm256_castpd_ps(_mm256_unpacklo_pd(a, b)));
                _mm256_storeu_ps(to + 2 * (i + n1 + g), _mm256_castpd_ps(_mm256_unpackhi_pd(a, b)));
            }
    } else if (n1 == 2) {
        for (; i + 8 <= count; i += 8, k2 += 4) {
            const __m256d a = _mm256_castps_pd(_mm256_loadu_ps(c + 2 * k2));
            const __m256d b = _mm256_castps_pd(_mm256_loadu_ps(c + 2 * (pitch + k2)));
            const __m256d lo = _mm256_unpacklo_pd(a, b), hi = _mm256_unpackhi_pd(a, b);
            _mm256_storeu_ps(to + 2 * i, _mm256_castpd_ps(_mm256_permute2f128_pd(lo, hi, 0x20)));
            _mm256_storeu_ps(to + 2 * i + 8, _mm256_castpd_ps(_mm256_permute2f128_pd(lo, hi, 0x31)));
        }
    }
    return i;
}

}  // namespace

template <class T>
struct RealFft<T>::Plan {
    using Complex = std::complex<T>;
    using Core = typename Layout<T>::Core;
    // Columns the four-step gathers at once: a cache line of each row read serves them all.
    static constexpr std::size_t BLOCK = Layout<T>::COLUMNS;
    // Bins the four-step's split pass gathers at once, and as many of their mirrors.
    static constexpr std::size_t SPLIT_BLOCK = 256;

    // One direction's shared layout and this plan's runners for it.
    struct Direction {
        std::shared_ptr<const Layout<T>> layout;
        ComplexRunner<T> whole, first, second;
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
        if (l.core == Core::odd) {
            side.whole.make(n, inverse, l.own.get(), l.chirp.get());
            if (!in) in = std::make_unique<AlignedBuffer<Complex>>(n);
            if (!out) out = std::make_unique<AlignedBuffer<Complex>>(n);
            return;
        }
        if (l.core == Core::whole) {
            side.whole.make(half, inverse, l.own.get(), l.chirp.get(), l.wide.get());
        } else if (l.core == Core::four_step) {
            if (l.n1 > Layout<T>::DIRECT_ROWS) side.first.make(l.n1, inverse, l.own1.get());
            side.second.make(l.n2, inverse, l.own2.get());
            if (!matrix) {
                matrix = std::make_unique<AlignedBuffer<Complex>>(l.n1 * l.pitch);
                rows = std::make_unique<AlignedBuffer<Complex>>(l.n1 * l.pitch);
                block_in = std::make_unique<AlignedBuffer<Complex>>(std::max(BLOCK * l.n1, 2 * SPLIT_BLOCK + 1));
                block_out = std::make_unique<AlignedBuffer<Complex>>(BLOCK * l.n1);
            }
        }
        if ((l.core == Core::whole || l.core == Core::four_step) && !in)
            in = std::make_unique<AlignedBuffer<Complex>>(half);
        if (l.core == Core::whole && !out) out = std::make_unique<AlignedBuffer<Complex>>(half);
    }

    // The complex transform of n/2 points from `in` to `out` in one go.
    void run(Direction& side) { side.whole.run(in->data, out->data); }

    // z[n2·j1 + j2] for j1 < n1, j2 < n2: first each column j2's transform over j1, times the
    // twiddle e^(∓2πi j2·k1 / N), kept as column j2 of row k1 of the matrix; then each row k1
    // transformed over j2 gives X[k1 + n1·k2], at k2 of row k1 of what this returns. With n1 a few
    // points the first transforms are a direct DFT of the rows, read side by side; longer ones run
    // in the first-level cache (column_transforms_avx2) or gather BLOCK columns at a time, so that
    // the strided reads and writes use whole cache lines. The rows are contiguous for the second
    // transforms, Layout::pitch apart.
    const Complex* four_step_rows(Direction& side, const Complex* z) {
        const Layout<T>& l = *side.layout;
        const std::size_t n1 = l.n1, n2 = l.n2;
        Complex* a = matrix->data;
        if (n1 <= Layout<T>::DIRECT_ROWS) {
            direct_rows(l, reinterpret_cast<const T*>(z), reinterpret_cast<T*>(a));
        } else if (l.columns_in_cache) {
            if constexpr (std::is_same_v<T, float>) column_transforms_avx2(z, l, a);
        } else {
            Complex* bin = block_in->data;
            Complex* bout = block_out->data;
            for (std::size_t j2 = 0; j2 < n2; j2 += BLOCK) {
                const std::size_t width = std::min(BLOCK, n2 - j2);
                for (std::size_t j1 = 0; j1 < n1; ++j1)
                    for (std::size_t b = 0; b < width; ++b) bin[b * n1 + j1] = z[n2 * j1 + j2 + b];
                for (std::size_t b = 0; b < width; ++b) side.first.run(bin + b * n1, bout + b * n1);
                for (std::size_t k1 = 0; k1 < n1; ++k1)
                    multiply_gathered(bout + k1, n1, l.steps.data() + k1 * n2 + j2, a + l.pitch * k1 + j2, width);
            }
        }
        Complex* c = rows->data;
        for (std::size_t k1 = 0; k1 < n1; ++k1) side.second.run(a + k1 * l.pitch, c + k1 * l.pitch);
        return c;
    }

    // X[k] ... X[k + count - 1] from the four-step's rows, into `to`.
    static void gather_bins(const Layout<T>& l, const Complex* c, std::size_t k, std::size_t count, Complex* to) {
        std::size_t k1 = k % l.n1, k2 = k / l.n1;
        for (std::size_t i = 0; i < count;) {
            if constexpr (std::is_same_v<T, float>) {
                if (k1 == 0 && detail::has_avx2_fma()) {
                    const std::size_t done = gather_rows_avx2(reinterpret_cast<const float*>(c), l.n1, l.pitch, k2,
                                                              count - i, reinterpret_cast<float*>(to + i));
                    i += done;
                    k2 += done / l.n1;
                    if (i == count) break;
                }
            }
            to[i++] = c[k1 * l.pitch + k2];
            if (++k1 == l.n1) {
                k1 = 0;
                ++k2;
            }
        }
    }

    // The four-step whole: its rows interleaved into X, BLOCK rows at a time.
    void four_step(Direction& side, const Complex* z, Complex* X) {
        const Complex* c = four_step_rows(side, z);
        const std::size_t n1 = side.layout->n1, n2 = side.layout->n2, pitch = side.layout->pitch;
        for (std::size_t k1 = 0; k1 < n1; k1 += BLOCK) {
            const std::size_t width = std::min(BLOCK, n1 - k1);
            for (std::size_t k2 = 0; k2 < n2; ++k2)
                for (std::size_t b = 0; b < width; ++b) X[k1 + b + n1 * k2] = c[(k1 + b) * pitch + k2];
        }
    }

    // a[n2·k1 + j2] = (sum over j1 of z[n2·j1 + j2] e^(∓2πi j1·k1 / n1)) e^(∓2πi j2·k1 / N), on the
    // parts: std::complex's product would test every result for NaN.
    static void direct_rows(const Layout<T>& l, const T* z, T* a) {
        const std::size_t n1 = l.n1, n2 = l.n2;
        const T* roots = reinterpret_cast<const T*>(l.roots.data());
        const T* steps = reinterpret_cast<const T*>(l.steps.data());
        std::size_t first = 0;
        if (detail::has_avx2_fma())
            first = n1 == 2 || n1 == 4 || n1 == 8 ? butterfly_rows_avx2<T>(z, steps, a, n1, n2, l.pitch, l.inverse)
                                                  : direct_rows_avx2<T>(z, roots, steps, a, n1, n2, l.pitch);
        T re[Layout<T>::DIRECT_ROWS], im[Layout<T>::DIRECT_ROWS];
        for (std::size_t j2 = first; j2 < n2; ++j2) {
            for (std::size_t j1 = 0; j1 < n1; ++j1) {
                re[j1] = z[2 * (n2 * j1 + j2)];
                im[j1] = z[2 * (n2 * j1 + j2) + 1];
            }
            for (std::size_t k1 = 0; k1 < n1; ++k1) {
                T sr = re[0], si = im[0];
                for (std::size_t j1 = 1; j1 < n1; ++j1) {
                    const T rr = roots[2 * (j1 * n1 + k1)], ri = roots[2 * (j1 * n1 + k1) + 1];
                    sr += re[j1] * rr - im[j1] * ri;
                    si += re[j1] * ri + im[j1] * rr;
                }
                const T wr = steps[2 * (k1 * n2 + j2)], wi = steps[2 * (k1 * n2 + j2) + 1];
                a[2 * (l.pitch * k1 + j2)] = sr * wr - si * wi;
                a[2 * (l.pitch * k1 + j2) + 1] = sr * wi + si * wr;
            }
        }
    }

    // y[i] = x[i · stride] · w[i], on the parts: std::complex's product would test every result
    // for NaN.
    static void multiply_gathered(const Complex* x, std::size_t stride, const Complex* w, Complex* y,
                                  std::size_t count) {
        const T* xp = reinterpret_cast<const T*>(x);
        const T* wp = reinterpret_cast<const T*>(w);
        T* yp = reinterpret_cast<T*>(y);
        for (std::size_t i = 0; i < count; ++i) {
            const T xr = xp[2 * i * stride], xi = xp[2 * i * stride + 1], wr = wp[2 * i], wi = wp[2 * i + 1];
            yp[2 * i] = xr * wr - xi * wi;
            yp[2 * i + 1] = xr * wi + xi * wr;
        }
    }

    // The complex transform of the samples read as n/2 points, then split_forward. The four-step
    // leaves its result in rows (see four_step): split_forward reads them a block of bins at a
    // time, gathered from the rows into a buffer that stays in the first-level cache, in place of a
    // pass interleaving every row into one spectrum and another reading it back.
    void forward(const T* x, Complex* X) {
        // Our own code and the four-step read their input unaligned and leave it alone: no copy.
        const auto* z = reinterpret_cast<const Complex*>(x);
        const T* w = reinterpret_cast<const T*>(forward_side.layout->split.data());
        T* y = reinterpret_cast<T*>(X);
        if (forward_side.layout->core == Core::four_step) {
            const Complex* c = four_step_rows(forward_side, z);
            const Layout<T>& l = *forward_side.layout;
            Complex* lo = block_in->data;
            Complex* hi = lo + SPLIT_BLOCK;
            // Bins k0 ... k0 + count - 1 and their mirrors n/2 - k0 - count + 1 ... n/2 - k0: each
            // block yields both (the middle bin perhaps twice). The blocks start on whole columns of
            // the rows, so that their bins gather a column at a time: the low ones from k0 on, the
            // high ones from n/2 - k0 - count, one below the lowest mirror, on. Bin 0 goes with the
            // rest, its mirror Z[n/2] being Z[0], so that the pairs keep whole registers; it and bin
            // n/2 are set exactly below.
            const std::size_t middle = half / 2;
            for (std::size_t k0 = 0; k0 <= middle; k0 += SPLIT_BLOCK) {
                const std::size_t count = std::min(SPLIT_BLOCK, middle + 1 - k0), top = half - k0 - count;
                gather_bins(l, c, k0, count, lo);
                gather_bins(l, c, top, k0 == 0 ? count : count + 1, hi);
                if (k0 == 0) hi[count] = c[0];
                const T* lp = reinterpret_cast<const T*>(lo);
                const T* hp = reinterpret_cast<const T*>(hi);
                const T* mirrors = hp + 2 * count;
                // Double precision keeps each mirror's own twiddle: a few of its table's mirrored
                // twiddles differ from -conj w[k] in the last bit, and its results stay as they were.
                const std::size_t done =
                    std::is_same_v<T, float> && detail::has_avx2_fma()
                        ? split_forward_pairs_avx2<T>(lp, mirrors, w + 2 * k0, y + 2 * k0, y + 2 * (half - k0), count)
                        : 0;
                // What the pairs left: bins k0 + done ... and their mirrors ... n/2 - k0 - done, but
                // for bin n/2, set below, whose twiddle the table does not hold for a vector's read.
                const std::size_t mirrored = count - done - (k0 == 0 && done == 0 ? 1 : 0);
                split_forward(lp + 2 * done, mirrors - 2 * done, w + 2 * (k0 + done), y + 2 * (k0 + done),
                              count - done);
                split_forward(hp + 2, lp + 2 * (count - 1), w + 2 * (top + 1), y + 2 * (top + 1), mirrored);
            }
            const std::complex<T> z0 = c[0];
            y[0] = z0.real() + z0.imag();
            y[1] = 0;
            y[2 * half] = z0.real() - z0.imag();
            y[2 * half + 1] = 0;
            return;
        }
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
        split_forward(Z + 2, Z + 2 * (half - 1), w + 2, y + 2, half - 1);
    }

    // The forward pass undone: Z[k] = E[k] + i O[k] with O[k] = (X[k] - conj X[n/2 - k]) / 2 times
    // e^(2πi k/n), scaled by 2/n so that the complex inverse of n/2 points gives x itself.
    void inverse(const Complex* X, T* x) {
        const T* y = reinterpret_cast<const T*>(X);
        const T* w = reinterpret_cast<const T*>(inverse_side.layout->split.data());
        T* Z = reinterpret_cast<T*>(in->data);
        const T scale = T(1) / static_cast<T>(half);
        const std::size_t last = detail::has_avx2_fma() ? split_inverse_avx2<T>(y, w, Z, half) : 1;
        for (std::size_t k = 0; k < half; k = k == 0 ? last : k + 1) {
            // Bins 0 and n/2 of a real signal's spectrum are real; their imaginary parts are ignored.
            const T ar = y[2 * k], ai = k == 0 ? T(0) : y[2 * k + 1];
            const T br = y[2 * (half - k)], bi = k == 0 ? T(0) : -y[2 * (half - k) + 1];
            const T er = T(0.5) * (ar + br), ei = T(0.5) * (ai + bi);
            const T dr = ar - br, di = ai - bi;
            const T wr = w[2 * k], wi = w[2 * k + 1];
            const T odd_r = T(0.5) * (dr * wr + di * wi), odd_i = T(0.5) * (di * wr - dr * wi);
            Z[2 * k] = (er - odd_i) * scale;
            Z[2 * k + 1] = (ei + odd_r) * scale;
        }
        // Written straight into x where the transform takes an unaligned output.
        if (inverse_side.whole.own) {
            inverse_side.whole.run(in->data, reinterpret_cast<Complex*>(x));
        } else if (inverse_side.layout->core == Core::four_step) {
            four_step(inverse_side, in->data, reinterpret_cast<Complex*>(x));
        } else {
            run(inverse_side);
            std::copy_n(reinterpret_cast<const T*>(out->data), n, x);
        }
    }

    // An odd length has no split pass: its samples go in as n complex points, the first n/2 + 1
    // bins come out.
    void forward_odd(const T* x, Complex* X) {
        Complex* z = in->data;
        for (std::size_t j = 0; j < n; ++j) z[j] = Complex(x[j], 0);
        run(forward_side);
        std::copy_n(out->data, half + 1, X);
    }

    // The whole spectrum from its half, X[n - k] = conj X[k], bin 0 real; the real parts of its
    // transform scaled by 1/n.
    void inverse_odd(const Complex* X, T* x) {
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
    std::unique_ptr<AlignedBuffer<Complex>> matrix, rows, block_in, block_out;  // the four-step's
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
