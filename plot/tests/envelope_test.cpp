#include "plot/envelope.h"

#include "foundation/error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace tarkel::plot {
namespace {

// A ramp, so that every bucket's minimum and maximum are its first and last samples.
std::vector<float> ramp(std::size_t frames) {
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) samples[i] = static_cast<float>(i % 1000) / 1000.0f;
    return samples;
}

// Uniform noise in [-0.5, 0.5) from `seed`, the same on every platform.
void fill_noise(std::vector<float>& samples, std::uint32_t seed) {
    for (float& v : samples) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
}

TEST(MinmaxEnvelope, DrawsSampleBySampleOrInBucketsAsTheLengthAndValidEndSay) {
    struct Row {
        const char* name;
        std::size_t frames;
        std::optional<std::int64_t> valid_end;
        CurveMode mode;
        std::int64_t bucket;
        std::size_t points;  // x values (twice the strokes in pairs mode)
        double first_x;
        double last_x;
    };
    const std::size_t long_take = 300 * 48000;
    const Row rows[] = {
        {"8000 samples: one point each", 8000, std::nullopt, CurveMode::connected, 1, 8000, 0.0, 7999.0 / 48000},
        {"8000 samples up to 100", 8000, 100, CurveMode::connected, 1, 100, 0.0, 99.0 / 48000},
        {"8000 samples, valid end 0 draws nothing", 8000, 0, CurveMode::connected, 1, 0, 0.0, 0.0},
        {"8001 samples: buckets of 2", 8001, std::nullopt, CurveMode::pairs, 2, 8000, 1.0 / 48000, 7999.0 / 48000},
        {"300 s", long_take, std::nullopt, CurveMode::pairs, 3600, 8000, 0.0375, 299.9625},
        {"300 s up to 2400", long_take, 2400, CurveMode::pairs, 1, 4800, 0.5 / 48000, 2399.5 / 48000},
        {"300 s up to 9999", long_take, 9999, CurveMode::pairs, 2, 9998, 1.0 / 48000, 9997.0 / 48000},
        {"300 s, valid end 0: nothing read yet", long_take, 0, CurveMode::pairs, 1, 0, 0.0, 0.0},
        {"300 s, negative valid end", long_take, -5, CurveMode::pairs, 1, 0, 0.0, 0.0},
        {"300 s, valid end past the end", long_take, long_take + 7, CurveMode::pairs, 3600, 8000, 0.0375, 299.9625},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<float> samples = ramp(row.frames);
        const Envelope env = minmax_envelope({samples.data(), samples.size()}, 48000, row.valid_end, 0.01);
        EXPECT_EQ(env.mode, row.mode);
        EXPECT_EQ(env.bucket, row.bucket);
        ASSERT_EQ(env.x.size(), row.points);
        ASSERT_EQ(env.y.size(), row.points);
        if (row.points == 0) continue;
        EXPECT_NEAR(env.x.front(), row.first_x, 1e-12);
        EXPECT_NEAR(env.x.back(), row.last_x, 1e-9);
        if (row.mode == CurveMode::pairs) {
            EXPECT_EQ(env.x[0], env.x[1]);
        } else {
            EXPECT_EQ(env.y.back(), samples[row.points - 1]);
        }
    }
}

TEST(MinmaxEnvelope, StrokesSpanEachBucketAndAreAtLeastOnePixelTall) {
    // 8002 samples, buckets of 2: a step, a constant stretch, a bucket holding a NaN and one
    // spanning both infinities.
    constexpr float inf = std::numeric_limits<float>::infinity();
    std::vector<float> samples(8002, 0.25f);
    samples[0] = -0.5f;
    samples[1] = 0.75f;
    samples[5] = std::numeric_limits<float>::quiet_NaN();
    samples[8] = -inf;
    samples[9] = inf;
    samples[11] = inf;
    struct Row {
        const char* name;
        std::optional<double> pixel;
        float half;
    };
    const Row rows[] = {
        {"a pixel of 0.01", 0.01, 0.005f},
        {"no view yet", std::nullopt, 0.0025f},
        {"a view of no size", 0.0, 0.0025f},
        {"a non-finite pixel", std::numeric_limits<double>::infinity(), 0.0025f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Envelope env = minmax_envelope({samples.data(), samples.size()}, 48000, std::nullopt, row.pixel);
        ASSERT_EQ(env.y.size(), 8002u);
        EXPECT_EQ(env.y[0], -0.5f);  // a tall bucket keeps its own ends
        EXPECT_EQ(env.y[1], 0.75f);
        EXPECT_EQ(env.y[2], 0.25f - row.half);  // a constant one is centred on its value
        EXPECT_EQ(env.y[3], 0.25f + row.half);
        EXPECT_TRUE(std::isnan(env.y[4]));  // bucket 2 holds samples 4 and 5
        EXPECT_TRUE(std::isnan(env.y[5]));
        EXPECT_EQ(env.y[6], 0.25f - row.half);
        EXPECT_TRUE(std::isnan(env.y[8]));  // -inf .. +inf has no middle
        EXPECT_TRUE(std::isnan(env.y[9]));
        EXPECT_EQ(env.y[10], 0.25f);  // one infinite end keeps the finite one
        EXPECT_EQ(env.y[11], inf);
    }
}

// Strokes that do not overlap, a rise and a fall, each reach halfway across the jump from one to
// the next, from the ends the buckets gave them; overlapping strokes keep their ends, and a NaN
// or an infinite stroke, which is not drawn, joins nothing.
TEST(MinmaxEnvelope, NeighbouringStrokesThatDoNotOverlapMeetHalfway) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 8002 samples, buckets of 2; 0.25 from bucket 7 on.
    const float buckets[][2] = {
        {0.1f, 0.2f},    // 0
        {0.6f, 0.7f},    // 1: a rise from 0
        {-0.3f, -0.2f},  // 2: a fall from 1
        {-0.25f, 0.5f},  // 3: overlaps 2
        {nan, 0.9f},     // 4
        {0.9f, 0.9f},    // 5: far from the NaN stroke
        {inf, inf},      // 6
    };
    std::vector<float> samples(8002, 0.25f);
    for (std::size_t k = 0; k < std::size(buckets); ++k) std::copy_n(buckets[k], 2, samples.begin() + 2 * k);
    const Envelope env = minmax_envelope({samples.data(), samples.size()}, 48000, std::nullopt, 0.01);
    const std::vector<float> y(env.y.begin(), env.y.begin() + 16);
    EXPECT_FLOAT_EQ(y[0], 0.1f);
    EXPECT_FLOAT_EQ(y[1], 0.4f);  // up to halfway from 0.2 to 0.6
    EXPECT_FLOAT_EQ(y[2], 0.2f);  // down to halfway from 0.6 to -0.2, beyond the rise's 0.4
    EXPECT_FLOAT_EQ(y[3], 0.7f);
    EXPECT_FLOAT_EQ(y[4], -0.3f);
    EXPECT_FLOAT_EQ(y[5], 0.2f);
    EXPECT_FLOAT_EQ(y[6], -0.25f);
    EXPECT_FLOAT_EQ(y[7], 0.5f);
    EXPECT_TRUE(std::isnan(y[8]) && std::isnan(y[9]));
    EXPECT_FLOAT_EQ(y[10], 0.895f);
    EXPECT_FLOAT_EQ(y[11], 0.905f);
    EXPECT_EQ(y[12], inf);
    EXPECT_EQ(y[13], inf);
    EXPECT_FLOAT_EQ(y[14], 0.245f);
    EXPECT_FLOAT_EQ(y[15], 0.255f);
}

TEST(MinmaxEnvelope, ReadsOneColumnOfAStereoBuffer) {
    std::vector<float> interleaved(2 * 9000);
    for (std::size_t i = 0; i < 9000; ++i) {
        interleaved[2 * i] = -1.0f;
        interleaved[2 * i + 1] = static_cast<float>(i % 2);
    }
    const Envelope right = minmax_envelope({interleaved.data() + 1, 9000, 2}, 16000, std::nullopt, 0.01);
    EXPECT_EQ(right.bucket, 2);
    EXPECT_EQ(right.y[0], 0.0f);
    EXPECT_EQ(right.y[1], 1.0f);
    const Envelope empty = minmax_envelope({nullptr, 0}, 16000, std::nullopt, 0.01);
    EXPECT_TRUE(empty.x.empty());
}

// Bitwise, so that NaN strokes compare too.
bool same_points(const Envelope& a, const Envelope& b) {
    if (a.mode != b.mode || a.bucket != b.bucket || a.x != b.x || a.y.size() != b.y.size()) return false;
    return std::equal(a.y.begin(), a.y.end(), b.y.begin(), [](float p, float q) {
        return std::bit_cast<std::uint32_t>(p) == std::bit_cast<std::uint32_t>(q);
    });
}

// A summary grown chunk by chunk, as a load or a render grows its buffer, draws exactly the curve
// computed from the samples alone at every step and at the end, whatever the bucket size and its
// alignment with the summary's blocks; a NaN and both infinities land in its blocks too.
TEST(EnvelopeSummary, GrownInChunksDrawsTheCurveOfTheSamplesAlone) {
    const std::size_t frames = 3'000'017;
    std::vector<float> interleaved(2 * frames);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < frames; ++i) {
        state = state * 1664525u + 1013904223u;
        interleaved[2 * i] = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
        interleaved[2 * i + 1] = 9.0f;
    }
    interleaved[2 * 700'001] = std::numeric_limits<float>::quiet_NaN();
    interleaved[2 * 1'500'000] = std::numeric_limits<float>::infinity();
    interleaved[2 * 2'000'000] = -std::numeric_limits<float>::infinity();
    const ChannelView left{interleaved.data(), frames, 2};
    EnvelopeSummary summary;
    for (std::int64_t loaded : {std::int64_t{0}, std::int64_t{255}, std::int64_t{70'001}, std::int64_t{480'000},
                                std::int64_t{1'234'567}, std::int64_t{2'999'999}, static_cast<std::int64_t>(frames)}) {
        SCOPED_TRACE(loaded);
        summary.extend(left, loaded);
        EXPECT_TRUE(summary.covers(left, loaded));
        EXPECT_TRUE(same_points(minmax_envelope(left, 48000, loaded, 0.01, &summary),
                                minmax_envelope(left, 48000, loaded, 0.01)));
    }
    // Another channel, or the same one read shorter, starts the summary afresh.
    const ChannelView right{interleaved.data() + 1, frames, 2};
    EXPECT_FALSE(summary.covers(right, 10));
    summary.extend(right, 100'000);
    EXPECT_TRUE(same_points(minmax_envelope(right, 48000, 100'000, 0.01, &summary),
                            minmax_envelope(right, 48000, 100'000, 0.01)));
    summary.extend(left, 4096);
    EXPECT_TRUE(same_points(minmax_envelope(left, 48000, std::nullopt, 0.01, &summary),
                            minmax_envelope(left, 48000, std::nullopt, 0.01)))
        << "frames past the summary are read from the samples";
}

// Stretches worked out from interleaved rows, one pass for every column, and appended chunk by
// chunk as a load hands them over, summarise each column as extend() over its samples does: the
// same curve bit for bit, NaN and infinities included. Thirteen columns, so columns go through the
// pass eight, four and one at a time. A stretch that leaves a gap or belongs to the middle of
// another channel changes nothing.
TEST(EnvelopeSummary, StretchesFromTheRowsSummariseEachColumnAsItsSamplesDo) {
    const std::size_t frames = 400'003;
    const std::size_t width = 13;
    std::vector<float> rows(width * frames);
    fill_noise(rows, 777);
    for (const std::size_t c : {std::size_t{1}, std::size_t{9}, std::size_t{12}})
        rows[width * (123'456 + c) + c] = std::numeric_limits<float>::quiet_NaN();
    for (const std::size_t c : {std::size_t{2}, std::size_t{10}})
        rows[width * 300'000 + c] = std::numeric_limits<float>::infinity();
    for (const std::size_t c : {std::size_t{0}, std::size_t{8}, std::size_t{11}}) {
        rows[width * 300'001 + c] = -0.0f;
        rows[width * 300'002 + c] = 0.0f;
    }
    std::array<EnvelopeSummary, width> appended;
    std::int64_t summarised = 0;
    for (const std::int64_t loaded :
         {std::int64_t{100}, std::int64_t{70'001}, std::int64_t{256'000}, static_cast<std::int64_t>(frames)}) {
        const std::vector<EnvelopeSummary::Stretch> stretches =
            EnvelopeSummary::stretches({rows.data(), frames, width}, width, summarised, loaded);
        ASSERT_EQ(stretches.size(), width);
        // Each block's extremes are the lowest and highest of its samples, the first of equal
        // values, NaN for a block holding one: worked out here sample by sample.
        const auto block = EnvelopeSummary::SUMMARY_BLOCK;
        for (std::size_t c = 0; c < width; ++c)
            for (std::size_t b = 0; b < stretches[c].lo.size(); ++b) {
                const std::size_t first =
                    static_cast<std::size_t>((stretches[c].first_block + static_cast<std::int64_t>(b)) * block);
                float lo = rows[width * first + c], hi = lo;
                bool nan = false;
                for (std::size_t f = first; f < first + static_cast<std::size_t>(block); ++f) {
                    const float v = rows[width * f + c];
                    nan = nan || std::isnan(v);
                    if (v < lo) lo = v;
                    if (v > hi) hi = v;
                }
                const float want_lo = nan ? std::numeric_limits<float>::quiet_NaN() : lo;
                const float want_hi = nan ? std::numeric_limits<float>::quiet_NaN() : hi;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(stretches[c].lo[b]), std::bit_cast<std::uint32_t>(want_lo))
                    << "column " << c << " block " << b;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(stretches[c].hi[b]), std::bit_cast<std::uint32_t>(want_hi))
                    << "column " << c << " block " << b;
            }
        summarised = loaded / EnvelopeSummary::SUMMARY_BLOCK * EnvelopeSummary::SUMMARY_BLOCK;
        for (std::size_t c = 0; c < width; ++c) {
            SCOPED_TRACE(::testing::Message() << "column " << c << " loaded " << loaded);
            const ChannelView column{rows.data() + c, frames, width};
            EXPECT_TRUE(appended[c].append(column, stretches[c]));
            EXPECT_TRUE(appended[c].covers(column, loaded));
            EnvelopeSummary extended;
            extended.extend(column, loaded);
            EXPECT_TRUE(same_points(minmax_envelope(column, 48000, loaded, 0.01, &appended[c]),
                                    minmax_envelope(column, 48000, loaded, 0.01, &extended)));
            EXPECT_TRUE(same_points(minmax_envelope(column, 48000, loaded, 0.01, &appended[c]),
                                    minmax_envelope(column, 48000, loaded, 0.01)));
        }
    }
    const ChannelView first{rows.data(), frames, width};
    EnvelopeSummary partial;
    partial.extend(first, 10'000);
    const std::vector<EnvelopeSummary::Stretch> later = EnvelopeSummary::stretches(first, 1, 20'480, 30'000);
    EXPECT_FALSE(partial.append(first, later.front())) << "a gap";
    EXPECT_FALSE(partial.append({rows.data() + 1, frames, width}, later.front())) << "another channel's middle";
    EXPECT_TRUE(partial.covers(first, 10'000));
    EXPECT_FALSE(partial.covers(first, 30'000));
}

// Rows fed in pieces of any size, none of them on a block boundary, summarise as one pass over all
// of them does: each piece answers the blocks it completes, numbered on from the last, or appends
// them to the stretches it is given; for interleaved columns and for the mean of several columns.
TEST(EnvelopeSummary, AFeedOfPiecesGivesTheStretchesOfAllItsRowsAtOnce) {
    const std::size_t frames = 5'000;
    const std::size_t width = 4;
    std::vector<float> rows(width * frames);
    fill_noise(rows, 99);
    rows[width * 1'000 + 2] = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        const char* name;
        ChannelView first;
        std::size_t count;
    };
    const Row cases[] = {
        {"four columns", {rows.data(), frames, width}, width},
        {"the mean of the middle two", {rows.data() + 1, frames, width, 2}, 1},
    };
    for (const Row& row : cases) {
        SCOPED_TRACE(row.name);
        const std::vector<EnvelopeSummary::Stretch> whole = EnvelopeSummary::stretches(row.first, row.count, 0, frames);
        EnvelopeSummary::Feed feed(row.count);
        std::vector<EnvelopeSummary::Stretch> joined(row.count);
        // The same pieces appended to one set of stretches by a feed of its own.
        EnvelopeSummary::Feed appending(row.count);
        std::vector<EnvelopeSummary::Stretch> appended = appending.next_stretches(frames);
        std::vector<EnvelopeSummary::Stretch> left_behind;
        std::size_t at = 0;
        std::int64_t next_block = 0;
        for (const std::size_t piece : {std::size_t{3}, std::size_t{100}, std::size_t{1'000}, std::size_t{255},
                                        std::size_t{1}, std::size_t{2'600}, frames - 3'959}) {
            ChannelView rows_of_piece = row.first;
            rows_of_piece.first += at * row.first.stride;
            rows_of_piece.frames = piece;
            const std::vector<EnvelopeSummary::Stretch> got = feed.feed(rows_of_piece);
            left_behind = appended;
            appending.feed(rows_of_piece, appended);
            at += piece;
            ASSERT_EQ(got.size(), row.count);
            EXPECT_EQ(got[0].first_block, next_block);
            EXPECT_EQ(static_cast<std::int64_t>(got[0].lo.size()),
                      static_cast<std::int64_t>(at) / EnvelopeSummary::SUMMARY_BLOCK - next_block);
            next_block = static_cast<std::int64_t>(at) / EnvelopeSummary::SUMMARY_BLOCK;
            for (std::size_t c = 0; c < row.count; ++c) {
                joined[c].lo.insert(joined[c].lo.end(), got[c].lo.begin(), got[c].lo.end());
                joined[c].hi.insert(joined[c].hi.end(), got[c].hi.begin(), got[c].hi.end());
            }
        }
        ASSERT_EQ(at, frames);
        const auto bits = [](const std::vector<float>& v) {
            std::vector<std::uint32_t> out;
            for (const float x : v) out.push_back(std::bit_cast<std::uint32_t>(x));
            return out;
        };
        for (std::size_t c = 0; c < row.count; ++c) {
            EXPECT_EQ(bits(joined[c].lo), bits(whole[c].lo)) << "column " << c;
            EXPECT_EQ(bits(joined[c].hi), bits(whole[c].hi)) << "column " << c;
            EXPECT_EQ(appended[c].first_block, 0);
            EXPECT_EQ(bits(appended[c].lo), bits(whole[c].lo)) << "column " << c;
            EXPECT_EQ(bits(appended[c].hi), bits(whole[c].hi)) << "column " << c;
        }
        // Stretches the feed has gone past would leave a gap in the summary.
        EXPECT_THROW(appending.feed(row.first, left_behind), InternalError);
    }
}

// One channel of adjacent samples (a render's mono chunks), fed in pieces that cut its blocks
// anywhere, gives each block the extremes of its samples taken in order: a zero extreme keeps the
// sign of the first zero, whichever lane of a pass it lies in, and a NaN marks its block.
TEST(EnvelopeSummary, AFedChannelKeepsTheFirstOfEqualExtremesInSampleOrder) {
    constexpr auto block = static_cast<std::size_t>(EnvelopeSummary::SUMMARY_BLOCK);
    std::vector<float> samples(12 * block);
    fill_noise(samples, 4242);
    const auto in_block = [&](std::size_t b) { return samples.begin() + static_cast<std::ptrdiff_t>(b * block); };
    const auto fill_block = [&](std::size_t b, auto value) {
        for (std::size_t k = 0; k < block; ++k) in_block(b)[static_cast<std::ptrdiff_t>(k)] = value(k);
    };
    fill_block(1, [](std::size_t k) { return k == 37 ? -0.0f : k == 90 ? 0.0f : 0.25f + 0.001f * float(k % 7); });
    fill_block(2, [](std::size_t k) { return k == 37 ? 0.0f : k == 90 ? -0.0f : 0.25f + 0.001f * float(k % 7); });
    fill_block(3, [](std::size_t k) { return k == 201 ? 0.0f : k == 202 ? -0.0f : -0.5f + 0.002f * float(k % 5); });
    fill_block(4, [](std::size_t k) { return k % 3 == 0 ? -0.0f : 0.0f; });  // silence of both signs
    fill_block(5, [](std::size_t k) { return k % 3 == 1 ? -0.0f : 0.0f; });
    in_block(7)[200] = std::numeric_limits<float>::quiet_NaN();
    in_block(8)[0] = std::numeric_limits<float>::quiet_NaN();  // the block's first sample
    in_block(9)[block - 1] = std::numeric_limits<float>::infinity();
    in_block(10)[17] = -std::numeric_limits<float>::infinity();

    EnvelopeSummary::Feed feed(1);
    std::vector<float> lo, hi;
    std::size_t at = 0;
    for (const std::size_t piece : {std::size_t{3}, std::size_t{40}, std::size_t{700}, std::size_t{1}, std::size_t{900},
                                    samples.size() - 1'644}) {
        for (const EnvelopeSummary::Stretch& stretch : feed.feed({samples.data() + at, piece, 1})) {
            lo.insert(lo.end(), stretch.lo.begin(), stretch.lo.end());
            hi.insert(hi.end(), stretch.hi.begin(), stretch.hi.end());
        }
        at += piece;
    }
    ASSERT_EQ(lo.size(), samples.size() / block);
    for (std::size_t b = 0; b < lo.size(); ++b) {
        float want_lo = in_block(b)[0], want_hi = want_lo;
        bool nan = false;
        for (std::size_t k = 0; k < block; ++k) {
            const float v = in_block(b)[static_cast<std::ptrdiff_t>(k)];
            nan = nan || std::isnan(v);
            if (v < want_lo) want_lo = v;
            if (v > want_hi) want_hi = v;
        }
        if (nan) want_lo = want_hi = std::numeric_limits<float>::quiet_NaN();
        EXPECT_EQ(std::bit_cast<std::uint32_t>(lo[b]), std::bit_cast<std::uint32_t>(want_lo)) << "block " << b;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(hi[b]), std::bit_cast<std::uint32_t>(want_hi)) << "block " << b;
    }
    EXPECT_EQ(std::bit_cast<std::uint32_t>(lo[1]), std::bit_cast<std::uint32_t>(-0.0f));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(lo[2]), std::bit_cast<std::uint32_t>(0.0f));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(hi[3]), std::bit_cast<std::uint32_t>(0.0f));
}

// A zoomed-out redraw of a long recording reads its strokes from the summary alone where the
// blocks at a stroke's edges reach no further than the rest of the stroke: a recording that is
// silent (zeros of both signs) but for bursts of a tone whose every block holds the same extremes,
// and a NaN. Its curve is the curve of the samples, and stays so with every summarised sample
// overwritten; a ramp, whose edges always reach beyond, and noise still draw the samples' curve.
TEST(EnvelopeSummary, AZoomedOutRedrawReadsNoSampleWhereTheEdgeBlocksAreWithinTheStroke) {
    // 4000 strokes of 1304 samples (5.1 blocks): every stroke edge but the first falls inside a
    // block, and the last stroke ends on the last whole block. The bursts, of a tone of 64 samples
    // a period (every block of it has the same extremes), begin and end mid-stroke, and the NaN is
    // in a block inside its stroke, so that no edge block reaches beyond its stroke.
    constexpr std::size_t stroke = 1'304;
    const std::size_t frames = 4'000 * stroke;
    std::vector<float> bursts(frames, 0.0f);
    for (std::size_t i = 0; i < frames; ++i) {
        if (i % 7 == 0) bursts[i] = -0.0f;
        if (((i + stroke / 2) / (77 * stroke)) % 3 == 1)
            bursts[i] = std::round(9000.0f * std::sin(0.09817477f * static_cast<float>(i % 64))) / 32768.0f;
    }
    bursts[1'917 * stroke + 600] = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> noise(frames);
    fill_noise(noise, 4242);
    std::vector<float> rising(frames);
    for (std::size_t i = 0; i < frames; ++i) rising[i] = static_cast<float>(i) / static_cast<float>(frames);
    struct Row {
        const char* name;
        std::vector<float>* samples;
        bool reads_no_sample;
    };
    const Row rows[] = {
        {"silence and tone bursts", &bursts, true}, {"noise", &noise, false}, {"a ramp", &rising, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<float>& samples = *row.samples;
        const ChannelView channel{samples.data(), frames};
        const Envelope expected = minmax_envelope(channel, 48000, std::nullopt, 0.01);
        ASSERT_EQ(expected.bucket, static_cast<std::int64_t>(stroke));
        EnvelopeSummary summary;
        summary.extend(channel, static_cast<std::int64_t>(frames));
        EXPECT_TRUE(same_points(minmax_envelope(channel, 48000, std::nullopt, 0.01, &summary), expected));
        if (!row.reads_no_sample) continue;
        std::fill(samples.begin(), samples.end(), 7.0f);
        EXPECT_TRUE(same_points(minmax_envelope(channel, 48000, std::nullopt, 0.01, &summary), expected))
            << "a stroke read a sample";
    }
}

// The curve drawn at a scale is the curve of the samples scaled one by one, bit for bit, on both
// paths, read from a summary of the unscaled samples or not; the scales are a gain, a
// normalisation, one that overflows the largest sample and the zero an infinite peak gives.
TEST(MinmaxEnvelope, AScaleDrawsTheCurveOfTheScaledSamples) {
    const float inf = std::numeric_limits<float>::infinity();
    for (const std::size_t frames : {std::size_t{7000}, std::size_t{90'001}}) {
        std::vector<float> samples(frames);
        for (std::size_t i = 0; i < frames; ++i) samples[i] = 0.37f * std::sin(0.013f * static_cast<float>(i));
        samples[frames / 2] = std::numeric_limits<float>::quiet_NaN();
        samples[frames / 3] = inf;
        samples[frames / 4] = -inf;
        samples[frames / 5] = 3e38f;
        const ChannelView channel{samples.data(), frames};
        EnvelopeSummary summary;
        summary.extend(channel, static_cast<std::int64_t>(frames));
        for (const double scale : {1.0, 0.1, 1.0 / 0.37, 10.0, 0.0}) {
            SCOPED_TRACE(::testing::Message() << frames << " frames at " << scale);
            std::vector<float> scaled(frames);
            for (std::size_t i = 0; i < frames; ++i) scaled[i] = static_cast<float>(samples[i] * scale);
            const Envelope expected = minmax_envelope({scaled.data(), frames}, 48000, std::nullopt, 0.01);
            EXPECT_TRUE(same_points(minmax_envelope(channel, 48000, std::nullopt, 0.01, nullptr, scale), expected));
            EXPECT_TRUE(same_points(minmax_envelope(channel, 48000, std::nullopt, 0.01, &summary, scale), expected));
        }
    }
}

// A view of several columns reads their mean, summed in double in column order, and its summary
// is its own: the first column alone at the same address is another channel.
TEST(EnvelopeSummary, AViewOfSeveralColumnsDrawsTheirMean) {
    const std::size_t frames = 50'000;
    const std::size_t width = 5;
    std::vector<float> interleaved(width * frames);
    for (std::size_t i = 0; i < interleaved.size(); ++i) interleaved[i] = std::cos(0.7f * static_cast<float>(i));
    std::vector<float> mean(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        double sum = 0.0;
        for (std::size_t c = 1; c < 4; ++c) sum += interleaved[f * width + c];
        mean[f] = static_cast<float>(sum / 3.0);
    }
    const ChannelView middle{interleaved.data() + 1, frames, width, 3};
    const ChannelView column{interleaved.data() + 1, frames, width};
    EnvelopeSummary summary;
    summary.extend(column, 20'000);
    EXPECT_FALSE(summary.covers(middle, 256));
    for (const std::int64_t loaded : {std::int64_t{20'000}, static_cast<std::int64_t>(frames)}) {
        summary.extend(middle, loaded);
        EXPECT_TRUE(summary.covers(middle, loaded));
        EXPECT_TRUE(same_points(minmax_envelope(middle, 48000, loaded, 0.01, &summary),
                                minmax_envelope({mean.data(), frames}, 48000, loaded, 0.01)));
    }
}

}  // namespace
}  // namespace tarkel::plot
