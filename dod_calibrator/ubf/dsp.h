#pragma once
#include "dod_calibrator/ubf/ndarray.h"

#include <cstdint>
#include <span>
#include <type_traits>
#include <variant>

// The few standard numerical routines the enhancer needs beyond the array library, each written
// to perform the floating-point operations of the reference routine it stands for, in the same
// order, one at a time (no fused multiply-add, no wider intermediates, no reordered sums): a
// calibration computed here is then bit-identical to one computed with the reference routines,
// where merely close is not enough (one ulp in the high-pass design once moved 51 values of a
// device calibration by up to 5365 ulps). Recursions run sample by sample or frame by frame and
// are vectorised only across independent channels and bins.
//
// The reference routines, for whoever checks a result: smooth_t is the first-order recursive
// filter (numerator 1 - a, 0; denominator 1, -a; transposed direct form II) started from the state
// a·x[0]; moving_average_f the uniform box filter with nearest-edge extension; butter2_highpass the
// second-order Butterworth design in zero-pole-gain form paired into one section; sosfilt the
// cascaded-section filter; _poly the polynomial from its roots. exp1 (E1 by the classic
// series / continued-fraction algorithm) is the one member that is not bit-identical: it agrees
// to about 1e-15 relative, and no calibration depends on it.
//
// All members are pure and run on the caller's thread, but for smooth_t and moving_average_f, whose
// independent recursions the run's workers share (bin_workers.h) with the same bits on any number
// of threads. Errors are UbfError.
namespace tarkel::ubf {

/// Euler's constant, as the exponential integral uses it.
inline constexpr double EULER = 0.5772156649015328;

/// The working type of smooth_t for element type T: double for real input, complex<double> for
/// complex input.
template <class T>
using Widened = std::conditional_t<is_complex_v<T>, cd, double>;

/// One-pole smoothing of X along `axis` (negative counts from the end): y[0] = a·x[0] + (1 - a)·x[0]
/// (computed, so x[0] only up to one rounding), y[k] = a·y[k - 1] + (1 - a)·x[k], in double
/// (complex<double> for complex X). The starting state a·x[0] is formed in X's own element type
/// (a float input gives a float product) and then widened. An infinite sample gives an infinite
/// output and a NaN state from there on. Throws UbfError for an axis X lacks or one of length 0.
template <class T>
[[nodiscard]] NdArray<Widened<T>> smooth_t(const NdArray<T>& X, double a, int axis);
/// smooth_t over X's own storage (double or complex<double>, the working types): the same values,
/// without a second array of X's size beside it.
template <class T>
void smooth_t_in_place(NdArray<T>& X, double a, int axis);
/// smooth_t of one sequence over its own storage, the same values, on the caller's thread (a body of
/// a loop shared over the run's workers smooths its own row with it). Throws UbfError "cannot
/// smooth along an axis of length 0" for no values.
void smooth_t_in_place(std::span<double> x, double a);

/// The moving average of `bins` elements along the first axis, the first and last slices repeated
/// beyond the ends: output k is the mean of a[k - bins/2 .. k + bins - 1 - bins/2] (an even width
/// reaches one further down). The running sum stays undivided and each output divides it by `bins`
/// anew. Throws UbfError "moving average needs a width of at least 1 and a non-empty first axis".
template <class T>
[[nodiscard]] NdArray<double> moving_average_f(const NdArray<T>& a, std::int64_t bins);
/// moving_average_f over a's own storage: the same values, with no second array of a's size.
void moving_average_f_in_place(NdArray<double>& a, std::int64_t bins);

/// The exponential integral E1(x) = ∫ from x to ∞ of e^-t / t dt: the power series up to x = 1,
/// the continued fraction of 20 + trunc(80 / x) steps above. E1(0) = +∞, E1(x < 0) = NaN,
/// E1(+∞) = 0, E1(NaN) = NaN (a NaN takes no continued-fraction step and is never converted to an
/// integer). Agrees with the reference to about 1e-15 relative.
[[nodiscard]] double exp1(double x) noexcept;
[[nodiscard]] NdArray<double> exp1(const NdArray<double>& x);

/// The second-order Butterworth high-pass with its -3 dB corner at `fc` Hz for `sr` Hz, as one
/// section: a (1, 6) array b0, b1, b2, a0, a1, a2 with a0 = 1, b0 = b2 and b1 = -2·b0 exactly.
/// Throws UbfError "high-pass corner must lie between 0 and half the sample rate: 24000 Hz at
/// 48000 Hz" for a corner at or below 0, at or above sr/2, or not finite (at 0 there is no pole
/// to pair; above sr/2 the section would be unstable).
[[nodiscard]] NdArray<double> butter2_highpass(double fc, double sr);

/// The intermediate values of butter2_highpass's design, for whoever checks it step by step.
struct Butter2Steps {
    cd negated_pole_product;  ///< of the analog prototype: exactly 1 + 0i
    double highpass_gain;     ///< after the low-pass to high-pass step: exactly 1
    cd poles[2];              ///< after the bilinear transform: exact conjugates
    cd p1;                    ///< the pole of the section, with positive imaginary part
    NdArray<double> sos;      ///< the section, as butter2_highpass returns it
};
/// Throws as butter2_highpass.
[[nodiscard]] Butter2Steps butter2_highpass_steps(double fc, double sr);

/// Filters x along its first axis (time) through each (b0, b1, b2, a0, a1, a2) row of `sos` in
/// turn, every further axis flattened into independent columns; a0 is never read. From zero state;
/// y has x's shape, in double. Throws UbfError "second-order section rows need 6 values, got 5".
template <class T>
[[nodiscard]] NdArray<double> sosfilt(const NdArray<double>& sos, const NdArray<T>& x);

struct SosfiltResult {
    NdArray<double> y;   ///< the filtered signal, x's shape
    NdArray<double> zf;  ///< the final state: (sections, 2) followed by x's channel shape
};
/// As above, from the state `zi`: any shape holding sections × 2 × columns values in row-major
/// order ((section, delay, column)), read, never written. A signal of zero samples gives an empty
/// signal and the state unchanged. Throws UbfError "sosfilt state needs 12 values (2 sections × 2
/// × 3 columns), got 8", and writes nothing then.
template <class T>
[[nodiscard]] SosfiltResult sosfilt(const NdArray<double>& sos, const NdArray<T>& x, const NdArray<double>& zi);

/// The filter of sosfilt over `y` in place, for callers that may not allocate (the streaming
/// enhancer's input high-pass): `sos` holds sections × 6 coefficients row after row, `y` rows of
/// `columns` interleaved values, `state` sections × 2 × columns values in (section, delay, column)
/// order, carried in and left at the end. The same operations in the same order as sosfilt, so
/// that a signal filtered in pieces equals one filtered whole, bit for bit. Sizes are the caller's
/// to get right.
void sosfilt_in_place(std::span<const double> sos, std::span<double> y, std::size_t columns,
                      std::span<double> state) noexcept;

/// The coefficients, highest power first, of the monic polynomial with `roots`: len(roots) + 1
/// values, by convolution in the order given. Throws UbfError "_poly needs at least one root".
[[nodiscard]] NdArray<double> _poly(std::span<const double> roots);
/// For complex roots: complex coefficients, or their real parts as doubles when the sorted
/// imaginary parts of the roots equal the sorted imaginary parts of their conjugates (conjugate
/// pairs and real roots).
[[nodiscard]] std::variant<NdArray<double>, NdArray<cd>> _poly(std::span<const cd> roots);

extern template NdArray<double> smooth_t(const NdArray<double>&, double, int);
extern template NdArray<double> smooth_t(const NdArray<float>&, double, int);
extern template NdArray<cd> smooth_t(const NdArray<cd>&, double, int);
extern template NdArray<cd> smooth_t(const NdArray<cf>&, double, int);
extern template void smooth_t_in_place(NdArray<double>&, double, int);
extern template void smooth_t_in_place(NdArray<cd>&, double, int);
extern template NdArray<double> moving_average_f(const NdArray<double>&, std::int64_t);
extern template NdArray<double> moving_average_f(const NdArray<float>&, std::int64_t);
extern template NdArray<double> sosfilt(const NdArray<double>&, const NdArray<double>&);
extern template NdArray<double> sosfilt(const NdArray<double>&, const NdArray<float>&);
extern template SosfiltResult sosfilt(const NdArray<double>&, const NdArray<double>&, const NdArray<double>&);
extern template SosfiltResult sosfilt(const NdArray<double>&, const NdArray<float>&, const NdArray<double>&);

}  // namespace tarkel::ubf
