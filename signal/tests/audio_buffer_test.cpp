/*
 * Exercises the audio buffer in two groups: how handles, row ranges and columns share one block of
 * samples, and what large, refused or empty allocations cost. The sharing tests mostly start from
 * a small numbered matrix, write through one handle or drop it, then flatten the others to a list
 * of values to see what they show. The memory tests read the process's resident set around an
 * allocation, so the order of those readings matters. Misuse of a view is expected as
 * InternalError, a block that cannot be had as OutOfMemory.
 */
#include "signal/audio_buffer.h"

#include "foundation/process_memory.h"
#include "signal/tests/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::signal {
namespace {

using testing::values_of;

// 4 frames x 3 channels holding 10 * frame + channel.
AudioBuffer numbered_4x3() {
    AudioBuffer buffer = AudioBuffer::matrix(4, 3);
    // The value spells its position, so 21 can only be frame 2, channel 1, and a wrong stride or
    // offset shows up in the expected lists.
    for (std::size_t f = 0; f < 4; ++f)
        for (std::size_t c = 0; c < 3; ++c) buffer(f, c) = static_cast<float>(10 * f + c);
    return buffer;
}

TEST(AudioBufferSharing, CopiesAndViewsShowTheSameSamples) {
    AudioBuffer whole = numbered_4x3();
    const AudioBuffer handle = whole;
    // The arguments are first frame and count: this view shows frames 1 and 2, six samples.
    const AudioBuffer middle = whole.rows(1, 2);
    const AudioBuffer right = whole.column(2);
    const AudioBuffer right_tail = whole.column(2).rows(2, 2);

    // Written after every view is made, so the -1 must turn up last in the middle rows, third in
    // the column and first in its tail; a view that had copied would still show 22.
    whole(2, 2) = -1.0f;
    EXPECT_EQ(handle(2, 2), -1.0f) << "a copy is a second handle on the samples";
    EXPECT_EQ(values_of(middle), (std::vector<float>{10, 11, 12, 20, 21, -1}));
    EXPECT_FALSE(middle.is_vector());
    EXPECT_TRUE(right.is_vector());
    EXPECT_EQ(right.channels(), 1u);
    EXPECT_EQ(values_of(right), (std::vector<float>{2, 12, -1, 32}));
    EXPECT_EQ(values_of(right_tail), (std::vector<float>{-1, 32}));
    // Four frames of one channel at 4 bytes each, where the whole matrix takes 48.
    EXPECT_EQ(right.byte_size(), 16u) << "a view weighs what it shows, not its whole block";
    EXPECT_TRUE(handle.same_samples(whole));
    // Overlap is not enough for same_samples: the middle rows lie within the matrix yet compare as
    // different.
    EXPECT_FALSE(middle.same_samples(whole));
}

TEST(AudioBufferSharing, ViewsKeepTheSamplesAliveAfterTheBufferGoes) {
    std::optional<AudioBuffer> whole = numbered_4x3();
    const AudioBuffer column = whole->column(1);
    const AudioBuffer last_row = whole->rows(3, 1);
    // Destroys the handle the views were cut from, leaving the two views to own the block between
    // them.
    whole.reset();
    // Under AddressSanitizer a freed block would fail these reads.
    EXPECT_EQ(values_of(column), (std::vector<float>{1, 11, 21, 31}));
    EXPECT_EQ(values_of(last_row), (std::vector<float>{30, 31, 32}));
}

TEST(AudioBufferSharing, CopyIsContiguousAndIndependent) {
    const AudioBuffer whole = numbered_4x3();
    const AudioBuffer column = whole.column(1);
    // Neighbouring values of this column lie three floats apart, so no plain pointer and length
    // can describe them; data() and view() must throw instead of exposing the other channels.
    ASSERT_FALSE(column.is_contiguous());
    EXPECT_THROW((void)column.data(), InternalError);
    EXPECT_THROW((void)column.view(), InternalError);

    AudioBuffer copied = column.copy();
    ASSERT_TRUE(copied.is_contiguous());
    EXPECT_TRUE(copied.is_vector());
    EXPECT_EQ(std::vector<float>(copied.samples().begin(), copied.samples().end()),
              (std::vector<float>{1, 11, 21, 31}));
    // A write to the copy must not reach the matrix, whose frame 0, channel 1 stays 1.
    copied(0, 0) = 99.0f;
    EXPECT_EQ(whole(0, 1), 1.0f);

    const AudioBuffer matrix_copy = whole.copy();
    EXPECT_FALSE(matrix_copy.is_vector());
    EXPECT_EQ(values_of(matrix_copy), values_of(whole));
    EXPECT_FALSE(matrix_copy.same_samples(whole));
}

TEST(AudioBufferSharing, OneColumnAndSingleFrameViewsStayContiguous) {
    const AudioBuffer mono = AudioBuffer::vector(std::vector<float>{1, 2, 3});
    EXPECT_TRUE(mono.column(0).is_contiguous());
    EXPECT_TRUE(mono.column(0).same_samples(mono));
    // One sample has no neighbour to be strided from, so it counts as contiguous even though its
    // source has three channels. The matrix is a temporary, and the view alone keeps it alive past
    // this statement.
    const AudioBuffer one_frame = numbered_4x3().rows(2, 1).column(1);
    EXPECT_TRUE(one_frame.is_contiguous());
    EXPECT_EQ(one_frame.samples()[0], 21.0f);
}

TEST(AudioBufferSharing, AppendGivesThisHandleNewSamplesAndLeavesOthersAlone) {
    AudioBuffer grown = AudioBuffer::vector(std::vector<float>{1, 2});
    const AudioBuffer before = grown;
    grown.append(AudioView::vector(std::vector<float>{3}));
    EXPECT_EQ(values_of(grown), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(values_of(before), (std::vector<float>{1, 2}));

    // Appending to a strided view gathers its samples first: the result is contiguous and holds
    // column 0 followed by 40.
    AudioBuffer column = numbered_4x3().column(0);
    column.append(AudioView::vector(std::vector<float>{40}));
    EXPECT_TRUE(column.is_contiguous());
    EXPECT_EQ(values_of(column), (std::vector<float>{0, 10, 20, 30, 40}));
}

TEST(AudioBufferSharing, OutOfRangeViewsAreBugs) {
    const AudioBuffer whole = numbered_4x3();
    // Frames 3 and 4 are asked for and the last is 3. A start of 5 is refused even for no rows,
    // while a start of 4, just past the end, gives an empty view.
    EXPECT_THROW((void)whole.rows(3, 2), InternalError);
    EXPECT_THROW((void)whole.rows(5, 0), InternalError);
    EXPECT_THROW((void)whole.column(3), InternalError);
    EXPECT_EQ(whole.rows(4, 0).frames(), 0u);
}

// ---- zero-filled buffers ----

TEST(AudioBufferZeros, AGibibyteCostsNoMemoryUntilWritten) {
    const std::optional<std::uint64_t> before = foundation::resident_set_bytes();
    if (!before) GTEST_SKIP() << "this system gives no resident set size";
    constexpr std::size_t frames = std::size_t{1} << 27;  // x 2 channels x 4 bytes = 1 GiB
    AudioBuffer buffer = AudioBuffer::matrix(frames, 2);
    // Read before any sample is touched, so the bound below concerns the allocation alone.
    const std::uint64_t allocated = *foundation::resident_set_bytes();
    EXPECT_EQ(buffer(frames - 1, 1), 0.0f);
    EXPECT_EQ(buffer(frames / 2, 0), 0.0f);
    // Reading two zero pages maps at most those; everything else of the allocator's bookkeeping
    // stays far below the 1 GiB asked for.
    EXPECT_LT(allocated, *before + (std::uint64_t{64} << 20)) << "the block was committed when allocated";

    // Writing a quarter of it does commit a quarter: the resident set is measured, not assumed.
    for (std::size_t f = 0; f < frames / 4; ++f) buffer(f, 0) = 1.0f;
    // A frame is 8 bytes, so writing one channel of 2^25 frames still touches every page of 256
    // MiB; the 200 MiB bound leaves slack.
    EXPECT_GT(*foundation::resident_set_bytes(), allocated + (std::uint64_t{200} << 20));
}

// A large block is weighed against what the process may take now, before anything is allocated; a
// small one is not (it never asks the system), whatever is free.
TEST(AudioBufferZeros, ALargeBlockPastWhatIsFreeIsRefusedAndASmallOneIsNot) {
    // Stands in for the free memory until the test ends, so it has to outlive both allocations.
    const foundation::FreeMemoryStandIn tight(std::uint64_t{100} << 20);
    constexpr std::size_t frames = std::size_t{1} << 25;  // x 4 channels x 4 bytes = 512 MiB
    try {
        (void)AudioBuffer::matrix(frames, 4);
        ADD_FAILURE() << "allocated";
    } catch (const OutOfMemory& error) {
        // 2^25 frames are the 33554432 in the text, and 536870912 bytes round to 537 decimal
        // megabytes. Only the start is compared.
        const std::string message = error.what();
        EXPECT_TRUE(
            message.starts_with("not enough memory for 33554432 frames \u00d7 4 channels: it needs 537 MB as "
                                "samples, "))
            << message;
    }
    EXPECT_EQ(AudioBuffer::matrix(std::size_t{1} << 20, 4).frames(), std::size_t{1} << 20) << "16 MiB";
}

TEST(AudioBufferZeros, RequestsBeyondTheMachineAreRefusedWithTheirSize) {
    const std::optional<std::uint64_t> physical = foundation::physical_memory_bytes();
    ASSERT_TRUE(physical.has_value());
    // Rounding down and adding one always passes physical memory: with 1200 bytes it gives 101
    // frames, which need 1212.
    const std::size_t over = static_cast<std::size_t>(*physical / 4 / 3 + 1);
    struct Case {
        std::string name;
        std::size_t frames, channels;
        std::string message;
    };
    // Times four channels this no longer fits in size_t, so a size computed without an overflow
    // check would wrap round.
    const std::size_t huge = std::numeric_limits<std::size_t>::max() / 2;
    for (const Case& row : {
             Case{"just above physical memory", over, 3,
                  "not enough memory for " + std::to_string(over) + " frames \u00d7 3 channels"},
             Case{"a size that overflows", huge, 4,
                  "not enough memory for " + std::to_string(huge) + " frames \u00d7 4 channels"},
         }) {
        SCOPED_TRACE(row.name);
        const std::uint64_t before = foundation::resident_set_bytes().value_or(0);
        try {
            (void)AudioBuffer::matrix(row.frames, row.channels);
            ADD_FAILURE() << "allocated";
        } catch (const OutOfMemory& error) {
            // Compared whole: the text ends after the shape, with no megabyte figures.
            EXPECT_EQ(std::string(error.what()), row.message);
        }
        // Where the system gives no resident set both readings are 0 and this holds trivially.
        EXPECT_LT(foundation::resident_set_bytes().value_or(0), before + (std::uint64_t{16} << 20));
    }
    try {
        (void)AudioBuffer::vector(static_cast<std::size_t>(*physical / 4 + 1));
        ADD_FAILURE() << "allocated";
    } catch (const OutOfMemory& error) {
        EXPECT_EQ(std::string(error.what()),
                  "not enough memory for " + std::to_string(*physical / 4 + 1) + " frames \u00d7 1 channels");
    }
}

// Huge pages only where the block leaves a quarter of the machine available: under that, a fault
// would have the kernel compact memory first.
TEST(AudioBufferZeros, HugePagesAreAskedForOnlyWhereMemoryIsPlentiful) {
    constexpr std::uint64_t GIB = std::uint64_t{1} << 30;
    constexpr std::uint64_t physical = 24 * GIB;  // a quarter: 6 GiB
    constexpr std::size_t block = 230 << 20;
    struct Case {
        std::string name;
        std::size_t bytes;
        std::optional<std::uint64_t> available;
        bool asks;
    };
    for (const Case& row : {
             Case{"an idle machine", block, 22 * GIB, true},
             Case{"a quarter left beside the block", block, 6 * GIB + block, true},
             Case{"a byte short of that", block, 6 * GIB + block - 1, false},
             Case{"memory tight", block, std::uint64_t{2560} << 20, false},
             Case{"less available than the block", 8 * GIB, 7 * GIB, false},
             Case{"a system that does not say", block, std::nullopt, true},
         }) {
        SCOPED_TRACE(row.name);
        // Exactly a quarter left still asks, one byte less does not. With 7 GiB available for an 8
        // GiB block, an unguarded unsigned subtraction would wrap to a huge remainder and wrongly
        // ask.
        EXPECT_EQ(asks_huge_pages(row.bytes, row.available, physical), row.asks);
    }
}

TEST(AudioBufferZeros, EmptyShapesAllocateNothingAndKeepTheirShape) {
    const AudioBuffer no_frames = AudioBuffer::matrix(0, 12);
    EXPECT_EQ(no_frames.channels(), 12u);
    EXPECT_EQ(no_frames.byte_size(), 0u);
    EXPECT_EQ(no_frames.copy().channels(), 12u);
    const AudioBuffer no_channels = AudioBuffer::matrix(5, 0);
    EXPECT_EQ(no_channels.frames(), 5u);
    // The channel count also survives a round trip through a view that has no samples.
    EXPECT_EQ(AudioBuffer(no_frames.view()).channels(), 12u);
}

}  // namespace
}  // namespace tarkel::signal
