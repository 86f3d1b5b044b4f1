#include "signal/real_fft.h"

#include "signal/invalid_argument.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/tx.h>
}
#include <unsupported/Eigen/FFT>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace tarkel::signal {
namespace {

// av_tx has fast plans for powers of two up to 2^17 and for their products with 3, 5, 7, 9 and
// 15; for any other length, a longer power of two included, it takes a transform of quadratic cost
// (minutes at 2^18 points), which Eigen's mixed-radix FFT beats by far.
bool av_tx_is_fast(std::size_t points) {
    constexpr std::size_t LONGEST_POWER_OF_TWO = std::size_t{1} << 17;
    if (points < 2) return false;
    std::size_t power_of_two = 1;
    while (points % 2 == 0) {
        points /= 2;
        power_of_two *= 2;
    }
    if (power_of_two > LONGEST_POWER_OF_TWO) return false;
    return points == 1 || points == 3 || points == 5 || points == 7 || points == 9 || points == 15;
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
    explicit AlignedBuffer(std::size_t count) : data(static_cast<T*>(av_malloc(count * sizeof(T)))) {
        if (!data) throw std::bad_alloc();
    }
    ~AlignedBuffer() { av_free(data); }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    T* data;
};

struct TxContext {
    ~TxContext() { av_tx_uninit(&context); }
    AVTXContext* context = nullptr;
    av_tx_fn run = nullptr;
};

}  // namespace

template <class T>
struct RealFft<T>::Plan {
    using Complex = std::complex<T>;

    explicit Plan(std::size_t length) : n(length), half(length / 2) {
        if (n % 2 == 0 && av_tx_is_fast(half) && make_av_tx()) return;
        // One point is its own transform; Eigen would read a scratch buffer it never sized for it.
        if (n == 1) return;
        eigen = std::make_unique<Eigen::FFT<T>>();
        eigen->SetFlag(Eigen::FFT<T>::HalfSpectrum);
        spectrum.resize(n / 2 + 1);
    }

    // The forward plan and scratch of the complex transform of n/2 points; false when av_tx
    // refuses. Aligned buffers only: av_tx's SIMD code for unaligned data runs several times slower
    // than the copy in and out costs.
    bool make_av_tx() {
        const T scale = 1;
        if (av_tx_init(&forward_tx.context, &forward_tx.run, AvTypes<T>::FFT, 0, static_cast<int>(half), &scale, 0) < 0)
            return false;
        in = std::make_unique<AlignedBuffer<Complex>>(half);
        out = std::make_unique<AlignedBuffer<Complex>>(half);
        make_twiddles();
        return true;
    }

    // The inverse plan, made on the first inverse: most users only ever go forward.
    void make_inverse() {
        const T scale = 1;
        if (av_tx_init(&inverse_tx.context, &inverse_tx.run, AvTypes<T>::FFT, 1, static_cast<int>(half), &scale, 0) < 0)
            throw InvalidArgument("no inverse FFT plan for " + std::to_string(n) + " points");
    }

    // e^(-2πi k/n) for k < n/2, formed in double whatever T is. For n a multiple of 4 one quarter
    // wave of cosines gives every value (cos and sin of the angles in the first half turn are such
    // cosines, up to sign), which a long transform's first use notices.
    void make_twiddles() {
        twiddle.resize(half);
        const double step = 2.0 * std::numbers::pi / static_cast<double>(n);
        if (n % 4 != 0) {
            for (std::size_t k = 0; k < half; ++k) {
                const double angle = -step * static_cast<double>(k);
                twiddle[k] = Complex(static_cast<T>(std::cos(angle)), static_cast<T>(std::sin(angle)));
            }
            return;
        }
        const std::size_t quarter = n / 4;
        std::vector<double> c(quarter + 1);
        for (std::size_t j = 0; j < quarter; ++j) c[j] = std::cos(step * static_cast<double>(j));
        // A quarter turn exactly, where cos(pi/2) in doubles would leave 6e-17: bin 0's twiddle is
        // then exactly 1, so a spectrum of DC alone comes back as an exact constant.
        c[quarter] = 0.0;
        for (std::size_t k = 0; k < half; ++k) {
            // cos(θ) and -sin(θ) for θ = k·step, with sin(θ) = cos(π/2 - θ) and, past a quarter
            // turn, cos(θ) = -cos(π - θ).
            const double re = k <= quarter ? c[k] : -c[half - k];
            const double im = k <= quarter ? -c[quarter - k] : -c[k - quarter];
            twiddle[k] = Complex(static_cast<T>(re), static_cast<T>(im));
        }
    }

    void run(TxContext& tx) {
        tx.run(tx.context, out->data, in->data, static_cast<std::ptrdiff_t>(sizeof(typename AvTypes<T>::Complex)));
    }

    // The samples read as n/2 complex points z[k] = x[2k] + i x[2k+1]; from their spectrum Z the
    // even samples' spectrum E[k] = (Z[k] + conj Z[n/2 - k]) / 2 and the odd samples'
    // O[k] = -i (Z[k] - conj Z[n/2 - k]) / 2 follow, and X[k] = E[k] + e^(-2πi k/n) O[k]. Written on
    // the parts: std::complex's product would test every result for NaN.
    void forward(const T* x, Complex* X) {
        std::copy_n(x, n, reinterpret_cast<T*>(in->data));
        run(forward_tx);
        const T* Z = reinterpret_cast<const T*>(out->data);
        const T* w = reinterpret_cast<const T*>(twiddle.data());
        T* y = reinterpret_cast<T*>(X);
        y[0] = Z[0] + Z[1];
        y[1] = 0;
        y[2 * half] = Z[0] - Z[1];
        y[2 * half + 1] = 0;
        for (std::size_t k = 1; k < half; ++k) {
            const T ar = Z[2 * k], ai = Z[2 * k + 1];
            const T br = Z[2 * (half - k)], bi = -Z[2 * (half - k) + 1];
            const T er = T(0.5) * (ar + br), ei = T(0.5) * (ai + bi);
            const T odd_r = T(0.5) * (ai - bi), odd_i = T(-0.5) * (ar - br);
            const T wr = w[2 * k], wi = w[2 * k + 1];
            y[2 * k] = er + (wr * odd_r - wi * odd_i);
            y[2 * k + 1] = ei + (wr * odd_i + wi * odd_r);
        }
    }

    // The forward pass undone: Z[k] = E[k] + i O[k] with O[k] = (X[k] - conj X[n/2 - k]) / 2 times
    // e^(2πi k/n), scaled by 2/n so that the complex inverse of n/2 points gives x itself.
    void inverse(const Complex* X, T* x) {
        if (!inverse_tx.context) make_inverse();
        const T* y = reinterpret_cast<const T*>(X);
        const T* w = reinterpret_cast<const T*>(twiddle.data());
        T* Z = reinterpret_cast<T*>(in->data);
        const T scale = T(1) / static_cast<T>(half);
        for (std::size_t k = 0; k < half; ++k) {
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
        run(inverse_tx);
        std::copy_n(reinterpret_cast<const T*>(out->data), n, x);
    }

    std::size_t n;
    std::size_t half;
    TxContext forward_tx, inverse_tx;
    std::unique_ptr<AlignedBuffer<Complex>> in, out;
    std::vector<Complex> twiddle;
    std::unique_ptr<Eigen::FFT<T>> eigen;  // for the lengths av_tx has no fast plan for
    std::vector<Complex> spectrum;         // the fallback's copy of an inverse's input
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
    if (p.eigen) {
        p.eigen->fwd(out.data(), in.data(), static_cast<Eigen::Index>(p.n));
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
    if (p.eigen) {
        std::copy(in.begin(), in.end(), p.spectrum.begin());
        p.spectrum.front().imag(0);
        if (p.n % 2 == 0) p.spectrum.back().imag(0);
        p.eigen->inv(out.data(), p.spectrum.data(), static_cast<Eigen::Index>(p.n));  // scaled by 1/n
        return;
    }
    p.inverse(in.data(), out.data());
}

template class RealFft<float>;
template class RealFft<double>;

namespace {

// The plans of the last few lengths this thread transformed, the latest first. A caller working
// through one signal uses one or two lengths over and over; a plan holds about 3n/2 complex
// values, so the few kept stay small next to the signals themselves.
RealFft<double>& thread_plan(std::size_t n) {
    constexpr std::size_t KEPT = 4;
    thread_local std::vector<RealFft<double>> plans;
    const auto found = std::find_if(plans.begin(), plans.end(), [n](const RealFft<double>& p) { return p.size() == n; });
    if (found != plans.end()) {
        std::rotate(plans.begin(), found, found + 1);
        return plans.front();
    }
    RealFft<double> plan(n);
    if (plans.size() == KEPT) plans.pop_back();
    plans.insert(plans.begin(), std::move(plan));
    return plans.front();
}

}  // namespace

std::vector<std::complex<double>> rfft(std::span<const double> x, std::size_t n) {
    RealFft<double>& fft = thread_plan(n);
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
    RealFft<double>& fft = thread_plan(n);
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
