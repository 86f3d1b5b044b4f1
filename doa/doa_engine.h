#pragma once
#include "foundation/error.h"       // MicGeometryError's and DoaEngineError's base
#include "foundation/json_value.h"  // the keyed record parse_mic_geometry reads

#include <array>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The DoA tracking engine's constants and its description of a microphone array: where each
// microphone of a board sits, which way it points, its polar pattern, the feed column it reads
// and how wide the feed is. The two boards of the program are presets (board_mics); a kit
// folder's doa_mic_array.json and the generic part of a DoA engine block are parsed here into the
// same internal form, checked strictly in a fixed order so that the first fault is the one the
// user is told about:
//
//     MicGeometry g = parse_mic_geometry(parse_json(text));   // throws MicGeometryError
//     g.mics[0].x_mm; g.columns[0]; g.n_input_channels; g.sound_speed_mps.value_or(343.0);
//     auto corners = board_mics("tarkel_cardioid", 48.0, 48.0);  // Y1..Y4 in wiring order
//
// Positions are millimetres everywhere here; they become metres only where the tracker engine
// hands them to the tracker. Pure functions over immutable tables: any thread may call anything
// here at any time. Qt-free.
namespace tarkel::doa {

/// Samples per channel in each hop handed to the tracker.
inline constexpr int HOP_SIZE = 128;
/// Sample rate in Hz of the audio the tracker is fed.
inline constexpr int SAMPLE_RATE = 48000;
/// Width of a board preset's feed block: the tarkel board's eight-wide W/Y layout.
inline constexpr int N_INPUT_CHANNELS = 8;
/// The rows of that block that carry the mic inputs Y1..Y4; a preset's k-th mic reads the k-th.
inline constexpr std::array<int, 4> ENGINE_Y_ROWS{1, 3, 5, 7};
/// Track slots the tracker reports per hop.
inline constexpr int N_TRACKS = 3;
/// Linear gain applied to each hop before the tracker when a description names none.
inline constexpr double DEFAULT_INPUT_GAIN = 10.0;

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

/// The name of a pattern number ("omni", "cardioid"); InternalError for a number that is none.
[[nodiscard]] std::string_view pattern_name(int pattern);

/// A board of the program: four mics at the corners of a rectangle centred on the array origin in
/// the z = 0 plane, all facing +z, with the same pattern.
struct BoardPreset {
    std::string_view token;
    std::string_view pattern;  ///< a name of PATTERN_CONSTANTS
    /// The corner signs (sx, sy) of mics 1 to 4, in wiring order (the k-th on input Yk).
    std::array<std::pair<int, int>, 4> corners;
    double h_mm;  ///< the board's own horizontal span (left to right mic)
    double v_mm;  ///< and vertical span (lower to upper mic)
};

inline constexpr std::array<BoardPreset, 2> BOARDS{{
    {"tarkel_cardioid", "cardioid", {{{-1, -1}, {-1, 1}, {1, 1}, {1, -1}}}, 48.0, 48.0},
    {"corbex4", "omni", {{{1, 1}, {1, -1}, {-1, -1}, {-1, 1}}}, 110.0, 42.0},
}};

/// The array of a description that names none: the tarkel board's four cardioids.
inline constexpr std::string_view DEFAULT_ARRAY = "tarkel_cardioid";

/// Every accepted array token: the presets' and GENERIC_ARRAY.
inline constexpr std::array<std::string_view, BOARDS.size() + 1> KNOWN_ARRAYS = [] {
    std::array<std::string_view, BOARDS.size() + 1> tokens{};
    for (std::size_t i = 0; i < BOARDS.size(); ++i) tokens[i] = BOARDS[i].token;
    tokens.back() = GENERIC_ARRAY;
    return tokens;
}();

/// Whether `token` is one of KNOWN_ARRAYS (exact, case-sensitive).
[[nodiscard]] bool is_known_array(std::string_view token);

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

/// The error of the DoA tracking engine: a tracker that cannot be built, or a feature whose
/// export the shipped kit module lacks. The message is one line, shown to the user unchanged.
class DoaEngineError : public tarkel::Error {
public:
    explicit DoaEngineError(const std::string& message, std::exception_ptr cause = nullptr)
        : Error(message), cause_(std::move(cause)) {}
    /// The error this one was raised from (a plug-in host's), or null.
    [[nodiscard]] const std::exception_ptr& cause() const noexcept { return cause_; }

private:
    std::exception_ptr cause_;
};

/// The four mics of a board preset with spans `h_mm` x `v_mm`, in wiring order: mic k at
/// (sx * h_mm / 2, sy * v_mm / 2, 0), facing +z, with the board's pattern. InternalError for a
/// token that is no preset (callers test tokens first; a generic array carries its own mics).
[[nodiscard]] std::array<MicRecord, 4> board_mics(std::string_view array, double h_mm, double v_mm);

/// A board's own spans (h_mm, v_mm); the tarkel_cardioid pair (48, 48) for any other token,
/// GENERIC_ARRAY included. Never fails.
[[nodiscard]] std::pair<double, double> array_default_spacing(std::string_view array);

// The number rules of DoA descriptions (mic arrays and engine blocks alike).

/// A real: a JSON number, true or false (1.0, 0.0), or a text spelling a decimal number with
/// blanks around it (inf, infinity and nan in any case included, as non-finite values); none for
/// anything else (null, an unreadable text, a list, a record). No range test.
[[nodiscard]] std::optional<double> real_number(const foundation::Value& value);

/// A whole number that fits an int: a JSON integer, true or false (1, 0), a real cut toward zero,
/// or a text spelling a whole decimal number with blanks around it; none for anything else,
/// including non-finite reals, texts such as "2.5" and values beyond the int range.
[[nodiscard]] std::optional<int> whole_number(const foundation::Value& value);

/// Parses the `mics`, `input_columns`, `n_input_channels` and `sound_speed_mps` keys of a keyed
/// record (a decoded doa_mic_array.json or a `doa_camera` block); every other key is ignored and
/// a value that is no keyed record reads as one without keys. Reals may be given as JSON numbers,
/// booleans or numeric texts; whole numbers as integers, booleans, integer texts or reals (cut
/// toward zero). Throws MicGeometryError with the message of the first failing check.
[[nodiscard]] MicGeometry parse_mic_geometry(const foundation::Value& block);

}  // namespace tarkel::doa
