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
// still shows as a line.
//
//     const Envelope env = minmax_envelope(ChannelView{samples.data(), frames}, 48000, valid_end, px);
//     curve.mode = env.mode;
//     curve.x = std::make_shared<const std::vector<double>>(env.x);
namespace tarkel::plot {

/// Target number of buckets per drawn channel; twice this is the largest channel drawn sample by
/// sample.
inline constexpr std::int64_t DOWNSAMPLE_BUCKETS = 4000;

/// One channel of a buffer: `frames` samples, `stride` floats apart (2 for a column of a stereo
/// frames × 2 buffer). Does not own the samples.
struct ChannelView {
    const float* first = nullptr;
    std::size_t frames = 0;
    std::size_t stride = 1;
    [[nodiscard]] float operator[](std::size_t i) const { return first[i * stride]; }
};

/// The points of one channel's curve. x in seconds (64-bit), y in sample units (32-bit).
struct Envelope {
    CurveMode mode = CurveMode::connected;
    std::vector<double> x;
    std::vector<float> y;
    /// Samples per stroke; 1 on the sample-by-sample path.
    std::int64_t bucket = 1;
};

/// The curve of `channel` at `sample_rate` Hz, drawn up to `valid_end` frames (none, 0, a
/// negative value or one past the end draw the whole channel). `pixel_height` is the height of
/// one screen pixel in sample units, none when the view cannot tell; a missing, non-finite or
/// non-positive one counts as 0.005. A bucket holding a NaN gives a NaN stroke. The tail of fewer
/// than one bucket's samples is not drawn.
[[nodiscard]] Envelope minmax_envelope(ChannelView channel, int sample_rate, std::optional<std::int64_t> valid_end,
                                       std::optional<double> pixel_height);

}  // namespace tarkel::plot
