#pragma once
#include <complex>
#include <cstddef>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

// The one real FFT of the tree: the forward transform of n real samples to the n/2 + 1 bins of
// their half spectrum, and its inverse. Everything that transforms real frames (the spectrogram,
// the echo-latency correlation, the enhancer's STFT and cepstra) goes through it, so the FFT
// library is known in one place.
//
// An even length n runs as a complex transform of n/2 points followed by the split pass that
// separates the even and odd samples' spectra; an odd length of a factor three as a complex
// transform of n/3 points (samples 3j and 3j + 1 as its real and imaginary parts) and a real one of
// n/3 (samples 3j + 2), joined by a radix-3 pass, about half the work of a complex transform of n
// points; any other odd length as a complex transform of n points. The complex transforms: our own
// SIMD code for every length 2^a 3^b 5^c 7^d 11^e 13^f in both precisions, but for single
// precision's powers of two on a processor without AVX2 and FMA, where FFmpeg's av_tx (linked
// dynamically) has SIMD code and ours runs in scalars; any other length, one with a prime factor
// above 13, as a convolution of about twice its length on our own code (Bluestein's chirp-z), a long
// one in four steps (four_step_fft.h), so no length costs more than a few transforms of its size.
// The last bits of a spectrum may differ from another FFT library's.
//
// The tables of a length, precision and direction are made once and shared by every RealFft of
// that kind through one cache, which any thread may use. A RealFft keeps its own scratch, so one
// serves one thread at a time; making one where it is needed is cheap once its length's tables
// exist. rfft() and irfft() are the one-off forms in the dense-array library's conventions (input
// zero-padded or cut to n, any bin count); they keep a few plans per calling thread, so any thread
// may call them.
//
//   signal::RealFft<double> fft(1024);
//   std::vector<std::complex<double>> X(fft.bins());
//   fft.forward(frame, X);        // unscaled
//   fft.inverse(X, frame);        // scaled by 1/n
//   std::vector<double> y = signal::irfft(signal::rfft(x, 4096), 4096);
namespace tarkel::signal {

template <class T>
class RealFft {
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>, "RealFft transforms float or double");

public:
    /// A plan for frames of `n` samples, n >= 1. Throws InvalidArgument for n = 0 or a length past
    /// what the FFT library takes (2^31 - 1).
    explicit RealFft(std::size_t n);
    ~RealFft();
    RealFft(RealFft&&) noexcept;
    RealFft& operator=(RealFft&&) noexcept;
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    /// The frame length n.
    [[nodiscard]] std::size_t size() const noexcept;
    /// The half spectrum's bins, n/2 + 1.
    [[nodiscard]] std::size_t bins() const noexcept;

    /// X[k] = sum over j of x[j] e^(-2πi jk/n) for k = 0 .. n/2, unscaled. `in` holds n samples,
    /// `out` n/2 + 1 bins; throws InvalidArgument otherwise.
    void forward(std::span<const T> in, std::span<std::complex<T>> out);

    /// The real signal whose half spectrum `in` is, scaled by 1/n, so that inverse(forward(x)) = x.
    /// The imaginary parts of bin 0 and (for even n) bin n/2 are ignored. `in` holds n/2 + 1 bins,
    /// `out` n samples; throws InvalidArgument otherwise.
    void inverse(std::span<const std::complex<T>> in, std::span<T> out);

private:
    struct Plan;
    std::unique_ptr<Plan> plan_;
};

extern template class RealFft<float>;
extern template class RealFft<double>;

/// This thread's plan for `n` points, kept among the last few lengths the thread used (rfft() and
/// irfft() use the same): a caller transforming row after row reuses its scratch instead of a new
/// plan's worth of memory each call. The reference stays valid until the thread has asked for
/// several other lengths. Throws InvalidArgument for a length RealFft refuses.
[[nodiscard]] RealFft<double>& thread_real_fft(std::size_t n);

/// The n/2 + 1 bins of `x` zero-padded or cut to `n` samples, unscaled, with this thread's plans.
/// Throws InvalidArgument for a length RealFft refuses.
[[nodiscard]] std::vector<std::complex<double>> rfft(std::span<const double> x, std::size_t n);
/// The `n` real samples whose half spectrum `spectrum` is, scaled by 1/n, with this thread's plans.
/// Missing bins count as zeros and bins past n/2 are ignored; the imaginary parts of bin 0 and (for
/// even n) bin n/2 do not contribute. Throws InvalidArgument for a length RealFft refuses.
[[nodiscard]] std::vector<double> irfft(std::span<const std::complex<double>> spectrum, std::size_t n);

}  // namespace tarkel::signal
