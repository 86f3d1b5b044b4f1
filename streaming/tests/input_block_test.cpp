/*
 * Checks how as_float32_1d turns one audio input into a one-dimensional float32 block. The first
 * test tells borrowing from copying by is_copy() and the data pointer, then follows a converted
 * block through a move and tries a lone number and an empty view. The second hands it matrix views
 * and compares both the message and the exception type.
 */
#include "streaming/input_block.h"

#include "foundation/tests/test_support.h"
#include "streaming/errors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

namespace tarkel::streaming {
namespace {

using tarkel::testing::message_of;

TEST(AsFloat32Block, BorrowsFloatVectorsAndConvertsOtherNumbersByValue) {
    const std::vector<float> floats{0.25f, -1.5f, 3.0f};
    const Float32Block view = as_float32_1d(signal::AudioView::vector(floats), "Pellow DOA", "W");
    EXPECT_FALSE(view.is_copy());
    // Equal pointers, not just equal values, show that nothing was copied, so the vector has to
    // outlive the block.
    EXPECT_EQ(view.samples().data(), floats.data());
    EXPECT_EQ(view.samples().size(), 3u);
    const Float32Block span = as_float32_1d(std::span<const float>(floats), "Pellow DOA", "W");
    EXPECT_EQ(span.samples().data(), floats.data());

    const std::vector<std::int16_t> ints{1000, -32768, 0};
    Float32Block converted = as_float32_1d(std::span<const std::int16_t>(ints), "Pellow DOA", "X");
    EXPECT_TRUE(converted.is_copy());
    // Integers keep their numeric value and are not scaled to full range: -32768 becomes
    // -32768.0f, not -1.0f.
    EXPECT_EQ(std::vector<float>(converted.samples().begin(), converted.samples().end()),
              (std::vector<float>{1000.0f, -32768.0f, 0.0f}));
    const std::vector<double> doubles{0.1, 2.5};
    const Float32Block narrowed = as_float32_1d(std::span<const double>(doubles), "Pellow DOA", "Y");
    EXPECT_EQ(std::vector<float>(narrowed.samples().begin(), narrowed.samples().end()),
              (std::vector<float>{0.1f, 2.5f}));

    // A moved block still shows its own copy.
    const Float32Block moved = std::move(converted);
    // The span must still point at live storage after the move, so the copy has to travel with the
    // block.
    EXPECT_EQ(moved.samples()[0], 1000.0f);

    const Float32Block one = as_float32_1d(7, "Pellow DOA", "Z");
    ASSERT_EQ(one.samples().size(), 1u);
    EXPECT_EQ(one.samples()[0], 7.0f);
    EXPECT_TRUE(as_float32_1d(signal::AudioView(), "Pellow DOA", "W").samples().empty());
}

// Eight rows of one column hold the same samples as a vector, yet the number of dimensions
// decides, not the shape.
TEST(AsFloat32Block, RefusesAMatrixEvenOfOneColumn) {
    const std::vector<float> samples(8, 0.5f);
    struct Row {
        signal::AudioView block;
        const char* algo;
        const char* name;
        const char* message;
    };
    const std::vector<Row> rows = {
        {signal::AudioView::matrix(samples.data(), 8, 1), "Pellow DOA", "X", "Pellow DOA: X must be 1-D; got 2-D."},
        {signal::AudioView::matrix(samples.data(), 4, 2), "Pellow DOA 2D", "W",
         "Pellow DOA 2D: W must be 1-D; got 2-D."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        EXPECT_EQ(message_of<AlgoInputError>([&] { (void)as_float32_1d(row.block, row.algo, row.name); }), row.message);
    }
    // The one input refusal of the system: the processing sources' type, an invalid argument.
    EXPECT_THROW((void)as_float32_1d(rows[0].block, "a", "b"), signal::AlgoInputError);
    EXPECT_THROW((void)as_float32_1d(rows[0].block, "a", "b"), signal::InvalidArgument);
}

}  // namespace
}  // namespace tarkel::streaming
