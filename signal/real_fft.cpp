#include "signal/real_fft.h"

#include "foundation/error.h"

#include <unsupported/Eigen/FFT>

#include <algorithm>
#include <limits>
#include <string>

namespace tarkel::signal {
namespace {

void check_length(std::size_t n) {
    if (n == 0) throw InvalidArgument("a real FFT needs a length of at least 1");
    if (n > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw InvalidArgument("a real FFT of " + std::to_string(n) + " samples is too long");
}

}  // namespace

// Eigen's transform object holds its plans (twiddles and factorisations per length) and its
// scratch buffers, so it is never shared between threads: one per RealFft.
struct RealFft::Plans {
    Plans() {
        f64.SetFlag(Eigen::FFT<double>::HalfSpectrum);
        f32.SetFlag(Eigen::FFT<float>::HalfSpectrum);
    }
    Eigen::FFT<double> f64;
    Eigen::FFT<float> f32;
    std::vector<double> time64;
    std::vector<float> time32;
    std::vector<std::complex<double>> bins64;
};

RealFft::RealFft() : plans_(std::make_unique<Plans>()) {}
RealFft::~RealFft() = default;
RealFft::RealFft(RealFft&&) noexcept = default;
RealFft& RealFft::operator=(RealFft&&) noexcept = default;

namespace {

template <class T, class Fft>
void forward_with(Fft& fft, std::vector<T>& scratch, std::span<const T> x, std::size_t n,
                  std::span<std::complex<T>> out) {
    check_length(n);
    if (out.size() != n / 2 + 1) throw InternalError("real FFT output of the wrong size");
    // Eigen cannot transform a single sample; its one bin is the sample itself.
    if (n == 1) {
        out[0] = std::complex<T>(x.empty() ? T(0) : x[0], T(0));
        return;
    }
    const T* input = x.data();
    if (x.size() != n) {
        scratch.assign(n, T(0));
        std::copy_n(x.begin(), std::min(n, x.size()), scratch.begin());
        input = scratch.data();
    }
    fft.fwd(out.data(), input, static_cast<Eigen::Index>(n));
}

}  // namespace

void RealFft::forward(std::span<const double> x, std::size_t n, std::span<std::complex<double>> out) {
    forward_with(plans_->f64, plans_->time64, x, n, out);
}

void RealFft::forward(std::span<const float> x, std::size_t n, std::span<std::complex<float>> out) {
    forward_with(plans_->f32, plans_->time32, x, n, out);
}

void RealFft::inverse(std::span<const std::complex<double>> spectrum, std::size_t n, std::span<double> out) {
    check_length(n);
    if (out.size() != n) throw InternalError("real FFT output of the wrong size");
    const std::size_t bins = n / 2 + 1;
    if (n == 1) {
        out[0] = spectrum.empty() ? 0.0 : spectrum[0].real();
        return;
    }
    const std::complex<double>* input = spectrum.data();
    if (spectrum.size() != bins) {
        plans_->bins64.assign(bins, std::complex<double>(0.0, 0.0));
        std::copy_n(spectrum.begin(), std::min(bins, spectrum.size()), plans_->bins64.begin());
        input = plans_->bins64.data();
    }
    plans_->f64.inv(out.data(), input, static_cast<Eigen::Index>(n));  // scaled by 1/n
}

namespace {

RealFft& this_thread_fft() {
    thread_local RealFft fft;
    return fft;
}

}  // namespace

std::vector<std::complex<double>> rfft(std::span<const double> x, std::size_t n) {
    check_length(n);
    std::vector<std::complex<double>> out(n / 2 + 1);
    this_thread_fft().forward(x, n, out);
    return out;
}

std::vector<double> irfft(std::span<const std::complex<double>> spectrum, std::size_t n) {
    check_length(n);
    std::vector<double> out(n);
    this_thread_fft().inverse(spectrum, n, out);
    return out;
}

}  // namespace tarkel::signal
