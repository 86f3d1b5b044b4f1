/*
 * Checks the signal-processing functions in two ways: against reference numbers in a fixture file,
 * and against small cases worked by hand. The smoother and section-filter reference tests store a
 * seed, not an input: seeded() rebuilds the array from it, the function runs, and flat() or
 * fnv1a() turns the result into plain doubles for comparison. Most comparisons are of bits, so a
 * change that merely reorders floating-point operations can fail here. Further tests hold the
 * smoothers to the same bits on different thread counts and in place, and the last one checks the
 * error messages.
 */
#include "dod_calibrator/ubf/dsp.h"

#include "dod_calibrator/ubf/bin_workers.h"
#include "dod_calibrator/ubf/errors.h"
#include "dod_calibrator/ubf/tests/fixture.h"
#include "signal/invalid_argument.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace tarkel::ubf {
namespace {

using testing::expect_error;

using testing::expect_same_bits;
using testing::FixtureCase;
using testing::read_fixture;
using testing::same_bits;
using testing::SplitMix64;

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The fixture is read on the first call and kept for the rest of the program, so references and
// pointers to its cases stay valid after the caller returns.
const std::vector<FixtureCase>& reference() {
    static const std::vector<FixtureCase> cases = read_fixture("dsp_reference.txt");
    return cases;
}

// Returns pointers into reference(), not copies. A prefix that matches nothing gives an empty
// list, and a loop over it would pass without testing anything; this is why the callers assert the
// number of cases first.
std::vector<const FixtureCase*> cases_named(const std::string& prefix) {
    std::vector<const FixtureCase*> out;
    for (const FixtureCase& c : reference())
        if (c.name.starts_with(prefix)) out.push_back(&c);
    return out;
}

// The fixture script's inputs: signed uniforms from a seed, real and imaginary part in turn.
template <class T>
NdArray<T> seeded(std::uint64_t seed, const Shape& shape) {
    // The result depends on the seed and on the order of the draws, which follows the storage
    // order of the array. Changing either breaks agreement with the stored results.
    SplitMix64 gen(seed);
    std::vector<T> values(shape.size());
    for (T& v : values) {
        if constexpr (is_complex_v<T>) {
            // The two draws are separate statements because C++ leaves the evaluation order of
            // function arguments open; drawn inside the constructor call, the real and imaginary
            // parts could change places.
            const double re = gen.signed_uniform();
            const double im = gen.signed_uniform();
            v = T(static_cast<typename T::value_type>(re), static_cast<typename T::value_type>(im));
        } else {
            // The draw is made in double and then narrowed, so a float array holds the rounded
            // values of the double array with the same seed.
            v = static_cast<T>(gen.signed_uniform());
        }
    }
    return NdArray<T>(shape, std::move(values));
}

Shape shape_of(const std::vector<std::size_t>& dims) { return Shape(std::span<const std::size_t>(dims)); }

std::vector<double> flat(const NdArray<double>& a) { return {a.values().begin(), a.values().end()}; }
// Interleaves the parts, so {1+2i, 3+4i} becomes 1, 2, 3, 4: twice as many values as elements, in
// the layout the fixture uses for complex data.
std::vector<double> flat(const NdArray<cd>& a) {
    std::vector<double> out;
    for (const cd v : a.values()) {
        out.push_back(v.real());
        out.push_back(v.imag());
    }
    return out;
}

// Condenses a long result into two doubles that can be compared with a stored pair. It hashes bit
// patterns, not values, so 0.0 and -0.0 give different hashes.
std::vector<double> fnv1a(std::span<const double> values) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (const double v : values) {
        const auto bits = std::bit_cast<std::uint64_t>(v);
        // Shifting takes the low byte first whatever the byte order of the host. FNV-1a needs the
        // exclusive or before the multiplication, and the product wraps modulo 2^64 by design.
        for (int byte = 0; byte < 8; ++byte) h = (h ^ ((bits >> (8 * byte)) & 0xFF)) * 0x100000001B3ull;
    }
    // A double holds integers exactly up to 2^53, too few for a 64-bit hash. Each 32-bit half fits
    // without rounding.
    return {static_cast<double>(h >> 32), static_cast<double>(h & 0xFFFFFFFF)};
}

TEST(DspReference, SmoothTMatchesTheFirstOrderFilter) {
    const auto cases = cases_named("smooth_t");
    ASSERT_EQ(cases.size(), 9u);
    for (const FixtureCase* c : cases) {
        SCOPED_TRACE(c->name);
        const Shape shape = shape_of(c->shape("shape"));
        const auto seed = static_cast<std::uint64_t>(c->scalar("seed"));
        const int axis = static_cast<int>(c->scalar("axis"));
        const double a = c->scalar("a");
        std::vector<double> y;
        // The kind selects the element type of the input: 0 is double, 1 float, 2 complex double,
        // and any other value complex float. The stored result is compared in double precision for
        // each of them.
        switch (c->count("kind")) {
            case 0:
                y = flat(smooth_t(seeded<double>(seed, shape), a, axis));
                break;
            case 1:
                y = flat(smooth_t(seeded<float>(seed, shape), a, axis));
                break;
            case 2:
                y = flat(smooth_t(seeded<cd>(seed, shape), a, axis));
                break;
            default:
                y = flat(smooth_t(seeded<cf>(seed, shape), a, axis));
                break;
        }
        expect_same_bits(y, (*c)["y"], "y");
    }
}

TEST(DspReference, MovingAverageMatchesTheUniformFilter) {
    const auto cases = cases_named("moving_average_f");
    ASSERT_EQ(cases.size(), 12u);
    for (const FixtureCase* c : cases) {
        SCOPED_TRACE(c->name);
        // The averaging runs down the rows, whose number varies by case; the three columns show
        // that neighbouring columns don't mix.
        const NdArray<double> x =
            seeded<double>(static_cast<std::uint64_t>(c->scalar("seed")), Shape{c->count("rows"), 3});
        expect_same_bits(flat(moving_average_f(x, c->count("width"))), (*c)["y"], "y");
    }
}

TEST(DspReference, SmoothersSameBitsOnOneThreeAndFifteenThreads) {
    // Arrays of many bins and frames, so that the independent recursions fall into many blocks
    // along either axis.
    const NdArray<double> real = seeded<double>(11, Shape{300, 200});
    const NdArray<cd> complex = seeded<cd>(12, Shape{129, 50, 3});
    const auto smoothed = [&](std::size_t threads) {
        // Declared before the calls and alive until the lambda returns, so the thread count
        // applies to all five smoothers below it.
        const BinWorkersScope workers(threads);
        // Covers the last and the first axis of a real array, the middle axis of a complex one,
        // and both an odd and an even width, whose windows are centred differently.
        return std::vector<std::vector<double>>{flat(smooth_t(real, 0.9, 1)), flat(smooth_t(real, 0.6, 0)),
                                                flat(smooth_t(complex, 0.8, 1)), flat(moving_average_f(real, 5)),
                                                flat(moving_average_f(real, 4))};
    };
    // The single-threaded run is the yardstick. Bit equality holds only if splitting the work into
    // blocks leaves the order of operations within each recursion or window sum unchanged.
    const std::vector<std::vector<double>> one = smoothed(1);
    for (const std::size_t threads : {3u, 15u}) {
        SCOPED_TRACE(threads);
        const std::vector<std::vector<double>> many = smoothed(threads);
        for (std::size_t i = 0; i < one.size(); ++i) expect_same_bits(many[i], one[i], "smoother " + std::to_string(i));
    }
}

// The smoothers over their input's own storage, as a run's stages call them on a long take's
// arrays: the same bits as into a new array, for every width against the number of slices (the
// window reaching past both edges, the leaving slice read back from its copy), an infinity and a
// NaN travelling as they do there, and on any number of threads.
TEST(DspReference, InPlaceSmoothersGiveTheSameBits) {
    NdArray<double> real = seeded<double>(21, Shape{300, 40});
    // The infinity sits in row 7 and the NaN in row 150, so among the moving averages below only
    // the runs with 300 slices contain them; those with 1, 2 or 3 slices stay finite.
    real(7, 3) = std::numeric_limits<double>::infinity();
    real(150, 9) = std::numeric_limits<double>::quiet_NaN();
    const NdArray<cd> complex = seeded<cd>(22, Shape{65, 30, 3});
    for (const std::size_t threads : {1u, 15u}) {
        const BinWorkersScope workers(threads);
        SCOPED_TRACE(threads);
        for (const std::size_t slices : {1u, 2u, 3u, 300u})
            for (const std::int64_t width : {1, 2, 3, 4, 5, 8, 9}) {
                SCOPED_TRACE(std::to_string(slices) + " slices, width " + std::to_string(width));
                // Takes the first rows of the array: with 2 slices, the first 80 values.
                NdArray<double> a(Shape{slices, 40}, {real.data(), real.data() + slices * 40});
                // Must be computed before the next line, which overwrites its own input.
                const NdArray<double> want = moving_average_f(a, width);
                moving_average_f_in_place(a, width);
                expect_same_bits(flat(a), flat(want), "moving average");
            }
        for (const int axis : {0, 1}) {
            SCOPED_TRACE(axis);
            // Works on a copy, since the untouched array is still needed to compute the expected
            // result and for the next axis.
            NdArray<double> a = real;
            smooth_t_in_place(a, 0.9, axis);
            expect_same_bits(flat(a), flat(smooth_t(real, 0.9, axis)), "real");
        }
        // On this three-dimensional array, 1 is the middle axis and -1 the last, so the recursion
        // is tried both across and along adjacent elements.
        for (const int axis : {1, -1}) {
            SCOPED_TRACE(axis);
            NdArray<cd> a = complex;
            smooth_t_in_place(a, 0.7, axis);
            expect_same_bits(flat(a), flat(smooth_t(complex, 0.7, axis)), "complex");
        }
    }
}

TEST(DspReference, Exp1WithinItsBound) {
    // The list of pointers is a temporary, but the case it points to belongs to reference(), so
    // this reference stays valid. at(0) throws if the case is absent.
    const FixtureCase& c = *cases_named("exp1").at(0);
    const std::vector<double>& x = c["x"];
    const std::vector<double>& e1 = c["e1"];
    ASSERT_EQ(x.size(), 200u);
    for (std::size_t i = 0; i < x.size(); ++i) {
        SCOPED_TRACE(x[i]);
        const double ours = exp1(x[i]);
        // A relative bound can't judge these values: a NaN fails every comparison, infinity minus
        // infinity is NaN, and around zero the allowance shrinks to nothing. They are compared by
        // bits; the other values may differ by 1e-15 of their size, about 4.5 times the double
        // epsilon.
        if (std::isnan(e1[i]) || std::isinf(e1[i]) || e1[i] == 0.0)
            EXPECT_TRUE(same_bits(ours, e1[i])) << ours << " vs " << e1[i];
        else
            EXPECT_LE(std::fabs(ours - e1[i]), 1e-15 * std::fabs(e1[i])) << ours << " vs " << e1[i];
    }
}

TEST(DspReference, ButterworthDesignMatchesBitForBit) {
    const auto cases = cases_named("butter2_highpass");
    ASSERT_EQ(cases.size(), 60u);
    for (const FixtureCase* c : cases) {
        SCOPED_TRACE(c->name);
        // Compares the whole row of six coefficients, so rounding in any step of the design shows
        // up here.
        expect_same_bits(flat(butter2_highpass(c->scalar("fc"), c->scalar("sr"))), (*c)["sos"], "sos");
    }
}

TEST(DspReference, SosfiltMatchesWithItsFinalState) {
    const auto cases = cases_named("sosfilt");
    ASSERT_EQ(cases.size(), 2u);
    for (const FixtureCase* c : cases) {
        SCOPED_TRACE(c->name);
        const std::vector<double>& sos_values = (*c)["sos"];
        // Each section takes six values, so a list of 12 becomes two rows.
        const NdArray<double> sos(Shape{sos_values.size() / 6, 6}, sos_values);
        // The number of columns is read from the end of the case's name, so renaming a case in the
        // fixture can change the shapes built here.
        const std::size_t columns = c->name.ends_with("2 columns") ? 2 : 1;
        const Shape x_shape = columns == 2 ? Shape{3000, 2} : Shape{500};
        // The state holds two values per section and column. For a one-dimensional signal the
        // column axis is dropped, and the shape written here fits a single section.
        const Shape zi_shape = columns == 2 ? Shape{sos.dim(0), 2, 2} : Shape{1, 2};
        const NdArray<double> x = seeded<double>(static_cast<std::uint64_t>(c->scalar("seed")), x_shape);
        const NdArray<double> zi = seeded<double>(static_cast<std::uint64_t>(c->scalar("zi_seed")), zi_shape);
        const SosfiltResult r = sosfilt(sos, x, zi);
        EXPECT_EQ(r.y.shape(), x_shape);
        EXPECT_EQ(r.zf.shape(), zi_shape);
        // The hash covers the complete output but can't say where a difference begins; the samples
        // compared below help to locate it.
        expect_same_bits(fnv1a(r.y.values()), (*c)["y_fnv1a"], "hash of y");
        std::vector<double> every_25th;
        // The step counts stored values, not rows: with two columns it is 50, which lands on the
        // first column of rows 0, 25, 50 and so on, and the inner loop then takes the whole row.
        for (std::size_t i = 0; i < r.y.size(); i += 25 * columns)
            for (std::size_t k = 0; k < columns; ++k) every_25th.push_back(r.y.data()[i + k]);
        expect_same_bits(every_25th, (*c)["y_every_25th"], "every 25th sample");
        expect_same_bits(flat(r.zf), (*c)["zf"], "final state");
    }
}

TEST(DspReference, PolyMatchesNumpy) {
    const auto cases = cases_named("_poly");
    ASSERT_EQ(cases.size(), 6u);
    for (const FixtureCase* c : cases) {
        SCOPED_TRACE(c->name);
        const std::vector<double>& roots = (*c)["roots"];
        if (c->count("complex_roots") == 0) {
            expect_same_bits(flat(_poly(roots)), (*c)["coefficients"], "coefficients");
            continue;
        }
        std::vector<cd> complex_roots;
        // Complex roots are stored as real and imaginary parts in turn, so 2 and -1 become the
        // root 2-1i.
        for (std::size_t i = 0; i < roots.size(); i += 2) complex_roots.emplace_back(roots[i], roots[i + 1]);
        const auto poly = _poly(complex_roots);
        // For complex roots the result is a variant holding either a real or a complex array.
        // Which one it holds is part of the expected behaviour, and it also decides which flat()
        // the visitor calls and so how many values are compared.
        ASSERT_EQ(std::holds_alternative<NdArray<cd>>(poly), c->count("complex_result") == 1);
        std::visit([&](const auto& a) { expect_same_bits(flat(a), (*c)["coefficients"], "coefficients"); }, poly);
    }
}

TEST(Butter2Highpass, DesignAt100HzFor48kHz) {
    const NdArray<double> sos = butter2_highpass(100, 48000);
    ASSERT_EQ(sos.shape(), (Shape{1, 6}));
    // The hexadecimal literals fix the exact bits. The first three values are b0, -2·b0 and b0,
    // with b0 about 0.9908; they sum to zero, so the filter blocks a constant signal.
    EXPECT_TRUE(same_bits(sos(0, 0), 0x1.fb4864e1ee92cp-1));
    EXPECT_TRUE(same_bits(sos(0, 1), -0x1.fb4864e1ee92cp+0));
    EXPECT_TRUE(same_bits(sos(0, 2), 0x1.fb4864e1ee92cp-1));
    EXPECT_EQ(sos(0, 3), 1.0);
    EXPECT_TRUE(same_bits(sos(0, 4), -0x1.fb42d4b82cfd5p+0));
    EXPECT_TRUE(same_bits(sos(0, 5), 0x1.f69bea176050fp-1));
}

TEST(Butter2Highpass, PrototypeAndBilinearStepsAreExact) {
    for (const double fc : {40.0, 100.0, 3000.0, 20000.0}) {
        SCOPED_TRACE(fc);
        const Butter2Steps steps = butter2_highpass_steps(fc, 48000.0);
        EXPECT_TRUE(same_bits(steps.negated_pole_product.real(), 1.0));
        // Comparing bits demands a positive zero; EXPECT_EQ would also accept -0.0.
        EXPECT_TRUE(same_bits(steps.negated_pole_product.imag(), 0.0));
        EXPECT_TRUE(same_bits(steps.highpass_gain, 1.0));
        EXPECT_TRUE(same_bits(steps.poles[0].real(), steps.poles[1].real()));
        EXPECT_TRUE(same_bits(steps.poles[0].imag(), -steps.poles[1].imag()));
        // The pairing's average of a pole and its conjugate's conjugate changes nothing.
        const cd upper = steps.poles[0].imag() > 0 ? steps.poles[0] : steps.poles[1];
        EXPECT_TRUE(same_bits(steps.p1.real(), upper.real()));
        EXPECT_TRUE(same_bits(steps.p1.imag(), upper.imag()));
        // Doubling is exact in binary floating point, so plain equality is enough here.
        EXPECT_EQ(steps.sos(0, 1), -2.0 * steps.sos(0, 0));
        EXPECT_TRUE(same_bits(steps.sos(0, 2), steps.sos(0, 0)));
    }
}

TEST(Sosfilt, ImpulseThroughOneSection) {
    const double b0 = 0.5, b1 = -0.3, b2 = 0.2, a1 = -0.7, a2 = 0.12;
    const NdArray<double> sos(Shape{1, 6}, {b0, b1, b2, 1.0, a1, a2});
    // With these numbers the output is 0.5, then -0.3 + 0.7·0.5 = 0.05, then 0.7·0.05 + (0.2 -
    // 0.12·0.5) = 0.175.
    const NdArray<double> y = sosfilt(sos, NdArray<double>::vector({1.0, 0.0, 0.0}));
    const double y0 = b0;
    const double y1 = b1 - a1 * y0;
    EXPECT_TRUE(same_bits(y(0), y0));
    EXPECT_TRUE(same_bits(y(1), y1));
    // The brackets follow the filter's state updates: the right-hand part is stored at sample 0
    // and added at sample 1. Grouped otherwise, the sum could round differently and miss the bit
    // comparison.
    EXPECT_TRUE(same_bits(y(2), (0.0 - a1 * y1) + (b2 - a2 * y0)));
    // a0 is never read.
    const NdArray<double> doubled(Shape{1, 6}, {b0, b1, b2, 2.0, a1, a2});
    const NdArray<double> x = seeded<double>(7, Shape{200});
    EXPECT_EQ(sosfilt(doubled, x), sosfilt(sos, x));
}

TEST(Sosfilt, BlocksWithCarriedStateEqualOneCall) {
    const NdArray<double> sos = butter2_highpass(40, 48000);
    const std::size_t n = 5000, columns = 2, block = 777;
    const NdArray<double> x = seeded<double>(11, Shape{n, columns});
    const SosfiltResult whole = sosfilt(sos, x, NdArray<double>(Shape{1, 2, columns}));
    // From zero state, with or without an initial state, the same samples.
    EXPECT_EQ(whole.y, sosfilt(sos, x));

    NdArray<double> state(Shape{1, 2, columns});
    std::vector<double> joined;
    for (std::size_t start = 0; start < n; start += block) {
        // The last block is shorter: six blocks of 777 make 4662 rows, which leaves 338 for the
        // seventh.
        const std::size_t rows = std::min(block, n - start);
        NdArray<double> part(Shape{rows, columns});
        std::copy_n(x.data() + start * columns, rows * columns, part.data());
        // A copy taken before the call, to show that sosfilt returns the new state in its result
        // and leaves its argument alone.
        const NdArray<double> before = state;
        SosfiltResult r = sosfilt(sos, part, state);
        EXPECT_EQ(state, before) << "the caller's state was written";
        joined.insert(joined.end(), r.y.values().begin(), r.y.values().end());
        // Carries the filter's memory into the next block. Starting each block from zero instead
        // would bring back the start-up transient at every block boundary.
        state = std::move(r.zf);
    }
    expect_same_bits(joined, whole.y.values(), "blocks of 777");
    expect_same_bits(state.values(), whole.zf.values(), "final state");
}

TEST(Sosfilt, ShapesAndPrecision) {
    const NdArray<double> sos = butter2_highpass(100, 16000);
    // A float input is filtered in double and comes back as doubles of the same values.
    const NdArray<double> x = seeded<double>(5, Shape{300});
    // Narrowing loses digits, so the comparison below widens this array again instead of using the
    // original doubles.
    const NdArray<float> x32 = x.cast<float>();
    EXPECT_EQ(sosfilt(sos, x32), sosfilt(sos, x32.cast<double>()));
    const SosfiltResult r = sosfilt(sos, x, NdArray<double>(Shape{2}, {0.1, -0.2}));  // any shape of 2 values
    EXPECT_EQ(r.y.shape(), (Shape{300}));
    EXPECT_EQ(r.zf.shape(), (Shape{1, 2}));
    // Zero samples: an empty signal and the state as it was.
    const NdArray<double> zi(Shape{1, 2, 3}, {1, 2, 3, 4, 5, 6});
    // With no rows to filter the state has to pass through unchanged, so an empty block in a
    // stream does no harm.
    const SosfiltResult empty = sosfilt(sos, NdArray<double>(Shape{0, 3}), zi);
    EXPECT_EQ(empty.y.shape(), (Shape{0, 3}));
    EXPECT_EQ(empty.zf, zi);
}

TEST(SmoothT, Recursion) {
    // Each output is a times the previous output plus (1 - a) times the input. With a = 0.5 the
    // initial 1 halves at each step.
    const NdArray<double> y = smooth_t(NdArray<double>::vector({1, 0, 0, 0}), 0.5, 0);
    EXPECT_EQ(y, NdArray<double>::vector({1, 0.5, 0.25, 0.125}));
    // y[0] is computed, not copied: 0.3·3 + 0.7·3 rounds below 3.
    EXPECT_EQ(smooth_t(NdArray<double>::vector({3.0}), 0.3, 0)(0), 2.9999999999999996);
    const NdArray<double> inf = smooth_t(NdArray<double>::vector({1.0, INF, 1.0, 1.0}), 0.5, -1);
    EXPECT_EQ(inf(1), INF);
    // Computed directly, 0.5·INF + 0.5·1 would stay infinite. The expected value is NaN from the
    // sample after the infinity onwards, so a rewrite of the recursion has to keep this too.
    EXPECT_TRUE(std::isnan(inf(2)));
    EXPECT_TRUE(std::isnan(inf(3)));
    // Shape and axis order are kept whichever axis runs; the other axes are independent.
    const NdArray<double> x(Shape{2, 3}, {1, 2, 3, 4, 5, 6});
    // Down the first axis, 2.5 = 0.5·1 + 0.5·4. Along the second, checked next, 2.25 = 0.5·1.5 +
    // 0.5·3, and the second row starts afresh at 4.
    EXPECT_EQ(smooth_t(x, 0.5, 0), NdArray<double>(Shape{2, 3}, {1, 2, 3, 2.5, 3.5, 4.5}));
    EXPECT_EQ(smooth_t(x, 0.5, 1), NdArray<double>(Shape{2, 3}, {1, 1.5, 2.25, 4, 4.5, 5.25}));
    EXPECT_EQ(smooth_t(x, 0.5, -1), smooth_t(x, 0.5, 1));
}

TEST(MovingAverage, Tables) {
    const NdArray<double> x = NdArray<double>::vector({1, 2, 3, 4});
    // The edge values are repeated outside the array: the first mean is (1+1+2)/3 and the last
    // (3+4+4)/3.
    EXPECT_EQ(moving_average_f(x, 3), NdArray<double>::vector({4.0 / 3.0, 2.0, 3.0, 11.0 / 3.0}));
    // An even window reaches one element further back than forward: the first mean is (1+1+1+2)/4
    // = 1.25 and the last (2+3+4+4)/4 = 3.25.
    EXPECT_EQ(moving_average_f(x, 4), NdArray<double>::vector({1.25, 1.75, 2.5, 3.25}));
    EXPECT_EQ(moving_average_f(x, 1), x);
    // Each column of a (F, T) array is averaged over F, never across T.
    const NdArray<double> ft(Shape{3, 2}, {1, 100, 2, 200, 3, 300});
    EXPECT_EQ(moving_average_f(ft, 3),
              NdArray<double>(Shape{3, 2}, {4.0 / 3.0, 400.0 / 3.0, 2, 200, 8.0 / 3.0, 800.0 / 3.0}));
    // A width beyond one element: copies of it summed in order, then divided.
    double sum = 0.0;
    // Adding one at a time rounds after each step, which need not give the same bits as 7 · 0.1.
    for (int k = 0; k < 7; ++k) sum += 0.1;
    EXPECT_EQ(moving_average_f(NdArray<double>::vector({0.1}), 7)(0), sum / 7.0);
}

TEST(Exp1, ValuesAndSpecialCases) {
    const struct {
        double x, e1;
    } values[] = {
        {0.5, 0.559773594776161}, {1.0, 0.219383934395520}, {2.0, 0.0489005107080611}, {10.0, 4.15696892968532e-06}};
    // The table gives 15 significant digits, so the tolerance is ten times wider than in the
    // fixture test.
    for (const auto& row : values) EXPECT_NEAR(exp1(row.x), row.e1, 1e-14 * row.e1) << row.x;
    EXPECT_EQ(exp1(0.0), INF);
    EXPECT_TRUE(std::isnan(exp1(-1.0)));
    EXPECT_TRUE(std::isnan(exp1(-INF)));
    EXPECT_EQ(exp1(INF), 0.0);
    EXPECT_TRUE(std::isnan(exp1(NaN)));
    // A mixed array gives each element the value it has alone.
    const NdArray<double> mixed = exp1(NdArray<double>::vector({0.5, NaN, 3.0, 0.0}));
    EXPECT_EQ(mixed(0), exp1(0.5));
    EXPECT_TRUE(std::isnan(mixed(1)));
    EXPECT_EQ(mixed(2), exp1(3.0));
    EXPECT_EQ(mixed(3), INF);
}

TEST(Dsp, Refusals) {
    const NdArray<double> sos = butter2_highpass(100, 48000);
    const NdArray<double> two_sections(Shape{2, 6}, std::vector<double>(12, 0.5));
    // Each row pairs a call with the message it must produce. The corner frequency has to lie
    // strictly inside its limits, so exactly half the sample rate is refused, and so is NaN, which
    // a test written as "too low or too high" would let through.
    const struct {
        const char* message;
        std::function<void()> call;
    } cases[] = {
        {"high-pass corner must lie between 0 and half the sample rate: 24000 Hz at 48000 Hz",
         [] { (void)butter2_highpass(24000, 48000); }},
        {"high-pass corner must lie between 0 and half the sample rate: 0 Hz at 48000 Hz",
         [] { (void)butter2_highpass(0, 48000); }},
        {"high-pass corner must lie between 0 and half the sample rate: nan Hz at 48000 Hz",
         [] { (void)butter2_highpass(NaN, 48000); }},
        {"second-order section rows need 6 values, got 5",
         [] {
             (void)sosfilt(NdArray<double>(Shape{1, 5}), NdArray<double>(Shape{10}));
         }},
        {"sosfilt state needs 12 values (2 sections × 2 × 3 columns), got 8",
         [&] {
             (void)sosfilt(two_sections, NdArray<double>(Shape{10, 3}), NdArray<double>(Shape{2, 2, 2}));
         }},
        {"cannot smooth along an axis of length 0",
         [] {
             (void)smooth_t(NdArray<double>(Shape{3, 0}), 0.5, 1);
         }},
        {"moving average needs a width of at least 1 and a non-empty first axis",
         [] { (void)moving_average_f(NdArray<double>(Shape{4}), 0); }},
        {"moving average needs a width of at least 1 and a non-empty first axis",
         [] {
             (void)moving_average_f(NdArray<double>(Shape{0, 2}), 3);
         }},
        {"_poly needs at least one root", [] { (void)_poly(std::vector<double>{}); }},
    };
    // The row that captures by reference uses two_sections, which is still in scope when the calls
    // run here.
    for (const auto& row : cases) expect_error(row.call, row.message);
    // An axis the array lacks is the array's own refusal.
    expect_error<signal::InvalidArgument>(
        [] {
            (void)smooth_t(NdArray<double>(Shape{3, 2}), 0.5, 3);
        },
        "axis 3 is outside this 2-dimensional array");
}

}  // namespace
}  // namespace tarkel::ubf
