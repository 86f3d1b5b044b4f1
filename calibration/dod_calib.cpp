/*
 * Holds the limits a calibration record must keep and the small conversions its other forms need.
 * Calibration::check() measures the arrays against the capsule count and block size, and the first
 * broken limit becomes a DodError that shows the offending value or count. The tuning functions go
 * through one table, TUNING, to turn names and stored keys into bits, so the two stay in step.
 * to_f32() and channel_map() narrow doubles and channel lists to the widths the C structures use.
 */
#include "calibration/dod_calib.h"

#include "foundation/error.h"
#include "foundation/text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarkel::calibration {
namespace {

// Counts and sizes are compared in a type no product of record values can overflow: M is small
// after check step 1, but block_size is any 64-bit integer.
using Wide = __int128;

// std::to_string has no overload for this type. The sign is taken off each digit rather than off
// v, since negating the lowest value would overflow: -205 gives 5, 0, 2, then the minus, and the
// reversal puts them in order.
std::string decimal(Wide v) {
    if (v == 0) return "0";
    const bool negative = v < 0;
    std::string digits;
    while (v != 0) {
        const int digit = static_cast<int>(v % 10);
        digits.push_back(static_cast<char>('0' + (digit < 0 ? -digit : digit)));
        v /= 10;
    }
    if (negative) digits.push_back('-');
    std::reverse(digits.begin(), digits.end());
    return digits;
}

// An absent array passes, so optional arrays need no special case; check() asks for the mandatory
// ones separately.
void check_count(std::string_view field, const std::optional<FloatArray>& array, Wide expected) {
    if (array && static_cast<Wide>(array->size()) != expected) {
        throw DodError(std::string(field) + ": " + std::to_string(array->size()) + " values, expected " +
                       decimal(expected));
    }
}

bool is_tuning_key(const std::string& key) {
    if (key == SPEECH_BAND_KEY) return true;
    return std::any_of(TUNING.begin(), TUNING.end(), [&](const auto& row) { return row.second == key; });
}

}  // namespace

// The table position is the bit, so SPEECH_FLOOR at index 3 gives 8. The five entries fill bits 1
// to 16; a sixth would get 32, which TUNING_GATE already uses.
std::optional<std::uint32_t> tuning_bit(std::string_view bit_name) {
    for (std::size_t i = 0; i < TUNING.size(); ++i) {
        if (TUNING[i].first == bit_name) return 1u << i;
    }
    if (bit_name == "GATE") return TUNING_GATE;
    if (bit_name == "SPEECH_BAND") return TUNING_SPEECH_BAND;
    return std::nullopt;
}

FloatArray::FloatArray(std::vector<std::size_t> shape_, std::vector<float> values_)
    : shape(std::move(shape_)), values(std::move(values_)) {
    // An empty shape has product 1 and so needs exactly one value, while a zero dimension needs
    // none. The members are read here because the parameters have been moved from.
    Wide product = 1;
    for (std::size_t n : shape) product *= static_cast<Wide>(n);
    if (product != static_cast<Wide>(values.size())) throw InternalError("array shape does not match its values");
}

FloatArray FloatArray::from_reals(const std::vector<double>& reals) {
    std::vector<float> flat;
    flat.reserve(reals.size());
    for (double v : reals) flat.push_back(to_f32(v));
    return FloatArray(std::move(flat));
}

std::uint32_t Calibration::tuning_present() const {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < TUNING.size(); ++i) {
        if (tuning.count(std::string(TUNING[i].second))) bits |= 1u << i;
    }
    if (gate_thresholds) bits |= TUNING_GATE;
    if (tuning.count(std::string(SPEECH_BAND_KEY))) bits |= TUNING_SPEECH_BAND;
    return bits;
}

void Calibration::check() const {
    const Wide m = nb_channels();
    const Wide f = static_cast<Wide>(block_size) + 1;

    if (m < 1 || m > MAX_CHANNELS) {
        throw DodError(decimal(m) + " capsules: 1 to " + std::to_string(MAX_CHANNELS) + " supported");
    }
    for (std::int64_t c : channels) {
        // CHANNEL_INVALID is 15, which channel_map() also uses as filler, so a real channel with
        // that number could not be told from an unused nibble.
        if (c < 0 || c >= CHANNEL_INVALID)
            throw DodError("bad take channel in " + foundation::literal_int_list(channels));
    }
    if (ref_channel < 0 || ref_channel >= m) {
        throw DodError("reference capsule " + std::to_string(ref_channel) + " out of range");
    }
    if (omni_channel && (*omni_channel < 0 || *omni_channel >= m)) {
        throw DodError("omni capsule " + std::to_string(*omni_channel) + " out of range");
    }
    // A power of two shares no bit with its predecessor: 64 & 63 is 0, but 48 & 47 is 32. The
    // comparison with 32 runs first and keeps zero and negative sizes away from the subtraction.
    if (block_size < 32 || (block_size & (block_size - 1)) != 0 || sample_rate <= 0) {
        throw DodError("unsupported framing: block_size " + std::to_string(block_size) + ", " +
                       std::to_string(sample_rate) + " Hz");
    }
    // With block_size 256 and 4 capsules, f is 257: w and d hold 257 * 4 * 2 = 2056 values and
    // phi_prior holds 257 * 4 * 4 * 2 = 8224.
    check_count("w", w, f * m * 2);
    check_count("d", d, f * m * 2);
    check_count("nb", nb, f);
    check_count("eq", eq, f);
    check_count("kappa", kappa, f);
    check_count("phi_prior", phi_prior, f * m * m * 2);
    check_count("gate_thresholds", gate_thresholds, GATE_BANDS);
    if (!w) throw DodError("calibration lacks w");
    if (!d) throw DodError("calibration lacks d");
    if (!nb) throw DodError("calibration lacks nb");

    std::vector<std::string> unknown;
    for (const auto& [key, value] : tuning) {
        if (!is_tuning_key(key)) unknown.push_back(key);
    }
    if (!unknown.empty()) {
        std::sort(unknown.begin(), unknown.end());  // std::string compares bytes: UTF-8 keeps code point order
        std::vector<std::string> keys;
        for (const std::string& key : unknown) keys.push_back(foundation::quoted(key));
        throw DodError("unknown tuning values " + foundation::literal_list(keys));
    }

    if (wind) {
        if (wind->lf_ref_db_per_channel && static_cast<Wide>(wind->lf_ref_db_per_channel->size()) != m) {
            throw DodError("wind.lf_ref_db_per_channel: " + std::to_string(wind->lf_ref_db_per_channel->size()) +
                           " values, expected " + decimal(m));
        }
        if (wind->gain_per_channel && static_cast<Wide>(wind->gain_per_channel->size()) != m) {
            throw DodError("wind.gain_per_channel: " + std::to_string(wind->gain_per_channel->size()) +
                           " values, expected " + decimal(m));
        }
    }

    if (front) {
        const std::size_t n = front->gradients.size();
        // A front gate read from a file may lack its omni capsule or its sign array; both are
        // refused here like any other broken gate instead of reaching the firmware as garbage.
        const bool omni_ok = front->omni_channel && *front->omni_channel >= 0 && *front->omni_channel < m;
        // An empty gradient list passes all_of; the gate then still needs a sign array, with zero
        // values.
        const bool grads_ok = std::all_of(front->gradients.begin(), front->gradients.end(),
                                          [&](std::int64_t g) { return g >= 0 && g < m; });
        if (!omni_ok || n > static_cast<std::size_t>(MAX_CHANNELS) || !grads_ok) throw DodError("bad front gate");
        if (!front->sign || front->sign->size() != n || (front->lobe && front->lobe->size() != n)) {
            throw DodError("front gate: sign/lobe need " + std::to_string(n) + " values");
        }
    }
}

// The list {2, 0, 1} gives 0xFFFFFFFFFFFFF102. Entries must lie in 0 to 15, because a larger or
// negative one would spill into the nibbles above it; check() holds the record's channels and
// gradients to that.
std::uint64_t channel_map(const std::vector<std::int64_t>& chans) {
    std::uint64_t word = 0;
    for (unsigned i = 0; i < 16; ++i) {
        const std::uint64_t entry =
            i < chans.size() ? static_cast<std::uint64_t>(chans[i]) : static_cast<std::uint64_t>(CHANNEL_INVALID);
        word |= entry << (4 * i);
    }
    return word;
}

float to_f32(double v) noexcept {
    // The midpoint between the largest float32 and 2^128 rounds to 2^128 (the largest float32 is
    // odd), so from there on the nearest float32 is an infinity. Converting such a double with a
    // cast would be undefined behaviour.
    constexpr double overflow = 0x1.ffffffp+127;
    if (v >= overflow) return std::numeric_limits<float>::infinity();
    if (v <= -overflow) return -std::numeric_limits<float>::infinity();
    // NaN fails both comparisons above and reaches the cast, which keeps it a NaN.
    return static_cast<float>(v);
}

// Field order and types fix the memory layout. With 4-byte pointers and uint64_t aligned to 8, the
// channel map starts at byte 32 and the last structure ends at byte 112, the value of
// CALIB_SIZE_WASM32. The .dod reader lists the same field names, so a new field has to be added in
// both places.
const std::string_view CFFI_CDEF = R"(
typedef struct {
    float lf_ref_db;
    float gain;
    const float *lf_ref_db_per_channel;
    const float *gain_per_channel;
} vmblock_generalized_beamformer_calib_wind_t;

typedef struct {
    uint8_t omni_channel;
    uint8_t nb_gradients;
    uint64_t gradient_channel_map;
    const float *sign;
    const float *lobe;
} vmblock_generalized_beamformer_calib_front_t;

typedef struct {
    uint32_t magic;
    const char *name;
    const char *description;
    uint8_t version;
    uint8_t nb_channels;
    uint8_t nb_take_channels;
    uint8_t ref_channel;
    uint8_t omni_channel;
    uint16_t block_size;
    uint32_t sample_rate;
    uint32_t tuning_present;
    uint64_t take_to_calib_channel_map;
    const float *w;
    const float *d;
    const float *nb;
    const float *eq;
    const float *kappa;
    const float *phi_prior;
    float gate_thresholds[4];
    float talker_level_db;
    float stat_nr;
    float dyn_post;
    float speech_floor_db;
    float gain_db;
    const vmblock_generalized_beamformer_calib_wind_t *wind;
    const vmblock_generalized_beamformer_calib_front_t *front;
    float speech_band_db;
} vmblock_generalized_beamformer_calib_t;
)";

}  // namespace tarkel::calibration
