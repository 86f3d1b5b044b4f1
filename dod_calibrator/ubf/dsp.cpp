#include "dod_calibrator/ubf/dsp.h"

#include "dod_calibrator/ubf/bin_workers.h"
#include "foundation/text.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

// Every line here is one IEEE operation in the reference's order: this file is compiled with
// -ffp-contract=off and holds scalar loops only (an Eigen expression's packet multiply-add would
// fuse). Complex arithmetic is written out part by part, since std::complex's division scales
// differently from the reference's and its product carries NaN recovery the reference lacks.
namespace tarkel::ubf {
namespace {

// Independent recursions (bins, frames) one worker runs side by side.
constexpr std::size_t RECURSION_BLOCK = 64;

// A complex number as the reference computes with it.
struct Cx {
    double re;
    double im;
};

Cx add(Cx a, Cx b) { return {a.re + b.re, a.im + b.im}; }
Cx sub(Cx a, Cx b) { return {a.re - b.re, a.im - b.im}; }
Cx neg(Cx a) { return {-a.re, -a.im}; }
Cx conj(Cx a) { return {a.re, -a.im}; }
Cx mul(Cx a, Cx b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }

// Smith's quotient, with the reference's own handling of a zero divisor.
Cx div(Cx a, Cx b) {
    const double c = b.re, d = b.im;
    if (std::fabs(c) >= std::fabs(d)) {
        if (c == 0.0 && d == 0.0) return {a.re / std::fabs(c), a.im / std::fabs(c)};
        const double r = d / c;
        const double t = 1.0 / (c + d * r);
        return {(a.re + a.im * r) * t, (a.im - a.re * r) * t};
    }
    const double r = c / d;
    const double t = 1.0 / (d + c * r);
    return {(a.re * r + a.im) * t, (a.im * r - a.re) * t};
}

Cx cx(cd v) { return {v.real(), v.imag()}; }
cd std_cx(Cx v) { return {v.re, v.im}; }

// The state a·x[0] in x's own element type, as the reference forms it before widening.
double scaled_start(double a, double x) { return a * x; }
double scaled_start(double a, float x) { return static_cast<double>(static_cast<float>(a) * x); }
cd scaled_start(double a, cd x) { return std_cx(mul({a, 0.0}, cx(x))); }
cd scaled_start(double a, cf x) {
    const float ar = static_cast<float>(a);
    const float re = ar * x.real() - 0.0f * x.imag();
    const float im = ar * x.imag() + 0.0f * x.real();
    return {static_cast<double>(re), static_cast<double>(im)};
}

double widen(double x) { return x; }
double widen(float x) { return static_cast<double>(x); }
cd widen(cd x) { return x; }
cd widen(cf x) { return {static_cast<double>(x.real()), static_cast<double>(x.imag())}; }

// One step of the transposed direct form II with numerator (b0, 0) and denominator (1, a1):
// y = z + b0·x, then z = x·0 - y·a1, the product with 0 and the subtraction deciding signed zeros
// and how infinities and NaN travel.
void smooth_step(double x, double& z, double& y, double b0, double a1) {
    y = z + b0 * x;
    z = x * 0.0 - y * a1;
}
void smooth_step(cd x, cd& z, cd& y, double b0, double a1) {
    const Cx xk = cx(x);
    const Cx yk = add(cx(z), mul({b0, 0.0}, xk));
    z = std_cx(sub(mul(xk, {0.0, 0.0}), mul(yk, {a1, 0.0})));
    y = std_cx(yk);
}

std::string hz(double value) { return foundation::format_g(value, 12) + " Hz"; }

// The section rows of `sos` (a single row may come as one dimension).
std::size_t section_count(const NdArray<double>& sos) {
    const std::size_t width = sos.rank() == 1 ? sos.dim(0) : sos.dim(sos.rank() - 1);
    if (sos.rank() > 2 || width != 6)
        throw UbfError("second-order section rows need 6 values, got " + std::to_string(width));
    const std::size_t rows = sos.rank() == 1 ? 1 : sos.dim(0);
    if (rows == 0) throw UbfError("sosfilt needs at least one second-order section");
    return rows;
}

template <class T>
std::vector<double> as_doubles(const NdArray<T>& x) {
    std::vector<double> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) out[i] = static_cast<double>(x.data()[i]);
    return out;
}

template <class T>
std::size_t column_count(const NdArray<T>& x) {
    std::size_t columns = 1;
    for (std::size_t axis = 1; axis < x.rank(); ++axis) columns *= x.dim(axis);
    return columns;
}

// The convolution of a with (one, -r), each entry summed from zero in the order written.
template <class Number, class Ops>
std::vector<Number> times_root(const std::vector<Number>& a, Number r, const Ops& ops) {
    const std::size_t L = a.size();
    std::vector<Number> out(L + 1);
    const Number one = ops.one(), minus_r = ops.neg(r);
    out[0] = ops.add(ops.zero(), ops.mul(a[0], one));
    for (std::size_t j = 1; j < L; ++j)
        out[j] = ops.add(ops.add(ops.zero(), ops.mul(a[j - 1], minus_r)), ops.mul(a[j], one));
    out[L] = ops.add(ops.zero(), ops.mul(a[L - 1], minus_r));
    return out;
}

struct RealOps {
    double zero() const { return 0.0; }
    double one() const { return 1.0; }
    double neg(double a) const { return -a; }
    double add(double a, double b) const { return a + b; }
    double mul(double a, double b) const { return a * b; }
};
struct ComplexOps {
    Cx zero() const { return {0.0, 0.0}; }
    Cx one() const { return {1.0, 0.0}; }
    Cx neg(Cx a) const { return tarkel::ubf::neg(a); }
    Cx add(Cx a, Cx b) const { return tarkel::ubf::add(a, b); }
    Cx mul(Cx a, Cx b) const { return tarkel::ubf::mul(a, b); }
};

void require_roots(std::size_t count) {
    if (count == 0) throw UbfError("_poly needs at least one root");
}

}  // namespace

namespace {

// smooth_t of X written to y, which may be X's own storage: each element is read once, before its
// own output is written, and by nothing else after that.
template <class T>
void smooth_t_to(const NdArray<T>& X, double a, int axis_arg, Widened<T>* y) {
    using W = Widened<T>;
    const std::size_t axis = X.shape().axis(axis_arg);
    const std::size_t K = X.dim(axis);
    if (K == 0) throw UbfError("cannot smooth along an axis of length 0");
    std::size_t outer = 1, inner = 1;
    for (std::size_t i = 0; i < axis; ++i) outer *= X.dim(i);
    for (std::size_t i = axis + 1; i < X.rank(); ++i) inner *= X.dim(i);

    const double b0 = 1.0 - a;
    const double a1 = -a;
    std::vector<W> z(outer * inner);
    for (std::size_t o = 0; o < outer; ++o)
        for (std::size_t i = 0; i < inner; ++i) z[o * inner + i] = scaled_start(a, X.data()[o * K * inner + i]);

    // Along the axis in order; every slice element of a position at once. The slice elements are
    // independent recursions, shared over the run's workers in blocks.
    const auto run = [&](std::size_t o_begin, std::size_t o_end, std::size_t i_begin, std::size_t i_end) {
        for (std::size_t k = 0; k < K; ++k)
            for (std::size_t o = o_begin; o < o_end; ++o)
                for (std::size_t i = i_begin; i < i_end; ++i) {
                    const std::size_t at = (o * K + k) * inner + i;
                    smooth_step(widen(X.data()[at]), z[o * inner + i], y[at], b0, a1);
                }
    };
    if (outer > 1)
        for_each_block(outer, RECURSION_BLOCK, [&](std::size_t begin, std::size_t end) { run(begin, end, 0, inner); });
    else
        for_each_block(inner, frame_block(inner, sizeof(W), RECURSION_BLOCK),
                       [&](std::size_t begin, std::size_t end) { run(0, 1, begin, end); });
}

// moving_average_f of a written to out, which may be a's own storage. Output k reads the slices
// from k - bins/2 on: those above k are still unwritten, and the one that leaves the window comes
// from a copy of the last bins/2 + 1 slices taken before each was overwritten.
template <class T>
void moving_average_f_to(const NdArray<T>& a, std::int64_t bins, double* out) {
    const std::size_t N = a.dim(0);
    if (bins < 1 || N == 0) throw UbfError("moving average needs a width of at least 1 and a non-empty first axis");
    const std::size_t slice = a.size() / N;
    const auto width = static_cast<std::size_t>(bins);
    const std::size_t left = width / 2, kept = left + 1;
    const double divisor = static_cast<double>(bins);
    // Slice j of the edge-extended array, from j - left on not yet overwritten.
    const auto extended = [&](std::size_t j, std::size_t e) {
        const std::size_t k = j < left ? 0 : std::min(j - left, N - 1);
        return static_cast<double>(a.data()[k * slice + e]);
    };
    std::vector<double> s(slice, 0.0);
    // Each slice element is a running sum of its own, shared over the run's workers in blocks.
    for_each_block(slice, frame_block(slice, sizeof(double), RECURSION_BLOCK), [&](std::size_t begin, std::size_t end) {
        const std::size_t n = end - begin;
        // Slice k's values at slot k % kept: the one leaving the window at step k + left + 1 is read
        // there before slice k + left + 1 takes the slot.
        std::vector<double> saved(kept * n);
        const auto save = [&](std::size_t k) {
            for (std::size_t e = begin; e < end; ++e)
                saved[(k % kept) * n + (e - begin)] = static_cast<double>(a.data()[k * slice + e]);
        };
        for (std::size_t k = 0; k < width; ++k)
            for (std::size_t e = begin; e < end; ++e) s[e] = s[e] + extended(k, e);
        save(0);
        for (std::size_t e = begin; e < end; ++e) out[e] = s[e] / divisor;
        for (std::size_t k = 1; k < N; ++k) {
            const std::size_t leaving = k - 1 < left ? 0 : k - 1 - left;
            for (std::size_t e = begin; e < end; ++e)
                s[e] = s[e] + (extended(k + width - 1, e) - saved[(leaving % kept) * n + (e - begin)]);
            save(k);
            for (std::size_t e = begin; e < end; ++e) out[k * slice + e] = s[e] / divisor;
        }
    });
}

}  // namespace

template <class T>
NdArray<Widened<T>> smooth_t(const NdArray<T>& X, double a, int axis) {
    NdArray<Widened<T>> y(X.shape());
    smooth_t_to(X, a, axis, y.data());
    return y;
}

template <class T>
void smooth_t_in_place(NdArray<T>& X, double a, int axis) {
    smooth_t_to(X, a, axis, X.data());
}

void smooth_t_in_place(std::span<double> x, double a) {
    if (x.empty()) throw UbfError("cannot smooth along an axis of length 0");
    const double b0 = 1.0 - a, a1 = -a;
    double z = scaled_start(a, x[0]);
    for (double& v : x) smooth_step(v, z, v, b0, a1);
}

template <class T>
NdArray<double> moving_average_f(const NdArray<T>& a, std::int64_t bins) {
    NdArray<double> out(a.shape());
    moving_average_f_to(a, bins, out.data());
    return out;
}

void moving_average_f_in_place(NdArray<double>& a, std::int64_t bins) { moving_average_f_to(a, bins, a.data()); }

double exp1(double x) noexcept {
    const double v = x;
    if (v <= 1.0) {
        double e = 1.0, r = 1.0;
        for (int k = 1; k <= 25; ++k) {
            const double kk = k;
            r = ((-r) * kk) * v / ((kk + 1.0) * (kk + 1.0));
            e = e + r;
            if (std::fabs(r) <= std::fabs(e) * 1e-15) break;
        }
        return ((-EULER) - std::log(v)) + v * e;
    }
    // x > 1, or NaN, which takes no step: its step count is never formed from 80 / NaN.
    const int m = std::isnan(v) ? 0 : 20 + static_cast<int>(std::trunc(80.0 / v));
    double t0 = 0.0;
    for (int k = m; k >= 1; --k) {
        const double kk = k;
        t0 = kk / (1.0 + kk / (v + t0));
    }
    return std::exp(-v) * (1.0 / (v + t0));
}

NdArray<double> exp1(const NdArray<double>& x) {
    NdArray<double> out(x.shape());
    for (std::size_t i = 0; i < x.size(); ++i) out.data()[i] = exp1(x.data()[i]);
    return out;
}

NdArray<double> butter2_highpass(double fc, double sr) { return butter2_highpass_steps(fc, sr).sos; }

Butter2Steps butter2_highpass_steps(double fc, double sr) {
    if (!(std::isfinite(fc) && std::isfinite(sr) && fc > 0.0 && fc < sr / 2.0))
        throw UbfError("high-pass corner must lie between 0 and half the sample rate: " + hz(fc) + " at " + hz(sr));
    const double wn = fc / (sr / 2.0);

    // Analog prototype: no zeros, gain 1, poles -exp(±iπ/4) with the double cosine and sine of the
    // double π/4 (c is one ulp above s; later steps depend on both exact values).
    const double c = 0.7071067811865476, s = 0.7071067811865475;
    Cx p[2] = {{-c, s}, {-c, -s}};
    double k = 1.0;

    // Pre-warping at fs = 2.
    const double t1 = std::numbers::pi * wn;
    const double t2 = t1 / 2.0;
    const double wo = 4.0 * std::tan(t2);

    // Low-pass to high-pass: the gain by the product of the negated poles (exactly 1 + 0i here),
    // the poles inverted about wo, two zeros at the origin.
    const Cx negated_product = mul(neg(p[0]), neg(p[1]));
    k = k * div({1.0, 0.0}, negated_product).re;
    const double highpass_gain = k;
    p[0] = div({wo, 0.0}, p[0]);
    p[1] = div({wo, 0.0}, p[1]);
    double z[2] = {0.0, 0.0};

    // Bilinear transform at fs2 = 4.
    const double numerator = (4.0 - z[0]) * (4.0 - z[1]);
    const Cx denominator = mul({4.0 - p[0].re, 0.0 - p[0].im}, {4.0 - p[1].re, 0.0 - p[1].im});
    k = k * div({numerator, 0.0}, denominator).re;
    for (double& zero : z) zero = (4.0 + zero) / (4.0 - zero);
    for (Cx& pole : p) pole = div({4.0 + pole.re, 0.0 + pole.im}, {4.0 - pole.re, 0.0 - pole.im});
    const Cx digital[2] = {p[0], p[1]};

    // Pairing into one section: poles ordered by real part, then |imaginary part|, ties kept.
    std::stable_sort(std::begin(p), std::end(p), [](Cx a, Cx b) {
        if (a.re != b.re) return a.re < b.re;
        return std::fabs(a.im) < std::fabs(b.im);
    });
    const Cx* upper = std::find_if(std::begin(p), std::end(p), [](Cx q) { return q.im > 0.0; });
    const Cx* lower = std::find_if(std::begin(p), std::end(p), [](Cx q) { return q.im < 0.0; });
    if (upper == std::end(p) || lower == std::end(p))
        throw InternalError("the high-pass poles are not a conjugate pair");
    const Cx p1 = div(add(*upper, conj(*lower)), {2.0, 0.0});
    std::stable_sort(std::begin(z), std::end(z));

    const NdArray<double> zeros_poly = _poly(std::span<const double>(z, 2));
    const cd pair[2] = {std_cx(p1), std_cx(conj(p1))};
    const auto den = std::get<NdArray<double>>(_poly(std::span<const cd>(pair, 2)));
    NdArray<double> section(Shape{1, 6});
    for (std::size_t i = 0; i < 3; ++i) section(0, i) = (1.0 * zeros_poly(i)) * k;
    for (std::size_t i = 0; i < 3; ++i) section(0, 3 + i) = den(i);
    return {std_cx(negated_product),
            highpass_gain,
            {std_cx(digital[0]), std_cx(digital[1])},
            std_cx(p1),
            std::move(section)};
}

namespace {

constexpr std::size_t SOS_GROUP = 8;  // the most columns that step together

// The sections over `width` neighbouring columns from `c0`, side by side: each column's recurrence
// waits on its last sample, so columns that step together fill the wait, a column's arithmetic
// the same whatever its neighbours. WIDTH 1 is a lone column, its state in registers (held in an
// array of a width known only at run time it would go through memory at every sample); WIDTH 0
// takes `width`.
template <std::size_t WIDTH>
void sosfilt_columns(std::span<const double> sos, std::span<double> y, std::size_t columns, std::span<double> state,
                     std::size_t c0, std::size_t width) noexcept {
    const std::size_t w = WIDTH ? WIDTH : width;
    const std::size_t sections = sos.size() / 6, n = y.size() / columns;
    for (std::size_t s = 0; s < sections; ++s) {
        const double b0 = sos[6 * s], b1 = sos[6 * s + 1], b2 = sos[6 * s + 2];
        const double a1 = sos[6 * s + 4], a2 = sos[6 * s + 5];
        double z0[WIDTH ? WIDTH : SOS_GROUP] = {}, z1[WIDTH ? WIDTH : SOS_GROUP] = {};
        for (std::size_t j = 0; j < w; ++j) {
            z0[j] = state[2 * s * columns + c0 + j];
            z1[j] = state[(2 * s + 1) * columns + c0 + j];
        }
        for (std::size_t i = 0; i < n; ++i) {
            double* row = y.data() + i * columns + c0;
            for (std::size_t j = 0; j < w; ++j) {
                const double xi = row[j];
                const double yi = b0 * xi + z0[j];
                z0[j] = (b1 * xi - a1 * yi) + z1[j];
                z1[j] = b2 * xi - a2 * yi;
                row[j] = yi;
            }
        }
        for (std::size_t j = 0; j < w; ++j) {
            state[2 * s * columns + c0 + j] = z0[j];
            state[(2 * s + 1) * columns + c0 + j] = z1[j];
        }
    }
}

}  // namespace

void sosfilt_in_place(std::span<const double> sos, std::span<double> y, std::size_t columns,
                      std::span<double> state) noexcept {
    for (std::size_t c0 = 0; c0 < columns; c0 += SOS_GROUP) {
        const std::size_t width = std::min(SOS_GROUP, columns - c0);
        if (width == 1)
            sosfilt_columns<1>(sos, y, columns, state, c0, 1);
        else
            sosfilt_columns<0>(sos, y, columns, state, c0, width);
    }
}

template <class T>
NdArray<double> sosfilt(const NdArray<double>& sos, const NdArray<T>& x) {
    const std::size_t sections = section_count(sos);
    const std::size_t columns = column_count(x);
    std::vector<double> y = as_doubles(x);
    std::vector<double> state(sections * 2 * columns, 0.0);
    sosfilt_in_place(std::span<const double>(sos.data(), 6 * sections), y, columns, state);
    return NdArray<double>(x.shape(), std::move(y));
}

template <class T>
SosfiltResult sosfilt(const NdArray<double>& sos, const NdArray<T>& x, const NdArray<double>& zi) {
    const std::size_t sections = section_count(sos);
    const std::size_t columns = column_count(x);
    if (zi.size() != sections * 2 * columns)
        throw UbfError("sosfilt state needs " + std::to_string(sections * 2 * columns) + " values (" +
                       std::to_string(sections) + " sections × 2 × " + std::to_string(columns) + " columns), got " +
                       std::to_string(zi.size()));
    if (x.rank() + 1 > Shape::MAX_RANK)
        throw UbfError("sosfilt keeps the state of signals of up to 3 axes, got " + std::to_string(x.rank()));
    std::vector<double> y = as_doubles(x);
    std::vector<double> state(zi.values().begin(), zi.values().end());
    sosfilt_in_place(std::span<const double>(sos.data(), 6 * sections), y, columns, state);
    std::vector<std::size_t> dims{sections, 2};
    for (std::size_t axis = 1; axis < x.rank(); ++axis) dims.push_back(x.dim(axis));
    return {NdArray<double>(x.shape(), std::move(y)), NdArray<double>(Shape(dims), std::move(state))};
}

NdArray<double> _poly(std::span<const double> roots) {
    require_roots(roots.size());
    std::vector<double> a{1.0};
    for (const double r : roots) a = times_root(a, r, RealOps{});
    return NdArray<double>::vector(std::move(a));
}

std::variant<NdArray<double>, NdArray<cd>> _poly(std::span<const cd> roots) {
    require_roots(roots.size());
    std::vector<Cx> a{{1.0, 0.0}};
    for (const cd r : roots) a = times_root(a, cx(r), ComplexOps{});
    std::vector<double> imag, conj_imag;
    for (const cd r : roots) {
        imag.push_back(r.imag());
        conj_imag.push_back(-r.imag());
    }
    std::sort(imag.begin(), imag.end());
    std::sort(conj_imag.begin(), conj_imag.end());
    if (imag == conj_imag) {
        std::vector<double> real;
        for (const Cx v : a) real.push_back(v.re);
        return NdArray<double>::vector(std::move(real));
    }
    std::vector<cd> out;
    for (const Cx v : a) out.push_back(std_cx(v));
    return NdArray<cd>::vector(std::move(out));
}

template NdArray<double> smooth_t(const NdArray<double>&, double, int);
template NdArray<double> smooth_t(const NdArray<float>&, double, int);
template NdArray<cd> smooth_t(const NdArray<cd>&, double, int);
template NdArray<cd> smooth_t(const NdArray<cf>&, double, int);
template void smooth_t_in_place(NdArray<double>&, double, int);
template void smooth_t_in_place(NdArray<cd>&, double, int);
template NdArray<double> moving_average_f(const NdArray<double>&, std::int64_t);
template NdArray<double> moving_average_f(const NdArray<float>&, std::int64_t);
template NdArray<double> sosfilt(const NdArray<double>&, const NdArray<double>&);
template NdArray<double> sosfilt(const NdArray<double>&, const NdArray<float>&);
template SosfiltResult sosfilt(const NdArray<double>&, const NdArray<double>&, const NdArray<double>&);
template SosfiltResult sosfilt(const NdArray<double>&, const NdArray<float>&, const NdArray<double>&);

}  // namespace tarkel::ubf
