#pragma once
#include "doa/doa_timeline.h"          // DoaTimeline returned by value
#include "doa_post/doa_postprocess.h"  // ApplyDoaSummary, DoaPostDeps
#include "foundation/job_control.h"    // JobControl taken by reference
#include "signal/audio_buffer.h"       // AudioView taken by reference

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The offline DoA pass of a Pellow recording (the four-channel kit; its files hold the raw capsules
// W, L, R, Z, turned into B-format by the kit's capsule model before the estimator), which has no
// camera video: one Pellow estimator over the whole file, read a block at a time, one reading per
// 480-sample hop turned into a DoA track, written to the same values file and scored as the
// tracker's passes are:
//
//     auto summary = apply_doa_pellow("/rec/pellow.wav", {.columns = {0, 1, 2, 3}, .search = "2D"}, control);
//
// Everything runs on the caller's thread; the control's reports are made there. A stopped pass
// returns none and writes nothing.
namespace tarkel::doa_post {

inline constexpr int PELLOW_SAMPLE_RATE = 48000;
/// Samples per estimator block and per timeline update: 10 ms at PELLOW_SAMPLE_RATE.
inline constexpr int PELLOW_HOP = 480;
/// The estimator keys and the labels the settings record, in this order.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 2> PELLOW_ALGORITHMS{{
    {"standard", "Standard (4-mic W/X/Y/Z)"},
    {"light", "Light (3-mic W/X/Y)"},
}};

/// (x, y, z, energy) of a Pellow reading: both angles negated (counter-clockwise azimuth and
/// downward elevation become the array frame's), the intensity clamped into [0, 1] (NaN: 0) as
/// the vector's length.
[[nodiscard]] std::array<double, 4> pellow_direction(double azimuth_deg, double elevation_deg, double intensity);

struct PellowTimelineOptions {
    /// "light" selects the Light estimator; any other text the Standard one.
    std::string algorithm = "standard";
    /// The Standard estimator's three-D mode.
    bool three_d = false;
    /// When set, also receives the same updates with each track's length the estimator's
    /// presence() of its reading in place of the intensity: what the pass scores.
    doa::DoaTimeline* presence = nullptr;
};

/// One update of one track per whole PELLOW_HOP of `capsules` (frames x columns, B-format W X Y Z
/// first) at the hop's first sample, read doa::SWEEP_BLOCK_HOPS hops at a time after the stop test
/// of the block's first hop: the sweep holds two such blocks (as read and as four rows) besides
/// the timeline, whatever the recording's length. The control reports (doa::SWEEP_STAGE, hop,
/// hops) after every 500th hop, then (hops, hops) once at the end, also after a stop, which ends
/// the sweep with what it has. The estimator comes from `make_estimator` after the input check and
/// is closed exactly once on every way out. Throws signal::InvalidArgument "The Pellow DoA needs
/// four columns: W, X, Y, Z." for a plain vector or fewer than four columns; the estimator's and
/// the source's errors pass (a source that ends before its frames: InternalError).
[[nodiscard]] doa::DoaTimeline pellow_timeline(
    const doa::FrameBlocks& capsules, const PellowTimelineOptions& options = {},
    const decltype(DoaPostDeps::pellow_estimator)& make_estimator = make_pellow_estimator,
    const foundation::JobControl& control = foundation::JobControl(std::stop_token()));
/// The same sweep over samples in memory.
[[nodiscard]] doa::DoaTimeline pellow_timeline(
    const signal::AudioView& capsules, const PellowTimelineOptions& options = {},
    const decltype(DoaPostDeps::pellow_estimator)& make_estimator = make_pellow_estimator,
    const foundation::JobControl& control = foundation::JobControl(std::stop_token()));

struct PellowPassOptions {
    /// The file's W, L, R and Z capsule columns; entries after the fourth are ignored.
    std::vector<int> columns{};
    /// A key of PELLOW_ALGORITHMS.
    std::string algorithm = "standard";
    /// "1D" or "2D"; the Light estimator always runs "1D".
    std::string search = "1D";
    std::optional<SettingsBlock> settings_note{};
    /// Draws the score figure; none: the score is made without one.
    plot::FigureRenderer* renderer = nullptr;
    DoaPostDeps deps{};
};

/// Runs the Pellow pass over the sound file at `path`, reporting ("analyze", hop, hops). None after
/// a stop (no values file then). Throws MissingPairError "NAME doesn't exist.", a wrong rate or missing (or negative) columns;
/// signal::InvalidArgument for an unknown algorithm or search; the sound file's, the estimator's and
/// the values writer's errors pass.
[[nodiscard]] std::optional<ApplyDoaSummary> apply_doa_pellow(
    const std::filesystem::path& path, const PellowPassOptions& options,
    const foundation::JobControl& control = foundation::JobControl(std::stop_token()));

}  // namespace tarkel::doa_post
