/*
 * Computes order statistics, sums and small numeric helpers with fixed rounding and NaN behaviour.
 * Sums and means go through pairwise, whether the values lie in memory or are made piece by piece
 * in means_of; there tree_pieces and tree_sum must split exactly as pairwise does, or the last
 * bits change. percentile and the medians deal with empty input and NaN before they sort. Nothing
 * is kept between calls.
 */
#include "dod_calibrator/ubf/stats.h"

#include "dod_calibrator/ubf/bin_workers.h"
#include "dod_calibrator/ubf/errors.h"
#include "foundation/text.h"
#include "signal/series_math.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace tarkel::ubf {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

bool has_nan(std::span<const double> values) {
    return std::any_of(values.begin(), values.end(), [](double v) { return std::isnan(v); });
}

// Sorts a copy, leaving the caller's values in place. Callers rule out NaN first, because it
// breaks the strict weak ordering std::sort requires.
std::vector<double> sorted(std::span<const double> values) {
    std::vector<double> out(values.begin(), values.end());
    std::sort(out.begin(), out.end());
    return out;
}

// The median of values known to hold no NaN.
double median_of_numbers(std::span<const double> values) {
    const std::vector<double> s = sorted(values);
    const std::size_t n = s.size();
    // The mean of the middle one or two, summed from 0.0 as the library's mean sums.
    if (n % 2 == 1) return 0.0 + s[n / 2];
    // For 4, 1, 3, 2 the middle pair after sorting is 2 and 3, giving 2.5. The index n / 2 - 1
    // needs at least one value, which the callers ensure.
    return ((0.0 + s[n / 2 - 1]) + s[n / 2]) / 2.0;
}

// Eight running sums below 128 values, halves above: the array library's summation, which decides
// the last bits of every mean.
double pairwise(const double* a, std::size_t n) {
    constexpr std::size_t BLOCK = 128;
    if (n < 8) {
        double res = 0.0;
        for (std::size_t i = 0; i < n; ++i) res += a[i];
        return res;
    }
    if (n <= BLOCK) {
        // With n = 20 the accumulators start from values 0 to 7, the loop adds 8 to 15, and the
        // last four are added one by one after the accumulators are joined.
        double r[8];
        for (std::size_t j = 0; j < 8; ++j) r[j] = a[j];
        std::size_t i = 8;
        for (; i < n - n % 8; i += 8)
            for (std::size_t j = 0; j < 8; ++j) r[j] += a[i + j];
        // The grouping is part of the result: other parentheses would round differently.
        double res = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
        for (; i < n; ++i) res += a[i];
        return res;
    }
    std::size_t n2 = n / 2;
    // The left part is cut down to a multiple of 8: 200 values split into 96 and 104, not 100 and
    // 100.
    n2 -= n2 % 8;
    return pairwise(a, n2) + pairwise(a + n2, n - n2);
}

// mean_of's pieces: well above pairwise's 128, so a piece's sum is the sum of that subtree.
constexpr std::size_t PIECE = std::size_t{1} << 16;

// pairwise's split of n values above its block size.
std::size_t left_half(std::size_t n) {
    // Has to stay the same formula as the split inside pairwise; a change to one needs the same
    // change in the other.
    const std::size_t n2 = n / 2;
    return n2 - n2 % 8;
}

// The pieces of the tree over `n` values from `begin`, left to right, as (first, count).
void tree_pieces(std::size_t begin, std::size_t n, std::vector<std::pair<std::size_t, std::size_t>>& pieces) {
    // 100,000 values become two pieces of 50,000. Zero values still give one empty piece, so
    // tree_sum finds a sum to read.
    if (n <= PIECE) {
        pieces.emplace_back(begin, n);
        return;
    }
    const std::size_t n2 = left_half(n);
    tree_pieces(begin, n2, pieces);
    tree_pieces(begin + n2, n - n2, pieces);
}

// The tree's sum over its pieces' sums, taken left to right from `next`.
double tree_sum(std::size_t n, const double*& next) {
    // Stops at the same size as tree_pieces, so each leaf takes exactly one stored sum.
    if (n <= PIECE) return *next++;
    const std::size_t n2 = left_half(n);
    // A statement of its own, because C++ does not fix the order in which the operands of + are
    // evaluated, and both calls advance `next`.
    const double left = tree_sum(n2, next);
    return left + tree_sum(n - n2, next);
}

}  // namespace

double mean_of(std::size_t n, const std::function<double(std::size_t)>& value_at,
               const std::function<void(std::size_t, std::size_t)>& read) {
    return means_of(
        n, 1, [&value_at](std::size_t i, double* out) { *out = value_at(i); }, read)[0];
}

std::vector<double> means_of(std::size_t n, std::size_t count,
                             const std::function<void(std::size_t, double*)>& values_at,
                             const std::function<void(std::size_t, std::size_t)>& read) {
    std::vector<std::pair<std::size_t, std::size_t>> pieces;
    tree_pieces(0, n, pieces);
    // Each sequence's pieces' sums side by side, in the order of the pieces.
    std::vector<double> sums(count * pieces.size());
    // One piece per block. Piece k writes only column k of each sequence's row in `sums`, so
    // workers never meet, and adding the pieces later in tree order makes the result independent
    // of which finished first.
    for_each_block(pieces.size(), 1, [&](std::size_t begin, std::size_t end) {
        std::vector<double> values, cell(count);
        for (std::size_t k = begin; k < end; ++k) {
            const auto [first, length] = pieces[k];
            values.resize(count * length);
            for (std::size_t i = 0; i < length; ++i) {
                values_at(first + i, cell.data());
                // Turns the interleaved cell into one contiguous run per sequence, as pairwise
                // needs. With pieces of 3 values, value 1 of sequence 1 lands at index 4.
                for (std::size_t c = 0; c < count; ++c) values[c * length + i] = cell[c];
            }
            // Called only after the last values_at of this piece, so the callback may count on the
            // whole range having been made.
            if (read) read(first, length);
            for (std::size_t c = 0; c < count; ++c)
                sums[c * pieces.size() + k] = pairwise(values.data() + c * length, length);
        }
    });
    std::vector<double> means(count);
    for (std::size_t c = 0; c < count; ++c) {
        const double* next = sums.data() + c * pieces.size();
        // With n = 0 this is 0.0 / 0.0, the same NaN that mean gives for no values.
        means[c] = (0.0 + tree_sum(n, next)) / static_cast<double>(n);
    }
    return means;
}

double percentile(std::span<const double> values, double q) {
    if (values.empty()) throw UbfError("percentile of an empty array");
    // The negated form also refuses a NaN q, which would slip through a test for q < 0 or q > 100.
    if (!(q >= 0.0 && q <= 100.0)) throw UbfError("percentile needs q in 0..100, got " + foundation::format_g(q));
    if (has_nan(values)) return NaN;
    return percentile_of_sorted(sorted(values), q);
}

// Repeats the empty and range checks because it is also called directly. Order and absence of NaN
// are the caller's duty and are not tested here.
double percentile_of_sorted(std::span<const double> s, double q) {
    if (s.empty()) throw UbfError("percentile of an empty array");
    if (!(q >= 0.0 && q <= 100.0)) throw UbfError("percentile needs q in 0..100, got " + foundation::format_g(q));
    return signal::percentile_of_sorted(s, q);
}

double median(std::span<const double> values) {
    if (values.empty()) throw UbfError("median of an empty array");
    if (has_nan(values)) return NaN;
    return median_of_numbers(values);
}

double nanmedian(std::span<const double> values) {
    if (values.empty()) throw UbfError("median of an empty array");
    std::vector<double> numbers;
    numbers.reserve(values.size());
    for (const double v : values)
        if (!std::isnan(v)) numbers.push_back(v);
    // Must return here: median_of_numbers would index before the start of an empty list.
    if (numbers.empty()) return NaN;
    return median_of_numbers(numbers);
}

std::size_t argmax(std::span<const double> values) {
    if (values.empty()) throw UbfError("argmax of an empty array");
    std::size_t best = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Returning at the first NaN also means values[best] is never NaN in the comparison below.
        if (std::isnan(values[i])) return i;
        if (values[i] > values[best]) best = i;
    }
    return best;
}

std::size_t argmin(std::span<const double> values) {
    if (values.empty()) throw UbfError("argmin of an empty array");
    std::size_t best = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (std::isnan(values[i])) return i;
        // Strictly smaller, so a tie keeps the earlier index: 2, 1, 1 gives 1.
        if (values[i] < values[best]) best = i;
    }
    return best;
}

double maximum(double a, double b) noexcept {
    // Tested explicitly because std::max would keep or drop a NaN depending on which argument held
    // it.
    if (std::isnan(a) || std::isnan(b)) return NaN;
    return a >= b ? a : b;
}

double minimum(double a, double b) noexcept {
    if (std::isnan(a) || std::isnan(b)) return NaN;
    return a <= b ? a : b;
}

double interp(double x, std::span<const double> xp, std::span<const double> fp) {
    if (xp.empty()) throw UbfError("interp needs at least one point");
    if (xp.size() != fp.size())
        throw UbfError("interp needs as many values as points, got " + std::to_string(fp.size()) + " for " +
                       std::to_string(xp.size()));
    return signal::interp(x, xp, fp);
}

std::vector<double> interp(std::span<const double> x, std::span<const double> xp, std::span<const double> fp) {
    std::vector<double> out(x.size());
    // The point checks run once per x, so an empty x returns an empty result without them.
    for (std::size_t i = 0; i < x.size(); ++i) out[i] = interp(x[i], xp, fp);
    return out;
}

double sum(std::span<const double> values) noexcept {
    // Summed onto the reduction's start value 0.0, which only matters for a sum of -0.0.
    return 0.0 + pairwise(values.data(), values.size());
}

double mean(std::span<const double> values) noexcept { return sum(values) / static_cast<double>(values.size()); }

// Divides by the count, not the count minus one: 1 and 3 have mean 2, squared deviations 1 and 1,
// and a result of 1.
double population_std(std::span<const double> values) noexcept {
    const double m = mean(values);
    std::vector<double> squares(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double d = values[i] - m;
        squares[i] = d * d;
    }
    return std::sqrt(sum(squares) / static_cast<double>(values.size()));
}

// The shortcuts can change results, not just speed: std::sqrt of minus infinity is NaN, where
// std::pow with 0.5 gives plus infinity.
double power(double x, double exponent) noexcept {
    if (exponent == 1.0) return x;
    if (exponent == 2.0) return x * x;
    if (exponent == 0.5) return std::sqrt(x);
    if (exponent == -1.0) return 1.0 / x;
    if (exponent == 0.0) return 1.0;
    return std::pow(x, exponent);
}

std::int64_t trunc_index(double x, std::int64_t lo, std::int64_t hi) {
    if (std::isnan(x)) throw UbfError("a whole number was wanted, got nan");
    // Truncation goes toward zero, so 2.7 becomes 2 and -2.7 becomes -2 before the bounds apply.
    const double whole = std::trunc(x);
    // Only values inside the integer range may be converted; the others lie beyond a bound.
    if (whole >= 0x1p63) return hi;
    // Strictly below, unlike the test above: -2^63 is itself a valid 64-bit integer and may be
    // converted, while 2^63 is one past the largest.
    if (whole < -0x1p63) return lo;
    return std::clamp(static_cast<std::int64_t>(whole), lo, hi);
}

}  // namespace tarkel::ubf
