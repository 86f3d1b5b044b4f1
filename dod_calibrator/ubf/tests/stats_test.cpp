/*
 * Checks the statistics functions in three ways: against stored reference results, against each
 * other, and against small cases worked by hand. The reference test rebuilds its inputs from a
 * seeded generator instead of reading them, so the fixture holds results plus a count and a first
 * value that show whether both sides drew the same data. Results are compared bit for bit or with
 * exact equality, with no tolerance, so a change in rounding or summation order fails here. The
 * remaining tests pin down NaN handling, ties, range ends, error texts and index clamping.
 */
#include "dod_calibrator/ubf/stats.h"

#include "dod_calibrator/ubf/bin_workers.h"
#include "dod_calibrator/ubf/errors.h"
#include "dod_calibrator/ubf/tests/fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace tarkel::ubf {
namespace {

using testing::expect_same_bits;
using testing::read_fixture;
using testing::same_bits;
using testing::SplitMix64;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// One generated case: x feeds the order statistics and the standard deviation, while xp, fp and
// queries feed interp. xp and fp have the length of x.
struct Array {
    std::vector<double> x, xp, fp, queries;
};

// The number and order of draws are part of the contract with the fixture: one for the length,
// then one or two per element depending on i % 4. An extra or reordered draw shifts this case and
// all later ones, because the caller passes the same generator on.
Array make_array(SplitMix64& gen, int i) {
    Array a;
    const std::size_t n = 1 + gen.next() % 64;
    for (std::size_t j = 0; j < n; ++j) {
        const double u = gen.uniform();
        double v = 0.0;
        switch (i % 4) {
            case 0:
                v = (2.0 * u - 1.0) * std::ldexp(1.0, static_cast<int>(gen.next() % 13) - 6);
                break;
            case 1:
                // Few distinct levels, so longer arrays must repeat values and ties reach argmax
                // and argmin: u = 0.5 gives floor(2.5) / 4 - 0.3 = 0.2.
                v = std::floor(u * 5.0) / 4.0 - 0.3;
                break;
            case 2:
                v = u * u * u;
                break;
            default:
                v = 2.0 * u - 1.0;
                if (gen.uniform() < 0.2) v = NaN;
        }
        a.x.push_back(v);
    }
    // Overwritten only after the draws, so the length still comes from the generator.
    if (i == 299) a.x.assign(n, NaN);
    for (std::size_t j = 0; j < n; ++j) {
        // Uneven but strictly rising: 0, 1.75, 3.5, 4.5, with steps of 1.75, 1.75 and 1.0
        // repeating.
        a.xp.push_back(1.5 * static_cast<double>(j) + 0.25 * static_cast<double>(j % 3));
        // NaN is replaced so that interp is compared on finite ordinates.
        a.fp.push_back(std::isnan(a.x[j]) ? 0.0 : a.x[j]);
    }
    const double span = a.xp.back() - a.xp.front();
    // One query below the range, both ends and one above; four more follow inside. With a single
    // point the span is 0 and those four all land on it.
    a.queries = {a.xp.front() - 1.0, a.xp.front(), a.xp.back(), a.xp.back() + 1.0};
    for (int k = 0; k < 4; ++k) a.queries.push_back(a.xp.front() + span * gen.uniform());
    return a;
}

TEST(Stats, MatchNumpyBitForBit) {
    const auto cases = read_fixture("stats_reference.txt");
    ASSERT_EQ(cases.size(), 300u);
    SplitMix64 gen(20240917);
    const double qs[] = {10, 20, 25, 30, 50, 75, 90, 95, 99};
    for (int i = 0; i < 300; ++i) {
        const auto& ref = cases[static_cast<std::size_t>(i)];
        SCOPED_TRACE(ref.name);
        const Array a = make_array(gen, i);
        // A fatal check, since after one mismatch the statistics would be compared on different
        // data.
        ASSERT_EQ(a.x.size(), ref.count("n")) << "the generator differs from the script's";
        ASSERT_TRUE(same_bits(a.x[0], ref.scalar("x0"))) << "the generator differs from the script's";

        std::vector<double> p;
        for (const double q : qs) p.push_back(percentile(a.x, q));
        expect_same_bits(p, ref["percentile"], "percentile");
        expect_same_bits(std::vector{median(a.x)}, ref["median"], "median");
        expect_same_bits(std::vector{nanmedian(a.x)}, ref["nanmedian"], "nanmedian");
        EXPECT_EQ(argmax(a.x), ref.count("argmax"));
        EXPECT_EQ(argmin(a.x), ref.count("argmin"));
        expect_same_bits(std::vector{population_std(a.x)}, ref["std"], "std");
        expect_same_bits(interp(a.queries, a.xp, a.fp), ref["interp"], "interp");
    }
}

TEST(Stats, AMeanOfMadeValuesHasTheBitsOfTheMeanOfTheHeldArray) {
    // Around the pieces' size and well past it, where the pieces' sums meet in the summation's tree,
    // on one thread and on three; the values of very different sizes, so that a sum taken in
    // another order shows in the last bits.
    SplitMix64 gen(11);
    std::vector<double> values(3 * 65536 + 77);
    for (double& v : values) v = std::pow(10.0, 8.0 * gen.uniform() - 4.0);
    for (const std::size_t threads : {1u, 3u}) {
        // The worker setting must outlive the mean calls below, so it is held for the whole pass
        // over the sizes.
        const BinWorkersScope workers(threads);
        for (const std::size_t n : {std::size_t{0}, std::size_t{7}, std::size_t{65536}, std::size_t{65537},
                                    std::size_t{2 * 65536 + 8}, values.size()}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(n) + " values");
            const std::span<const double> held(values.data(), n);
            const double made = mean_of(n, [&](std::size_t i) { return values[i]; });
            EXPECT_TRUE(same_bits(made, mean(held))) << made << " " << mean(held);
            // Three sequences side by side, one of them the values backwards, each its own mean.
            const std::vector<double> backwards(held.rbegin(), held.rend());
            std::vector<double> tripled(held.begin(), held.end());
            for (double& v : tripled) v *= 3.0;
            // The callback fills three slots per index. It only reads the held vectors and writes
            // to out, so calls share no state that changes.
            const std::vector<double> side_by_side = means_of(n, 3, [&](std::size_t i, double* out) {
                out[0] = values[i];
                out[1] = backwards[i];
                out[2] = tripled[i];
            });
            ASSERT_EQ(side_by_side.size(), 3u);
            EXPECT_TRUE(same_bits(side_by_side[0], mean(held)));
            EXPECT_TRUE(same_bits(side_by_side[1], mean(backwards)));
            EXPECT_TRUE(same_bits(side_by_side[2], mean(tripled)));
        }
    }
}

TEST(Stats, MedianOfAnEvenCountIsNotThe50thPercentile) {
    // Both lie halfway between 0.7 and 8.4, one as (a + b) / 2, the other as b - (b - a) * 0.5,
    // and the two roundings differ (numpy gives these two values).
    const std::vector<double> v{8.4, 0.7};
    // The input is unsorted on purpose, and the two expected values differ by one unit in the last
    // place, so a tolerance would hide the distinction.
    EXPECT_EQ(median(v), 0x1.2333333333333p+2);
    EXPECT_EQ(percentile(v, 50), 0x1.2333333333334p+2);
}

TEST(Stats, NanConventions) {
    const std::vector<double> v{1.0, NaN, 3.0, NaN};
    EXPECT_TRUE(std::isnan(percentile(v, 10)));
    EXPECT_TRUE(std::isnan(median(v)));
    EXPECT_EQ(nanmedian(v), 2.0);
    EXPECT_TRUE(std::isnan(nanmedian(std::vector{NaN, NaN})));
    // The first NaN wins over every number, for argmin as well.
    EXPECT_EQ(argmax(v), 1u);
    EXPECT_EQ(argmin(v), 1u);
    EXPECT_EQ(argmax(std::vector{2.0, 5.0, 5.0}), 1u);  // first of equal values
    EXPECT_EQ(argmin(std::vector{2.0, 1.0, 1.0}), 1u);
    EXPECT_TRUE(std::isnan(maximum(NaN, 1.0)));
    // std::min(1.0, NaN) would return 1.0, because its comparison with NaN is false.
    EXPECT_TRUE(std::isnan(minimum(1.0, NaN)));
    EXPECT_EQ(maximum(-INF, 1.0), 1.0);
}

TEST(Stats, InterpHoldsItsEnds) {
    const std::vector<double> xp{100.0, 200.0, 400.0}, fp{-4.0, 0.0, 8.0};
    EXPECT_EQ(interp(-1e9, xp, fp), -4.0);
    EXPECT_EQ(interp(1e9, xp, fp), 8.0);
    // Halfway from 200 to 400, so halfway from 0 to 8.
    EXPECT_EQ(interp(300.0, xp, fp), 4.0);
    EXPECT_EQ(interp(200.0, xp, fp), 0.0);
    EXPECT_TRUE(std::isnan(interp(NaN, xp, fp)));
}

TEST(Stats, Refusals) {
    const struct {
        const char* message;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*call)();
    } cases[] = {
        {"percentile of an empty array", [] { (void)percentile(std::vector<double>{}, 50); }},
        {"median of an empty array", [] { (void)median(std::vector<double>{}); }},
        {"median of an empty array", [] { (void)nanmedian(std::vector<double>{}); }},
        {"argmax of an empty array", [] { (void)argmax(std::vector<double>{}); }},
        {"percentile needs q in 0..100, got 101", [] { (void)percentile(std::vector{1.0}, 101); }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.message);
        try {
            row.call();
            ADD_FAILURE() << "no error";
        } catch (const UbfError& e) {
            EXPECT_STREQ(e.what(), row.message);
        }
    }
}

TEST(Stats, TruncIndexClampsBeforeConverting) {
    EXPECT_EQ(trunc_index(140.625, 2, 1000), 140);
    // Truncation goes toward zero; floor would give -4.
    EXPECT_EQ(trunc_index(-3.7, -10, 10), -3);
    EXPECT_EQ(trunc_index(1.5, 2, 1000), 2);
    EXPECT_EQ(trunc_index(INF, 0, 99), 99);
    EXPECT_EQ(trunc_index(-INF, 0, 99), 0);
    // Converting 1e30 to a 64-bit integer is undefined in C++. Clamping as a double would not be
    // enough here either: the largest int64 rounds up to 2^63 as a double, which no longer fits.
    EXPECT_EQ(trunc_index(1e30, 0, std::numeric_limits<std::int64_t>::max()), std::numeric_limits<std::int64_t>::max());
    // NaN has no place in the range to be clamped to, so it throws.
    EXPECT_THROW((void)trunc_index(NaN, 0, 99), UbfError);
}

}  // namespace
}  // namespace tarkel::ubf
