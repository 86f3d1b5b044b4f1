/*
 * Checks how row-major arrays are read, sliced and walked by rows, and who owns the elements after
 * a copy or a move. Every test starts from or compares with counting(), whose element at (f, t, m)
 * is 12f + 4t + m, so the expected slices can be worked out by hand. Elements lie either in an
 * array's own memory or in a shared store, and the ownership tests tell the two apart by comparing
 * pointers.
 */
#include "signal/nd_array.h"

#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <complex>
#include <memory>
#include <numeric>
#include <utility>
#include <vector>

namespace tarkel::signal {
namespace {

using tarkel::testing::message_of;
using cd = std::complex<double>;

// (F, T, M) = (2, 3, 4) holding 0 .. 23 in row-major order.
NdArray<double> counting() {
    std::vector<double> v(24);
    std::iota(v.begin(), v.end(), 0.0);
    return NdArray<double>(Shape{2, 3, 4}, v);
}

TEST(NdArray, RowMajorSlices) {
    const NdArray<double> a = counting();
    EXPECT_EQ(a(1, 2, 3), 23.0);
    EXPECT_EQ(a.at(1, 0, 2), 14.0);
    // frame() fixes axis 1 and keeps the others: t = 2 gives 8 + m for f = 0 and 20 + m for f = 1.
    EXPECT_EQ(a.frame(2), NdArray<double>(Shape{2, 4}, {8, 9, 10, 11, 20, 21, 22, 23}));
    EXPECT_EQ(a.channel(1), NdArray<double>(Shape{2, 3}, {1, 5, 9, 13, 17, 21}));
    // Channels come out in the order asked for, repeats included: at (1, 1) channel 3 is 12 + 4 +
    // 3 = 19 and channel 0 is 16.
    const NdArray<double> picked = a.select_channels({3, 0, 3});
    ASSERT_EQ(picked.shape(), (Shape{2, 3, 3}));
    EXPECT_EQ(picked(1, 1, 0), 19.0);
    EXPECT_EQ(picked(1, 1, 1), 16.0);
    EXPECT_EQ(picked(1, 1, 2), 19.0);
    // With two axes, axis 1 is also the last, so frame(1) is the column 2, 4 and not the row 3, 4.
    EXPECT_EQ(NdArray<double>(Shape{2, 2}, {1, 2, 3, 4}).frame(1), NdArray<double>::vector({2, 4}));
    EXPECT_EQ(a.cast<cd>()(0, 1, 2), cd(6.0, 0.0));
}

TEST(NdArray, RowsAreTheLastAxisAtEachLeadingPosition) {
    NdArray<double> a = counting();
    EXPECT_EQ(a.rows(), 6u);
    EXPECT_EQ(a.row_length(), 4u);
    // Row r sits at f = r / 3, t = r % 3: row 4 is (1, 1) and starts at 12 + 4 = 16.
    EXPECT_EQ(std::vector<double>(a.row(4).begin(), a.row(4).end()), (std::vector<double>{16, 17, 18, 19}));
    // A row is a view, so the write lands in the array itself.
    a.row(5)[1] = -1.0;
    EXPECT_EQ(a(1, 2, 1), -1.0);
    const NdArray<double> line = NdArray<double>::vector({1, 2, 3});
    EXPECT_EQ(line.rows(), 1u);
    EXPECT_EQ(line.row(0).size(), 3u);
    // A bank with no samples still has its rows; one with no rows has none.
    EXPECT_EQ(NdArray<double>(Shape{3, 0}).rows(), 3u);
    EXPECT_EQ(NdArray<double>(Shape{0, 5}).rows(), 0u);
}

TEST(NdArray, MovingKeepsTheElements) {
    NdArray<double> a = counting();
    const double* before = a.data();
    const NdArray<double> b = std::move(a).reshaped(Shape{6, 4});
    EXPECT_EQ(b.data(), before);
    EXPECT_EQ(b(5, 3), 23.0);
}

// A store standing in for a mapped file, which counts the arrays over it.
class CountingStore : public OutsideStore {
public:
    explicit CountingStore(std::size_t doubles) : values(doubles, 0.0) {}
    void let_go(const void* /*begin*/, std::size_t /*bytes*/) const noexcept override {}
    std::vector<double> values;
};

TEST(NdArray, AnArrayInAStoreKeepsItThroughMovesAndCopiesIntoMemory) {
    auto store = std::make_shared<CountingStore>(24);
    NdArray<double> a = NdArray<double>::in_store(Shape{2, 3, 4}, store->values.data(), store);
    std::iota(a.values().begin(), a.values().end(), 0.0);
    EXPECT_EQ(a.store(), store.get());
    EXPECT_EQ(a, counting());

    // A copy is an array of its own in memory; a move hands the store over, reshaped or not.
    NdArray<double> copy = a;
    EXPECT_EQ(copy.store(), nullptr);
    EXPECT_NE(copy.data(), a.data());
    copy(0, 0, 0) = -1.0;
    EXPECT_EQ(store->values[0], 0.0);
    NdArray<double> moved = std::move(a).reshaped(Shape{6, 4});
    EXPECT_EQ(moved.store(), store.get());
    EXPECT_EQ(moved.data(), store->values.data());
    EXPECT_EQ(a.size(), 0u);  // NOLINT(bugprone-use-after-move): a moved-from array is empty
    EXPECT_EQ(a.store(), nullptr);
    // Copy assignment puts the elements in memory and drops the store this array held, which
    // leaves the test's own pointer as the sole owner.
    moved = copy;
    EXPECT_EQ(moved.store(), nullptr);
    EXPECT_EQ(store.use_count(), 1) << "the last array over the store let go of it";
}

TEST(NdArray, CheckedAccessAndShapes) {
    const NdArray<double> a = counting();
    const auto message = [](auto&& body) { return message_of<InvalidArgument>(body); };
    EXPECT_EQ(message([&] { (void)a.at(2, 0, 0); }), "index 2 is outside axis 0 of length 2");
    EXPECT_EQ(message([&] { (void)a.at(0, 0); }), "an array of 3 axes takes 3 indices, got 2");
    EXPECT_EQ(message([&] { (void)a.frame(3); }), "frame 3 is outside frames 0..2");
    EXPECT_EQ(message([&] { (void)a.select_channels({4}); }), "channel 4 is outside channels 0..3");
    EXPECT_EQ(message([&] {
                  (void)NdArray<double>(Shape{2, 2}, {1.0});
              }),
              "an array of shape 2x2 needs 4 values, got 1");
    EXPECT_EQ(message([] { (void)Shape({1, 2, 3, 4, 5}); }), "arrays have 1 to 4 axes, not 5");
    // Negative axes count from the end: with three axes, -1 is 3 - 1 = 2 and -3 is 0, while 3 is
    // the first past the end.
    EXPECT_EQ(a.shape().axis(-1), 2u);
    EXPECT_EQ(a.shape().axis(-3), 0u);
    EXPECT_EQ(message([&] { (void)a.shape().axis(3); }), "axis 3 is outside this 3-dimensional array");
    EXPECT_EQ(a.shape().text(), "2x3x4");
}

}  // namespace
}  // namespace tarkel::signal
