#pragma once
#include "plot/figure.h"  // CurveMode

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The waveform of one channel as a curve of a few thousand points whatever the recording's
// length. Up to 8000 samples every sample is a point; beyond, the valid samples are cut into
// buckets of equal size and each bucket becomes one vertical stroke from its minimum to its
// maximum (a pair of points in CurveMode::pairs), at least one screen pixel tall so that silence
// still shows as a line. Where neighbouring strokes do not overlap (a steep signal), each reaches
// halfway across the gap between them, so that the strokes join as a line through the samples does.
//
//     const Envelope env = minmax_envelope(ChannelView{samples.data(), frames}, 48000, valid_end, px);
//     curve.mode = env.mode;
//     curve.x = std::make_shared<const std::vector<double>>(env.x);
namespace tarkel::plot {

/// Target number of buckets per drawn channel; twice this is the largest channel drawn sample by
/// sample.
inline constexpr std::int64_t DOWNSAMPLE_BUCKETS = 4000;

/// One channel of a buffer: `frames` samples, `stride` floats apart (2 for a column of a stereo
/// frames × 2 buffer). With `columns` above 1, each sample is the mean of that many adjacent
/// columns from `first` on (summed in double, in column order), worked out where it is read, so a
/// wide buffer is drawn as its mean without a mean buffer being made. Does not own the samples.
struct ChannelView {
    const float* first = nullptr;
    std::size_t frames = 0;
    std::size_t stride = 1;
    std::size_t columns = 1;
    [[nodiscard]] float operator[](std::size_t i) const {
        const float* frame = first + i * stride;
        if (columns == 1) return *frame;
        double sum = 0.0;
        for (std::size_t c = 0; c < columns; ++c) sum += frame[c];
        return static_cast<float>(sum / static_cast<double>(columns));
    }
};

/// The channels a waveform draws of a buffer of `width` interleaved columns from `first`, `stride`
/// floats from frame to frame: each column of a two-column buffer, two lanes; else one lane, the
/// mean of all its columns (one column is itself). `first` and `count` as stretches() and
/// EnvelopeSummary::Feed take them, so a producer summarises exactly what the lanes draw.
struct DrawnLanes {
    ChannelView first;
    std::size_t count = 1;
    [[nodiscard]] ChannelView lane(std::size_t index) const {
        return {first.first + index, first.frames, first.stride, first.columns};
    }
};
[[nodiscard]] DrawnLanes drawn_lanes(const float* first, std::size_t frames, std::size_t stride, std::size_t width);

/// The points of one channel's curve. x in seconds (64-bit), y in sample units (32-bit).
struct Envelope {
    CurveMode mode = CurveMode::connected;
    std::vector<double> x;
    std::vector<float> y;
    /// Samples per stroke; 1 on the sample-by-sample path.
    std::int64_t bucket = 1;
};

/// A min/max summary of one channel kept beside it, so that a channel of hours is drawn again
/// (a zoom, a resize, a load or a render that grows it) in time that follows the stroke count, not
/// the samples: each block of SUMMARY_BLOCK samples and each run of SUMMARY_FAN blocks has its
/// extremes, and a stroke reads whole blocks where it can. The part of a block at a stroke's edge
/// is read sample by sample only when the whole block's extremes reach beyond the rest of the
/// stroke, so a stroke of many blocks seldom reads a sample at all: the samples of a wide
/// interleaved buffer are far apart, and reading them at every edge costs a redraw more than all
/// its blocks. Growing is incremental: extend() summarises only the samples added since its last
/// call.
///
///     EnvelopeSummary summary;
///     summary.extend(channel, loaded);                  // after each chunk: O(new samples)
///     minmax_envelope(channel, 48000, loaded, px, &summary);  // O(strokes), same curve as without
///
/// Thread: one at a time; it holds no samples, only their address to recognise the channel again.
class EnvelopeSummary {
public:
    /// Samples in one block of the finest level, and blocks of a level in one block of the next.
    static constexpr std::int64_t SUMMARY_BLOCK = 256;
    static constexpr std::int64_t SUMMARY_FAN = 16;

    /// Summarises `channel` up to frame `end` (clamped to its frames): continues from what it
    /// holds when `channel` is the channel it summarised (same first sample, stride and columns) and
    /// `end` does not fall behind; else starts afresh. Costs the samples not yet summarised.
    void extend(ChannelView channel, std::int64_t end);
    /// Whether it summarises `channel` up to at least `end` frames (whole blocks).
    [[nodiscard]] bool covers(ChannelView channel, std::int64_t end) const;

    /// The finest blocks of one channel from block `first_block` on, worked out where the samples
    /// are at hand (a load worker, from the rows it just read) and appended on the thread that
    /// draws, which then reads no sample for them. NaN marks a block holding a NaN.
    struct Stretch {
        std::int64_t first_block = 0;
        std::vector<float> lo, hi;
    };
    /// The stretches of `count` adjacent channels from `first` on (each `first.columns` wide,
    /// `first.stride` floats from frame to frame; with `count` above 1 each channel is one column)
    /// over the whole blocks from frame `from` (a whole block) up to frame `end`, all read in one
    /// pass over the rows.
    [[nodiscard]] static std::vector<Stretch> stretches(ChannelView first, std::size_t count, std::int64_t from,
                                                        std::int64_t end);

    /// The stretches of rows that arrive a piece at a time, each piece the rows after the last (a
    /// load's chunks read into one buffer, a render's output chunks, each a buffer of its own). It
    /// carries the extremes of the block a piece leaves unfinished, so each piece costs its own
    /// rows and no row is read twice.
    ///
    ///     EnvelopeSummary::Feed feed(columns);           // a worker's, for one buffer
    ///     queue.put({..., feed.feed({chunk.data(), chunk.frames(), columns})});
    class Feed {
    public:
        /// `count` adjacent channels, as stretches() takes them, whose first block is `first_block`.
        explicit Feed(std::size_t count, std::int64_t first_block = 0);
        /// Takes the next piece: `rows.frames` rows from `rows.first`, the first channel's first
        /// sample, `rows.stride` floats apart (each channel `rows.columns` wide). Answers one
        /// stretch per channel over the blocks the piece completes (none of the rest of the piece,
        /// which the next piece finishes).
        [[nodiscard]] std::vector<Stretch> feed(ChannelView rows);
        /// The same, the blocks appended to `stretches`: those of next_stretches() or of the
        /// feed's last call, so a piece cut into smaller ones, each summarised while it is in
        /// cache, gives the stretches of the whole. Throws InternalError for stretches that do
        /// not end where this piece goes on.
        void feed(ChannelView rows, std::vector<Stretch>& stretches);
        /// One empty stretch per channel from the next block on, with room for the blocks that
        /// `rows` more rows complete: a feed's pieces then append without a memory call.
        [[nodiscard]] std::vector<Stretch> next_stretches(std::size_t rows) const;

    private:
        std::int64_t next_block_ = 0;
        std::int64_t filled_ = 0;  // rows of the unfinished block taken so far
        std::vector<float> lo_, hi_;
        std::vector<std::int32_t> has_nan_;
    };
    /// Appends `stretch` of `channel` when it continues what the summary holds (or starts a summary
    /// of another channel at its first block) and answers true; changes nothing and answers false
    /// otherwise, leaving the samples to extend().
    bool append(ChannelView channel, const Stretch& stretch);

    /// The extremes of frames [from, to) of the summarised channel: NaN anywhere gives has_nan.
    /// Where the range holds zeros of both signs, a zero extreme may carry the sign of any of them.
    struct Extremes {
        float lo = 0.0f;
        float hi = 0.0f;
        bool has_nan = false;
        bool empty = true;
    };
    [[nodiscard]] Extremes extremes(ChannelView channel, std::int64_t from, std::int64_t to) const;

private:
    // Empties the summary and makes it the summary of `channel`, with room for all of it.
    void start(ChannelView channel);

    const float* first_ = nullptr;
    std::size_t stride_ = 0;
    std::size_t columns_ = 0;
    std::int64_t summarised_ = 0;               // frames in whole finest blocks
    std::vector<float> lo0_, hi0_, lo1_, hi1_;  // NaN marks a block holding a NaN
};

/// The curve of `channel` at `sample_rate` Hz, drawn up to `valid_end` frames: none or one past
/// the end draw the whole channel, 0 or a negative value nothing (a buffer whose rows are still
/// zeros waiting for its loader). `pixel_height` is the height of one screen pixel in sample
/// units, none when the view cannot tell; a missing, non-finite or non-positive one counts as
/// 0.005. A bucket holding a NaN gives a NaN stroke. The tail of fewer than one bucket's samples is
/// not drawn. A stroke end at zero is +0 whatever the sign of the zero it stands for. With a
/// `summary` that covers the drawn frames the strokes are read from it: the same curve, at a cost
/// that follows the stroke count. Every sample is drawn multiplied by
/// `scale` (in double, then rounded to float; not below 0): the curve of the channel scaled sample
/// by sample, bit for bit, since such a product keeps the order of the samples, so one summary
/// serves every gain.
[[nodiscard]] Envelope minmax_envelope(ChannelView channel, int sample_rate, std::optional<std::int64_t> valid_end,
                                       std::optional<double> pixel_height, const EnvelopeSummary* summary = nullptr,
                                       double scale = 1.0);

}  // namespace tarkel::plot
