#pragma once
#include "signal/invalid_argument.h"  // thrown by the declarations below

#include <complex>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

// The project's one real FFT. Forward: X[k] = sum over m of x[m] e^(-2 pi i k m / n) for
// k = 0 .. n/2 (n/2 + 1 bins, unnormalised), the input zero-padded or cut to n samples. Inverse:
// the n real samples of the Hermitian spectrum such bins stand for, scaled by 1/n; the imaginary
// parts of bin 0 and, for even n, of bin n/2 do not contribute, missing bins count as zeros and
// bins past n/2 are ignored. Any length n >= 1; bin k of an n-point transform at rate r lies at
// k r / n Hz.
//
// A RealFft keeps the plans and scratch of the lengths it has transformed, so it belongs to one
// thread at a time; rfft() and irfft() use one per calling thread, so any thread may call them.
//
//     RealFft fft;                                  // e.g. one per worker
//     fft.forward(frame, 1024, bins);               // bins.size() == 513
//     std::vector<double> y = irfft(spectrum, n);   // this thread's plans
namespace tarkel::signal {

class RealFft {
public:
    RealFft();
    ~RealFft();
    RealFft(RealFft&&) noexcept;
    RealFft& operator=(RealFft&&) noexcept;
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    /// The n/2 + 1 bins of `x` padded or cut to `n` into `out`, which must hold exactly that
    /// many (InternalError otherwise). Throws InvalidArgument for n = 0.
    void forward(std::span<const double> x, std::size_t n, std::span<std::complex<double>> out);
    void forward(std::span<const float> x, std::size_t n, std::span<std::complex<float>> out);
    /// The `n` samples of `spectrum` (see above) into `out`, which must hold exactly n
    /// (InternalError otherwise). Throws InvalidArgument for n = 0.
    void inverse(std::span<const std::complex<double>> spectrum, std::size_t n, std::span<double> out);

private:
    struct Plans;  // the FFT library's state
    std::unique_ptr<Plans> plans_;
};

/// forward() with this thread's plans, into a new vector of n/2 + 1 bins.
[[nodiscard]] std::vector<std::complex<double>> rfft(std::span<const double> x, std::size_t n);
/// inverse() with this thread's plans, into a new vector of n samples.
[[nodiscard]] std::vector<double> irfft(std::span<const std::complex<double>> spectrum, std::size_t n);

}  // namespace tarkel::signal
