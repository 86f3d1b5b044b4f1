/*
 * Checks how a gain and a peak fold into one scale factor, how a buffer's peak is found, and how
 * buffers are scaled and cleared of NaN and infinity. Much of it turns on whether a call hands
 * back its input or a copy: same_samples tells the two apart, and some inputs are read again
 * afterwards to show they were not written. Buffers list their samples row by row, and the
 * expected values follow that order.
 */
#include "gui/model/render_math.h"

#include "signal/tests/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

using signal::testing::values_of;

using signal::AudioBuffer;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// The factor is 10^(gain/20), divided by the peak when normalising: -20 dB gives 0.1, and a peak
// of 0.5 makes that 0.1 / 0.5 = 0.2. A peak that is zero, tiny or NaN leaves the gain's factor
// alone, so the division cannot blow up.
TEST(PaneDisplayScale, FoldsGainAndPeak) {
    struct Case {
        std::string name;
        int gain_db;
        double peak;
        bool normalize;
        double scale;
    };
    for (const Case& row : {
             Case{"0 dB, normalisation off", 0, 0.5, false, 1.0},
             Case{"+6 dB", 6, 1.0, false, 1.9953},
             Case{"-20 dB", -20, 1.0, false, 0.1},
             Case{"a peak of 0.5 doubles", 0, 0.5, true, 2.0},
             Case{"-20 dB with a peak of 0.5", -20, 0.5, true, 0.2},
             Case{"a peak of 1.0 leaves it", 0, 1.0, true, 1.0},
             Case{"a peak of 0 is ignored", 0, 0.0, true, 1.0},
             Case{"a peak below 1e-9 is ignored", 0, 1e-10, true, 1.0},
             Case{"a NaN peak is ignored", 6, std::numeric_limits<double>::quiet_NaN(), true, 1.9953},
         }) {
        SCOPED_TRACE(row.name);
        // 10^(6/20) = 1.99526...: four decimals are what the row states.
        EXPECT_NEAR(pane_display_scale(row.gain_db, row.peak, row.normalize), row.scale, 5e-5);
    }
    // The tolerance in the loop would accept a factor merely close to 1.0, hence the exact
    // comparison here.
    EXPECT_EQ(pane_display_scale(0, 1.0, true), 1.0) << "exactly 1.0, so the buffer is not copied";
}

// 1.0 doubles as the answer for "nothing to do": no buffer, an empty or silent one, or a peak so
// near one that dividing by it would not matter. 0.9999995 is 5e-7 away from one and falls under
// this.
TEST(PeakNormalizeFull, IsTheLargestMagnitudeUnlessNormalisingChangesNothing) {
    struct Case {
        std::string name;
        std::optional<AudioBuffer> buf;
        double peak;
    };
    // The rows are (0.1, -0.7) and (0.2, 0.3). Column 0 alone peaks at 0.2, while a scan that
    // ignored the stride would read 0.1 and -0.7. The expected peaks are widened from float,
    // because the double 0.7 is a different number from 0.7f.
    const AudioBuffer stereo = AudioBuffer::matrix({0.1f, -0.7f, 0.2f, 0.3f}, 2);
    for (const Case& row : {
             Case{"none", std::nullopt, 1.0},
             Case{"empty", AudioBuffer(), 1.0},
             Case{"all zero", AudioBuffer::vector(100), 1.0},
             Case{"below 1e-9", AudioBuffer::vector({1e-10f, -5e-10f}), 1.0},
             Case{"within 1e-6 of one", AudioBuffer::vector({0.9999995f, 0.1f}), 1.0},
             Case{"a peak of 0.5", AudioBuffer::vector({0.25f, -0.5f}), 0.5},
             Case{"a peak of 2.0", AudioBuffer::vector({-2.0f, 1.0f}), 2.0},
             Case{"every column", stereo, static_cast<double>(0.7f)},
             Case{"one column of a wider buffer", stereo.column(0), static_cast<double>(0.2f)},
         }) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(peak_normalize_full(row.buf), row.peak);
    }
    // Kept out of the table because EXPECT_EQ cannot match a NaN. It sits between finite samples,
    // so a maximum whose comparisons skip over NaN would be noticed.
    EXPECT_TRUE(std::isnan(peak_normalize_full(AudioBuffer::vector({0.5f, NaN, 0.25f})))) << "a NaN propagates";
}

TEST(ScaleBuf, CopiesOnlyWhenTheScaleChangesSomething) {
    const AudioBuffer raw = AudioBuffer::vector({0.5f, -0.25f, 0.75f});
    EXPECT_TRUE(scale_buf(raw, 1.0).same_samples(raw));
    // With no rows there is nothing to scale, so even a factor of 3.0 returns the input itself.
    const AudioBuffer empty = AudioBuffer::matrix(0, 2);
    EXPECT_TRUE(scale_buf(empty, 3.0).same_samples(empty));

    const AudioBuffer doubled = scale_buf(raw, 2.0);
    EXPECT_FALSE(doubled.same_samples(raw));
    EXPECT_TRUE(doubled.is_vector());
    EXPECT_EQ(values_of(doubled), (std::vector<float>{1.0f, -0.5f, 1.5f})) << "beyond 1 is never clamped";
    EXPECT_EQ(values_of(raw), (std::vector<float>{0.5f, -0.25f, 0.75f})) << "the input is shared, never written";
}

TEST(ScaleBuf, ScalesTheRowsOfAGrowingBufferUpToItsValidEnd) {
    AudioBuffer growing = AudioBuffer::matrix({1, 2, 3, 4, 5, 6}, 2);
    // The end counts rows, not samples: two rows of two are halved, and the third comes back as
    // zeros instead of its raw 5 and 6.
    const AudioBuffer half = scale_buf(growing, 0.5, 2);
    EXPECT_FALSE(half.is_vector());
    EXPECT_EQ(values_of(half), (std::vector<float>{0.5f, 1.0f, 1.5f, 2.0f, 0.0f, 0.0f}));
    // An end past the three rows is cut to the buffer's length.
    EXPECT_EQ(values_of(scale_buf(growing, 0.5, 99)), (std::vector<float>{0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f}));

    // Column 1 is 2, 4, 6, spaced two apart in the source; the scaled copy packs them together.
    const AudioBuffer column = scale_buf(growing.column(1), 2.0);
    EXPECT_TRUE(column.is_contiguous());
    EXPECT_EQ(values_of(column), (std::vector<float>{4.0f, 8.0f, 12.0f}));
}

TEST(Sanitize, RepairsNonFiniteSamplesAndKeepsAFiniteChunk) {
    const AudioBuffer bad = AudioBuffer::vector({NaN, INF, -INF, 0.25f});
    const AudioBuffer repaired = sanitize(bad);
    EXPECT_EQ(values_of(repaired), (std::vector<float>{0.0f, 1.0f, -1.0f, 0.25f}));
    EXPECT_TRUE(std::isnan(bad(0, 0))) << "a copy is repaired, not the chunk";

    // -3.0 is beyond full scale but finite, so it is not clamped and no copy is made.
    const AudioBuffer fine = AudioBuffer::matrix({0.5f, -3.0f}, 2);
    EXPECT_TRUE(sanitize(fine).same_samples(fine));

    // Column 1 is (NaN, INF) and needs repair, whereas column 0 is (1, 5) and does not.
    const AudioBuffer wide = AudioBuffer::matrix({1, NaN, 2, 5, INF, 6}, 3);
    const AudioBuffer middle = sanitize(wide.column(1));
    EXPECT_TRUE(middle.is_contiguous());
    EXPECT_EQ(values_of(middle), (std::vector<float>{0.0f, 1.0f}));
    const AudioBuffer first = sanitize(wide.column(0));
    EXPECT_TRUE(first.is_contiguous()) << "a strided chunk comes back contiguous even when finite";
    EXPECT_EQ(values_of(first), (std::vector<float>{1.0f, 5.0f}));

    // A chunk as long as a render's, one bad sample deep inside.
    for (const float odd : {NaN, -INF}) {
        std::vector<float> long_chunk(1'001, 0.125f);
        long_chunk[777] = odd;
        const AudioBuffer long_repaired = sanitize(AudioBuffer::vector(long_chunk));
        // The expected list is the input with just the odd sample replaced, so a change to any
        // neighbour would fail too.
        long_chunk[777] = std::isnan(odd) ? 0.0f : -1.0f;
        EXPECT_EQ(values_of(long_repaired), long_chunk);
    }
}

}  // namespace
}  // namespace tarkel::gui
