#pragma once
#include "calibration/dod_error.h"  // thrown by check()

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The calibration of the generalized beamformer ("vavoroziziv uzizevirar") kit modes and its
// constants. One record travels in every form: the .dod C source (dod_writer.h, dod_reader.h),
// the images handed to kit modules and the old binary container. Nothing here keeps state or
// locks: any thread may use a record that no other thread changes meanwhile.
namespace tarkel::calibration {

inline constexpr std::uint32_t MAGIC = 0x43464247u;  // little-endian bytes G, B, F, C
inline constexpr int VERSION_1 = 1;
inline constexpr int MAX_CHANNELS = 8;
inline constexpr int GATE_BANDS = 4;
inline constexpr int CHANNEL_INVALID = 15;
/// The speech floor that stands for "off", and the threshold at or below which a floor is off.
inline constexpr double SPEECH_FLOOR_OFF = -120.0;
inline constexpr double SPEECH_FLOOR_OFF_DB = -60.0;
/// The kit ABI's BLOB sub-type that carries a calibration.
inline constexpr int BLOB_TYPE_DOD_CALIB = 1;
/// Size of the calibration structure in the wasm32 layout.
inline constexpr std::size_t CALIB_SIZE_WASM32 = 112;

/// (bit name, tuning key) of the five tuning scalars with a field of their own; entry i is bit 1 << i.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 5> TUNING{{
    {"TALKER_LEVEL", "talker_level_db"},
    {"STAT_NR", "stat_nr"},
    {"DYN_POST", "dyn_post"},
    {"SPEECH_FLOOR", "speech_floor_db"},
    {"GAIN", "gain_db"},
}};
inline constexpr std::uint32_t TUNING_GATE = 32;
inline constexpr std::uint32_t TUNING_SPEECH_BAND = 64;
inline constexpr std::string_view SPEECH_BAND_KEY = "speech_band_db";
/// Prefix of the tuning bit macros.
inline constexpr std::string_view TUNING_MACRO = "VMBLOCK_GENERALIZED_BEAMFORMER_CALIB_TUNING_";

/// The value of a tuning bit by its name (TALKER_LEVEL ... SPEECH_BAND), none for another name.
[[nodiscard]] std::optional<std::uint32_t> tuning_bit(std::string_view bit_name);

/// float32 values in row-major order (last index fastest) with the shape they stand for. Only the
/// number and order of the values matter to checks, writer and images; a complex array has a
/// trailing dimension of 2 holding (re, im).
struct FloatArray {
    std::vector<std::size_t> shape;
    std::vector<float> values;

    FloatArray() : shape{0} {}
    FloatArray(std::vector<float> flat) : shape{flat.size()}, values(std::move(flat)) {}
    FloatArray(std::initializer_list<float> flat) : FloatArray(std::vector<float>(flat)) {}
    /// Throws InternalError when the shape's product differs from the number of values.
    FloatArray(std::vector<std::size_t> shape, std::vector<float> values);

    /// Reals rounded to the nearest float32 (ties to even), as one dimension.
    static FloatArray from_reals(const std::vector<double>& reals);

    [[nodiscard]] std::size_t size() const noexcept { return values.size(); }
    bool operator==(const FloatArray&) const = default;
};

/// The wind block.
struct Wind {
    double lf_ref_db = 0.0;  // dB
    double gain = 0.0;
    std::optional<FloatArray> lf_ref_db_per_channel{};  // one per capsule
    std::optional<FloatArray> gain_per_channel{};       // one per capsule
    bool operator==(const Wind&) const = default;
};

/// The front gate: an omnidirectional capsule and G gradient capsules (capsule indices).
/// `omni_channel` and `sign` are always given by a builder of a record; they are optional only so
/// that a file that leaves them out reaches check(), which refuses the gap.
struct Front {
    std::optional<std::int64_t> omni_channel{};
    std::vector<std::int64_t> gradients{};
    std::optional<FloatArray> sign{};  // G values
    std::optional<FloatArray> lobe{};  // G values, or absent
    bool operator==(const Front&) const = default;
};

/// One calibration of M capsules (1 to MAX_CHANNELS). `channels` holds for each capsule the take
/// channel feeding it (0 to 14); `ref_channel`, `omni_channel` and the front gate's channels are
/// capsule indices. Arrays: w, d [F, M, 2]; nb, eq, kappa [F]; phi_prior [F, M, M, 2];
/// gate_thresholds [GATE_BANDS] in dB, with F = block_size + 1. `tuning` holds the set tuning
/// scalars only, under the keys of TUNING and "speech_band_db".
struct Calibration {
    std::string name{};
    std::vector<std::int64_t> channels{};
    std::int64_t block_size = 0;   // samples per block; the transform length is 2 * block_size
    std::int64_t sample_rate = 0;  // Hz
    std::optional<FloatArray> w{};
    std::optional<FloatArray> d{};
    std::optional<FloatArray> nb{};
    std::optional<std::string> description{};
    std::int64_t nb_take_channels = 0;  // 0: the take's channel count was not recorded
    std::int64_t ref_channel = 0;
    std::optional<std::int64_t> omni_channel{};
    std::optional<FloatArray> eq{};
    std::optional<FloatArray> kappa{};
    std::optional<FloatArray> phi_prior{};
    std::optional<FloatArray> gate_thresholds{};
    std::map<std::string, double> tuning{};
    std::optional<Wind> wind{};
    std::optional<Front> front{};

    bool operator==(const Calibration&) const = default;

    /// M, the capsule count.
    [[nodiscard]] std::int64_t nb_channels() const noexcept { return static_cast<std::int64_t>(channels.size()); }
    /// F = block_size + 1, the bins from 0 Hz to half the sample rate.
    [[nodiscard]] std::int64_t nb_bins() const noexcept { return block_size + 1; }
    /// The tuning-present bit set: the TUNING bits of the keys present, GATE for gate thresholds,
    /// SPEECH_BAND for speech_band_db. Values are not looked at.
    [[nodiscard]] std::uint32_t tuning_present() const;
    /// Throws DodError naming the first limit this record breaks; otherwise does nothing.
    void check() const;
};

/// The 64-bit channel-map word: nibble i holds entry i, every nibble after the list holds 0xF;
/// entries after the sixteenth are ignored.
[[nodiscard]] std::uint64_t channel_map(const std::vector<std::int64_t>& chans);

/// The IEEE-754 float32 nearest to `v` (ties to even); beyond the float32 range an infinity.
[[nodiscard]] float to_f32(double v) noexcept;

/// The C declarations of the three calibration structures (wind, front, calibration), for a
/// native interface context. Begins and ends with a line break.
extern const std::string_view CFFI_CDEF;

}  // namespace tarkel::calibration
