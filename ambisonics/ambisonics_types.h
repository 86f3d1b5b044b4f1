#pragma once
#include "signal/audio_buffer.h"  // AmbisonicsTrack holds its capsules by value

#include <array>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The vocabulary of the ambisonic renderer and player: the one processing rate, the block and
// transform sizes, the filter-design constants, the shipped calibration tables, the rendering
// modes, and the records the main window hands to the Ambisonics window (a track with its sections
// and source spans, the live-input and output choices) and the renderer publishes (the readout).
//
// Directions are the Pellow kit's: azimuth 0 ahead, positive to the left (counter-clockwise seen
// from above), elevation positive up, radians. Sample positions are half-open [start, end) ranges
// at the rate of the track that holds them.
//
// The immutable records (Section, SourceSpan, InputChoice, OutputChoice, FieldStats) have
// accessors only and compare equal field by field; AmbisonicsTrack is a plain mutable record.
// Any thread may read them.
namespace tarkel::ambisonics {

namespace detail {
/// Degrees to radians as the module's computed constants are defined: degrees × (π / 180).
constexpr double radians(double degrees) { return degrees * (std::numbers::pi / 180.0); }
}  // namespace detail

/// The subsystem's one rate (Hz): the renderer's, the streams', the filter banks' default.
inline constexpr int SAMPLE_RATE = 48000;
/// The block in frames (21.3 ms at SAMPLE_RATE): the output stream's block and the readout's window.
inline constexpr int HOP = 1024;
/// Points of the processing grid's real FFT (NFFT / 2 + 1 = 1025 bins).
inline constexpr int NFFT = 2048;
/// Taps of every calibration filter, cosine-faded over their last 128.
inline constexpr int CAL_TAPS = 1024;
/// Taps of every binaural filter, cosine-faded over their last 64.
inline constexpr int HRIR_TAPS = 512;
/// Gain on the calibrated dipoles F, L and U: both tables give dipoles at half of W.
inline constexpr double DIPOLE_SCALE = 2.0;
/// Band (Hz) over which the horizontal dipoles F and L fade in: 0 at and below 80, 1 at and above 200.
inline constexpr std::pair<double, double> DIPOLE_FADE_HZ{80.0, 200.0};
/// The same fade for the up dipole U.
inline constexpr std::pair<double, double> Z_FADE_HZ{250.0, 500.0};
/// Z counts as live only when its mean square is above 0 and above W's × 10^(Z_DEAD_DB / 10).
inline constexpr double Z_DEAD_DB = -60.0;
/// Radius (m) of the ear model's spherical head.
inline constexpr double HEAD_RADIUS_M = 0.0875;
/// Speed of sound (m/s) of the ear model.
inline constexpr double SPEED_OF_SOUND = 343.0;
/// Virtual loudspeakers of the binaural decode, evenly spaced on the horizon.
inline constexpr int VIRTUAL_SPEAKERS = 8;
/// The smallest α of the ear model's one-pole/one-zero head shadow.
inline constexpr double HEAD_SHADOW_ALPHA_MIN = 0.1;
/// Source-to-ear angle (rad, 150°) at which the shadow's α reaches HEAD_SHADOW_ALPHA_MIN.
inline constexpr double HEAD_SHADOW_THETA_MIN = detail::radians(150.0);
/// Depth (dB) of the rear high-shelf cut for a source straight behind the head.
inline constexpr double REAR_SHELF_DB = 5.0;
/// Corner (Hz) of that shelf.
inline constexpr double REAR_SHELF_HZ = 3000.0;
/// Fixed delay (samples) in every ear response, on top of the interaural delay.
inline constexpr int HRIR_BASE_DELAY = 48;
/// Each stereo cardioid's angle (rad, 45°) to its own side of the view direction.
inline constexpr double STEREO_HALF_ANGLE = detail::radians(45.0);

/// The shipped horizontal 3 × 3 table (capsules W, L, R to W, X, Y), relative to a shipped folder.
inline constexpr std::string_view CAL_ASSET = "assets/ambisonics/ambisonic_filter_matrix_2d.nc";
/// The shipped 3-D 4 × 4 table (capsules W, L, R, Z to W, X, Y, Z).
inline constexpr std::string_view CAL4_ASSET = "assets/ambisonics/ambisonic_filter_matrix.nc";

/// The rendering modes' texts, and the accepted ones in their order.
inline constexpr std::string_view RENDER_BEAM = "beam";
inline constexpr std::string_view RENDER_STEREO = "stereo";
inline constexpr std::string_view RENDER_BINAURAL = "binaural";
inline constexpr std::array<std::string_view, 3> RENDER_MODES{RENDER_BEAM, RENDER_STEREO, RENDER_BINAURAL};

/// A rendering mode: one steered cardioid in both ears, a steered cardioid pair, or the binaural
/// decode over virtual loudspeakers. The enumerators follow RENDER_MODES.
enum class RenderMode { beam, stereo, binaural };

/// The mode's text (RENDER_BEAM, …).
[[nodiscard]] std::string_view render_mode_text(RenderMode mode);
/// The mode a text names. Throws signal::InvalidArgument "unknown rendering mode 'Surround'" (the
/// text quoted) for a text outside RENDER_MODES.
[[nodiscard]] RenderMode render_mode(std::string_view text);

/// One labelled stretch of a recording ("360 Distractor"), samples [start, end).
class Section {
public:
    Section(std::string name, std::int64_t start, std::int64_t end)
        : name_(std::move(name)), start_(start), end_(end) {}
    [[nodiscard]] const std::string& name() const { return name_; }
    [[nodiscard]] std::int64_t start() const { return start_; }
    [[nodiscard]] std::int64_t end() const { return end_; }
    friend bool operator==(const Section&, const Section&) = default;

private:
    std::string name_;
    std::int64_t start_;
    std::int64_t end_;
};

/// One stretch during which a named sound source plays ("hats", "artificial_mouth",
/// "front_left"): samples [start, end), as the transcript sidecar gives them (overlapping,
/// reversed or empty-named spans included).
class SourceSpan {
public:
    SourceSpan(std::string name, std::int64_t start, std::int64_t end)
        : name_(std::move(name)), start_(start), end_(end) {}
    [[nodiscard]] const std::string& name() const { return name_; }
    [[nodiscard]] std::int64_t start() const { return start_; }
    [[nodiscard]] std::int64_t end() const { return end_; }
    friend bool operator==(const SourceSpan&, const SourceSpan&) = default;

private:
    std::string name_;
    std::int64_t start_;
    std::int64_t end_;
};

/// A Pellow recording reduced to what the Ambisonics window plays: its name (the window's title),
/// the raw capsule columns W, L, R, Z (frames × 4, a shared handle, so the window, the player and a
/// part's rows share one block of samples), their rate, and its sections and source spans (empty
/// when the recording has none).
struct AmbisonicsTrack {
    AmbisonicsTrack(std::string name, signal::AudioBuffer capsules, int sample_rate, std::vector<Section> sections = {},
                    std::vector<SourceSpan> sources = {})
        : name(std::move(name)),
          capsules(std::move(capsules)),
          sample_rate(sample_rate),
          sections(std::move(sections)),
          sources(std::move(sources)) {}

    std::string name;
    signal::AudioBuffer capsules;
    int sample_rate;
    std::vector<Section> sections;
    std::vector<SourceSpan> sources;
};

/// A live capture the window can open: its label in the Input list, the capture device's index in
/// the audio device layer, the channels to open it with, and the opened channels (from 0) that
/// carry W, L, R and Z.
class InputChoice {
public:
    InputChoice(std::string label, int device, int n_channels, std::array<int, 4> capsule_columns)
        : label_(std::move(label)), device_(device), n_channels_(n_channels), capsule_columns_(capsule_columns) {}
    [[nodiscard]] const std::string& label() const { return label_; }
    [[nodiscard]] int device() const { return device_; }
    [[nodiscard]] int n_channels() const { return n_channels_; }
    [[nodiscard]] const std::array<int, 4>& capsule_columns() const { return capsule_columns_; }
    friend bool operator==(const InputChoice&, const InputChoice&) = default;

private:
    std::string label_;
    int device_;
    int n_channels_;
    std::array<int, 4> capsule_columns_;
};

/// An output the window can play to: its label in the Output list and the output device's index,
/// none standing for the default output (given always, never defaulted).
class OutputChoice {
public:
    OutputChoice(std::string label, std::optional<int> device) : label_(std::move(label)), device_(device) {}
    [[nodiscard]] const std::string& label() const { return label_; }
    [[nodiscard]] std::optional<int> device() const { return device_; }
    friend bool operator==(const OutputChoice&, const OutputChoice&) = default;

private:
    std::string label_;
    std::optional<int> device_;
};

/// The sound field around the microphone over the last block, in the room's frame before the
/// rotation to the head: the dominant direction of the active intensity over 300 Hz to 4 kHz
/// (azimuth and elevation, rad; elevation 0 without a live Z), the share of the energy in that
/// direction (0 diffuse to 1 a single plane wave) and the omni level (dBFS).
class FieldStats {
public:
    FieldStats(double azimuth, double directivity, double level_db, double elevation = 0.0)
        : azimuth_(azimuth), directivity_(directivity), level_db_(level_db), elevation_(elevation) {}
    [[nodiscard]] double azimuth() const { return azimuth_; }
    [[nodiscard]] double directivity() const { return directivity_; }
    [[nodiscard]] double level_db() const { return level_db_; }
    [[nodiscard]] double elevation() const { return elevation_; }
    friend bool operator==(const FieldStats&, const FieldStats&) = default;

private:
    double azimuth_;
    double directivity_;
    double level_db_;
    double elevation_;
};

}  // namespace tarkel::ambisonics
