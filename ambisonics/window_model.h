#pragma once
#include "ambisonics/ambisonics_types.h"
#include "foundation/job_control.h"  // JobControl taken by reference

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the Ambisonics window computes without Qt: its constants, the recording brought to the
// renderer's rate, the source schedule and which sources play at the playhead, and the texts and
// states its refreshes show (the transport row, the heading, the volume, the legend and the
// talker line). The window applies them to its widgets and translates the fixed words.
//
// Every position here counts samples at SAMPLE_RATE. Numbers in texts never go through the C
// locale.
namespace tarkel::ambisonics {

/// The free-look view's field of view (degrees) when it is made and after a reset.
inline constexpr double FOV_DEFAULT = 70.0;
/// The narrowest and widest field of view (degrees) the wheel zoom allows.
inline constexpr std::pair<double, double> FOV_RANGE{30.0, 95.0};
/// The view's turn (rad) per pixel of mouse drag: a quarter of a degree.
inline constexpr double DRAG_RAD_PER_PX = detail::radians(0.25);
/// The volume slider's range and every new window's volume, whole decibels.
inline constexpr std::pair<int, int> GAIN_DB_RANGE{-24, 24};
inline constexpr int GAIN_DB_DEFAULT = 6;
/// The Audio item picked when the dropdown is first filled (its text's beginning).
inline constexpr std::string_view DEFAULT_SECTION = "360 Distractor";
/// The window's refresh interval (ms).
inline constexpr int TICK_MS = 33;
/// The kind tags of an Audio choice: a part of the recording, or the live input.
inline constexpr std::string_view FILE_TAG = "file";
inline constexpr std::string_view LIVE_TAG = "live";

/// One Audio dropdown item's data: a part of the recording (FILE_TAG, its first and end sample)
/// or the live input (LIVE_TAG, 0, 0).
struct AudioChoice {
    std::string kind;
    std::int64_t start = 0;
    std::int64_t end = 0;
    friend bool operator==(const AudioChoice&, const AudioChoice&) = default;
};

/// Whether a choice is made and is the live input.
[[nodiscard]] bool is_live_source(const std::optional<AudioChoice>& choice);

/// `track` at SAMPLE_RATE: the same pointer when there is none or its rate already is
/// SAMPLE_RATE; otherwise a new track with the capsules resampled in one call over all columns and
/// every section and source span bound multiplied by SAMPLE_RATE / rate and truncated toward zero
/// (each bound on its own; nothing clamped, dropped or reordered). The input is left untouched.
/// Throws signal::InvalidArgument "bad rates: 0 -> 48000" for a rate below 1, before anything is
/// computed.
[[nodiscard]] std::shared_ptr<const AmbisonicsTrack> track_at_rate(std::shared_ptr<const AmbisonicsTrack> track);

/// One stretch of the track the Audio dropdown offers: a section's name, or none for the whole
/// recording of a track without sections, and its rows [start, end) of the capsules.
struct PlayablePart {
    std::optional<std::string> name;
    std::int64_t start = 0;
    std::int64_t end = 0;
    friend bool operator==(const PlayablePart&, const PlayablePart&) = default;
};

/// The parts of `track` (at SAMPLE_RATE) that can be played: every section, in the track's order,
/// with end > start whose rows carry a live Z; without sections the whole track when its Z is
/// live. A section's rows are clamped to the capsules (a negative bound to 0, a bound past the
/// end to the end), so a part never reads past the buffer. Empty without a track.
[[nodiscard]] std::vector<PlayablePart> playable_parts(const AmbisonicsTrack* track);

class ViewRenderer;

/// What the window is built on: its track at SAMPLE_RATE (none without one), the playable parts
/// and the talker's azimuth over all of them (radians, left positive; none when no direction
/// dominates or nothing is playable).
struct PreparedTrack {
    std::shared_ptr<const AmbisonicsTrack> track;
    std::vector<PlayablePart> parts;
    std::optional<double> front;
};

/// The stage prepare() reports under, in PREPARE_STEPS steps.
inline constexpr std::string_view PREPARE_STAGE = "prepare";
inline constexpr std::int64_t PREPARE_STEPS = 1000;

/// The track brought to SAMPLE_RATE, its playable parts and the front estimate over the parts in
/// order (as row ranges of the one buffer, no joined copy), through `renderer` or the shipped
/// tables' beam renderer. The control hears the share done (PREPARE_STAGE, the share of
/// PREPARE_STEPS to the nearest step, never falling) after each resampled chunk and each step; a
/// stop, looked at between them, ends the work with tarkel::Cancelled. Throws as track_at_rate and
/// estimate_front do.
[[nodiscard]] PreparedTrack prepare(std::shared_ptr<const AmbisonicsTrack> track, ViewRenderer* renderer = nullptr,
                                    const foundation::JobControl& control = foundation::JobControl(std::stop_token()));

/// Each scheduled source's spans: starts ascending (equal starts in the track's order), the end
/// of span k at index k of `ends`.
struct SourceTimes {
    std::vector<std::int64_t> starts;
    std::vector<std::int64_t> ends;
    friend bool operator==(const SourceTimes&, const SourceTimes&) = default;
};
/// Source name to its spans; only names of SOURCE_STYLE, each with at least one span.
using Schedule = std::map<std::string, SourceTimes, std::less<>>;

/// The schedule of a track's source spans (empty without a track); spans of names SOURCE_STYLE
/// does not know are left out.
[[nodiscard]] Schedule build_schedule(const AmbisonicsTrack* track);

/// The sources that play at the playhead: the chosen part's first sample plus, while the seek
/// bar is held, 48 × `slider_ms`, else the player's `position`. A source plays when one of its
/// spans that has started ends after that sample. Empty without a schedule, without a choice and
/// for the live input.
[[nodiscard]] std::set<std::string, std::less<>> playing_sources(const Schedule& schedule,
                                                                 const std::optional<AudioChoice>& choice,
                                                                 bool scrubbing, std::int64_t slider_ms,
                                                                 std::int64_t position);

/// A duration as minutes (unpadded, past 59), a colon and two-digit seconds: 187 s "3:07".
/// Fractions are dropped; negative values and NaN read "0:00".
[[nodiscard]] std::string fmt_time(double sec);
/// Frames at SAMPLE_RATE as whole milliseconds, rounded down (floor of frames / 48).
[[nodiscard]] std::int64_t frames_to_ms(std::int64_t frames);
/// Whole milliseconds as frames at SAMPLE_RATE (48 per millisecond).
[[nodiscard]] std::int64_t ms_to_frames(std::int64_t ms);

/// What the time label shows: the translated "Live" or "Live (stopped)", or `TransportView::times`.
enum class TimeLabel { live, live_stopped, times };

/// What one refresh of the transport row shows.
struct TransportView {
    bool playing = false;        // the pause icon and "Pause", else the play icon and "Play"
    bool play_enabled = false;   // a choice is made and there is an output to play it on
    bool seek_enabled = false;   // a part of the recording is chosen
    bool input_enabled = false;  // there are live inputs
    std::int64_t slider_max = 0;
    std::optional<std::int64_t> slider_value;  // none while the seek bar is held: it stays put
    TimeLabel label = TimeLabel::times;
    std::string times;  // "position / length" when `label` is TimeLabel::times
    friend bool operator==(const TransportView&, const TransportView&) = default;
};

/// The transport row for the current choice and the player's state (`length` and `position` in
/// frames of the loaded part); while `scrubbing`, the time shown is the seek bar's `slider_ms`.
/// Without `has_outputs` nothing can be heard, so Play stays disabled.
[[nodiscard]] TransportView transport_view(const std::optional<AudioChoice>& choice, bool playing, std::int64_t length,
                                           std::int64_t position, bool scrubbing, std::int64_t slider_ms,
                                           bool has_inputs, bool has_outputs);

/// One turn the heading names, with the side it turns to.
enum class Turn { pan_left, pan_right, tilt_up, tilt_down, roll_right, roll_left };
struct HeadingPart {
    Turn turn;
    int degrees;  // positive
    friend bool operator==(const HeadingPart&, const HeadingPart&) = default;
};
/// The view's turns (degrees; pan left, tilt up, roll right positive) that round to a whole
/// degree other than 0, in the order pan, tilt, roll; an exact half rounds to the even neighbour.
/// Empty when the view faces the talker.
[[nodiscard]] std::vector<HeadingPart> heading_parts(double pan, double tilt, double roll);

/// The volume readout: the decibels with their sign, "+6 dB", "+0 dB", "-24 dB".
[[nodiscard]] std::string volume_text(int db);

/// The legend's rich text: an entry per scheduled source in SOURCE_STYLE order, a filled circle
/// in its colour and its code in bold when it is in `playing`, else a hollow circle and the code
/// in grey; entries joined by two non-breaking spaces, empty without a schedule.
[[nodiscard]] std::string legend_html(const Schedule& schedule, const std::set<std::string, std::less<>>& playing);

/// The standard-error line of the talker-front estimate (`front` in radians, left positive):
/// "[ambisonics] talker found at +28.6 deg; aligned to the front".
[[nodiscard]] std::string talker_line(double front);

}  // namespace tarkel::ambisonics
