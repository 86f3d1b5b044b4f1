#pragma once
#include "ambisonics/ambisonics_types.h"
#include "foundation/runtime_paths.h"  // ShippedFolders, the private renderer's lookup
#include "signal/audio_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// What a recording's capsules say about the field before anyone listens: whether its Z capsule is
// live (so the 3-D calibration may be used), and where its main talker is (the front offset the
// Ambisonics window turns the field by). Both only read their input and run on the caller's
// thread; the front estimate renders a bounded number of blocks (40 excerpts of 48 with the
// defaults) whatever the recording's length.
namespace tarkel::ambisonics {

class ViewRenderer;

/// Frames × columns samples of any element type, `stride` elements from one frame to the next:
/// int16 PCM rows and float rows alike.
template <class T>
struct StridedFrames {
    const T* data = nullptr;
    std::size_t n_frames = 0;
    std::size_t n_columns = 0;
    std::size_t stride = 0;

    [[nodiscard]] bool is_vector() const { return false; }
    [[nodiscard]] std::size_t frames() const { return n_frames; }
    [[nodiscard]] std::size_t channels() const { return n_columns; }
    [[nodiscard]] T operator()(std::size_t frame, std::size_t column) const { return data[frame * stride + column]; }
};

/// Frames read at most by has_live_z before its stride grows.
inline constexpr std::size_t LIVE_Z_BUDGET = 200000;

/// Whether column 3 (Z) of `capsules` is live: false for a plain vector, fewer than four columns or
/// no frames; otherwise over every max(1, ⌊n / 200000⌋)-th frame from the first, widened to double,
/// true exactly when Z's mean square is above 0 and above W's × 10^(Z_DEAD_DB / 10). A NaN among
/// the sampled W or Z values gives false. `capsules` is signal::AudioView or anything with
/// is_vector(), frames(), channels() and (frame, column) access, such as StridedFrames.
template <class Frames>
[[nodiscard]] bool has_live_z(const Frames& capsules) {
    if (capsules.is_vector() || capsules.channels() < 4 || capsules.frames() == 0) return false;
    const std::size_t n = capsules.frames();
    const std::size_t step = std::max<std::size_t>(1, n / LIVE_Z_BUDGET);
    double w = 0.0;
    double z = 0.0;
    std::size_t count = 0;
    for (std::size_t frame = 0; frame < n; frame += step) {
        const auto omni = static_cast<double>(capsules(frame, 0));
        const auto up = static_cast<double>(capsules(frame, 3));
        w += omni * omni;
        z += up * up;
        ++count;
    }
    w /= static_cast<double>(count);
    z /= static_cast<double>(count);
    return z > 0.0 && z > w * std::pow(10.0, Z_DEAD_DB / 10.0);
}

/// One block's readout as the front estimate collects it.
struct FrontReading {
    double azimuth;
    double level_db;
    double directivity;
    friend bool operator==(const FrontReading&, const FrontReading&) = default;
};

/// Rows [first, second) of a recording.
using RowRange = std::pair<std::int64_t, std::int64_t>;

/// The readings of the front estimate over `ranges` of `capsules` joined end to end (no copy is
/// made): up to `n_chunks` excerpts of int(chunk_s × rate) + NFFT rows, evenly spread, each rendered
/// from a reset in blocks of HOP rows at yaw 0 and read from its third block on. Empty for fewer
/// than NFFT + HOP rows. Throws signal::InvalidArgument for a non-finite `chunk_s`, a negative
/// `n_chunks` or a range outside the recording.
[[nodiscard]] std::vector<FrontReading> front_readings(signal::AudioView capsules, std::span<const RowRange> ranges,
                                                       ViewRenderer& renderer, int n_chunks = 40, double chunk_s = 1.0);

/// The direction the readings agree on: the directivity-weighted circular mean (radians, −π … π)
/// of the loud (level at or above the 70th percentile of all levels, interpolated linearly between
/// ranks) and directional (0.3 and up) readings, when there are 20 readings, 10 selected and their
/// mean resultant is 0.5 or more; else none. A NaN level gives none.
[[nodiscard]] std::optional<double> front_from_readings(std::span<const FrontReading> readings);

/// The main talker's azimuth (radians, −π … π, left positive) in `capsules`, or none when no one
/// direction dominates: front_from_readings of its front_readings. `renderer` is used as it is (mode, use_z and rate kept) and
/// left as its last block leaves it; without one a private beam renderer is built from the shipped
/// tables in `folders`, using Z when its 3-D bank exists and has_live_z holds. Throws as
/// front_readings, and whatever building the private renderer throws.
[[nodiscard]] std::optional<double> estimate_front(
    signal::AudioView capsules, ViewRenderer* renderer = nullptr, int n_chunks = 40, double chunk_s = 1.0,
    const foundation::ShippedFolders& folders = foundation::shipped_folders());

/// The same over `ranges` of `capsules` joined end to end, equal to the call on the joined copy.
[[nodiscard]] std::optional<double> estimate_front(
    signal::AudioView capsules, std::span<const RowRange> ranges, ViewRenderer* renderer = nullptr, int n_chunks = 40,
    double chunk_s = 1.0, const foundation::ShippedFolders& folders = foundation::shipped_folders());

}  // namespace tarkel::ambisonics
