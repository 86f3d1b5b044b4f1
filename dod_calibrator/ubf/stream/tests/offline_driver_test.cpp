/*
 * Checks that a whole take run through run_offline gives the same bits as a UBFStream fed by hand.
 * The tests start with select_channels, which picks the calibration's columns out of the
 * recording, then compare outputs over block sizes, short and empty takes, float samples and a
 * default configuration, and end with refused input. The hand-made reference selects the columns,
 * passes them to process in order and appends the flush, which brings the output up to the input's
 * length.
 */
#include "dod_calibrator/ubf/stream/offline.h"
#include "dod_calibrator/ubf/stream/stream.h"
#include "dod_calibrator/ubf/stream/tests/stream_scenes.h"
#include "dod_calibrator/ubf/tests/fixture.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

namespace tarkel::ubf {
namespace {

using testing::expect_error;
using testing::noise_block;
using testing::shared;

TEST(SelectChannels, PicksColumnsInOrderAndNamesThoseMissing) {
    const NdArray<double> six = noise_block(5, 6, 1);
    // Not in ascending order, so result column 0 must be input column 2 and result column 1 input
    // column 0; a selection that sorted its request would fail.
    const std::vector<std::int64_t> pick = {2, 0, 5};
    const NdArray<double> picked = select_channels(six, std::span<const std::int64_t>(pick));
    ASSERT_EQ(picked.rank(), 2u);
    ASSERT_EQ(picked.dim(0), 5u);
    ASSERT_EQ(picked.dim(1), 3u);
    for (std::size_t i = 0; i < 5; ++i)
        for (std::size_t j = 0; j < 3; ++j) EXPECT_EQ(picked(i, j), six(i, static_cast<std::size_t>(pick[j])));

    // A rank 1 recording counts as a single channel: four samples come back as 4 x 1, with the
    // element type still float.
    NdArray<float> mono(Shape{4}, {1.0f, 2.0f, 3.0f, 4.0f});
    const std::vector<std::int64_t> first = {0};
    const auto column = select_channels(mono, std::span<const std::int64_t>(first));
    static_assert(std::is_same_v<decltype(column), const NdArray<float>>);
    EXPECT_EQ(column.rank(), 2u);
    EXPECT_EQ(column.dim(1), 1u);
    EXPECT_EQ(column(3, 0), 4.0f);

    const NdArray<double> four = noise_block(3, 4, 2);
    struct Case {
        // Held by reference, so the arrays must outlive the list of cases.
        const NdArray<double>& x;
        std::vector<std::int64_t> channels;
        const char* message;
    };
    const NdArray<double> one(Shape{3}, {1.0, 2.0, 3.0});
    // Missing channels are listed in request order with repeats kept. Four columns make 0 to 3
    // valid, so 4 is already missing, and a negative index is missing too instead of counting from
    // the end.
    for (const Case& c : {Case{one, {0, 1}, "calibration needs channel(s) [1], the input has 1"},
                          Case{four, {0, 2, 5, 6}, "calibration needs channel(s) [5, 6], the input has 4"},
                          Case{four, {0, 1, 4}, "calibration needs channel(s) [4], the input has 4"},
                          Case{four, {4, 7, 4}, "calibration needs channel(s) [4, 7, 4], the input has 4"},
                          Case{four, {-1, 2, -3}, "calibration needs channel(s) [-1, -3], the input has 4"}})
        expect_error([&] { (void)select_channels(c.x, std::span<const std::int64_t>(c.channels)); }, c.message);
    // Channel 0 is within range, which leaves the rank as the only reason to refuse.
    expect_error(
        [&] {
            (void)select_channels(NdArray<double>(Shape{2, 2, 2}), std::span<const std::int64_t>(first));
        },
        "a recording must be samples or samples x channels, not 3 dimensions");
}

TEST(RunOffline, AlignedWithTheInputWhateverTheBlock) {
    CalFile cal = testing::reducing_calibration(3, 1024, 512);
    cal.channels = {2, 0, 5};
    const auto c = shared(std::move(cal));
    auto cfg = testing::reducing_config();
    const NdArray<double> wide = noise_block(10000, 6, 4);

    // By hand: the selected columns in blocks of 4800, 4800 and 400, then the flush.
    const std::vector<std::int64_t> columns = {2, 0, 5};
    const NdArray<double> picked = select_channels(wide, std::span<const std::int64_t>(columns));
    UBFStream stream(c, cfg);
    std::vector<double> by_hand;
    // Pairs of first row and row count. Values lie row by row, three to a row, so the second block
    // starts at value 14400 and the last one covers 28800 up to 30000.
    for (const auto& [first, rows] : {std::pair<std::size_t, std::size_t>{0, 4800}, {4800, 4800}, {9600, 400}}) {
        const auto begin = picked.values().begin() + static_cast<std::ptrdiff_t>(first * 3);
        const std::vector<double> y = stream.process(
            NdArray<double>(Shape{rows, 3}, std::vector<double>(begin, begin + static_cast<std::ptrdiff_t>(rows * 3))));
        by_hand.insert(by_hand.end(), y.begin(), y.end());
    }
    // The stream holds back its latency, so the output reaches 10000 samples only with the flush,
    // taken once after the last block.
    const std::vector<double> tail = stream.flush();
    by_hand.insert(by_hand.end(), tail.begin(), tail.end());
    ASSERT_EQ(by_hand.size(), 10000u);

    testing::expect_same_bits(run_offline(wide, c, cfg), by_hand, "blocks of 4800");
    // The extremes matter here: 1 row is far less than a hop, and 20000 exceeds the take, so all
    // 10000 rows go in together.
    for (const std::int64_t block : {1, 512, 4800, 20000})
        testing::expect_same_bits(run_offline(wide, c, cfg, std::nullopt, block), by_hand,
                                  "blocks of " + std::to_string(block));

    // Shorter than the latency: everything comes from the flush.
    const NdArray<double> short_take = noise_block(100, 6, 5);
    const std::vector<double> y = run_offline(short_take, c, cfg);
    EXPECT_EQ(y.size(), 100u);
    // A new stream, because the one above has already been run and flushed and its state could
    // colour the result.
    UBFStream fresh(c, cfg);
    EXPECT_TRUE(fresh.process(select_channels(short_take, std::span<const std::int64_t>(columns))).empty());
    testing::expect_same_bits(y, fresh.flush(), "shorter than the latency");

    EXPECT_TRUE(run_offline(NdArray<double>(Shape{0, 6}), c, cfg).empty());
    // Single-precision samples are taken as they are, unscaled.
    NdArray<float> narrow(Shape{2000, 6});
    NdArray<double> widened(Shape{2000, 6});
    for (std::size_t i = 0; i < narrow.size(); ++i) {
        narrow.values()[i] = static_cast<float>(wide.values()[i]);
        // Widened back from the rounded float, not copied from wide: a double holds every float
        // exactly, so both runs see equal values and any scaling of the float input would show.
        widened.values()[i] = static_cast<double>(narrow.values()[i]);
    }
    testing::expect_same_bits(run_offline(narrow, c, cfg), run_offline(widened, c, cfg), "float samples");
    // A default configuration at the calibration's rate, as a stream built without them.
    UBFStream plain(c);
    // The whole take in one call is a fair reference because the block size has been shown not to
    // change the bits.
    std::vector<double> want = plain.process(picked);
    const std::vector<double> rest = plain.flush();
    want.insert(want.end(), rest.begin(), rest.end());
    testing::expect_same_bits(run_offline(wide, c), want, "defaults");
}

TEST(RunOffline, RefusesBeforeAnyBlock) {
    CalFile cal = testing::plain_calibration(2, 512, 256);
    cal.channels = {0, 3};
    const auto c = shared(std::move(cal));
    const NdArray<double> x = noise_block(1000, 2, 1);
    // Four columns satisfy channels 0 and 3, so only the block size is at fault.
    for (const std::int64_t block : {0, -5})
        expect_error([&] { (void)run_offline(noise_block(1000, 4, 1), c, nullptr, std::nullopt, block); },
                     "block must be at least 1 (it is " + std::to_string(block) + ")");
    // Channel 0 is present in the two-column input, so the message names 3 alone.
    expect_error([&] { (void)run_offline(x, c); }, "calibration needs channel(s) [3], the input has 2");
    // Three channels are listed for a calibration made with two. The input has all three, so the
    // selection succeeds and the refusal comes from the channel count the stream receives.
    CalFile three = testing::plain_calibration(2, 512, 256);
    three.channels = {0, 1, 2};
    expect_error([&] { (void)run_offline(noise_block(10, 3, 1), shared(std::move(three))); },
                 "stream was calibrated for 2 channels, got 3");
}

}  // namespace
}  // namespace tarkel::ubf
