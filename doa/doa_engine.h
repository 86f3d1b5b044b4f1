#pragma once
#include "foundation/error.h"  // MicGeometryError's base
#include "foundation/json_value.h"  // the keyed record parse_mic_geometry reads

#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

// The DoA tracking engine's description of a microphone array: where each microphone of a board
// sits, which way it points, its polar pattern, the feed column it reads and how wide the feed
// is. A kit folder's doa_mic_array.json and the generic part of a DoA engine block are parsed
// here into one internal form, checked strictly in a fixed order so that the first fault is the
// one the user is told about:
//
//     MicGeometry g = parse_mic_geometry(parse_json(text));   // throws MicGeometryError
//     g.mics[0].x_mm; g.columns[0]; g.n_input_channels; g.sound_speed_mps.value_or(343.0);
//
// Pure functions over immutable tables: any thread may call anything here at any time. Qt-free.
namespace tarkel::doa {

/// The array token that makes the tracker take its geometry from the description's own mics
/// instead of a preset board.
inline constexpr std::string_view GENERIC_ARRAY = "generic";

/// Limits of a described array, all inclusive: microphones, and the widest feed in channels.
inline constexpr int MIN_GENERIC_MICS = 3;
inline constexpr int MAX_GENERIC_MICS = 16;
inline constexpr int MAX_GENERIC_CHANNELS = 64;

/// Pattern name -> the number the tracker receives.
inline constexpr std::array<std::pair<std::string_view, int>, 2> PATTERN_CONSTANTS{{
    {"omni", 0},
    {"cardioid", 1},
}};

/// One microphone, in the order the tracker packs the values. Positions in millimetres in the
/// array frame (+x right, +y up, +z toward the scene); (dx, dy, dz) has unit length.
struct MicRecord {
    double x_mm = 0.0;
    double y_mm = 0.0;
    double z_mm = 0.0;
    double dx = 0.0;
    double dy = 0.0;
    double dz = 1.0;
    int pattern = 0;  ///< a value of PATTERN_CONSTANTS

    friend bool operator==(const MicRecord&, const MicRecord&) = default;
};

/// A parsed array. Invariants: one column per mic, every column >= 0 and below n_input_channels,
/// n_input_channels <= MAX_GENERIC_CHANNELS, the speed absent or finite and > 0. Columns may repeat.
struct MicGeometry {
    std::vector<MicRecord> mics;  ///< MIN_GENERIC_MICS to MAX_GENERIC_MICS, in description order
    std::vector<int> columns;     ///< the feed column (0-based) of each mic
    int n_input_channels = 0;
    std::optional<double> sound_speed_mps;  ///< none leaves the speed of sound to the tracker

    friend bool operator==(const MicGeometry&, const MicGeometry&) = default;
};

/// A microphone array description that cannot be used; the message names the first fault.
class MicGeometryError : public tarkel::Error {
public:
    using Error::Error;
};

/// Parses the `mics`, `input_columns`, `n_input_channels` and `sound_speed_mps` keys of a keyed
/// record (a decoded doa_mic_array.json or a `doa_camera` block); every other key is ignored and
/// a value that is no keyed record reads as one without keys. Reals may be given as JSON numbers,
/// booleans or numeric texts; whole numbers as integers, booleans, integer texts or reals (cut
/// toward zero). Throws MicGeometryError with the message of the first failing check.
[[nodiscard]] MicGeometry parse_mic_geometry(const foundation::Value& block);

}  // namespace tarkel::doa
